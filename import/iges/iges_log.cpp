/* iges_log.cpp: the import log of the IGES importer, its last-error text and
 * the entity-type table (iges_log*, iges_message_text, iges_last_error,
 * iges_entity_table, iges_check_support, iges_reset_warnings, safe_strstr,
 * safe_wcsstr), declared in import/iges/iges_read.h.
 *
 * Every diagnostic of the importer is one line of the log and, at the same
 * time, the last-error text that the host reads.  Message texts come from
 * the catalogue (inc/msg.h), which the start call loads; a number the
 * catalogue lacks reads "message N".
 *
 * The log is written under a temporary name beside its path (the path and
 * ".tmp") and renamed over the path when it is closed after every write
 * and the close succeeded, so a file at the path is always a finished log.
 * A failed write closes the log for good and removes both the temporary
 * file and any old file at the path: a host that finds no log knows it was
 * not written.  Only regular files are ever removed; a path that names a
 * device (a null or full device) gets the finished log copied into it.
 * Diagnostics still reach the last-error text. */
#include "iges_read.h"

#include <cstdio>
#include <cstring>

#include "kplat_text.h"
#include "kwchar.h"
#include "msg.h"

#define IGES_LAST_MAX 255

#define IGES_LOG_PATH_MAX 255

static struct {
    FILE *file;
    short closed_for_good;
    kchar path[IGES_LOG_PATH_MAX + 1];       /* where the finished log goes */
    kchar temp[IGES_LOG_PATH_MAX + 5];       /* the path and ".tmp" while it is written */
    char last[IGES_LAST_MAX + 1];
    int32_t de;
    int32_t type;
} iges_lg = {NULL, 0, {0}, {0}, {0}, -1, -1};

/* The entity-type table: type, supported by the converter, name as printed
 * in the log, warned mark. */
IGES_ENTITY_ROW iges_entity_table[] = {
    {100, 1, "Circular Arc Entity", 0},
    {102, 1, "Composite Curve Entity", 0},
    {104, 1, "Conic Arc Entity", 0},
    {106, 1, "Copious Data Entity", 0},
    {108, 1, "Plane Entity", 0},
    {110, 1, "Line Entity", 0},
    {112, 1, "Parametric Spline Curve Entity", 0},
    {114, 1, "Parametric Spline Surface Entity", 0},
    {116, 1, "Point Entity", 0},
    {118, 1, "Ruled Surface Entity", 0},
    {120, 1, "Surface of Revolution Entity", 0},
    {122, 1, "Tabulated Cylinder Entity", 0},
    {123, 0, "Direction Entity", 0},
    {124, 1, "Transformation Matrix Entity", 0},
    {125, 0, "Flash Entity", 0},
    {126, 1, "Rational B-Spline Curve entity", 0},
    {128, 1, "Rational B-Spline Surface Entity", 0},
    {130, 0, "Offset Curve Entity", 0},
    {132, 0, "Connect Point Entity", 0},
    {134, 0, "Node Entity", 0},
    {136, 0, "Finite Element Entity", 0},
    {138, 0, "Nodal Displacement and Rotation Entity", 0},
    {140, 1, "Offset Surface Entity", 0},
    {141, 1, "Boundary Entity", 0},
    {142, 1, "Curve on a Parametric Surface Entity", 0},
    {143, 1, "Bounded Surface Entity", 0},
    {144, 1, "Trimmed(Parametric) Surface Entity", 0},
    {146, 0, "Nodal Results Entity", 0},
    {148, 0, "Element Results Entity", 0},
    {150, 1, "Block Entity", 0},
    {152, 1, "Right Angular Wedge Entity", 0},
    {154, 1, "Right Circular Cylinder Entity", 0},
    {156, 1, "Right Circular Cone Frustrum Entity", 0},
    {158, 1, "Sphere Entity", 0},
    {160, 1, "Torus Entity", 0},
    {162, 1, "Solid Of Revolution Entity", 0},
    {164, 1, "Solid of Linear Extrusion Entity", 0},
    {168, 0, "Ellipsoid Entity", 0},
    {180, 0, "Boolean Tree Entity", 0},
    {182, 0, "Selected Component Entity", 0},
    {184, 0, "Solid Assembly Entity", 0},
    {186, 0, "Manifold Solid B-Rep Object Entity", 0},
    {190, 0, "Plane Surface Entity", 0},
    {192, 0, "Right Circular Cylindrical Surface Entity", 0},
    {194, 0, "Right Circular Conical Surface Entity", 0},
    {196, 0, "Spherical Surface Entity", 0},
    {198, 0, "Toroidal Surface Entity", 0},
    {202, 1, "Angular Dimension Entity", 0},
    {204, 0, "Curve Dimension Entity", 0},
    {206, 1, "Diameter Dimension Entity", 0},
    {208, 0, "Flag Note Entity", 0},
    {210, 1, "General Label Entity", 0},
    {212, 1, "General Note Entity", 0},
    {213, 0, "New General Note Entity", 0},
    {214, 1, "Leader(Arrow) Entity", 0},
    {216, 1, "Linear Dimension", 0},
    {218, 1, "Ordinate Dimension", 0},
    {220, 1, "Point Dimension", 0},
    {222, 1, "Radius Dimension Entity", 0},
    {228, 1, "General Symbol Entity", 0},
    {230, 0, "Sectioned Area Entity", 0},
    {302, 0, "Associativity Definition Entity", 0},
    {304, 0, "Line Font Definition Entity", 0},
    {308, 1, "Subfigure Definition Entity", 0},
    {310, 0, "Text Font Definition Entity", 0},
    {312, 0, "Text Display Template Entity", 0},
    {314, 0, "Color Definition Entity", 0},
    {316, 0, "Units Data Entity", 0},
    {320, 0, "Network Subfigure Definition Entity", 0},
    {322, 0, "Attribute Table Definition Entity", 0},
    {402, 1, "Associativity Instance Entity", 0},
    {404, 1, "Drawing Entity", 0},
    {406, 1, "Propery Entity", 0},
    {408, 1, "Singular Subfigure Instance Entity", 0},
    {410, 1, "View Entity", 0},
    {412, 0, "Rectangular Array Subfigure Instance Entity", 0},
    {414, 0, "Circular Array Subfigure Instance Entity", 0},
    {416, 0, "External Reference Entity", 0},
    {418, 0, "Nodal Load/Constraint Entity", 0},
    {420, 0, "Network Subfigure Instance Entity", 0},
    {422, 0, "Attribute Table Instance Entity", 0},
    {430, 0, "Solid Instance Entity", 0},
    {502, 0, "Vertex Entity", 0},
    {504, 0, "Edge Entity", 0},
    {508, 0, "Loop Entity", 0},
    {510, 0, "Face entity", 0},
    {514, 0, "Shell Entity", 0},
    {0, 0, "", 0},
};
static_assert(sizeof iges_entity_table / sizeof iges_entity_table[0] == 88,
              "87 entity rows and the end row");

const IGES_ENTITY_ROW *iges_entity_row(int32_t type)
{
    if (type <= 0) return NULL;
    for (IGES_ENTITY_ROW *r = iges_entity_table; r->type != 0; ++r)
        if (r->type == (uint32_t)type) return r;
    return NULL;
}

void iges_reset_warnings(void)
{
    for (IGES_ENTITY_ROW *r = iges_entity_table; r->type != 0; ++r) r->warned = 0;
}

const char *iges_message_text(short number, char *buf, size_t size)
{
    if (buf == NULL || size == 0) return "";
    const kchar *w = ie_message_get(number);
    buf[0] = '\0';
    if (w != NULL && size <= 0xFFFFFFFFu && unicode_to_ascii(buf, w, (unsigned int)size) > 0 &&
        strcmp(buf, "import/export message not available") != 0)
        return buf;
    snprintf(buf, size, "message %d", (int)number);
    return buf;
}

void iges_set_last_error(const char *text)
{
    size_t n = 0;
    if (text != NULL)
        while (n < IGES_LAST_MAX && text[n] != '\0') ++n;
    if (n > 0) memcpy(iges_lg.last, text, n);
    iges_lg.last[n] = '\0';
}

const char *iges_last_error(void)
{
    return iges_lg.last;
}

static bool regular_file(const kchar *path)
{
    char name[IGES_LOG_PATH_MAX + 5];
    return unicode_to_ascii(name, path, sizeof name) > 0 && kplat_is_regular_file(name) == 1;
}

static void remove_regular(const kchar *path)
{
    if (path[0] != 0 && regular_file(path)) wremove(path);
}

/* A log that cannot be finished leaves nothing behind: neither its
 * temporary file nor an older log at its path. */
static void log_discard(void)
{
    if (iges_lg.file != NULL) fclose(iges_lg.file);
    iges_lg.file = NULL;
    iges_lg.closed_for_good = 1;
    remove_regular(iges_lg.temp);
    remove_regular(iges_lg.path);
    iges_lg.path[0] = iges_lg.temp[0] = 0;
}

/* The finished log into a path that is no regular file (a device): 0 when
 * every byte was written. */
static short copy_into(const kchar *from, const kchar *to)
{
    FILE *in = fwopen(from, "rb");
    if (in == NULL) return 1;
    FILE *out = fwopen(to, "wb");
    short r = out == NULL ? 1 : 0;
    char buf[4096];
    size_t n;
    while (r == 0 && (n = fread(buf, 1, sizeof buf, in)) > 0)
        if (fwrite(buf, 1, n, out) != n) r = 1;
    if (ferror(in)) r = 1;
    fclose(in);
    if (out != NULL && fclose(out) != 0) r = 1;
    return r;
}

short iges_log_open(const kchar *path)
{
    iges_log_close();
    iges_lg.closed_for_good = 0;
    iges_lg.de = -1;
    iges_lg.type = -1;
    iges_lg.path[0] = iges_lg.temp[0] = 0;
    size_t n = 0;
    while (path != NULL && n <= IGES_LOG_PATH_MAX && path[n] != 0) ++n;
    if (path == NULL || n == 0 || n > IGES_LOG_PATH_MAX) return 1;
    memcpy(iges_lg.path, path, n * sizeof(kchar));
    iges_lg.path[n] = 0;
    memcpy(iges_lg.temp, path, n * sizeof(kchar));
    static const char kSuffix[] = ".tmp";
    for (size_t k = 0; k < sizeof kSuffix; k++) iges_lg.temp[n + k] = (kchar)kSuffix[k];
    iges_lg.file = fwopen(iges_lg.temp, "wt");
    if (iges_lg.file == NULL) {
        log_discard();
        iges_lg.closed_for_good = 0;   /* never opened: nothing failed to write */
        return 1;
    }
    return 0;
}

void iges_log_close(void)
{
    if (iges_lg.file == NULL) return;
    const bool written = fflush(iges_lg.file) == 0 && !ferror(iges_lg.file);
    const bool closed = fclose(iges_lg.file) == 0;
    iges_lg.file = NULL;
    if (!written || !closed) {
        log_discard();
        return;
    }
    /* The rename never overwrites: an older log at the path goes first. */
    remove_regular(iges_lg.path);
    if (wrename(iges_lg.temp, iges_lg.path) != 0) {
        if (regular_file(iges_lg.path) || copy_into(iges_lg.temp, iges_lg.path) != 0) {
            log_discard();
            return;
        }
        remove_regular(iges_lg.temp);
    }
    iges_lg.path[0] = iges_lg.temp[0] = 0;
}

void iges_log_set_entity(int32_t de, int32_t type)
{
    iges_lg.de = de;
    iges_lg.type = type;
}

short iges_log(const char *text)
{
    if (text == NULL) text = "";
    iges_set_last_error(text);
    if (iges_lg.file == NULL || iges_lg.closed_for_good) return iges_lg.closed_for_good;
    int w = 0;
    if (iges_lg.type > 0) {
        const IGES_ENTITY_ROW *r = iges_entity_row(iges_lg.type);
        w = fprintf(iges_lg.file, "( DE=%8d  TYPE=%8d  NAME = %-50s)  ", (int)iges_lg.de,
                    (int)iges_lg.type, r != NULL ? r->name : "  ");
    }
    if (w >= 0) w = fprintf(iges_lg.file, "%s\n", text);
    if (w >= 0) w = fflush(iges_lg.file) == 0 ? 0 : -1;
    if (w < 0) {
        log_discard();
        return 1;
    }
    return 0;
}

short iges_log_msg(short number)
{
    char buf[IGES_LAST_MAX + 1];
    return iges_log(iges_message_text(number, buf, sizeof buf));
}

short iges_check_support(int32_t type, int32_t form, int32_t de)
{
    IGES_ENTITY_ROW *row = NULL;
    for (IGES_ENTITY_ROW *r = iges_entity_table; r->type != 0; ++r)
        if (type > 0 && r->type == (uint32_t)type) {
            row = r;
            break;
        }
    int32_t old_de = iges_lg.de, old_type = iges_lg.type;
    short result = 1;
    if (row == NULL) {
        iges_log_set_entity(de, type);
        iges_log_msg(IGES_MSG_UNKNOWN_TYPE);
        result = 0;
    } else if (!row->supported) {
        if (!row->warned) {
            row->warned = 1;
            iges_log_set_entity(de, type);
            iges_log_msg(IGES_MSG_UNSUPPORTED);
        }
        result = 0;
    } else if (type == 402) {
        result = (form == 1 || form == 7 || form == 13 || form == 16) ? 1 : 0;
    }
    iges_log_set_entity(old_de, old_type);
    return result;
}

const char *safe_strstr(const char *text, const char *pattern)
{
    if (text == NULL || text[0] == '\0' || pattern == NULL) return NULL;
    return strstr(text, pattern);
}

const kchar *safe_wcsstr(const kchar *text, const kchar *pattern)
{
    if (text == NULL || text[0] == 0 || pattern == NULL) return NULL;
    if (pattern[0] == 0) return text;
    for (const kchar *t = text; *t != 0; ++t) {
        const kchar *a = t, *b = pattern;
        while (*a != 0 && *b != 0 && *a == *b) {
            ++a;
            ++b;
        }
        if (*b == 0) return t;
    }
    return NULL;
}
