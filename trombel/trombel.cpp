/* trombel.cpp: stand-in for the milling library trombel (trombel/trombel.h),
 * written for the tests and the host program; it is no part of the system.
 *
 * It keeps a small geometry database in memory: elements with their
 * identifiers (one running number per database, from 1), an attribute record
 * per element and the members of aggregates.  Creates make temporary
 * elements; DB_Confirm_All_Tmp confirms them, and Save_Geometry writes the
 * confirmed ones to the file of open_geo as readable text, one line per
 * element or aggregate:
 *
 *   TROMBEL GEOMETRY
 *   HEADER <header text>
 *   VERSION <version text>
 *   TIME <seconds>
 *   ELEMENTS <count>
 *   <KIND> <id> pen <p> layer <l> model <m> flags <0x........> levels <64 hex digits> <values>
 *
 * with the values of each kind:
 *   POINT      at x y z
 *   SEGMENT    from x y z to x y z
 *   CIRCLE     centre x y z radius r normal x y z
 *   ARC        centre x y z radius r frame f0 .. f8 start a sweep s
 *   TEXT       at x y z x_axis x y z y_axis x y z height h text "<8-bit text>"
 *   PROFILE, GROUP, DIMENSION, MODEL   members n kind:id ...
 *   FAMILY     ids n id ...
 *   POLE_CURVE, SPLINE                 poles n
 * Numbers are written with the precision Save_Geometry is given (decimals).
 *
 * Switches, read from the environment at each call, reach every failure
 * path of a caller:
 *   TROMBEL_LOG=path         every call is appended to path, one line each:
 *                            name(arguments) and "= result" where there is one
 *   TROMBEL_FAIL_CREATE=list comma-separated NAME or NAME:N (NAME a create
 *                            entry point, or * for all of them): that create
 *                            returns -1, every time or only at its N-th call
 *                            since new_kelm_db
 *   TROMBEL_NO_ATTRIB=1      DB_Get_Element_Attribute returns NULL
 *   TROMBEL_FAIL_OPEN=1      open_geo returns 0
 *   TROMBEL_FAIL_SAVE=1      Save_Geometry returns 1 and writes nothing
 *   TROMBEL_FAIL_SAVE=partial Save_Geometry writes the head and the first
 *                            element, then returns 3 as a full disk would
 * Built with TROMBEL_NO_DB_MARK, the library lacks db_mark. */
#define TROMBEL_BUILD 1
#include "trombel.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <new>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

// One database entry of any kind. Plain shapes fill the first nvalues of values, a text has its
// string besides, a family uses ids and the other aggregates use members. The arc needs the most
// values, 15; add_element copies without a check, so a new kind must stay within 16 or enlarge the
// array.
struct Element {
    int32_t kind = 0;
    int32_t id = 0;
    bool confirmed = false;
    // Set by DB_Build_Attrib. Until then DB_Get_Element_Attribute gives NULL for the element,
    // although attrib is filled from the start.
    bool attrib_built = false;
    TROMBEL_ATTRIB attrib;
    int nvalues = 0;
    double values[16];
    std::string text;
    std::vector<TROMBEL_PAIR> members;
    std::vector<int32_t> ids;
};

/* The create entry points that the fail switch knows, with their call
 * counts since new_kelm_db. */
const char *const create_names[] = {
    "DB_Create_Point_Tmp",   "DB_Create_Segment_Tmp",  "DB_Create_Profile_Tmp",
    "db_Create_Pole_C_Tmp",  "db_Create_C_Spline_Tmp", "DB_Create_Circle_3d_Tmp",
    "DB_Create_Arc_3d_Tmp",  "DB_Create_Text_Tmp",     "DB_Create_Model_Tmp",
    "DB_Create_Group_Tmp",   "DB_Create_Family_Tmp",   "DB_Create_Dimension_Tmp",
};

// Pen, layer, model and default_flags are current settings: add_element copies them into each new
// element, and a later change reaches an existing element only through DB_Build_Attrib.
// new_kelm_db resets the settings, the elements and the counts but leaves the output and its
// handles alone, so an open file outlives a change of database.
struct Database {
    bool open = false;
    std::deque<Element> elements;  /* element id i at index i - 1; stable addresses */
    int32_t pen = 1, layer = 0, model = -1;
    uint32_t default_flags = TROMBEL_FLAG_VISIBLE | TROMBEL_FLAG_SINGLE;
    // Slot i counts the calls of create_names[i]. The entry points pass that index as a plain
    // number, from 0 for the point to 11 for the dimension, so the order of the names must not
    // change without them.
    long create_calls[sizeof create_names / sizeof create_names[0]] = {};
    FILE *output = nullptr;
    int32_t output_handle = 0;
    int32_t next_handle = 1;
};

// The single database that the entry points share. It has no lock, so calls have to come one at a
// time.
Database db;

/* The value of an environment switch, "" when unset. */
std::string env(const char *name)
{
#if defined(_WIN32)
    char buf[1024];
    DWORD n = GetEnvironmentVariableA(name, buf, sizeof buf);
    // n is the length without the final zero, or the size needed when buf is too small. An unset
    // variable and a value of 1024 characters or more therefore both come back as empty.
    if (n == 0 || n >= sizeof buf) return std::string();
    return std::string(buf, n);
#else
    const char *v = std::getenv(name);
    return v ? std::string(v) : std::string();
#endif
}

// The value 0 counts as off, so a switch can be disabled without removing it from the environment.
// Any other value that is not empty turns it on, partial included.
bool env_on(const char *name)
{
    std::string v = env(name);
    return !v.empty() && v != "0";
}

/* ------------------------------------------------------------ call log */

struct Log {
    // Collects the text of one call, which done writes in one piece. The flag below is fixed when
    // the object is made; as each entry point makes its own Log, a change of the switch takes
    // effect with the next call.
    std::string line;
    bool on;
    Log() : on(!env("TROMBEL_LOG").empty()) {}
    void add(const char *format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
    {
        if (!on) return;
        // One add contributes at most 511 characters; vsnprintf cuts off the rest. Long lists stay
        // whole because nums and pairs add their items one by one.
        char buf[512];
        va_list ap;
        va_start(ap, format);
        vsnprintf(buf, sizeof buf, format, ap);
        va_end(ap);
        line += buf;
    }
    void num(double v) { add("%.12g", v); }
    void nums(const double *v, int n)
    {
        if (v == nullptr) {
            add("NULL");
            return;
        }
        add("[");
        for (int i = 0; i < n; i++) add(i ? " %.12g" : "%.12g", v[i]);
        add("]");
    }
    void pairs(const TROMBEL_PAIR *p, int32_t n)
    {
        if (p == nullptr) {
            add("NULL");
            return;
        }
        add("[");
        for (int32_t i = 0; i < n; i++) add(i ? " %d:%d" : "%d:%d", (int)p[i].kind, (int)p[i].id);
        add("]");
    }
    /* Appends the line to the log file. */
    void done(void)
    {
        if (!on) return;
        std::string path = env("TROMBEL_LOG");
        // Opening and closing the file for each line leaves the earlier lines on disk if the host
        // stops abruptly. When the path cannot be opened, the line is dropped and the call goes on
        // as usual.
        FILE *f = std::fopen(path.c_str(), "a");
        if (f == nullptr) return;
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
};

/* ------------------------------------------------------------ database */

/* Whether the fail switch names this create for its current call (counted
 * here). */
bool create_fails(int which)
{
    // The count goes up whether or not the switch is set. Creates must therefore ask exactly once
    // per call and before their own checks, or NAME:N would hit a different call.
    long call = ++db.create_calls[which];
    std::string list = env("TROMBEL_FAIL_CREATE");
    size_t pos = 0;
    // Takes the list apart at its commas. In DB_Create_Point_Tmp:3,DB_Create_Text_Tmp the first
    // item has nth 3 and matches only when call is 3; the second has no colon, so nth stays 0 and
    // it matches each time. With *:3 each entry point fails at its own third call, since the
    // counts are separate.
    while (pos <= list.size() && !list.empty()) {
        size_t comma = list.find(',', pos);
        std::string item = list.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        std::string name = item;
        long nth = 0;
        size_t colon = item.find(':');
        if (colon != std::string::npos) {
            name = item.substr(0, colon);
            nth = std::strtol(item.c_str() + colon + 1, nullptr, 10);
        }
        if ((name == "*" || name == create_names[which]) && (nth == 0 || nth == call)) return true;
        if (comma == std::string::npos) break;
        pos = comma + 1;
    }
    return false;
}

/* Adds an element with the current pen, layer and model; -1 when the
 * database is not open or memory runs out. */
int32_t add_element(int32_t kind, const double *values, int n, Element **out)
{
    *out = nullptr;
    if (!db.open) return -1;
    if (db.elements.size() >= 0x7ffffffe) return -1;
    try {
        db.elements.emplace_back();
    } catch (const std::bad_alloc &) {
        return -1;
    }
    Element &e = db.elements.back();
    e.kind = kind;
    // The new size serves as identifier, and find_element relies on that when it looks at index id
    // - 1. Elements may therefore be removed only from the end, as the creates do when they back
    // out; the number is then given out again.
    e.id = (int32_t)db.elements.size();
    // levels stays zero here. A caller can fill it through the record that
    // DB_Get_Element_Attribute returns, and write_element prints it.
    std::memset(&e.attrib, 0, sizeof e.attrib);
    e.attrib.kind = kind;
    e.attrib.id = e.id;
    e.attrib.pen = db.pen;
    e.attrib.layer = db.layer;
    e.attrib.model = db.model;
    e.attrib.flags = db.default_flags;
    e.nvalues = n;
    for (int i = 0; i < n; i++) e.values[i] = values[i];
    *out = &e;
    return e.id;
}

/* The element of that kind and identifier, or NULL. */
Element *find_element(int32_t kind, int32_t id)
{
    // The range test comes first, as indexing a deque does no check of its own. The kind must
    // agree too: asking for a circle with the identifier of a segment gives NULL.
    if (id < 1 || (size_t)id > db.elements.size()) return nullptr;
    Element &e = db.elements[(size_t)id - 1];
    return e.kind == kind ? &e : nullptr;
}

/* Whether every member names an element of the database. */
bool members_exist(const TROMBEL_PAIR *members, int32_t count)
{
    // An empty list is refused, so an aggregate has at least one member. As the members must exist
    // already, the parts have to be created before the whole.
    if (count <= 0 || members == nullptr) return false;
    for (int32_t i = 0; i < count; i++)
        if (find_element(members[i].kind, members[i].id) == nullptr) return false;
    return true;
}

// Common path of the profile, model, group and dimension creates; which is the index in
// create_names. create_fails stands first in the condition so that a call with bad members is
// counted too.
int32_t create_aggregate(int which, int32_t kind, int32_t count, const TROMBEL_PAIR *members)
{
    if (create_fails(which) || !members_exist(members, count)) return -1;
    Element *e;
    int32_t id = add_element(kind, nullptr, 0, &e);
    if (id < 0) return -1;
    try {
        e->members.assign(members, members + count);
    } catch (const std::bad_alloc &) {
        // Takes back the element added above, so that no aggregate without members stays behind
        // and the next create gets this identifier.
        db.elements.pop_back();
        return -1;
    }
    return id;
}

const char *kind_name(int32_t kind)
{
    switch (kind) {
    case TROMBEL_KIND_POINT: return "POINT";
    case TROMBEL_KIND_SEGMENT: return "SEGMENT";
    case TROMBEL_KIND_CIRCLE: return "CIRCLE";
    case TROMBEL_KIND_ARC: return "ARC";
    case TROMBEL_KIND_POLE_CURVE: return "POLE_CURVE";
    case TROMBEL_KIND_SPLINE: return "SPLINE";
    case TROMBEL_KIND_MODEL: return "MODEL";
    case TROMBEL_KIND_PROFILE: return "PROFILE";
    case TROMBEL_KIND_TEXT: return "TEXT";
    case TROMBEL_KIND_DIMENSION: return "DIMENSION";
    case TROMBEL_KIND_FAMILY: return "FAMILY";
    case TROMBEL_KIND_GROUP: return "GROUP";
    }
    return "UNKNOWN";
}

/* Writes one element line; the labels name the values in order. */
void write_element(FILE *f, const Element &e, int precision)
{
    std::fprintf(f, "%s %d pen %d layer %d model %d flags 0x%08lx levels ", kind_name(e.kind),
                 (int)e.id, (int)e.attrib.pen, (int)e.attrib.layer, (int)e.attrib.model,
                 (unsigned long)e.attrib.flags);
    for (unsigned char b : e.attrib.levels) std::fprintf(f, "%02x", b);
    // Each row follows the order in which the create stored its values, with a label before the
    // value that opens a group. A segment from 1,2,3 to 4,5,6 at precision 1 reads: from 1.0 2.0
    // 3.0 to 4.0 5.0 6.0. If a create changes its order, its row has to change with it.
    static const char *const labels[][16] = {
        /* point */ {"at", "", ""},
        /* segment */ {"from", "", "", "to", "", ""},
        /* circle */ {"centre", "", "", "radius", "normal", "", ""},
        /* arc */ {"centre", "", "", "radius", "frame", "", "", "", "", "", "", "", "", "start", "sweep"},
        /* text */ {"at", "", "", "x_axis", "", "", "y_axis", "", "", "height"},
    };
    int row = -1;
    switch (e.kind) {
    case TROMBEL_KIND_POINT: row = 0; break;
    case TROMBEL_KIND_SEGMENT: row = 1; break;
    case TROMBEL_KIND_CIRCLE: row = 2; break;
    case TROMBEL_KIND_ARC: row = 3; break;
    case TROMBEL_KIND_TEXT: row = 4; break;
    }
    for (int i = 0; i < e.nvalues; i++) {
        const char *label = row >= 0 ? labels[row][i] : "";
        if (label != nullptr && label[0] != '\0') std::fprintf(f, " %s", label);
        std::fprintf(f, " %.*f", precision, e.values[i]);
    }
    if (e.kind == TROMBEL_KIND_TEXT) std::fprintf(f, " text \"%s\"", e.text.c_str());
    if (e.kind == TROMBEL_KIND_FAMILY) {
        std::fprintf(f, " ids %u", (unsigned)e.ids.size());
        for (int32_t id : e.ids) std::fprintf(f, " %d", (int)id);
    } else if (!e.members.empty()) {
        std::fprintf(f, " members %u", (unsigned)e.members.size());
        for (const TROMBEL_PAIR &p : e.members) std::fprintf(f, " %d:%d", (int)p.kind, (int)p.id);
    }
    std::fputc('\n', f);
}

void close_output(void)
{
    if (db.output != nullptr) std::fclose(db.output);
    db.output = nullptr;
    db.output_handle = 0;
}

} // namespace

/* ------------------------------------------------------------ entry points */

TROMBEL_ENTRY short new_kelm_db(int32_t model)
{
    Log log;
    log.add("new_kelm_db(%d)", (int)model);
    // Clearing destroys the elements, so record pointers handed out by DB_Get_Element_Attribute
    // are invalid from here on, and identifiers start again at 1.
    db.elements.clear();
    db.open = true;
    db.pen = 1;
    db.layer = 0;
    db.model = model;
    db.default_flags = TROMBEL_FLAG_VISIBLE | TROMBEL_FLAG_SINGLE;
    for (long &c : db.create_calls) c = 0;
    log.add(" = 1");
    log.done();
    return 1;
}

// Restores the flags and the pen; the current layer and model stay as they were.
TROMBEL_ENTRY void DB_Init_Default_Attrib(void)
{
    Log log;
    log.add("DB_Init_Default_Attrib()");
    db.default_flags = TROMBEL_FLAG_VISIBLE | TROMBEL_FLAG_SINGLE;
    db.pen = 1;
    log.done();
}

TROMBEL_ENTRY void DB_Set_Pen(int32_t pen, int32_t mode)
{
    Log log;
    log.add("DB_Set_Pen(%d, %d)", (int)pen, (int)mode);
    db.pen = pen;
    log.done();
}

TROMBEL_ENTRY void DB_Set_Layer(int32_t layer)
{
    Log log;
    log.add("DB_Set_Layer(%d)", (int)layer);
    db.layer = layer;
    log.done();
}

TROMBEL_ENTRY void DB_Set_Model(int32_t model)
{
    Log log;
    log.add("DB_Set_Model(%d)", (int)model);
    db.model = model;
    log.done();
}

// The simple creates share this pattern: log the arguments, let create_fails count the call, add
// the element, log the result, which is -1 on failure. A call that the switch makes fail never
// reaches add_element, so it uses up no identifier.
TROMBEL_ENTRY int32_t DB_Create_Point_Tmp(double x, double y, double z)
{
    Log log;
    log.add("DB_Create_Point_Tmp(%.12g, %.12g, %.12g)", x, y, z);
    double v[3] = {x, y, z};
    Element *e;
    int32_t id = create_fails(0) ? -1 : add_element(TROMBEL_KIND_POINT, v, 3, &e);
    log.add(" = %d", (int)id);
    log.done();
    return id;
}

TROMBEL_ENTRY int32_t DB_Create_Segment_Tmp(double x1, double y1, double z1, double x2, double y2,
                                            double z2)
{
    Log log;
    log.add("DB_Create_Segment_Tmp(%.12g, %.12g, %.12g, %.12g, %.12g, %.12g)", x1, y1, z1, x2, y2, z2);
    double v[6] = {x1, y1, z1, x2, y2, z2};
    Element *e;
    int32_t id = create_fails(1) ? -1 : add_element(TROMBEL_KIND_SEGMENT, v, 6, &e);
    log.add(" = %d", (int)id);
    log.done();
    return id;
}

// Type, leads, direction and options go to the log alone; the element keeps only its members.
TROMBEL_ENTRY int32_t DB_Create_Profile_Tmp(int32_t profile_type, int32_t count,
                                            const TROMBEL_PAIR *members, TROMBEL_PROFILE_LEADS leads,
                                            int32_t direction, int32_t options)
{
    Log log;
    log.add("DB_Create_Profile_Tmp(%d, %d, ", (int)profile_type, (int)count);
    log.pairs(members, count);
    log.add(", {");
    log.nums(leads.lead_in_point, 3);
    log.add(" ");
    log.nums(leads.lead_in_tangent, 3);
    log.add(" ");
    log.nums(leads.lead_out_point, 3);
    log.add(" ");
    log.nums(leads.lead_out_tangent, 3);
    log.add("}, %d, %d)", (int)direction, (int)options);
    int32_t id = create_aggregate(2, TROMBEL_KIND_PROFILE, count, members);
    log.add(" = %d", (int)id);
    log.done();
    return id;
}

// Overwrites pen, layer, model and flags with the current settings and opens the record to
// DB_Get_Element_Attribute. The flags are assigned, not combined, so a mark set by db_mark before
// this call is gone after it; levels keeps its contents. An unknown pair of kind and identifier
// changes nothing.
TROMBEL_ENTRY void DB_Build_Attrib(int32_t kind, int32_t id)
{
    Log log;
    log.add("DB_Build_Attrib(%d, %d)", (int)kind, (int)id);
    Element *e = find_element(kind, id);
    if (e != nullptr) {
        e->attrib.pen = db.pen;
        e->attrib.layer = db.layer;
        e->attrib.model = db.model;
        e->attrib.flags = db.default_flags;
        e->attrib_built = true;
    }
    log.done();
}

TROMBEL_ENTRY int32_t db_Create_Pole_C_Tmp(int32_t count, const double *poles)
{
    Log log;
    log.add("db_Create_Pole_C_Tmp(%d, ...)", (int)count);
    int32_t id = -1;
    Element *e;
    if (!create_fails(3) && count > 0 && poles != nullptr) {
        // Only the number of poles is stored, as the one value; the coordinates are neither kept
        // nor logged.
        double v[1] = {(double)count};
        id = add_element(TROMBEL_KIND_POLE_CURVE, v, 1, &e);
    }
    log.add(" = %d", (int)id);
    log.done();
    return id;
}

TROMBEL_ENTRY int32_t db_Create_C_Spline_Tmp(int32_t degree, int32_t count, const double *poles,
                                             const double *knots, const double *weights)
{
    Log log;
    log.add("db_Create_C_Spline_Tmp(%d, %d, ...)", (int)degree, (int)count);
    (void)weights;
    int32_t id = -1;
    Element *e;
    // A spline needs more poles than its degree: degree 3 is accepted with 4 poles and refused
    // with 3. weights may be NULL, as its contents are not used.
    if (!create_fails(4) && degree > 0 && count > degree && poles != nullptr && knots != nullptr) {
        double v[1] = {(double)count};
        id = add_element(TROMBEL_KIND_SPLINE, v, 1, &e);
    }
    log.add(" = %d", (int)id);
    log.done();
    return id;
}

TROMBEL_ENTRY int32_t DB_Create_Circle_3d_Tmp(double cx, double cy, double cz, double radius,
                                              double nx, double ny, double nz)
{
    Log log;
    log.add("DB_Create_Circle_3d_Tmp(%.12g, %.12g, %.12g, %.12g, %.12g, %.12g, %.12g)", cx, cy, cz,
            radius, nx, ny, nz);
    double v[7] = {cx, cy, cz, radius, nx, ny, nz};
    Element *e;
    int32_t id = create_fails(5) ? -1 : add_element(TROMBEL_KIND_CIRCLE, v, 7, &e);
    log.add(" = %d", (int)id);
    log.done();
    return id;
}

TROMBEL_ENTRY int32_t DB_Create_Arc_3d_Tmp(double cx, double cy, double cz, double radius,
                                           const double *frame, double start_angle, double sweep,
                                           int32_t options)
{
    Log log;
    log.add("DB_Create_Arc_3d_Tmp(%.12g, %.12g, %.12g, %.12g, ", cx, cy, cz, radius);
    log.nums(frame, 9);
    log.add(", %.12g, %.12g, %d)", start_angle, sweep, (int)options);
    int32_t id = -1;
    if (!create_fails(6) && frame != nullptr) {
        // Slots 0 to 3 take centre and radius, 4 to 12 the frame, 13 and 14 the angles, in the
        // order of the arc row in write_element.
        double v[15] = {cx, cy, cz, radius};
        for (int i = 0; i < 9; i++) v[4 + i] = frame[i];
        v[13] = start_angle;
        v[14] = sweep;
        Element *e;
        id = add_element(TROMBEL_KIND_ARC, v, 15, &e);
    }
    log.add(" = %d", (int)id);
    log.done();
    return id;
}

TROMBEL_ENTRY int32_t DB_Create_Text_Tmp(const double *position, const double *x_axis,
                                         const double *y_axis, const char *text, double height)
{
    Log log;
    log.add("DB_Create_Text_Tmp(");
    log.nums(position, 3);
    log.add(", ");
    log.nums(x_axis, 3);
    log.add(", ");
    log.nums(y_axis, 3);
    if (log.on) {
        // Appended directly and not through add, whose buffer would cut a long text.
        log.line += ", \"";
        log.line += text ? text : "";
        log.line += "\"";
    }
    log.add(", %.12g)", height);
    int32_t id = -1;
    if (!create_fails(7) && position != nullptr && x_axis != nullptr && y_axis != nullptr &&
        text != nullptr) {
        double v[10];
        for (int i = 0; i < 3; i++) {
            v[i] = position[i];
            v[3 + i] = x_axis[i];
            v[6 + i] = y_axis[i];
        }
        v[9] = height;
        Element *e;
        id = add_element(TROMBEL_KIND_TEXT, v, 10, &e);
        if (id >= 0) {
            try {
                e->text = text;
            } catch (const std::bad_alloc &) {
                db.elements.pop_back();
                id = -1;
            }
        }
    }
    log.add(" = %d", (int)id);
    log.done();
    return id;
}

TROMBEL_ENTRY void DB_Confirm_All_Tmp(void)
{
    Log log;
    log.add("DB_Confirm_All_Tmp()");
    // Reaches only the elements that exist now; those created later need another call before a
    // save.
    for (Element &e : db.elements) e.confirmed = true;
    log.done();
}

// Leaves the output file open, but Save_Geometry returns 2 while no database is open, so the save
// has to come before this call.
TROMBEL_ENTRY void close_kelm_db(void)
{
    Log log;
    log.add("close_kelm_db()");
    db.elements.clear();
    db.open = false;
    log.done();
}

TROMBEL_ENTRY int32_t Save_Geometry(int32_t output, const char *header, const char *version,
                                    int64_t seconds, int32_t precision)
{
    Log log;
    log.add("Save_Geometry(%d, \"%s\", \"%s\", %lld, %d)", (int)output, header ? header : "",
            version ? version : "", (long long)seconds, (int)precision);
    int32_t result = 0;
    bool partial = env("TROMBEL_FAIL_SAVE") == "partial";
    // The results are 0 for written, 1 for the switch, 2 for no open database, no open file or a
    // handle that is not the current one, and 3 for a write error. partial is kept out of this
    // branch because env_on is true for it as well.
    if (env_on("TROMBEL_FAIL_SAVE") && !partial) {
        result = 1;
    } else if (db.output == nullptr || output != db.output_handle || !db.open) {
        result = 2;
    } else {
        FILE *f = db.output;
        // Limits the decimals to the range 0 to 17: -1 becomes 0 and 25 becomes 17.
        int digits = precision < 0 ? 0 : precision > 17 ? 17 : (int)precision;
        // The count stands in the head, ahead of the elements, so it needs a pass of its own. In a
        // partial save it still gives the full number, although at most one element follows.
        unsigned long confirmed = 0;
        for (const Element &e : db.elements)
            if (e.confirmed) confirmed++;
        std::fprintf(f, "TROMBEL GEOMETRY\nHEADER %s\nVERSION %s\nTIME %lld\nELEMENTS %lu\n",
                     header ? header : "", version ? version : "", (long long)seconds, confirmed);
        for (const Element &e : db.elements) {
            if (!e.confirmed) continue;
            write_element(f, e, digits);
            if (partial) break;
        }
        // The flush brings buffered write errors to light while the result can still report them.
        // The file stays open, so another save adds a second geometry behind the first.
        if (std::fflush(f) != 0 || std::ferror(f) || partial) result = 3;
    }
    log.add(" = %d", (int)result);
    log.done();
    return result;
}

TROMBEL_ENTRY int32_t open_geo(const char *path)
{
    Log log;
    log.add("open_geo(\"%s\")", path ? path : "");
    int32_t handle = 0;
    if (!env_on("TROMBEL_FAIL_OPEN") && path != nullptr && path[0] != '\0') {
        // Opening a file ends the previous one, and its handle is no longer accepted. If fopen
        // then fails, there is no output at all; if the switch or an empty path refuses the call,
        // the earlier file stays open.
        close_output();
        db.output = std::fopen(path, "w");
        if (db.output != nullptr) {
            handle = db.next_handle++;
            if (db.next_handle <= 0) db.next_handle = 1;
            db.output_handle = handle;
        }
    }
    log.add(" = %d", (int)handle);
    log.done();
    return handle;
}

TROMBEL_ENTRY void close_geo(void)
{
    Log log;
    log.add("close_geo()");
    close_output();
    log.done();
}

TROMBEL_ENTRY void Mat4_Set_Ident(double *matrix)
{
    Log log;
    log.add("Mat4_Set_Ident(%s)", matrix ? "matrix" : "NULL");
    // In a 4 by 4 matrix the diagonal lies at 0, 5, 10 and 15, the multiples of 5.
    if (matrix != nullptr)
        for (int i = 0; i < 16; i++) matrix[i] = (i % 5 == 0) ? 1.0 : 0.0;
    log.done();
}

TROMBEL_ENTRY int32_t DB_Create_Model_Tmp(int32_t count, const TROMBEL_PAIR *members)
{
    Log log;
    log.add("DB_Create_Model_Tmp(%d, ", (int)count);
    log.pairs(members, count);
    log.add(")");
    int32_t id = create_aggregate(8, TROMBEL_KIND_MODEL, count, members);
    log.add(" = %d", (int)id);
    log.done();
    return id;
}

#if !defined(TROMBEL_NO_DB_MARK)
TROMBEL_ENTRY int32_t db_mark(int32_t kind, int32_t id)
{
    Log log;
    log.add("db_mark(%d, %d)", (int)kind, (int)id);
    Element *e = find_element(kind, id);
    int32_t result = e != nullptr ? 1 : 0;
    if (e != nullptr) e->attrib.flags |= TROMBEL_FLAG_MEMBER;
    log.add(" = %d", (int)result);
    log.done();
    return result;
}
#endif

// The pointer leads into the database itself, so what the caller writes there shows in a later
// save. It stays valid while elements are added, since a deque does not move its elements when it
// grows at the end, and becomes invalid with new_kelm_db or close_kelm_db.
TROMBEL_ENTRY TROMBEL_ATTRIB *DB_Get_Element_Attribute(int32_t kind, int32_t id)
{
    Log log;
    log.add("DB_Get_Element_Attribute(%d, %d)", (int)kind, (int)id);
    TROMBEL_ATTRIB *a = nullptr;
    if (!env_on("TROMBEL_NO_ATTRIB")) {
        Element *e = find_element(kind, id);
        if (e != nullptr && e->attrib_built) a = &e->attrib;
    }
    log.add(a ? " = record" : " = NULL");
    log.done();
    return a;
}

TROMBEL_ENTRY int32_t DB_Create_Group_Tmp(int32_t count, const TROMBEL_PAIR *members)
{
    Log log;
    log.add("DB_Create_Group_Tmp(%d, ", (int)count);
    log.pairs(members, count);
    log.add(")");
    int32_t id = create_aggregate(9, TROMBEL_KIND_GROUP, count, members);
    log.add(" = %d", (int)id);
    log.done();
    return id;
}

TROMBEL_ENTRY int32_t DB_Create_Family_Tmp(int32_t family_type, int32_t count, const int32_t *ids)
{
    Log log;
    log.add("DB_Create_Family_Tmp(%d, %d, [", (int)family_type, (int)count);
    for (int32_t i = 0; ids != nullptr && i < count; i++) log.add(i ? " %d" : "%d", (int)ids[i]);
    log.add("])");
    int32_t id = -1;
    // Identifiers come without a kind, so only their range is checked and an element of any kind
    // will do.
    bool known = count > 0 && ids != nullptr;
    for (int32_t i = 0; known && i < count; i++) {
        if (ids[i] < 1 || (size_t)ids[i] > db.elements.size()) known = false;
    }
    // create_fails has to be the first operand; placed behind known, it would not count a call
    // with bad identifiers.
    if (!create_fails(10) && known) {
        Element *e;
        id = add_element(TROMBEL_KIND_FAMILY, nullptr, 0, &e);
        if (id >= 0) {
            try {
                e->ids.assign(ids, ids + count);
            } catch (const std::bad_alloc &) {
                db.elements.pop_back();
                id = -1;
            }
        }
    }
    log.add(" = %d", (int)id);
    log.done();
    return id;
}

// Style, style number, type and decimals are only logged. As with the other aggregates, the
// element consists of its members, and these must exist before the call.
TROMBEL_ENTRY int32_t DB_Create_Dimension_Tmp(int32_t dimension_type, int32_t style_number,
                                              int32_t count, const TROMBEL_PAIR *members,
                                              TROMBEL_DIM_STYLE style, int32_t decimals)
{
    Log log;
    log.add("DB_Create_Dimension_Tmp(%d, %d, %d, ", (int)dimension_type, (int)style_number, (int)count);
    log.pairs(members, count);
    log.add(", {");
    log.nums(style.text_position, 3);
    log.add(" ");
    log.nums(style.line_position, 3);
    log.add(" %.12g %.12g %.12g %.12g %.12g %.12g %.12g}, %d)", style.value, style.tolerance,
            style.extension_offset, style.scale, style.arrow_length, style.text_height,
            style.arrow_angle, (int)decimals);
    int32_t id = create_aggregate(11, TROMBEL_KIND_DIMENSION, count, members);
    log.add(" = %d", (int)id);
    log.done();
    return id;
}
