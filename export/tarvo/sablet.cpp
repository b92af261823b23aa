/* sablet.cpp: the milling export plug-in (kelm_ex_* and its ex_ helpers;
 * export/tarvo/sablet.h).  It writes no file of its own: at the start of an
 * export it loads the milling library trombel by file name, binds its entry
 * points by name (trombel/trombel.h) and turns every host element and
 * aggregate into calls of that library, which keeps the geometry database
 * and saves it at the end.
 *
 * Lengths arrive in metres and are divided by the unit factor of the start
 * call; directions are not scaled.  Every created element gets the host's
 * line-font class and layer set in its attribute record.  Aggregates collect
 * their members' identifiers (pairs of library kind and identifier, or bare
 * identifiers for a family) in traced arrays of 50 entries growing by 10,
 * and become one aggregate element at their end.
 *
 * A value that is not a finite number after scaling (NaN, an infinity, or
 * a huge length that overflows when divided by the unit factor) refuses
 * its element: nothing of it reaches the library.  An export that does not
 * end with a successful save takes its output file away when it is freed,
 * so a host never finds a cut milling file that looks complete.
 *
 * All state is module state, in `ex` below; one export at a time. */
#include "sablet.h"

#include <cmath>
#include <cstring>
#include <ctime>

#include "kmem.h"
#include "kplat_dl.h"
#include "kplat_text.h"
#include "krecords.h"
#include "kwchar.h"
#include "trombel.h"
#include "vectors.h"

namespace {

/* The traced allocations of the member arrays name this source. */
const char *const ex_trace_file = "export/tarvo/sablet";

const double ex_pi = KELM_PI;

/* Host aggregate kinds (K_ELEMENT_ATTRIB.kind of the aggregate). */
enum {
    EX_AGGR_FAMILY = 9,
    EX_AGGR_PROFILE = 10,
    EX_AGGR_GROUP = 11,
    EX_AGGR_DIMENSION = 15,
    EX_AGGR_GROUP_17 = 17,
    EX_AGGR_GROUP_18 = 18
};

const int32_t ex_first_capacity = 50;
const int32_t ex_growth = 10;

/* The types of the library's entry points, from its prototypes. */
namespace fn {
using new_kelm_db = decltype(&::new_kelm_db);
using DB_Init_Default_Attrib = decltype(&::DB_Init_Default_Attrib);
using DB_Set_Pen = decltype(&::DB_Set_Pen);
using DB_Set_Layer = decltype(&::DB_Set_Layer);
using DB_Set_Model = decltype(&::DB_Set_Model);
using DB_Create_Point_Tmp = decltype(&::DB_Create_Point_Tmp);
using DB_Create_Segment_Tmp = decltype(&::DB_Create_Segment_Tmp);
using DB_Create_Profile_Tmp = decltype(&::DB_Create_Profile_Tmp);
using DB_Build_Attrib = decltype(&::DB_Build_Attrib);
using db_Create_Pole_C_Tmp = decltype(&::db_Create_Pole_C_Tmp);
using db_Create_C_Spline_Tmp = decltype(&::db_Create_C_Spline_Tmp);
using DB_Create_Circle_3d_Tmp = decltype(&::DB_Create_Circle_3d_Tmp);
using DB_Create_Arc_3d_Tmp = decltype(&::DB_Create_Arc_3d_Tmp);
using DB_Create_Text_Tmp = decltype(&::DB_Create_Text_Tmp);
using DB_Confirm_All_Tmp = decltype(&::DB_Confirm_All_Tmp);
using close_kelm_db = decltype(&::close_kelm_db);
using Save_Geometry = decltype(&::Save_Geometry);
using open_geo = decltype(&::open_geo);
using close_geo = decltype(&::close_geo);
using Mat4_Set_Ident = decltype(&::Mat4_Set_Ident);
using DB_Create_Model_Tmp = decltype(&::DB_Create_Model_Tmp);
using db_mark = decltype(&::db_mark);
using DB_Get_Element_Attribute = decltype(&::DB_Get_Element_Attribute);
using DB_Create_Group_Tmp = decltype(&::DB_Create_Group_Tmp);
using DB_Create_Family_Tmp = decltype(&::DB_Create_Family_Tmp);
using DB_Create_Dimension_Tmp = decltype(&::DB_Create_Dimension_Tmp);
} // namespace fn

/* The library's entry points, once bound. */
struct TrombelApi {
    fn::new_kelm_db new_kelm_db;
    fn::DB_Init_Default_Attrib DB_Init_Default_Attrib;
    fn::DB_Set_Pen DB_Set_Pen;
    fn::DB_Set_Layer DB_Set_Layer;
    fn::DB_Set_Model DB_Set_Model;
    fn::DB_Create_Point_Tmp DB_Create_Point_Tmp;
    fn::DB_Create_Segment_Tmp DB_Create_Segment_Tmp;
    fn::DB_Create_Profile_Tmp DB_Create_Profile_Tmp;
    fn::DB_Build_Attrib DB_Build_Attrib;
    fn::db_Create_Pole_C_Tmp db_Create_Pole_C_Tmp;
    fn::db_Create_C_Spline_Tmp db_Create_C_Spline_Tmp;
    fn::DB_Create_Circle_3d_Tmp DB_Create_Circle_3d_Tmp;
    fn::DB_Create_Arc_3d_Tmp DB_Create_Arc_3d_Tmp;
    fn::DB_Create_Text_Tmp DB_Create_Text_Tmp;
    fn::DB_Confirm_All_Tmp DB_Confirm_All_Tmp;
    fn::close_kelm_db close_kelm_db;
    fn::Save_Geometry Save_Geometry;
    fn::open_geo open_geo;
    fn::close_geo close_geo;
    fn::Mat4_Set_Ident Mat4_Set_Ident;
    fn::DB_Create_Model_Tmp DB_Create_Model_Tmp;
    fn::db_mark db_mark;
    fn::DB_Get_Element_Attribute DB_Get_Element_Attribute;
    fn::DB_Create_Group_Tmp DB_Create_Group_Tmp;
    fn::DB_Create_Family_Tmp DB_Create_Family_Tmp;
    fn::DB_Create_Dimension_Tmp DB_Create_Dimension_Tmp;
};

enum ExPhase {
    EX_UNLOADED,   /* no library */
    EX_LOADED,     /* library loaded, the start failed after loading it */
    EX_OPEN,       /* bound, database and output open */
    EX_SAVE_FAILED,/* the save failed: database and output stay open */
    EX_CLOSED      /* saved and closed */
};

struct ExState {
    ExPhase phase;
    void *library;
    TrombelApi api;
    int32_t output;
    char path[256];     /* the output, removed by a free that follows no save */
    double unit_factor;
    kchar last_error[64];
    /* the open aggregate */
    short aggr_kind;
    TROMBEL_PAIR *pairs;
    int32_t pair_count, pair_capacity;
    int32_t *ids;
    int32_t id_count, id_capacity;
    /* the last created element; -1 when none */
    int32_t last_kind, last_id;
    unsigned char levels[32];
    double matrix[16];
};

ExState ex;

/* trombel_entry_points: the names in binding order with the slot that
 * receives each address; the list ends at an empty name. */
struct EntryPoint {
    const char *name;
    void *slot;
};

#define EX_SLOT(f) {#f, (void *)&ex.api.f}
const EntryPoint trombel_entry_points[] = {
    EX_SLOT(new_kelm_db),
    EX_SLOT(DB_Init_Default_Attrib),
    EX_SLOT(DB_Set_Pen),
    EX_SLOT(DB_Set_Layer),
    EX_SLOT(DB_Set_Model),
    EX_SLOT(DB_Create_Point_Tmp),
    EX_SLOT(DB_Create_Segment_Tmp),
    EX_SLOT(DB_Create_Profile_Tmp),
    EX_SLOT(DB_Build_Attrib),
    EX_SLOT(db_Create_Pole_C_Tmp),
    EX_SLOT(db_Create_C_Spline_Tmp),
    EX_SLOT(DB_Create_Circle_3d_Tmp),
    EX_SLOT(DB_Create_Arc_3d_Tmp),
    EX_SLOT(DB_Create_Text_Tmp),
    EX_SLOT(DB_Confirm_All_Tmp),
    EX_SLOT(close_kelm_db),
    EX_SLOT(Save_Geometry),
    EX_SLOT(open_geo),
    EX_SLOT(close_geo),
    EX_SLOT(Mat4_Set_Ident),
    EX_SLOT(DB_Create_Model_Tmp),
    EX_SLOT(db_mark),
    EX_SLOT(DB_Get_Element_Attribute),
    EX_SLOT(DB_Create_Group_Tmp),
    EX_SLOT(DB_Create_Family_Tmp),
    EX_SLOT(DB_Create_Dimension_Tmp),
    {"", nullptr},
};
#undef EX_SLOT

static_assert(sizeof(void *) == sizeof(void (*)(void)), "function addresses fit a data pointer");

void ex_set_error(const char16_t *text)
{
    size_t n = 0;
    while (text[n] != 0 && n + 1 < sizeof ex.last_error / sizeof ex.last_error[0]) {
        ex.last_error[n] = text[n];
        n++;
    }
    ex.last_error[n] = 0;
}

short ex_fail(const char16_t *text)
{
    ex_set_error(text);
    return KEX_FAILED;
}

const char16_t *const ex_no_memory = u"Not enough memory to create tarvo geometry";
const char16_t *const ex_not_finite = u"Value out of range for tarvo geometry";

/* Results of the converters. */
enum { EX_CREATED = 0, EX_CREATE_FAILED = 1, EX_NOT_FINITE = 2 };

bool ex_finite(const double *v, int n)
{
    for (int i = 0; i < n; i++)
        if (!std::isfinite(v[i])) return false;
    return true;
}

/* The message of a converter's failure. */
const char16_t *ex_convert_error(int status)
{
    return status == EX_NOT_FINITE ? ex_not_finite : ex_no_memory;
}

void ex_free_members(void)
{
    if (ex.pairs != nullptr) _k_free(ex.pairs, ex_trace_file, __LINE__, "prof");
    if (ex.ids != nullptr) _k_free(ex.ids, ex_trace_file, __LINE__, "prof");
    ex.pairs = nullptr;
    ex.ids = nullptr;
    ex.pair_count = ex.pair_capacity = 0;
    ex.id_count = ex.id_capacity = 0;
}

/* Unloads the library; 1 when one was loaded. */
short ex_unload(void)
{
    if (ex.library == nullptr) return 0;
    kplat_dl_close(ex.library);
    ex.library = nullptr;
    std::memset(&ex.api, 0, sizeof ex.api);
    ex.phase = EX_UNLOADED;
    return 1;
}

/* ------------------------------------------------------------ converters */

double ex_scale(double length)
{
    return length / ex.unit_factor;
}

K_POINT ex_scale_point(const K_POINT &p)
{
    K_POINT q = {ex_scale(p.x), ex_scale(p.y), ex_scale(p.z)};
    return q;
}

/* Records the create's identifier as the last element and builds its
 * attributes: 0 created, 1 the library gave -1. */
int ex_created(int32_t kind, int32_t id)
{
    ex.last_kind = kind;
    ex.last_id = id;
    if (id == -1) return 1;
    ex.api.DB_Build_Attrib(kind, id);
    return 0;
}

int ex_point(const K_POINT &p)
{
    K_POINT s = ex_scale_point(p);
    double v[3] = {s.x, s.y, s.z};
    if (!ex_finite(v, 3)) return EX_NOT_FINITE;
    return ex_created(TROMBEL_KIND_POINT, ex.api.DB_Create_Point_Tmp(s.x, s.y, s.z));
}

int ex_segment(const K_SEGM &segm)
{
    K_POINT a = ex_scale_point(segm.start), b = ex_scale_point(segm.end);
    double v[6] = {a.x, a.y, a.z, b.x, b.y, b.z};
    if (!ex_finite(v, 6)) return EX_NOT_FINITE;
    return ex_created(TROMBEL_KIND_SEGMENT, ex.api.DB_Create_Segment_Tmp(a.x, a.y, a.z, b.x, b.y, b.z));
}

int ex_circle(const K_CIRCLE &circle)
{
    K_POINT c = ex_scale_point(circle.centre);
    const K_VECTOR &n = circle.normal;
    double r = ex_scale(circle.radius);
    double v[7] = {c.x, c.y, c.z, r, n.x, n.y, n.z};
    if (!ex_finite(v, 7)) return EX_NOT_FINITE;
    return ex_created(TROMBEL_KIND_CIRCLE, ex.api.DB_Create_Circle_3d_Tmp(c.x, c.y, c.z, r, n.x, n.y, n.z));
}

/* The angle of (x, y) in [0, 2 pi), by quadrants; an x below the linear
 * tolerance gives pi / 2 or 3 pi / 2. */
double ex_sweep_angle(double x, double y)
{
    if (std::fabs(x) < kelmtoll.linear) return y >= 0.0 ? ex_pi / 2.0 : 3.0 * ex_pi / 2.0;
    double t = std::atan(std::fabs(y) / std::fabs(x));
    if (y >= 0.0) return x >= 0.0 ? t : ex_pi - t;
    return x > 0.0 ? 2.0 * ex_pi - t : ex_pi + t;
}

/* p = m v for the 3x3 row-major matrix m. */
K_VECTOR ex_to_arc_frame(const double *m, const K_VECTOR &v)
{
    K_VECTOR p = {m[0] * v.x + m[1] * v.y + m[2] * v.z, m[3] * v.x + m[4] * v.y + m[5] * v.z,
                  m[6] * v.x + m[7] * v.y + m[8] * v.z};
    return p;
}

void ex_transpose3(double *m)
{
    for (int i = 0; i < 3; i++)
        for (int j = i + 1; j < 3; j++) {
            double t = m[3 * i + j];
            m[3 * i + j] = m[3 * j + i];
            m[3 * j + i] = t;
        }
}

bool ex_points_coincide(const K_POINT &a, const K_POINT &b)
{
    return std::fabs(a.x - b.x) < kelmtoll.linear && std::fabs(a.y - b.y) < kelmtoll.linear &&
           std::fabs(a.z - b.z) < kelmtoll.linear;
}

/* The arc in the library's frame: rows X (centre to start), Y = N x X and
 * N; the sweep is the angle of the end point in that frame.  An arc whose
 * start is its end is the full circle, sweep 2 pi. */
int ex_arc(const K_ARC &arc)
{
    K_POINT c = ex_scale_point(arc.centre);
    K_POINT s = ex_scale_point(arc.start);
    K_POINT e = ex_scale_point(arc.end);
    K_VECTOR n = arc.normal;
    K_VECTOR x, y;
    vector_PP(&c, &s, &x);
    real_normalise(&x);
    aXb(&n, &x, &y);
    double m[9] = {x.x, x.y, x.z, y.x, y.y, y.z, n.x, n.y, n.z};
    double sweep;
    if (ex_points_coincide(arc.start, arc.end)) {
        sweep = 2.0 * ex_pi;
    } else {
        K_VECTOR ce;
        vector_PP(&c, &e, &ce);
        K_VECTOR p = ex_to_arc_frame(m, ce);
        sweep = ex_sweep_angle(p.x, p.y);
    }
    ex_transpose3(m);
    double r = ex_scale(arc.radius);
    /* the frame and the sweep too: a normal or an end that is not finite
     * reaches them */
    double v[4] = {c.x, c.y, c.z, r};
    if (!ex_finite(v, 4) || !ex_finite(m, 9) || !ex_finite(&sweep, 1) || !std::isfinite(e.x) ||
        !std::isfinite(e.y) || !std::isfinite(e.z))
        return EX_NOT_FINITE;
    return ex_created(TROMBEL_KIND_ARC, ex.api.DB_Create_Arc_3d_Tmp(c.x, c.y, c.z, r, m, 0.0, sweep, 0));
}

/* The text as 8-bit text of at most 253 bytes and its NUL: what does not
 * fit is cut off. */
void ex_text_8bit(const kchar *text, char *out, unsigned int size)
{
    out[0] = '\0';
    if (text == nullptr) return;
    kchar head[254];
    size_t n = 0;
    while (text[n] != 0 && n < size - 1) {
        head[n] = text[n];
        n++;
    }
    /* never cut a surrogate pair */
    if (n > 0 && head[n - 1] >= 0xd800 && head[n - 1] < 0xdc00 && text[n] != 0) n--;
    for (;;) {
        head[n] = 0;
        if (unicode_to_ascii(out, head, size) != 0 || n == 0) return;
        n /= 2; /* a code page of several bytes per character: take less */
    }
}

/* A text of the XY plane (origin z 0, normal (0, 0, 1)); others are skipped
 * with 0 and nothing created. */
int ex_text(const K_TEXT &t)
{
    ex.last_kind = TROMBEL_KIND_TEXT;
    ex.last_id = -1;
    /* checked before the plane test, which a NaN would pass */
    double in[11] = {t.origin.x, t.origin.y, t.origin.z, t.normal.x, t.normal.y, t.normal.z,
                     t.direction.x, t.direction.y, t.height, t.width, t.first_angle};
    if (!ex_finite(in, 11)) return EX_NOT_FINITE;
    if (std::fabs(t.origin.z) >= kelmtoll.linear || std::fabs(t.normal.x) >= kelmtoll.angular ||
        std::fabs(t.normal.y) >= kelmtoll.angular || std::fabs(t.normal.z - 1.0) >= kelmtoll.angular)
        return 0;
    double a = t.first_angle != 0.0 ? t.first_angle : std::atan2(t.direction.y, t.direction.x);
    char text[254];
    ex_text_8bit(t.text, text, sizeof text);
    double count = (double)kstrlen(t.text);
    double h = ex_scale(t.height < t.width ? t.height : t.width);
    double w = h * 4.0 / 3.0;
    double ca = std::cos(a), sa = std::sin(a);
    double pos[3] = {ex_scale(t.origin.x), ex_scale(t.origin.y), 0.0};
    double back = 0.0;
    if (t.h_justification == 1) back = count * h / 2.0;
    else if (t.h_justification == 2) back = count * h;
    pos[0] -= back * ca;
    pos[1] -= back * sa;
    double down = 0.0;
    if (t.v_justification == 1 || t.v_justification == 2) down = w / 2.0;
    else if (t.v_justification == 3) down = w;
    pos[0] += down * sa;
    pos[1] -= down * ca;
    pos[0] -= h / 4.0 * sa;
    pos[1] += h / 4.0 * ca;
    double xaxis[3] = {ca, sa, 0.0};
    double yaxis[3] = {-sa, ca, 0.0};
    double out[4] = {pos[0], pos[1], h, a};
    if (!ex_finite(out, 4)) return EX_NOT_FINITE;
    return ex_created(TROMBEL_KIND_TEXT, ex.api.DB_Create_Text_Tmp(pos, xaxis, yaxis, text, h));
}

/* Converts an element of type 1, 2, 4, 5 or 14: EX_CREATED (a skipped text
 * included), EX_CREATE_FAILED when the library gave -1, EX_NOT_FINITE when
 * a value is not a finite number (nothing is passed to the library). */
int ex_convert(const K_ELEMENT &el)
{
    switch (el.type) {
    case 1: return ex_point(el.point);
    case 2: return ex_segment(el.segm);
    case 4: return ex_circle(el.circle);
    case 5: return ex_arc(el.arc);
    case 14: return ex_text(el.text);
    }
    return 0;
}

unsigned char ex_reverse_bits(unsigned char b)
{
    unsigned char r = 0;
    for (int j = 0; j < 8; j++)
        if (b & (1u << j)) r = (unsigned char)(r | (1u << (7 - j)));
    return r;
}

/* Writes the current layer set into the record's level field, each byte
 * with its bit order reversed. */
void ex_set_levels(TROMBEL_ATTRIB *record)
{
    for (int i = 0; i < 32; i++) record->levels[i] = ex_reverse_bits(ex.levels[i]);
}

/* Line-font classes 1 dashed, 2 dotted, 3 centre line; others keep the
 * record's font bits. */
void ex_set_font(TROMBEL_ATTRIB *record, unsigned char font_class)
{
    uint32_t bits;
    switch (font_class) {
    case 1: bits = TROMBEL_FONT_DASHED; break;
    case 2: bits = TROMBEL_FONT_DOTTED; break;
    case 3: bits = TROMBEL_FONT_CENTRE; break;
    default: return;
    }
    record->flags = (record->flags & ~TROMBEL_FLAG_FONT_MASK) | bits;
}

bool ex_ready(void)
{
    return ex.phase == EX_OPEN;
}

bool ex_collects(short kind)
{
    switch (kind) {
    case EX_AGGR_FAMILY:
    case EX_AGGR_PROFILE:
    case EX_AGGR_GROUP:
    case EX_AGGR_DIMENSION:
    case EX_AGGR_GROUP_17:
    case EX_AGGR_GROUP_18:
        return true;
    }
    return false;
}

/* Grows a full array by ex_growth entries; false when memory runs out (the
 * array is then as it was). */
template <typename T>
bool ex_grow(T **array, int32_t count, int32_t *capacity)
{
    if (count < *capacity) return true;
    if (*capacity > 0x7fffffff / (int32_t)sizeof(T) - ex_growth) return false;
    int32_t wanted = *capacity + ex_growth;
    void *p = _k_realloc(*array, (unsigned int)wanted * (unsigned int)sizeof(T), ex_trace_file,
                         __LINE__, "aggr");
    if (p == nullptr) return false;
    *array = (T *)p;
    *capacity = wanted;
    return true;
}

/* Appends {kind, id} to the pairs and marks the member; ids of -1 are never
 * passed on. */
void ex_append_pair(int32_t kind, int32_t id)
{
    if (id == -1) return;
    ex.pairs[ex.pair_count].kind = kind;
    ex.pairs[ex.pair_count].id = id;
    ex.pair_count++;
    TROMBEL_ATTRIB *record = ex.api.DB_Get_Element_Attribute(kind, id);
    if (record != nullptr) record->flags = (record->flags & ~TROMBEL_FLAG_SINGLE) | TROMBEL_FLAG_MEMBER;
}

void ex_append_id(int32_t id)
{
    if (id == -1) return;
    ex.ids[ex.id_count++] = id;
}

/* An export freed (or started again) before a successful save leaves no
 * output behind: the library closes it and the file goes (only a regular
 * file: a device the host named stays). */
void ex_discard_output(void)
{
    if (ex.phase != EX_OPEN && ex.phase != EX_SAVE_FAILED) return;
    ex.api.close_geo();
    ex.api.close_kelm_db();
    if (ex.path[0] != '\0' && kplat_is_regular_file(ex.path)) kplat_remove(ex.path);
    ex.path[0] = '\0';
    ex.phase = EX_LOADED;
}

} // namespace

/* ------------------------------------------------------------ entry points */

KELM_EXTERN_C KELM_EXPORT short kelm_ex_start_export(K_START_PARAMS *start, K_FILE_INFO *units)
{
    ex_free_members();
    ex_discard_output();
    ex_unload();
    ex.output = 0;
    ex.path[0] = '\0';
    ex.aggr_kind = 0;
    ex.last_kind = -1;
    ex.last_id = -1;
    std::memset(ex.levels, 0, sizeof ex.levels);
    if (start == nullptr || units == nullptr) return ex_fail(u"Output file not opened");

    kelmtoll = start->tolerance;
    ex.unit_factor = units->unit_factor;
    /* every length is divided by the factor */
    if (ex.unit_factor == 0.0 || !std::isfinite(ex.unit_factor))
        return ex_fail(u"Unit factor is not valid");

    char reason[256];
    ex.library = kplat_dl_open(TROMBEL_FILE_NAME, reason, sizeof reason);
    if (ex.library == nullptr) return ex_fail(u"trombel.dll not load");
    ex.phase = EX_LOADED;
    for (const EntryPoint *e = trombel_entry_points; e->name[0] != '\0'; e++) {
        void *address = kplat_dl_symbol(ex.library, e->name);
        if (address == nullptr) return ex_fail(u"function not found in trombel.dll");
        std::memcpy(e->slot, &address, sizeof address);
    }

    ex.api.new_kelm_db(-1);
    ex.api.DB_Init_Default_Attrib();
    ex.api.DB_Set_Pen(1, 1);
    ex.api.DB_Set_Layer(0);
    ex.api.Mat4_Set_Ident(ex.matrix);
    ex.api.DB_Set_Model(-1);

    char path[256];
    if (start->file_path == nullptr || unicode_to_ascii(path, start->file_path, 255) == 0)
        return ex_fail(u"Output file not opened");
    ex.output = ex.api.open_geo(path);
    if (ex.output == 0) return ex_fail(u"Output file not opened");
    std::memcpy(ex.path, path, sizeof ex.path);
    ex.phase = EX_OPEN;
    return KEX_OK;
}

KELM_EXTERN_C KELM_EXPORT short kelm_ex_send_element(K_ELEMENT_ATTRIB *attrib, K_ELEMENT *element)
{
    if (!ex_ready() || attrib == nullptr || element == nullptr) return KEX_FAILED;
    ex.last_id = -1;
    int status = 0;
    switch (element->type) {
    case 1: case 2: case 4: case 5: case 14:
        ex.api.DB_Set_Pen(15, 1);
        status = ex_convert(*element);
        break;
    case 8:
        ex.api.DB_Set_Pen(15, 1);
        break;
    default:
        break;
    }
    if (status != EX_CREATED) return ex_fail(ex_convert_error(status));
    if (ex.last_id != -1) {
        TROMBEL_ATTRIB *record = ex.api.DB_Get_Element_Attribute(ex.last_kind, ex.last_id);
        if (record != nullptr) {
            ex_set_font(record, attrib->line_style);
            std::memcpy(ex.levels, attrib->layers, sizeof ex.levels);
            ex_set_levels(record);
        }
    }
    return KEX_OK;
}

KELM_EXTERN_C KELM_EXPORT short kelm_ex_start_aggregate(short kind)
{
    if (!ex_ready()) return KEX_FAILED;
    ex_free_members(); /* an aggregate left open before */
    ex.aggr_kind = kind;
    ex.pairs = (TROMBEL_PAIR *)_k_calloc((unsigned int)ex_first_capacity, sizeof(TROMBEL_PAIR),
                                          ex_trace_file, __LINE__, "TARVO_EXPORT");
    ex.ids = (int32_t *)_k_calloc((unsigned int)ex_first_capacity, sizeof(int32_t), ex_trace_file,
                                  __LINE__, "TARVO_EXPORT");
    if (ex.pairs == nullptr || ex.ids == nullptr) {
        ex_free_members();
        return ex_fail(ex_no_memory);
    }
    ex.pair_capacity = ex.id_capacity = ex_first_capacity;
    ex.api.DB_Set_Pen(15, 1);
    if (kind == EX_AGGR_PROFILE) ex.api.DB_Set_Pen(14, 1);
    else if (kind == EX_AGGR_DIMENSION) ex.api.DB_Set_Pen(7, 1);
    else if (kind == EX_AGGR_FAMILY) ex.api.DB_Set_Pen(10, 1);
    return KEX_OK;
}

KELM_EXTERN_C KELM_EXPORT short kelm_ex_send_aggregate(K_ELEMENT_ATTRIB *attrib, K_ELEMENT *element)
{
    if (!ex_ready() || ex.pairs == nullptr || attrib == nullptr || element == nullptr)
        return KEX_FAILED;
    std::memcpy(ex.levels, attrib->layers, sizeof ex.levels);
    if (!ex_grow(&ex.pairs, ex.pair_count, &ex.pair_capacity) ||
        !ex_grow(&ex.ids, ex.id_count, &ex.id_capacity))
        return ex_fail(ex_no_memory);
    short kind = ex.aggr_kind;
    if (!ex_collects(kind)) return KEX_OK;
    bool family = kind == EX_AGGR_FAMILY;
    switch (element->type) {
    case 1: case 2: case 4: case 5: {
        /* a member that cannot be created is reported, not recorded */
        int status = ex_convert(*element);
        if (status != EX_CREATED) return ex_fail(ex_convert_error(status));
        if (family) ex_append_id(ex.last_id);
        else ex_append_pair(ex.last_kind, ex.last_id);
        break;
    }
    case 8:
        /* repeats the member before it */
        if (family) ex_append_id(ex.last_id);
        else ex_append_pair(ex.last_kind, ex.last_id);
        break;
    case 14:
        if (kind == EX_AGGR_GROUP || kind == EX_AGGR_DIMENSION || kind == EX_AGGR_GROUP_17 ||
            kind == EX_AGGR_GROUP_18) {
            int status = ex_text(element->text);
            if (status != EX_CREATED) return ex_fail(ex_convert_error(status));
            ex_append_pair(TROMBEL_KIND_TEXT, ex.last_id);
        }
        break;
    default:
        break;
    }
    return KEX_OK;
}

KELM_EXTERN_C KELM_EXPORT short kelm_ex_end_aggregate(void)
{
    if (!ex_ready() || ex.pairs == nullptr) return KEX_FAILED;
    short result = KEX_OK;
    int32_t code = -1, id = -1;
    bool called = true;
    short kind = ex.aggr_kind;
    if (kind == EX_AGGR_FAMILY && ex.id_count > 0) {
        code = TROMBEL_KIND_FAMILY;
        id = ex.api.DB_Create_Family_Tmp(2, ex.id_count, ex.ids);
    } else if (kind == EX_AGGR_PROFILE && ex.pair_count > 0) {
        TROMBEL_PROFILE_LEADS leads;
        std::memset(&leads, 0, sizeof leads);
        code = TROMBEL_KIND_PROFILE;
        id = ex.api.DB_Create_Profile_Tmp(0, ex.pair_count, ex.pairs, leads, 1, 0);
    } else if ((kind == EX_AGGR_GROUP || kind == EX_AGGR_GROUP_17 || kind == EX_AGGR_GROUP_18) &&
               ex.pair_count > 0) {
        code = TROMBEL_KIND_GROUP;
        id = ex.api.DB_Create_Group_Tmp(ex.pair_count, ex.pairs);
    } else if (kind == EX_AGGR_DIMENSION && ex.pair_count > 0) {
        TROMBEL_DIM_STYLE style;
        for (int i = 0; i < 3; i++) style.text_position[i] = style.line_position[i] = 999999.0;
        style.value = style.tolerance = 999999.0;
        style.extension_offset = 0.0;
        style.scale = 1.0;
        style.arrow_length = 10.0;
        style.text_height = 3.0;
        style.arrow_angle = 0.2617993877991494; /* 15 degrees */
        code = TROMBEL_KIND_DIMENSION;
        id = ex.api.DB_Create_Dimension_Tmp(2, 0, ex.pair_count, ex.pairs, style, 2);
    } else {
        called = false;
    }
    if (called) {
        if (id != -1) {
            ex.api.DB_Build_Attrib(code, id);
            TROMBEL_ATTRIB *record = ex.api.DB_Get_Element_Attribute(code, id);
            if (record != nullptr) ex_set_levels(record);
        } else {
            result = ex_fail(ex_no_memory);
        }
    }
    ex_free_members();
    return result;
}

KELM_EXTERN_C KELM_EXPORT short kelm_ex_end_export(void)
{
    if (ex.phase != EX_OPEN && ex.phase != EX_SAVE_FAILED) return KEX_FAILED;
    ex.api.DB_Confirm_All_Tmp();
    int64_t seconds = (int64_t)std::time(nullptr);
    if (ex.api.Save_Geometry(ex.output, "WIRE GEOMETRY FROM THE KEMLCAD", "1.0", seconds, 8) != 0) {
        ex.phase = EX_SAVE_FAILED;
        return ex_fail(u"Error at creation TARVO geometry");
    }
    ex.api.close_geo();
    ex.api.close_kelm_db();
    ex.phase = EX_CLOSED;
    return KEX_OK;
}

KELM_EXTERN_C KELM_EXPORT short kelm_ex_free_export(void)
{
    ex_free_members();
    ex_discard_output();
    return ex_unload();
}

KELM_EXTERN_C KELM_EXPORT kchar *kelm_ex_get_last_error(void)
{
    return ex.last_error;
}

KELM_EXTERN_C KELM_EXPORT char *kelm_ex_get_version(void)
{
    static char version[] = "3.0";
    return version;
}

KELM_EXTERN_C KELM_EXPORT short kelm_ex_send_layer(kchar *, short, short)
{
    return KEX_OK;
}

KELM_EXTERN_C KELM_EXPORT short kelm_ex_send_palette_def(short, unsigned char, unsigned char,
                                                         unsigned char)
{
    return KEX_OK;
}

KELM_EXTERN_C KELM_EXPORT short kelm_ex_send_view(K_CAMERA *, kchar *)
{
    return KEX_OK;
}

KELM_EXTERN_C KELM_EXPORT short kelm_ex_send_workplane(K_WORKPLANE *)
{
    return KEX_OK;
}

KELM_EXTERN_C KELM_EXPORT short kelm_ex_send_dim_header(void *)
{
    return KEX_OK;
}
