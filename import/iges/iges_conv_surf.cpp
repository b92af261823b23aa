/* iges_conv_surf.cpp: the surface and solid cases of the IGES converter
 * (iges_surf_*; iges_conv_parts.h): planes 108, parametric spline surfaces
 * 114, ruled surfaces 118, surfaces of revolution 120, tabulated cylinders
 * 122, rational B-spline surfaces 128, offset surfaces 140, boundaries 141,
 * curves on surfaces 142, bounded surfaces 143, trimmed surfaces 144 and the
 * solids 150-164, each handed to the host as a parametric record (K_PARAS)
 * with its payload (kelm_paras_data.h) in metres.
 *
 * The curves and surfaces an entity is built from are converted first and
 * delivered as they come.  For bounded planes, bounded surfaces and trimmed
 * surfaces the boundaries are wrapped in work-on records: a reset empties
 * the host's lists, each open/close pair gathers the ids of the elements the
 * host makes in between, and the carrier record that follows (class 2002)
 * names those lists.  Each call allocates its own payload, so a surface
 * nested in another never overwrites its parent's data.
 *
 * Payload positions go through the placement of the context stack
 * (iges_emit_place); directions through its linear part and are
 * normalised; lengths are multiplied by the unit factor. */
#include "iges_conv_parts.h"

#include <cmath>
#include <cstring>
#include <new>

#include "iges_prescan.h"
#include "kelm_paras_data.h"
#include "kmem.h"
#include "list.h"

namespace {

struct SurfState {
    int16_t outer_given;      /* the outer boundary is given */
    int16_t natural_outer;    /* the outer boundary is the surface's own */
    int16_t first_rail;       /* converting the first rail of a ruled surface */
    List<int16_t> *senses;    /* boundary senses of the bounded surface, 1 reversed */
};

SurfState sf;

double unit_factor(void)
{
    const double u = iges_prescan_state()->unit_factor;
    return u > 0.0 ? u : 1.0;
}

double file_tolerance(void)
{
    return kelmtoll.linear / unit_factor();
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

K_VECTOR between(const K_POINT &a, const K_POINT &b)
{
    return {b.x - a.x, b.y - a.y, b.z - a.z};
}

K_POINT along(const K_POINT &p, const K_VECTOR &d, double s)
{
    return {p.x + s * d.x, p.y + s * d.y, p.z + s * d.z};
}

void fill_header(IGES_DATA_HEADER *h, const IGES_CASE *k)
{
    int32_t blank, sub, use, hier;
    iges_split_status(k->d->status, &blank, &sub, &use, &hier);
    h->de = k->de;
    h->blank = (int16_t)blank;
    h->subordinate = (int16_t)sub;
    h->use = (int16_t)use;
    h->hierarchy = (int16_t)hier;
}

/* A zero-filled payload of bytes; NULL after message 44. */
void *new_payload(size_t bytes)
{
    if (bytes > 0x7FFFFFF0u) return NULL;
    void *p = K_CALLOC(1, (unsigned)bytes, "iges paras payload");
    if (p == NULL) iges_case_no_memory(IGES_MSG_OUT_MEMORY);
    return p;
}

/* Appends a record carrying a K_PARAS of the class with payload, which it
 * takes over (freed on failure).  The entity's context must be pushed.
 * 0 done, 1 no memory. */
short emit_paras(IGES_CASE *k, int16_t class_id, int32_t iges_type, void *payload)
{
    K_PARAS *p = (K_PARAS *)K_CALLOC(1, sizeof(K_PARAS), "iges paras");
    if (p == NULL) {
        if (class_id == 2002) {
            IGES_BOUNDARY_PAYLOAD *b = (IGES_BOUNDARY_PAYLOAD *)payload;
            if (b->senses) K_FREE(b->senses, "iges boundary senses");
        }
        K_FREE(payload, "iges paras payload");
        iges_case_no_memory(IGES_MSG_OUT_MEMORY);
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

/* The boundary payload of a trimmed, bounded or bounded-plane surface. */
short emit_boundary(IGES_CASE *k, bool bounded_surface)
{
    IGES_BOUNDARY_PAYLOAD *b = (IGES_BOUNDARY_PAYLOAD *)new_payload(sizeof(IGES_BOUNDARY_PAYLOAD));
    if (b == NULL) return 1;
    b->has_outer = sf.outer_given;
    b->outer_is_own = sf.natural_outer;
    b->bounded_surface = bounded_surface ? 1 : 0;
    const unsigned long n = sf.senses ? sf.senses->next_free() - 1 : 0;
    if (bounded_surface && n > 0) {
        b->senses = (int16_t *)K_CALLOC((unsigned)n, sizeof(int16_t), "iges boundary senses");
        if (b->senses == NULL) {
            K_FREE(b, "iges paras payload");
            iges_case_no_memory(IGES_MSG_OUT_MEMORY);
            return 1;
        }
        for (unsigned long i = 1; i <= n; i++) sf.senses->get(i, &b->senses[i - 1]);
        b->sense_count = (int32_t)n;
    }
    return emit_paras(k, 2002, 144, b);
}

short marker(IGES_CASE *k, int16_t kind)
{
    return iges_case_record(k, kind, 0, 1) ? 0 : 1;
}

short convert_ref(double v)
{
    int32_t de;
    if (!iges_case_int(v, 0, INT32_MAX, &de)) return 1;
    return de == 0 ? 0 : iges_case_convert(de);
}

void clear_boundary_flags(void)
{
    sf.outer_given = 0;
    sf.natural_outer = 0;
}

/* A count in [lo, remaining values]. */
bool count_of(IGES_CASE *k, double v, int32_t lo, int32_t *n)
{
    return iges_case_int(v, lo, (int32_t)iges_case_remaining(k), n);
}

/* ------------------------------------------------------------ planes */

short case_plane(IGES_CASE *k)
{
    IGES_CONVERTER *cv = iges_converter_state();
    double *V = k->V;
    if (iges_case_parse(k, 10, V) != 10) return 1;
    const double A = V[1], B = V[2], C = V[3], D = V[4], X = V[6], Y = V[7], Z = V[8], size = V[9];
    int32_t ptr;
    if (!iges_case_int(V[5], 0, INT32_MAX, &ptr)) return 1;
    const double len = sqrt(A * A + B * B + C * C);
    if (!(len > 0.0)) return 1;   /* no normal: not a plane */
    const double tol = file_tolerance();

    IGES_PLANE_DATA *pd = (IGES_PLANE_DATA *)new_payload(sizeof(IGES_PLANE_DATA) + sizeof(IGES_PLANE_BLOCK));
    if (pd == NULL) return 1;
    pd->block = (IGES_PLANE_BLOCK *)(void *)(pd + 1);
    fill_header(&pd->h, k);
    const int32_t saved_group = cv->group_transform_de;
    if (!iges_case_push(k, 108)) {
        K_FREE(pd, "iges paras payload");
        return 1;
    }
    cv->group_transform_de = k->d->matrix;
    const int16_t saved_capture = cv->capture;
    short r = 0;
    if (ptr != 0) {
        clear_boundary_flags();
        sf.outer_given = 1;
        r = marker(k, IGES_REC_WORK_RESET);
        cv->capture = 1;
    }
    const double s = D <= 0.0 ? -1.0 : 1.0;
    const K_VECTOR N = {A / (s * len), B / (s * len), C / (s * len)};
    double half = fabs(size) >= tol ? size : 10.0;
    half /= 2.0;
    if (ptr != 0 || (pd->h.subordinate & 1)) half = 0.0;
    K_POINT P = {X, Y, Z};
    if (fabs(X) <= tol && fabs(Y) <= tol && fabs(Z) <= tol) {
        /* The foot point of the origin: the one of the two candidates on the plane. */
        P = along(K_POINT{0, 0, 0}, N, D / len);
        if (fabs(A * P.x + B * P.y + C * P.z - D) > tol) P = along(K_POINT{0, 0, 0}, N, -D / len);
    }
    const Map m = current_map();
    pd->block->point = map_point(m, P);
    pd->block->normal_point = map_point(m, along(P, N, 1.0));
    pd->block->half_size = half * unit_factor();
    if (r == 0) r = emit_paras(k, 2026, 108, pd);
    else K_FREE(pd, "iges paras payload");
    if (r == 0 && ptr != 0) {
        r = marker(k, IGES_REC_WORK_OPEN);
        cv->cos_mode = 0;
        if (r == 0) r = iges_case_convert(ptr);
        if (r == 0) r = marker(k, IGES_REC_WORK_CLOSE);
        cv->capture = saved_capture;
        if (r == 0) r = emit_boundary(k, false);
    }
    cv->capture = saved_capture;
    cv->group_transform_de = saved_group;
    iges_case_pop();
    return r;
}

/* ------------------------------------------------------------ surfaces */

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
    IGES_PSURFACE_DATA *ps = (IGES_PSURFACE_DATA *)new_payload(bytes);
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
    IGES_RULED_DATA *rd = (IGES_RULED_DATA *)new_payload(sizeof(IGES_RULED_DATA));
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
    sf.first_rail = 1;
    short r = convert_ref(de1);
    if (r == 0) {
        sf.first_rail = 0;
        r = convert_ref(de2);
    }
    cv->ruled = saved_ruled;
    sf.first_rail = 0;
    if (r == 0) r = emit_paras(k, 2006, 118, rd);
    else K_FREE(rd, "iges paras payload");
    cv->group_transform_de = saved_group;
    iges_case_pop();
    return r;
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
    IGES_SWEEP_DATA *sw = (IGES_SWEEP_DATA *)new_payload(sizeof(IGES_SWEEP_DATA));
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
    if (r == 0 && type == 120) r = convert_ref(second);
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

short case_nurbs_surface(IGES_CASE *k)
{
    iges_converter_state()->cos_mode = 0;
    double *V = k->V;
    if (iges_case_parse(k, 10, V) != 10) return 1;
    const int32_t room = (int32_t)iges_case_remaining(k);
    int32_t k1, k2, m1, m2;
    if (!iges_case_int(V[1], 1, room, &k1) || !iges_case_int(V[2], 1, room, &k2) ||
        !iges_case_int(V[3], 1, room, &m1) || !iges_case_int(V[4], 1, room, &m2))
        return 1;
    const int64_t nku = (int64_t)k1 + m1 + 2, nkv = (int64_t)k2 + m2 + 2;
    const int64_t np = ((int64_t)k1 + 1) * ((int64_t)k2 + 1);
    if (nku + nkv + 4 * np + 4 > room) return 1;
    const size_t doubles = (size_t)(nku + 1 + nkv + 1 + np + 1 + 3 * np + 1);
    IGES_NURBS_SURFACE_DATA *ns =
        (IGES_NURBS_SURFACE_DATA *)new_payload(sizeof(IGES_NURBS_SURFACE_DATA) + doubles * sizeof(double));
    if (ns == NULL) return 1;
    fill_header(&ns->h, k);
    ns->k1 = k1;
    ns->k2 = k2;
    ns->m1 = m1;
    ns->m2 = m2;
    for (int i = 0; i < 5; i++) ns->prop[i] = (int32_t)V[5 + i];
    ns->u_points = k1 + 1;
    ns->v_points = k2 + 1;
    ns->u_knots = (int32_t)nku;
    ns->v_knots = (int32_t)nkv;
    ns->u_knot = (double *)(void *)(ns + 1);
    ns->v_knot = ns->u_knot + nku + 1;
    ns->weights = ns->v_knot + nkv + 1;
    ns->points = ns->weights + np + 1;
    double tail[5];
    if (iges_case_parse(k, (int)nku, ns->u_knot) != nku || iges_case_parse(k, (int)nkv, ns->v_knot) != nkv ||
        iges_case_parse(k, (int)np, ns->weights) != np || iges_case_parse(k, (int)(3 * np), ns->points) != 3 * np ||
        iges_case_parse(k, 4, tail) != 4) {
        K_FREE(ns, "iges paras payload");
        return 1;
    }
    ns->u_knot[nku] = ns->v_knot[nkv] = ns->weights[np] = ns->points[3 * np] = 0.0;
    ns->u0 = tail[0];
    ns->u1 = tail[1];
    ns->v0 = tail[2];
    ns->v1 = tail[3];
    if (!iges_case_push(k, 128)) {
        K_FREE(ns, "iges paras payload");
        return 1;
    }
    const Map m = current_map();
    for (int64_t i = 0; i < np; i++) {
        double *p = ns->points + 3 * i;
        const K_POINT q = map_point(m, K_POINT{p[0], p[1], p[2]});
        p[0] = q.x;
        p[1] = q.y;
        p[2] = q.z;
    }
    const short r = emit_paras(k, 2000, 128, ns);
    iges_case_pop();
    return r;
}

short case_offset(IGES_CASE *k)
{
    double *V = k->V;
    if (iges_case_parse(k, 6, V) != 6) return 1;
    IGES_OFFSET_DATA *od = (IGES_OFFSET_DATA *)new_payload(sizeof(IGES_OFFSET_DATA));
    if (od == NULL) return 1;
    if (!iges_case_push(k, 140)) {
        K_FREE(od, "iges paras payload");
        return 1;
    }
    od->direction = unit(map_vector(current_map(), K_VECTOR{V[1], V[2], V[3]}));
    od->distance = V[4] * unit_factor();
    short r = convert_ref(V[5]);
    if (r == 0) r = emit_paras(k, 2015, 140, od);
    else K_FREE(od, "iges paras payload");
    iges_case_pop();
    return r;
}

/* ------------------------------------------------------------ boundaries */

short case_boundary(IGES_CASE *k)
{
    IGES_CONVERTER *cv = iges_converter_state();
    double *V = k->V;
    if (iges_case_parse(k, 5, V) != 5) return 1;
    int32_t n;
    if (!count_of(k, V[4], 0, &n)) return 1;
    const bool parameter_space = V[1] == 1.0 && V[2] == 2.0;
    const int32_t saved_group = cv->group_transform_de;
    if (!iges_case_push(k, 141)) return 1;
    cv->group_transform_de = k->d->matrix;
    short r = 0;
    double t[4];
    for (int32_t i = 0; i < n && r == 0; i++) {
        if (iges_case_parse(k, 3, t) != 3) {
            r = 1;
            break;
        }
        int32_t curves;
        if (!count_of(k, t[2], 0, &curves)) {
            r = 1;
            break;
        }
        if (parameter_space) {
            cv->cos_mode = 5;
            for (int32_t j = 0; j < curves && r == 0; j++) {
                double p;
                r = iges_case_one(k, &p) ? convert_ref(p) : 1;
            }
            cv->cos_mode = 0;
        } else {
            cv->cos_mode = 0;
            if (sf.senses && !sf.senses->append((int16_t)(t[1] == 2.0 ? 1 : 0))) {
                iges_case_no_memory(IGES_MSG_OUT_MEMORY);
                r = 1;
                break;
            }
            r = convert_ref(t[0]);
            for (int32_t j = 0; j < curves && r == 0; j++) {
                double p;
                if (!iges_case_one(k, &p)) r = 1;
            }
        }
    }
    cv->group_transform_de = saved_group;
    iges_case_pop();
    return r;
}

/* Which curve of a curve on a surface is converted, and in which mode. */
void choose_curve(int16_t option, int32_t bptr, int32_t cptr, int32_t pref, int32_t *de, int16_t *mode)
{
    const bool prefers_parameter = pref == 1 || pref == 3;
    if (option == 1 && bptr != 0) {
        *de = bptr;
        *mode = 5;
    } else if (option == 0 && bptr != 0 && prefers_parameter) {
        *de = bptr;
        *mode = 5;
    } else if ((option == 2 || (option == 0 && pref == 2)) && cptr != 0) {
        *de = cptr;
        *mode = 0;
    } else if (bptr != 0 && prefers_parameter) {
        *de = bptr;
        *mode = 5;
    } else {
        *de = cptr;
        *mode = 0;
    }
}

short case_curve_on_surface(IGES_CASE *k)
{
    IGES_CONVERTER *cv = iges_converter_state();
    double *V = k->V;
    if (iges_case_parse(k, 6, V) != 6) return 1;
    int32_t bptr, cptr, pref;
    if (!iges_case_int(V[3], 0, INT32_MAX, &bptr) || !iges_case_int(V[4], 0, INT32_MAX, &cptr) ||
        !iges_case_int(V[5], INT32_MIN + 1, INT32_MAX, &pref))
        return 1;
    const int32_t saved_group = cv->group_transform_de;
    if (!iges_case_push(k, 142)) return 1;
    cv->group_transform_de = k->d->matrix;
    short r;
    if (!cv->capture) {
        r = cptr != 0 ? iges_case_convert(cptr) : 0;
    } else {
        r = marker(k, IGES_REC_WORK_OPEN);
        int32_t de;
        int16_t mode;
        choose_curve(iges_curve_on_surface_option(), bptr, cptr, pref, &de, &mode);
        cv->cos_mode = mode;
        if (r == 0 && de != 0) r = iges_case_convert(de);
        cv->cos_mode = 0;
        if (r == 0) r = marker(k, IGES_REC_WORK_CLOSE);
    }
    cv->group_transform_de = saved_group;
    iges_case_pop();
    return r;
}

short case_bounded(IGES_CASE *k)
{
    IGES_CONVERTER *cv = iges_converter_state();
    double *V = k->V;
    if (iges_case_parse(k, 4, V) != 4) return 1;
    int32_t n;
    if (!count_of(k, V[3], 0, &n)) return 1;
    const double surface = V[2];
    delete sf.senses;
    sf.senses = new (std::nothrow) List<int16_t>(20);
    if (sf.senses == NULL) {
        iges_case_no_memory(IGES_MSG_OUT_MEMORY);
        return 1;
    }
    const int32_t saved_group = cv->group_transform_de;
    if (!iges_case_push(k, 143)) return 1;
    cv->group_transform_de = k->d->matrix;
    clear_boundary_flags();
    sf.outer_given = 1;
    const int16_t saved_capture = cv->capture;
    short r = marker(k, IGES_REC_WORK_RESET);
    cv->capture = 1;
    if (r == 0) r = convert_ref(surface);
    for (int32_t i = 0; i < n && r == 0; i++) {
        double p;
        if (!iges_case_one(k, &p)) {
            r = 1;
            break;
        }
        r = marker(k, IGES_REC_WORK_OPEN);
        if (r == 0) r = convert_ref(p);
        if (r == 0) r = marker(k, IGES_REC_WORK_CLOSE);
    }
    cv->capture = saved_capture;
    if (r == 0) r = emit_boundary(k, true);
    delete sf.senses;
    sf.senses = NULL;
    cv->group_transform_de = saved_group;
    iges_case_pop();
    return r;
}

short case_trimmed(IGES_CASE *k)
{
    IGES_CONVERTER *cv = iges_converter_state();
    double *V = k->V;
    if (iges_case_parse(k, 5, V) != 5) return 1;
    int32_t n1, n2, pto;
    if (!iges_case_int(V[2], 0, 1, &n1) || !count_of(k, V[3], 0, &n2) ||
        !iges_case_int(V[4], 0, INT32_MAX, &pto))
        return 1;
    const double surface = V[1];
    clear_boundary_flags();
    const int32_t saved_group = cv->group_transform_de;
    if (!iges_case_push(k, 144)) return 1;
    cv->group_transform_de = k->d->matrix;
    const int16_t saved_capture = cv->capture;
    short r = marker(k, IGES_REC_WORK_RESET);
    cv->capture = 1;
    if (r == 0) r = convert_ref(surface);
    if (r == 0 && pto != 0 && n1 != 0) {
        r = iges_case_convert(pto);
        sf.outer_given = 1;
    }
    if (n1 == 0) sf.natural_outer = 1;
    for (int32_t i = 0; i < n2 && r == 0; i++) {
        double p;
        r = iges_case_one(k, &p) ? convert_ref(p) : 1;
    }
    cv->capture = saved_capture;
    if (r == 0) r = emit_boundary(k, false);
    cv->group_transform_de = saved_group;
    iges_case_pop();
    return r;
}

/* ------------------------------------------------------------ solids */

short case_block(IGES_CASE *k)
{
    const int32_t type = k->d->type;
    const int want = type == 152 ? 14 : 13;
    double *V = k->V;
    if (iges_case_parse(k, want, V) != want) return 1;
    const int o = type == 152 ? 1 : 0;
    const double lx = V[1], ly = V[2], lz = V[3];
    double ltx = type == 152 ? V[4] : -1.0;
    if (type == 152 && fabs(ltx - lx) <= file_tolerance()) ltx = -1.0;
    const K_POINT corner = {V[4 + o], V[5 + o], V[6 + o]};
    const K_VECTOR X = unit(K_VECTOR{V[7 + o], V[8 + o], V[9 + o]});
    const K_VECTOR Z = unit(K_VECTOR{V[10 + o], V[11 + o], V[12 + o]});
    IGES_BLOCK_DATA *b = (IGES_BLOCK_DATA *)new_payload(sizeof(IGES_BLOCK_DATA));
    if (b == NULL) return 1;
    fill_header(&b->h, k);
    if (!iges_case_push(k, type)) {
        K_FREE(b, "iges paras payload");
        return 1;
    }
    const Map m = current_map();
    const double u = unit_factor();
    b->lx = lx * u;
    b->ly = ly * u;
    b->lz = lz * u;
    b->ltx = ltx == -1.0 ? -1.0 : ltx * u;
    b->corner = map_point(m, corner);
    b->corner_x = map_point(m, along(corner, X, 1.0));
    b->corner_z = map_point(m, along(corner, Z, 1.0));
    if (type == 152 && ltx > 0.0) {
        b->wedge1 = map_point(m, along(corner, X, ltx));
        const K_VECTOR zx = unit(K_VECTOR{Z.y * X.z - Z.z * X.y, Z.z * X.x - Z.x * X.z, Z.x * X.y - Z.y * X.x});
        const double shift = ly != 0.0 ? (lx - ltx) / ly : 0.0;
        b->wedge2 = map_point(m, along(along(corner, X, lx + 1.0), zx, shift));
    }
    b->x_axis = unit(between(b->corner, b->corner_x));
    b->z_axis = unit(between(b->corner, b->corner_z));
    const short r = emit_paras(k, 2031, 150, b);
    iges_case_pop();
    return r;
}

/* 154 cylinder, 156 cone frustum, 158 sphere, 160 torus. */
short case_primitive(IGES_CASE *k)
{
    const int32_t type = k->d->type;
    const int want = type == 154 ? 9 : (type == 156 ? 10 : (type == 158 ? 5 : 9));
    double *V = k->V;
    if (iges_case_parse(k, want, V) != want) return 1;
    size_t bytes;
    int16_t cls;
    switch (type) {
    case 154: bytes = sizeof(IGES_CYLINDER_DATA); cls = 2027; break;
    case 156: bytes = sizeof(IGES_CONE_DATA); cls = 2028; break;
    case 158: bytes = sizeof(IGES_SPHERE_DATA); cls = 2029; break;
    default: bytes = sizeof(IGES_TORUS_DATA); cls = 2030; break;
    }
    void *payload = new_payload(bytes);
    if (payload == NULL) return 1;
    fill_header((IGES_DATA_HEADER *)payload, k);
    if (!iges_case_push(k, type)) {
        K_FREE(payload, "iges paras payload");
        return 1;
    }
    const Map m = current_map();
    const double u = unit_factor();
    switch (type) {
    case 154: {
        IGES_CYLINDER_DATA *c = (IGES_CYLINDER_DATA *)payload;
        const K_POINT base = {V[3], V[4], V[5]};
        const K_VECTOR ax = unit(K_VECTOR{V[6], V[7], V[8]});
        c->height = V[1] * u;
        c->radius = V[2] * u;
        c->base = map_point(m, base);
        c->top = map_point(m, along(base, ax, V[1]));
        c->axis = unit(map_vector(m, ax));
        break;
    }
    case 156: {
        IGES_CONE_DATA *c = (IGES_CONE_DATA *)payload;
        const K_POINT base = {V[4], V[5], V[6]};
        const K_VECTOR ax = unit(K_VECTOR{V[7], V[8], V[9]});
        c->height = V[1] * u;
        c->r1 = V[2] * u;
        c->r2 = V[3] * u;
        c->base = map_point(m, base);
        c->top = map_point(m, along(base, ax, V[1]));
        c->axis = unit(map_vector(m, ax));
        break;
    }
    case 158: {
        IGES_SPHERE_DATA *s = (IGES_SPHERE_DATA *)payload;
        s->radius = V[1] * u;
        s->centre = map_point(m, K_POINT{V[2], V[3], V[4]});
        break;
    }
    default: {
        IGES_TORUS_DATA *t = (IGES_TORUS_DATA *)payload;
        const K_POINT c = {V[3], V[4], V[5]};
        const K_VECTOR ax = unit(K_VECTOR{V[6], V[7], V[8]});
        t->r1 = V[1] * u;
        t->r2 = V[2] * u;
        t->centre = map_point(m, c);
        t->axis_point = map_point(m, along(c, ax, 1.0));
        t->axis = unit(between(t->centre, t->axis_point));
        break;
    }
    }
    const short r = emit_paras(k, cls, type, payload);
    iges_case_pop();
    return r;
}

} // namespace

bool iges_surf_handles(int32_t type)
{
    switch (type) {
    case 108: case 114: case 118: case 120: case 122: case 128: case 140: case 141: case 142: case 143:
    case 144: case 150: case 152: case 154: case 156: case 158: case 160: case 162: case 164:
        return true;
    default:
        return false;
    }
}

short iges_surf_convert(IGES_CASE *k)
{
    switch (k->d->type) {
    case 108: return case_plane(k);
    case 114: return case_psurface(k);
    case 118: return case_ruled(k);
    case 120: case 122: case 162: case 164: return case_sweep(k);
    case 128: return case_nurbs_surface(k);
    case 140: return case_offset(k);
    case 141: return case_boundary(k);
    case 142: return case_curve_on_surface(k);
    case 143: return case_bounded(k);
    case 144: return case_trimmed(k);
    case 150: case 152: return case_block(k);
    default: return case_primitive(k);
    }
}

void iges_surf_reset(int whole)
{
    (void)whole;
    clear_boundary_flags();
    sf.first_rail = 0;
    delete sf.senses;
    sf.senses = NULL;
}
