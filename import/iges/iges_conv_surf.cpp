/* iges_conv_surf.cpp: the swept, ruled and parametric spline surface cases
 * of the IGES converter (iges_surf_*; iges_conv_parts.h): parametric
 * spline surfaces 114, ruled surfaces 118, surfaces of revolution 120,
 * tabulated cylinders 122, solids of revolution 162 and of linear
 * extrusion 164, each handed to the host as a parametric record (K_PARAS)
 * with its payload (iges_paras_data.h) in metres.  Planes, the other
 * surfaces, boundaries and the primitive solids are in iges_convert.cpp.
 *
 * The curves a surface is built from are converted first and delivered as
 * they come, with the swept or ruled flag of the converter set meanwhile.
 * Each call allocates its own payload, so a surface nested in another
 * never overwrites its parent's data.
 *
 * Payload positions go through the placement of the context stack
 * (iges_emit_place), directions through its linear part and are
 * normalised, lengths are multiplied by the unit factor.  A polynomial
 * surface goes through the affine placement term by term, so its
 * coefficients arrive placed and need no matrix stack. */
#include "iges_conv_parts.h"

#include <cmath>
#include <cstring>

#include "iges_prescan.h"
#include "iges_paras_data.h"
#include "kmem.h"

namespace {

/* Converting the first rail of a ruled surface. */
int16_t first_rail;

double unit_factor(void)
{
    const double u = iges_prescan_state()->unit_factor;
    return u > 0.0 ? u : 1.0;
}

/* The placement of the context stack as p' = A p + t. */
struct Map {
    K_POINT t;
    K_VECTOR col[3];
};

Map current_map(void)
{
    K_POINT p[4] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    iges_emit_place(p, 4);
    Map m;
    m.t = p[0];
    for (int i = 0; i < 3; i++) m.col[i] = {p[i + 1].x - p[0].x, p[i + 1].y - p[0].y, p[i + 1].z - p[0].z};
    return m;
}

K_POINT map_point(const Map &m, const K_POINT &p)
{
    return {m.t.x + m.col[0].x * p.x + m.col[1].x * p.y + m.col[2].x * p.z,
            m.t.y + m.col[0].y * p.x + m.col[1].y * p.y + m.col[2].y * p.z,
            m.t.z + m.col[0].z * p.x + m.col[1].z * p.y + m.col[2].z * p.z};
}

K_VECTOR map_vector(const Map &m, const K_VECTOR &v)
{
    return {m.col[0].x * v.x + m.col[1].x * v.y + m.col[2].x * v.z,
            m.col[0].y * v.x + m.col[1].y * v.y + m.col[2].y * v.z,
            m.col[0].z * v.x + m.col[1].z * v.y + m.col[2].z * v.z};
}

/* The unit vector of v; zero for a zero vector. */
K_VECTOR unit(const K_VECTOR &v)
{
    const double l = sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (!(l > 0.0)) return {0.0, 0.0, 0.0};
    return {v.x / l, v.y / l, v.z / l};
}

void fill_header(IGES_DATA_HEADER *h, const IGES_CASE *k)
{
    int32_t blank, sub, use, hier;
    iges_split_status(k->d->status, &blank, &sub, &use, &hier);
    h->de = k->de;
    h->blank = (int16_t)blank;
    h->subordinate = (int16_t)sub;
    h->mode = (int16_t)use;
    h->hierarchy = (int16_t)hier;
}

/* Appends a record carrying a K_PARAS of the class with payload, which it
 * takes over (freed on failure).  The entity's context must be pushed.
 * 0 done, 1 no memory. */
short emit_paras(IGES_CASE *k, int16_t class_id, int32_t iges_type, void *payload)
{
    K_PARAS *p = (K_PARAS *)K_CALLOC(1, sizeof(K_PARAS), "iges paras");
    if (p == NULL) {
        K_FREE(payload, "iges paras payload");
        iges_converter_state()->out_of_memory = 1;
        iges_log_msg(IGES_MSG_OUT_MEMORY);
        return 1;
    }
    int32_t blank, sub, use, hier;
    iges_split_status(k->d->status, &blank, &sub, &use, &hier);
    p->class_id = class_id;
    p->blanked = blank == 1 ? 1 : 0;
    p->de = k->de;
    p->iges_type = iges_type;
    p->payload[k_paras_slot(class_id)] = payload;
    IGES_OUT_RECORD *r = iges_emit_record(0, k->levels);
    if (r == NULL) {
        iges_free_paras(p);
        return 1;
    }
    r->de = k->de;
    r->paras = p;
    return 0;
}

short convert_ref(double v)
{
    int32_t de;
    if (!iges_case_int(v, 0, INT32_MAX, &de)) return 1;
    return de == 0 ? 0 : iges_case_convert(de);
}

short case_psurface(IGES_CASE *k)
{
    double *V = k->V;
    if (iges_case_parse(k, 5, V) != 5) return 1;
    int32_t M, N;
    const int32_t room = (int32_t)iges_case_remaining(k);
    if (!iges_case_int(V[3], 1, room, &M) || !iges_case_int(V[4], 1, room, &N)) return 1;
    /* Every patch takes 48 values, and the text holds each in at least one
     * character. */
    const int64_t patches = (int64_t)M * N;
    if (patches * 48 + M + N + 2 > room) return 1;
    const size_t nu = (size_t)M + 2, nv = (size_t)N + 2;   /* with the parser's end slot */
    const size_t bytes = sizeof(IGES_PSURFACE_DATA) + (nu + nv + (size_t)patches * 48) * sizeof(double);
    IGES_PSURFACE_DATA *ps = (IGES_PSURFACE_DATA *)iges_new_payload(bytes);
    if (ps == NULL) return 1;
    fill_header(&ps->h, k);
    ps->u_patches = M;
    ps->v_patches = N;
    ps->u_breaks = (double *)(void *)(ps + 1);
    ps->v_breaks = ps->u_breaks + nu;
    ps->coefficients = ps->v_breaks + nv;
    double raw[49];
    short r = 1;
    if (iges_case_parse(k, M + 1, ps->u_breaks) != M + 1 || iges_case_parse(k, N + 1, ps->v_breaks) != N + 1)
        goto done;
    for (int32_t i = 0; i < M; i++) {
        const double du = ps->u_breaks[i + 1] - ps->u_breaks[i];
        for (int32_t j = 0; j < N; j++) {
            const double dv = ps->v_breaks[j + 1] - ps->v_breaks[j];
            if (iges_case_parse(k, 48, raw) != 48) goto done;
            double *out = ps->coefficients + ((size_t)i * (size_t)N + (size_t)j) * 48;
            for (int q = 0; q < 4; q++)
                for (int p = 0; p < 4; p++) {
                    const int c = p + 4 * q;
                    const double f = pow(du, p) * pow(dv, q);
                    out[3 * c] = raw[c] * f;
                    out[3 * c + 1] = raw[16 + c] * f;
                    out[3 * c + 2] = raw[32 + c] * f;
                }
        }
        if (iges_case_parse(k, 48, raw) != 48) goto done;   /* the row's closing patch */
    }
    for (int32_t j = 0; j <= N; j++)
        if (iges_case_parse(k, 48, raw) != 48) goto done;    /* the closing row */
    ps->u_breaks[M + 1] = ps->v_breaks[N + 1] = 0.0;
    if (!iges_case_push(k, 114)) goto done;
    {
        /* A polynomial goes through an affine map term by term: the
         * constant term as a point, the others as vectors. */
        const Map m = current_map();
        for (int64_t pi = 0; pi < patches; pi++) {
            double *c = ps->coefficients + pi * 48;
            for (int t = 0; t < 16; t++) {
                const K_POINT v = {c[3 * t], c[3 * t + 1], c[3 * t + 2]};
                K_POINT w;
                if (t == 0) {
                    w = map_point(m, v);
                } else {
                    const K_VECTOR x = map_vector(m, K_VECTOR{v.x, v.y, v.z});
                    w = {x.x, x.y, x.z};
                }
                c[3 * t] = w.x;
                c[3 * t + 1] = w.y;
                c[3 * t + 2] = w.z;
            }
        }
        r = emit_paras(k, 2004, 114, ps);
        ps = NULL;
    }
    iges_case_pop();
done:
    if (ps) K_FREE(ps, "iges paras payload");
    return r;
}

short case_ruled(IGES_CASE *k)
{
    IGES_CONVERTER *cv = iges_converter_state();
    cv->cos_mode = 0;
    double *V = k->V;
    if (iges_case_parse(k, 5, V) != 5) return 1;
    const double de1 = V[1], de2 = V[2];
    int32_t dirflg;
    if (!iges_case_int(V[3], INT32_MIN + 1, INT32_MAX, &dirflg)) return 1;
    IGES_RULED_DATA *rd = (IGES_RULED_DATA *)iges_new_payload(sizeof(IGES_RULED_DATA));
    if (rd == NULL) return 1;
    fill_header(&rd->h, k);
    rd->entity = rd->h;
    rd->form = k->d->form;
    rd->direction_flag = dirflg;
    const int32_t saved_group = cv->group_transform_de;
    if (!iges_case_push(k, 118)) {
        K_FREE(rd, "iges paras payload");
        return 1;
    }
    cv->group_transform_de = k->d->matrix;
    const int16_t saved_ruled = cv->ruled;
    cv->ruled = 1;
    first_rail = 1;
    short r = convert_ref(de1);
    if (r == 0) {
        first_rail = 0;
        r = convert_ref(de2);
    }
    cv->ruled = saved_ruled;
    first_rail = 0;
    if (r == 0) r = emit_paras(k, 2006, 118, rd);
    else K_FREE(rd, "iges paras payload");
    cv->group_transform_de = saved_group;
    iges_case_pop();
    return r;
}

/* The end points of the line de in the space of the entity that refers to
 * it (file units): its own transformation chain applied.  1 read; 0 when
 * de is not a readable line, or after message 44 (out_of_memory set). */
int axis_line(int32_t de, K_POINT *a, K_POINT *b)
{
    IGES_DE d;
    if (de <= 0 || iges_read_de(de, &d, NULL, NULL) != 0 || d.type != 110) return 0;
    if (d.pd_lines < 1 || d.pd_lines > iges_reader_state()->p_count) return 0;
    const size_t size = (size_t)d.pd_lines * 64 + 3;
    char *buf = (char *)K_CALLOC((unsigned)size, 1, "iges axis line");
    if (buf == NULL) {
        iges_converter_state()->out_of_memory = 1;
        iges_log_msg(IGES_MSG_OUT_MEMORY);
        return 0;
    }
    double v[8];
    int n = -1;
    if (iges_read_pd(de, d.pd_lines, d.pd_pointer, buf, size) == 0) {
        const char *cursor = buf;
        n = iges_parse_params(&cursor, 7, v, NULL, 0);
    }
    K_FREE(buf, "iges axis line");
    if (n != 7 || v[0] != 110.0) return 0;
    *a = {v[1], v[2], v[3]};
    *b = {v[4], v[5], v[6]};
    int32_t t = d.matrix;
    for (int i = 0; t != 0 && i < IGES_MAX_TRANSFORMS; i++) {
        double R[3][3], T[3];
        int32_t parent = 0;
        if (!iges_read_transform(0, t, R, T, &parent)) break;
        K_POINT *q[2] = {a, b};
        for (K_POINT *p : q) {
            const K_POINT o = *p;
            p->x = R[0][0] * o.x + R[0][1] * o.y + R[0][2] * o.z + T[0];
            p->y = R[1][0] * o.x + R[1][1] * o.y + R[1][2] * o.z + T[1];
            p->z = R[2][0] * o.x + R[2][1] * o.y + R[2][2] * o.z + T[2];
        }
        t = parent;
    }
    return 1;
}

/* 120, 122, 162 and 164: the defining curves, then the sweep. */
short case_sweep(IGES_CASE *k)
{
    IGES_CONVERTER *cv = iges_converter_state();
    const int32_t type = k->d->type;
    cv->cos_mode = 0;
    double *V = k->V;
    const int want = type == 162 ? 9 : (type == 164 ? 6 : 5);
    if (iges_case_parse(k, want, V) != want) return 1;
    IGES_SWEEP_DATA *sw = (IGES_SWEEP_DATA *)iges_new_payload(sizeof(IGES_SWEEP_DATA));
    if (sw == NULL) return 1;
    fill_header(&sw->h, k);
    sw->iges_type = (int16_t)type;
    double first = V[1], second = 0.0;
    const int32_t saved_group = cv->group_transform_de;
    if (!iges_case_push(k, type)) {
        K_FREE(sw, "iges paras payload");
        return 1;
    }
    cv->group_transform_de = k->d->matrix;
    const Map m = current_map();
    switch (type) {
    case 120:
        second = V[2];
        sw->start_angle = V[3];
        sw->end_angle = V[4];
        break;
    case 122:
        sw->end_point = map_point(m, K_POINT{V[2], V[3], V[4]});
        break;
    case 162:
        sw->value = V[2];
        sw->axis_point = map_point(m, K_POINT{V[3], V[4], V[5]});
        sw->direction = unit(map_vector(m, K_VECTOR{V[6], V[7], V[8]}));
        sw->form = (int16_t)k->d->form;
        break;
    default: /* 164 */
        sw->value = V[2] * unit_factor();
        sw->direction = unit(map_vector(m, K_VECTOR{V[3], V[4], V[5]}));
        break;
    }
    const double end_point[3] = {V[2], V[3], V[4]};
    const int16_t saved_swept = cv->swept;
    cv->swept = 1;
    short r = convert_ref(first);
    if (r == 0 && type == 120) {
        /* The axis of a surface of revolution travels in the record. */
        int32_t axis_de;
        K_POINT a, b;
        if (iges_case_int(first, 1, INT32_MAX, &axis_de) && axis_line(axis_de, &a, &b)) {
            sw->axis.start = map_point(m, a);
            sw->axis.end = map_point(m, b);
        }
        if (cv->out_of_memory) r = 1;
        if (r == 0) r = convert_ref(second);
    }
    if (r == 0 && type == 122) {
        double E[6] = {116.0, end_point[0], end_point[1], end_point[2], IGES_NO_VALUE, IGES_NO_VALUE};
        IGES_DE e = *k->d;
        e.type = 116;
        e.form = 0;
        r = iges_emit_entity(&e, E, NULL, k->levels);
    }
    cv->swept = saved_swept;
    if (r == 0) r = emit_paras(k, 2005, type, sw);
    else K_FREE(sw, "iges paras payload");
    cv->group_transform_de = saved_group;
    iges_case_pop();
    return r;
}

} // namespace

bool iges_surf_handles(int32_t type)
{
    return type == 114 || type == 118 || type == 120 || type == 122 || type == 162 || type == 164;
}

short iges_surf_convert(IGES_CASE *k)
{
    switch (k->d->type) {
    case 114: return case_psurface(k);
    case 118: return case_ruled(k);
    default: return case_sweep(k);
    }
}
