/* iges_prescan.cpp: the pre-scan of the IGES importer (iges_prescan*,
 * iges_read_layer_map, iges_merge_levels, iges_next_de_of_types,
 * iges_find_view_slot, iges_read_transform, iges_view_clip_planes,
 * iges_view_slot_planes, iges_standard_colours, iges_palette_number,
 * iges_host_colour, iges_layer_bits), declared in import/iges/iges_prescan.h.
 *
 * One walk over the directory before the first element gathers what the
 * host must create first: levels (layers), colour definitions (palette) and
 * views (cameras), plus the view records and drawings that place elements
 * in drawing views.  Everything a DE points at is checked before it is
 * used: a colour pointer must name a 314, a plane pointer a 108 with a
 * normal, a transformation a 124 with finite values, and every count is
 * bounded by the parameter text that must hold its values.  The host's
 * layer-name table is only read; the lookups work on copies. */
#include "iges_prescan.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "get_data.h"
#include "kelm_cfg.h"
#include "kmem.h"
#include "kwchar.h"

static IGES_PRESCAN iges_ps;

IGES_PRESCAN *iges_prescan_state(void)
{
    return &iges_ps;
}

/* ------------------------------------------------------------ helpers */

/* An integer-valued parameter (a pointer, a count, a level) as int32;
 * false for a non-integral, non-finite or out-of-range value. */
static bool to_int(double v, int32_t *out)
{
    if (!kelm_fits<int32_t>(v) || v != std::floor(v)) return false;
    *out = (int32_t)v;
    return true;
}

/* The most values an entity's parameter lines can hold: every value takes
 * at least two of the 64 columns (itself and a delimiter). */
static long long pd_capacity(const IGES_DE *de)
{
    const int32_t p_count = iges_reader_state()->p_count;
    if (de->pd_lines <= 0 || p_count <= 0) return 0;
    long long lines = de->pd_lines < p_count ? de->pd_lines : p_count;
    long long cap = lines * 32;
    return cap < INT32_MAX / 8 ? cap : INT32_MAX / 8;
}

/* Reads n values behind the first skip of DE de into a traced array of
 * n + 1 doubles (the parser's end marker); NULL when the read fails or
 * memory runs out.  The caller frees with K_FREE. */
static double *read_values(int32_t de_no, const IGES_DE *de, int n, int skip, int *found)
{
    *found = 0;
    if (n < 0) return NULL;
    double *v = (double *)K_CALLOC((unsigned)n + 1, sizeof(double), "iges prescan values");
    if (v == NULL) {
        iges_log_msg(IGES_MSG_PD_MEMORY);
        return NULL;
    }
    int r = iges_read_reals(de_no, de->pd_pointer, de->pd_lines, n, skip, v);
    if (r < 0) {
        K_FREE(v, "iges prescan values");
        return NULL;
    }
    *found = r;
    return v;
}

/* Logs a message with the DE it concerns on a line of its own. */
static void log_with_de(short msg, int32_t de)
{
    char line[32];
    iges_log_msg(msg);
    snprintf(line, sizeof line, "%i", (int)de);
    iges_log(line);
}

/* Upper-cased and trimmed copy of a host layer name (at most 21 characters). */
static void normalise_name(const kchar *src, kchar *dst)
{
    size_t n = 0;
    while (n < IGES_LAYER_NAME - 1 && src[n]) n++;
    size_t b = 0;
    while (b < n && (src[b] == ' ' || src[b] == '\t')) b++;
    while (n > b && (src[n - 1] == ' ' || src[n - 1] == '\t')) n--;
    size_t k = 0;
    for (size_t i = b; i < n; i++) {
        kchar c = src[i];
        dst[k++] = (c >= 'a' && c <= 'z') ? (kchar)(c - 'a' + 'A') : c;
    }
    dst[k] = 0;
}

/* ------------------------------------------------------------ reset, layer map */

void iges_prescan_reset(const kchar *host_layers, int16_t import_drawings)
{
    IGES_PRESCAN *ps = &iges_ps;
    ps->host_layers = host_layers;
    for (int i = 0; i < IGES_HOST_LAYERS; i++) {
        if (host_layers) normalise_name(host_layers + (size_t)i * IGES_LAYER_NAME, ps->host_norm[i]);
        else ps->host_norm[i][0] = 0;
    }
    ps->import_drawings = import_drawings;
    ps->unit_factor = 0.001;
    ps->palette_mode = 0;
    ps->layer_map_count = 0;
    for (int i = 0; i < IGES_LEVEL_SLOTS; i++) {
        ps->levels[i].level = 0;
        ps->levels[i].host_index = IGES_NO_HOST_INDEX;
    }
    ps->level_count = 0;
    ps->negative_levels.rewind();
    ps->level_records.rewind();
    ps->colour_count = 0;
    memset(ps->slots, 0, sizeof ps->slots);
    ps->slots[0].scale = 1.0;
    ps->slots[0].view_number = 1;
    for (int k = 0; k < 6; k++) ps->slots[0].planes[k][0] = IGES_NO_PLANE;
    ps->slot_count = 1;
    memset(ps->cameras, 0, sizeof ps->cameras);
    ps->camera_count = 0;
    ps->view_records.rewind();
    ps->drawings.rewind();
    ps->drawings_given = 0;
}

void iges_read_layer_map(const kchar *host_dir)
{
    IGES_PRESCAN *ps = &iges_ps;
    ps->layer_map_count = 0;
    if (host_dir == NULL || ps->host_layers == NULL) return;
    kchar *path = RP_get_kelm_full_name(host_dir, u"explayer.cfg");
    if (path == NULL || !RP_load_file_param(path)) return;
    if (RP_load_section(u"[LAYERS]")) {
        for (int i = 0; i < IGES_HOST_LAYERS; i++) {
            if (ps->host_norm[i][0] == 0) continue;
            short level;
            if (!RP_get_short(ps->host_norm[i], &level, 0)) continue;
            IGES_LAYER_MAP_ENTRY *m = &ps->layer_map[ps->layer_map_count++];
            m->level = level;
            kstrcpy(m->name, ps->host_norm[i]);
        }
    }
    RP_free_file_param();
    RP_free_file();
}

/* ------------------------------------------------------------ levels, colours */

static void enter_level(int32_t level)
{
    IGES_LEVEL_ENTRY *e = &iges_ps.levels[(level - 1) % 256];
    if (e->level != 0) return;
    e->level = level;
    iges_ps.level_count++;
}

static int colour_index_of(int32_t de)
{
    for (int i = 0; i < iges_ps.colour_count; i++)
        if (iges_ps.colours[i].de == de) return i;
    return -1;
}

static uint8_t percent_to_byte(double v)
{
    if (!(v >= 0.0 && v <= 100.0)) v = 100.0;
    double b = std::floor(v * 2.55 + 0.5);
    return (uint8_t)(b > 255.0 ? 255.0 : b);
}

/* Adds colour definition de to the colour list unless it is there. */
static void collect_colour(int32_t de)
{
    IGES_PRESCAN *ps = &iges_ps;
    if (colour_index_of(de) >= 0 || ps->colour_count >= IGES_MAX_COLOURS) return;
    IGES_DE cd;
    if (iges_read_de(de, &cd, NULL, NULL) != 0) return;
    if (cd.type != 314) {
        log_with_de(IGES_MSG_NOT_COLOUR, de);
        return;
    }
    int found;
    double *v = read_values(de, &cd, 3, 1, &found);
    if (v == NULL) return;
    if (found == 3) {
        IGES_COLOUR *c = &ps->colours[ps->colour_count++];
        c->red = percent_to_byte(v[0]);
        c->green = percent_to_byte(v[1]);
        c->blue = percent_to_byte(v[2]);
        c->de = de;
    }
    K_FREE(v, "iges prescan values");
}

/* The level and colour of a DE read during the collecting walk. */
static void collect_de(const IGES_DE *d)
{
    if (d->level > 0) {
        enter_level(d->level);
    } else if (d->level < 0 && d->level != INT32_MIN) {
        iges_ps.negative_levels.append(-d->level);
    }
    if (d->colour < 0 && d->colour != INT32_MIN) collect_colour(-d->colour);
}

bool iges_next_de_of_types(int ntypes, const int32_t *types, int32_t form, int32_t *cursor,
                            int32_t last, IGES_DE *out)
{
    bool collecting = false;
    for (int i = 0; i < ntypes; i++)
        if (types[i] == 406) collecting = true;
    int32_t de = *cursor < 1 ? 1 : *cursor + 2;
    for (; de <= last; de += 2) {
        *cursor = de;
        if (iges_read_de(de, out, NULL, NULL) != 0) return false;
        if (collecting) {
            if (out->type != out->type2 || (out->sequence2 & 1) != 0) {
                log_with_de(IGES_MSG_BAD_DE, de);
                return false;
            }
            collect_de(out);
        }
        for (int i = 0; i < ntypes; i++)
            if (out->type == types[i] && (form == 999 || out->form == form)) return true;
    }
    *cursor = last;
    return false;
}

/* ------------------------------------------------------------ 406, 404 */

static void read_definition_levels(int32_t de_no, const IGES_DE *d)
{
    int found;
    double *v = read_values(de_no, d, 1, 1, &found);
    if (v == NULL) return;
    int32_t n = 0;
    bool ok = found == 1 && to_int(v[0], &n) && n <= pd_capacity(d);
    K_FREE(v, "iges prescan values");
    if (!ok) {
        log_with_de(IGES_MSG_BAD_LEVELS, de_no);
        return;
    }
    if (n <= 0) return;
    v = read_values(de_no, d, n, 2, &found);
    if (v == NULL) return;
    for (int i = 0; i < found; i++) {
        int32_t level;
        if (!to_int(v[i], &level) || level <= 0) continue;
        IGES_LEVEL_RECORD r = {level, de_no, 0};
        iges_ps.level_records.append(r);
    }
    K_FREE(v, "iges prescan values");
}

static void read_drawing(int32_t de_no, const IGES_DE *d)
{
    if (d->form != 0 && d->form != 1) {
        log_with_de(IGES_MSG_BAD_DRAWING, de_no);
        return;
    }
    int found;
    double *v = read_values(de_no, d, 1, 1, &found);
    if (v == NULL) return;
    int32_t n = 0;
    const int per = d->form + 3;
    bool ok = found == 1 && to_int(v[0], &n) && n >= 0 && (long long)n * per <= pd_capacity(d);
    K_FREE(v, "iges prescan values");
    if (!ok) {
        log_with_de(IGES_MSG_BAD_DRAWING, de_no);
        return;
    }
    v = read_values(de_no, d, n * per, 2, &found);
    if (v == NULL) return;
    IGES_DRAWING dr;
    dr.de = de_no;
    for (int32_t i = 0; i < n && (i + 1) * per <= found; i++) {
        const double *w = v + (size_t)i * per;
        int32_t view;
        if (!to_int(w[0], &view)) continue;
        K_POINT o = {w[1] * iges_ps.unit_factor, w[2] * iges_ps.unit_factor,
                     per == 4 ? w[3] : 0.0};
        dr.view_des.append(view);
        dr.origins.append(o);
    }
    K_FREE(v, "iges prescan values");
    iges_ps.drawings.append(dr);
}

/* ------------------------------------------------------------ transforms, planes */

bool iges_read_transform(int32_t slot, int32_t transform_de, double R[3][3], double T[3],
                          int32_t *parent)
{
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) R[i][j] = i == j ? 1.0 : 0.0;
        T[i] = 0.0;
    }
    *parent = 0;
    IGES_DE d;
    if (transform_de == 0) {
        if (slot < 0 || slot >= IGES_VIEW_SLOTS || iges_ps.slots[slot].view_de == 0) return false;
        if (iges_read_de(iges_ps.slots[slot].view_de, &d, NULL, NULL) != 0) return false;
        transform_de = d.matrix;
    }
    if (transform_de <= 0) return false;
    if (iges_read_de(transform_de, &d, NULL, NULL) != 0) return false;
    if (d.type != 124) {
        log_with_de(IGES_MSG_BAD_TRANSFORM, transform_de);
        return false;
    }
    int found;
    double *v = read_values(transform_de, &d, 12, 1, &found);
    if (v == NULL) return false;
    if (found != 12) {
        K_FREE(v, "iges prescan values");
        log_with_de(IGES_MSG_BAD_TRANSFORM, transform_de);
        return false;
    }
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) R[i][j] = v[i * 4 + j];
        T[i] = v[i * 4 + 3];
    }
    K_FREE(v, "iges prescan values");
    *parent = d.matrix;
    return true;
}

static void transform_point(const double R[3][3], const double T[3], K_POINT *p)
{
    const double x = p->x, y = p->y, z = p->z;
    p->x = R[0][0] * x + R[0][1] * y + R[0][2] * z + T[0];
    p->y = R[1][0] * x + R[1][1] * y + R[1][2] * z + T[1];
    p->z = R[2][0] * x + R[2][1] * y + R[2][2] * z + T[2];
}

/* A, B, C, D of plane DE pointer; false (nothing logged) when it cannot be
 * read or is no plane. */
static bool read_plane(double pointer, double abcd[4])
{
    int32_t de;
    if (!to_int(pointer, &de) || de <= 0) return false;
    IGES_DE d;
    if (iges_read_de(de, &d, NULL, NULL) != 0 || d.type != 108) return false;
    int found;
    double *v = read_values(de, &d, 4, 1, &found);
    if (v == NULL) return false;
    bool ok = found == 4;
    for (int i = 0; i < 4; i++) abcd[i] = v[i];
    K_FREE(v, "iges prescan values");
    return ok;
}

void iges_view_clip_planes(const double *pointers, IGES_VIEW_RECORD *rec)
{
    double R[3][3], T[3];
    int32_t parent;
    const bool transformed = rec->transform_de > 0 &&
                             iges_read_transform(-1, rec->transform_de, R, T, &parent) != 0;
    const double u = iges_ps.unit_factor;
    for (int k = 0; k < 6; k++) {
        rec->plane_present[k] = 0;
        double c[4];
        if (pointers[k] == 0.0 || !read_plane(pointers[k], c)) continue;
        const double len = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
        if (!(len > 0.0) || !std::isfinite(len)) {
            log_with_de(IGES_MSG_ZERO_NORMAL, (int32_t)pointers[k]);
            continue;
        }
        const double s = -c[3] >= 0.0 ? -1.0 : 1.0;
        K_VECTOR n = {c[0] / (s * len), c[1] / (s * len), c[2] / (s * len)};
        const double dist = -c[3] / len;
        K_POINT P = {-dist * n.x, -dist * n.y, -dist * n.z};
        if (std::fabs(c[0] * P.x + c[1] * P.y + c[2] * P.z - c[3]) > kelmtoll.linear / u)
            P = {dist * n.x, dist * n.y, dist * n.z};
        K_POINT Q = {P.x + n.x, P.y + n.y, P.z + n.z};
        /* Metres in either case, so placements need not know which views
         * had a transformation. */
        P = {P.x * u, P.y * u, P.z * u};
        Q = {Q.x * u, Q.y * u, Q.z * u};
        if (transformed) {
            double Tm[3] = {T[0] * u, T[1] * u, T[2] * u};
            transform_point(R, Tm, &P);
            transform_point(R, Tm, &Q);
        }
        K_VECTOR d = {Q.x - P.x, Q.y - P.y, Q.z - P.z};
        const double dl = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        if (!(dl > 0.0) || !std::isfinite(dl)) continue;
        rec->planes[k].point = P;
        rec->planes[k].normal = {d.x / dl, d.y / dl, d.z / dl};
        rec->plane_present[k] = 1;
    }
}

static int sign_of(double v)
{
    return v > 0.0 ? 1 : (v < 0.0 ? -1 : 0);
}

void iges_view_slot_planes(int32_t slot, const double *pointers)
{
    IGES_VIEW_SLOT *s = &iges_ps.slots[slot];
    for (int k = 0; k < 6; k++) {
        double c[4];
        if (pointers[k] != 0.0 && read_plane(pointers[k], c)) {
            for (int i = 0; i < 4; i++) s->planes[k][i] = c[i];
        } else {
            s->planes[k][0] = IGES_NO_PLANE;
            s->planes[k][1] = s->planes[k][2] = s->planes[k][3] = 0.0;
        }
    }
    /* (left, right), (bottom, top), (back, front): a pair faces each other. */
    static const int pairs[3][2] = {{0, 2}, {3, 1}, {4, 5}};
    for (const auto &p : pairs) {
        double *a = s->planes[p[0]], *b = s->planes[p[1]];
        if (a[0] == IGES_NO_PLANE || b[0] == IGES_NO_PLANE) continue;
        if (sign_of(a[0] + a[1] + a[2]) == sign_of(b[0] + b[1] + b[2]))
            for (int i = 0; i < 4; i++) a[i] = -a[i];
    }
}

bool iges_find_view_slot(int32_t view_de, int32_t *slot)
{
    for (int32_t i = 1; i < iges_ps.slot_count; i++) {
        if (iges_ps.slots[i].view_de == view_de) {
            *slot = i;
            return true;
        }
    }
    return false;
}

/* ------------------------------------------------------------ 410 */

static void read_view(int32_t de_no, const IGES_DE *d)
{
    IGES_PRESCAN *ps = &iges_ps;
    int found;
    double *v = read_values(de_no, d, 9, 0, &found);
    if (v == NULL) return;
    IGES_VIEW_RECORD rec;
    memset(&rec, 0, sizeof rec);
    rec.view_de = de_no;
    rec.transform_de = d->matrix;
    int32_t number = 0;
    if (found >= 2) to_int(v[1], &number);
    rec.view_number = number;
    rec.scale = found >= 3 ? v[2] : 1.0;
    double pointers[6];
    for (int k = 0; k < 6; k++) pointers[k] = found >= 4 + k ? v[3 + k] : 0.0;
    K_FREE(v, "iges prescan values");
    iges_view_clip_planes(pointers, &rec);
    ps->view_records.append(rec);
    if (ps->slot_count < IGES_VIEW_SLOTS) {
        IGES_VIEW_SLOT *s = &ps->slots[ps->slot_count];
        s->view_de = de_no;
        s->pd_pointer = d->pd_pointer;
        s->transform_de = d->matrix;
        s->origin[0] = s->origin[1] = 0.0;
        s->scale = rec.scale;
        int16_t vn = 0;
        kelm_narrow(number, &vn);
        s->view_number = vn;
        iges_view_slot_planes(ps->slot_count, pointers);
        ps->slot_count++;
    }
}

/* The camera of a view: one unit from the origin along the view's Z axis,
 * looking at the origin, with a field of view of 60 degrees and a square
 * window of 0.2 (200 mm, the library's default window, in the metres the
 * importer delivers). */
#define IGES_CAMERA_VIEW_ANGLE 1.0471975511965976   /* pi / 3 */
#define IGES_CAMERA_WINDOW 0.2

static void make_cameras(void)
{
    IGES_PRESCAN *ps = &iges_ps;
    for (int32_t slot = 1; slot < ps->slot_count && ps->camera_count < IGES_MAX_CAMERAS; slot++) {
        double R[3][3], T[3];
        int32_t parent;
        if (!iges_read_transform(slot, 0, R, T, &parent)) continue;
        const double zl = R[2][0] * R[2][0] + R[2][1] * R[2][1] + R[2][2] * R[2][2];
        const double yl = R[1][0] * R[1][0] + R[1][1] * R[1][1] + R[1][2] * R[1][2];
        if (!(zl > 0.0) || !(yl > 0.0)) {
            log_with_de(IGES_MSG_BAD_TRANSFORM, ps->slots[slot].view_de);
            continue;
        }
        K_CAMERA *c = &ps->cameras[ps->camera_count++];
        memset(c, 0, sizeof *c);
        c->target = {0.0, 0.0, 0.0};
        c->eye = {R[2][0], R[2][1], R[2][2]};
        c->up = {R[1][0], R[1][1], R[1][2]};
        c->view_angle = IGES_CAMERA_VIEW_ANGLE;
        c->window_width = IGES_CAMERA_WINDOW;
        c->window_height = IGES_CAMERA_WINDOW;
    }
}

/* ------------------------------------------------------------ the scan */

short iges_prescan(void)
{
    IGES_READER *rd = iges_reader_state();
    const int32_t last = rd->d_count - 1;
    static const int32_t types[3] = {410, 404, 406};
    int32_t cursor = -1;
    IGES_DE d;
    while (iges_next_de_of_types(3, types, 999, &cursor, last, &d)) {
        const int32_t de = cursor;
        if (d.type == 406 && d.form == 1) read_definition_levels(de, &d);
        else if (d.type == 404 && iges_ps.import_drawings == 1) read_drawing(de, &d);
        else if (d.type == 410) read_view(de, &d);
    }
    make_cameras();
    iges_ps.slot_count = 1;
    return 0;
}

void iges_merge_levels(void)
{
    IGES_PRESCAN *ps = &iges_ps;
    const unsigned long nneg = ps->negative_levels.next_free();
    for (unsigned long i = 1; i < ps->level_records.next_free(); i++) {
        IGES_LEVEL_RECORD *r;
        if (!ps->level_records.getptr(i, &r)) continue;
        for (unsigned long k = 1; k < nneg; k++) {
            int32_t de;
            if (ps->negative_levels.get(k, &de) && de == r->de) {
                r->used = 1;
                break;
            }
        }
        if (r->used) enter_level(r->level);
    }
}

/* ------------------------------------------------------------ colours, layers */

int16_t iges_palette_number(int32_t colour_field)
{
    if (colour_field == 0) return 0;
    if (colour_field > 0)
        return (int16_t)(colour_field > IGES_STANDARD_COLOURS ? IGES_STANDARD_COLOURS : colour_field);
    if (colour_field == INT32_MIN) return 0;
    int i = colour_index_of(-colour_field);
    return (int16_t)(i >= 0 ? IGES_STANDARD_COLOURS + 1 + i : 0);
}

const uint8_t iges_standard_colours[IGES_STANDARD_COLOURS][3] = {
    {0, 0, 0},     {254, 0, 0},   {0, 254, 0},   {0, 0, 254},
    {254, 254, 0}, {254, 0, 254}, {0, 254, 254}, {254, 254, 254}};

uint8_t iges_host_colour(int32_t colour_field)
{
    if (colour_field >= 1 && colour_field <= IGES_STANDARD_COLOURS) return (uint8_t)(colour_field - 1);
    if (colour_field > IGES_STANDARD_COLOURS) return IGES_STANDARD_COLOURS - 1;
    if (colour_field == 0 || colour_field == INT32_MIN) return 0;
    int i = colour_index_of(-colour_field);
    if (i < 0) return 0;
    /* The nearest of the standard colours. */
    const uint8_t (*std8)[3] = iges_standard_colours;
    const IGES_COLOUR *c = &iges_ps.colours[i];
    int best = 0;
    long best_d = -1;
    for (int k = 0; k < IGES_STANDARD_COLOURS; k++) {
        long dr = (long)c->red - std8[k][0], dg = (long)c->green - std8[k][1],
             db = (long)c->blue - std8[k][2];
        long dd = dr * dr + dg * dg + db * db;
        if (best_d < 0 || dd < best_d) {
            best_d = dd;
            best = k;
        }
    }
    return (uint8_t)best;
}

/* The host index of the host layer named like map entry level, or -1. */
static int mapped_host_layer(int32_t level)
{
    IGES_PRESCAN *ps = &iges_ps;
    if (!iges_reader_state()->same_family) return -1;
    for (int32_t m = 0; m < ps->layer_map_count; m++) {
        if (ps->layer_map[m].level != level) continue;
        for (int h = 0; h < IGES_HOST_LAYERS; h++)
            if (ps->host_norm[h][0] && kstrcmp(ps->host_norm[h], ps->layer_map[m].name) == 0)
                return h;
    }
    return -1;
}

void iges_layer_bits(const int32_t *levels, int32_t count, uint8_t layers[32])
{
    layers[0] |= 0x80;
    for (int32_t i = 0; i < count; i++) {
        const int32_t e = levels[i];
        if (e <= 0) continue;
        int h = mapped_host_layer(e);
        if (h < 0) {
            const IGES_LEVEL_ENTRY *t = &iges_ps.levels[(e - 1) % 256];
            if (t->level == e && t->host_index >= 0 && t->host_index < 256) h = t->host_index;
        }
        if (h >= 0) layers[h / 8] |= (uint8_t)(1u << (h % 8));
    }
}

/* 1 when level is offered to the host as a layer of its own: not mapped to
 * a named host layer of a same-family file. */
bool iges_level_offered(int32_t level)
{
    return mapped_host_layer(level) < 0;
}
