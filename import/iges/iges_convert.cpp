/* iges_convert.cpp: the entity converter of the IGES importer
 * (iges_convert_entity, iges_convert_reset, iges_not_converted, declared in
 * iges_import.h; the shared state of iges_convert.h).
 *
 * The converter turns one top-level directory entry, with every entry it
 * references, into output records on the pending list.  Each call reads
 * and checks its DE, reads the entity's parameter data into one buffer,
 * resolves the entity's levels and colour, runs the case of its type and
 * then follows the back pointers behind the type's own parameters.  The
 * cases parse their values into the value vector in the layout the
 * emission (iges_emit.cpp) expects and push a context for the emission.
 * The type table (type_table, near the end) holds one row per type: its
 * case, its emission and the class of the record it hands over; adding a
 * type means one case here, one emission there and one row.
 *
 * Types the importer does not know or does not support are logged by
 * iges_check_support and skipped.  A supported type without a conversion
 * case is skipped the same way: it is counted, and its type is logged once
 * per import with the message of an unsupported type, so the log names what
 * did not arrive.
 *
 * A top-level entity that cannot be converted (damaged parameters, a
 * reference cycle, a spline the builder refuses) is skipped with a log line
 * naming its DE, and its records are discarded; the import goes on.  Only a
 * failed allocation ends the import. */
#include "iges_convert.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "iges_paras_data.h"
#include "iges_prescan.h"
#include "iges_ruled_rails.h"
#include "kmem.h"
#include "matst.h"
#include "vectors.h"

/* A DE line: 80 columns and a NUL. */
#define IGES_DE_LINE (80 + 1)

/* Columns 1-64 of a P line hold parameter data; the text of n lines is
 * read behind a leading parameter delimiter and ends with the delimiter
 * that takes the record delimiter's place and a NUL. */
#define IGES_PD_COLUMNS 64
// Two lines need 2 * 64 + 3 = 131 bytes: 128 columns of text, the leading delimiter, the closing
// delimiter and the NUL. The cast comes before the product so that a large line count is
// multiplied as size_t and not as a 32-bit int.
#define IGES_PD_BYTES(n) ((size_t)(n) * IGES_PD_COLUMNS + 3)

/* One call of the converter: the DE, its parameter text and the parse
 * cursor, its levels and colour, the value vector. */
struct IGES_CALL {
    int32_t de;
    IGES_DE d;
    char raw1[IGES_DE_LINE], raw2[IGES_DE_LINE];
    // Allocated in convert_body and released in convert_de, so a case may return at any point
    // without freeing it. The cursor points into this buffer.
    char *buf;
    size_t buf_size;
    // Moves forward with each parse. convert_body sets it back to the start after checking the
    // type, so a case reads the type number again as V[0] and finds its own first parameter in
    // V[1]. Nested entities have a call and a cursor of their own, so converting a member does not
    // disturb the position here.
    const char *cursor;
    // Owned by this call and freed in convert_de. The contexts on the stack borrow the pointer,
    // which works because a context is popped before the call that pushed it ends.
    IGES_LEVEL_LIST *levels;
    int8_t colour;
    // One slot more than IGES_VALUES, for the end slot the parser uses behind the values it was
    // asked for. The same extra slot shows in the local arrays of the cases: 13 for twelve values,
    // 2 for one.
    double V[IGES_VALUES + 1];
    // Receives the string parameters met by a parse, cut to this size. case_note empties it before
    // each string and takes the note text from here.
    char text[256];
};

namespace {

typedef IGES_CALL Call;

// The one state of the converter, also handed out by iges_converter_state. Cases pass settings
// down to their members through it, so a case that changes a field for its members has to put the
// outer value back where the entity around it still relies on it. Two conversions cannot run at
// the same time.
IGES_CONVERTER cv;

const double kPi = 3.14159265358979323846;

/* Values left in the parameter text: every value takes at least one
 * character (its delimiter), so no count from the file may exceed it. */
size_t remaining(const Call &c)
{
    // With the cursor 30 characters into a text of 100, the result is 70. The text must end in a
    // NUL, and the comparison keeps a cursor at or behind that NUL from wrapping the unsigned
    // difference to a huge count.
    const size_t used = (size_t)(c.cursor - c.buf);
    const size_t len = strlen(c.buf);
    return used < len ? len - used : 0;
}

// Reads up to n values at the cursor, moves the cursor past them and returns how many were read;
// the cases compare that with n to detect damaged data. out must have room for n + 1 doubles
// because of the parser's end slot.
int parse(Call &c, int n, double *out)
{
    return iges_parse_params(&c.cursor, n, out, c.text, sizeof c.text);
}

/* One more value (a pointer or a count); 0 when there is none. */
bool parse_one(Call &c, double *out)
{
    // The second element is the parser's end slot. The caller's variable is written only after a
    // successful read, so it keeps its old content when the text has run out.
    double v[2];
    if (parse(c, 1, v) != 1) return false;
    *out = v[0];
    return true;
}

/* A value that must be a whole number in [lo, hi]. */
bool as_int(double v, int32_t lo, int32_t hi, int32_t *out)
{
    // The range is tested while the value is still a double, since converting a double that does
    // not fit an int32_t is undefined behaviour. NaN and infinities are refused first, and *out
    // stays untouched on refusal.
    if (!std::isfinite(v) || v < (double)lo || v > (double)hi) return false;
    *out = (int32_t)v;
    return true;
}

/* A flag or form number stored as an int32: any whole number that fits. */
bool as_flag(double v, int32_t *out)
{
    return as_int(v, INT32_MIN, INT32_MAX, out);
}

void log_no_memory(short number)
{
    // This mark stays set until reset_entity_state, so ends_import still finds it when a later
    // step has replaced the result of the failed allocation.
    cv.out_of_memory = 1;
    iges_log_msg(number);
}

/* Whether a result ends the import: memory ran out.  The mark that the
 * failed allocation left counts as well, for a step whose own result took
 * the place of the one that reported it. */
bool ends_import(short r)
{
    // IGES_DAMAGED returned after an earlier failed allocation counts as memory having run out.
    // IGES_DONE does not end the import, whether or not the mark is set.
    return r == IGES_NO_MEMORY || (r != IGES_DONE && cv.out_of_memory);
}

/* Pushes the context of the entity of c (the count is raised by the
 * caller once the entry is complete). */
IGES_CONTEXT *iges_push_context(const Call &c, int32_t type)
{
    // The context goes into the slot at cv.count, which is not part of the stack until the caller
    // raises the count. A second push before that would overwrite it. NULL means the stack already
    // holds IGES_MAX_DEPTH contexts.
    if (cv.count >= IGES_MAX_DEPTH) return NULL;
    IGES_CONTEXT *x = &cv.stack[cv.count];
    memset(x, 0, sizeof *x);
    int32_t blank, sub, use, hier;
    iges_split_status(c.d.status, &blank, &sub, &use, &hier);
    x->de = c.de;
    x->type = type;
    x->transform_de = c.d.matrix;
    // The memset leaves a factor of 0, so a neutral scale has to be stored explicitly.
    // case_instance replaces it with its own factor.
    x->scale[0] = x->scale[1] = x->scale[2] = 1.0;
    x->hierarchy = (int16_t)hier;
    x->subordinate = (int16_t)sub;
    x->levels = c.levels;
    x->fields = c.d;
    x->view = c.d.view;
    x->colour = c.colour;
    return x;
}

/* Push, raise, emit, lower: the simple case. */
short emit(Call &c, int32_t context_type, const IGES_DE *as)
{
    // The context has to be on the stack while the emission runs, which is why the count is raised
    // around the call. When the stack is full nothing is emitted, and a payload left in cv.payload
    // is then released by emit_payload. The argument as gives a substitute DE; NULL means the
    // entity's own.
    if (!iges_push_context(c, context_type)) return IGES_DAMAGED;
    cv.count++;
    const short r = iges_emit_entity(as ? as : &c.d, c.V, NULL, c.levels);
    cv.count--;
    return r;
}

/* An aggregate's start or end record. */
IGES_OUT_RECORD *aggregate_record(const Call &c, int16_t kind, uint8_t attr_kind, int32_t members)
{
    // Callers do not link the record themselves; they test the result for NULL or fill in further
    // fields. A failed allocation is logged and marked here, so returning IGES_NO_MEMORY is all
    // that is left for them to do.
    IGES_OUT_RECORD *r = iges_new_record();
    if (r == NULL) {
        log_no_memory(IGES_MSG_OUT_MEMORY);
        return NULL;
    }
    r->de = c.de;
    r->kind = kind;
    r->member_count = members;
    // An end record closes what the start record opened and gets no attributes. Records of the
    // other kinds resolve colour and levels here from the entity's DE.
    if (kind != IGES_REC_END) {
        r->attr.word[0] = attr_kind;
        // The third member is the host layer that case_drawing chose for the drawing's
        // annotations, or -1 outside a drawing.
        IGES_ATTR_SOURCE src = {&c.d, c.colour, cv.drawing_mode ? cv.drawing_layer : -1};
        iges_set_attributes(&r->attr, c.levels, &src);
    }
    return r;
}

short convert_de(int32_t de);

/* Converts n member pointers of an aggregate, one value each.  IGES_DONE;
 * IGES_DAMAGED for a pointer missing; else the result of a member that
 * failed. */
short convert_members(Call &c, int32_t n)
{
    // Reads the pointers at the cursor one at a time, converting in between. A null pointer uses
    // up its place in the list but converts nothing: the list 15, 0, 21 gives entities 15 and 21.
    // The first failure stops the loop with the remaining pointers unread, so after a result other
    // than IGES_DONE the cursor is not at the end of the list and the caller must not read on.
    for (int32_t i = 0; i < n; i++) {
        double p;
        int32_t member;
        if (!parse_one(c, &p) || !as_int(p, 0, INT32_MAX, &member)) return IGES_DAMAGED;
        if (member == 0) continue;
        const short r = convert_de(member);
        if (r != IGES_DONE) return r;
    }
    return IGES_DONE;
}

/* ------------------------------------------------------------ the cases */

short case_arc(Call &c)
{
    double *V = c.V;
    // The values are the type, the plane's Z, then the centre, the start and the end point as X
    // and Y pairs.
    if (parse(c, 8, V) != 8) return IGES_DAMAGED;
    const double zt = V[1], x1 = V[2], y1 = V[3], x2 = V[4], y2 = V[5], x3 = V[6], y3 = V[7];
    const double a0 = atan2(y2 - y1, x2 - x1), a1 = atan2(y3 - y1, x3 - x1);
    double sweep = a1 - a0;
    // The arc runs counterclockwise, so a negative difference gets a full turn added. From a start
    // at 90 degrees to an end at -90 the difference is -180, the sweep becomes 180 and the middle
    // lies at 90 + 90 = 180 degrees.
    if (sweep < 0.0) sweep += 2.0 * kPi;
    double mid = a0 + sweep / 2.0;
    if (mid > 2.0 * kPi) mid -= 2.0 * kPi;
    const double r1 = hypot(x2 - x1, y2 - y1), r2 = hypot(x3 - x1, y3 - y1);
    // Layout for the emission: type, centre, start, end, a point one unit above the centre that
    // gives the axis, a point in the middle of the arc, a zero and the two angles. That fills
    // slots 0 to 18. The middle point is placed with the radius of the end point.
    const double vals[19] = {100.0, x1, y1, zt,  x2,  y2, zt, x3, y3, zt,
                             x1,    y1, zt + 1.0, x1 + cos(mid) * r2, y1 + sin(mid) * r2, zt,
                             0.0,   a0, a1};
    memcpy(V, vals, sizeof vals);
    V[19] = IGES_NO_VALUE;
    // Start and end should be equally far from the centre. A difference above 0.01 file units is
    // reported with both radii, and the arc is still emitted from the values as they are.
    if (fabs(r1 - r2) > 0.01) {
        char line[128];
        iges_log_msg(IGES_MSG_ARC_RADII);
        snprintf(line, sizeof line, "DE= %8d  R1=%12.5f   R2=%12.5f    Difference=%12.5f", (int)c.de, r1,
                 r2, fabs(r1 - r2));
        iges_log(line);
    }
    return emit(c, 100, NULL);
}

short case_line(Call &c)
{
    if (parse(c, 7, c.V) != 7) return IGES_DAMAGED;
    c.V[7] = IGES_NO_VALUE;
    return emit(c, 110, NULL);
}

short case_point(Call &c)
{
    if (parse(c, 5, c.V) != 5) return IGES_DONE;   /* a point that cannot be read is left out */
    int32_t symbol = 0;
    // An unusable symbol pointer counts as no symbol, so the point itself still arrives.
    if (!as_int(c.V[4], 0, INT32_MAX, &symbol)) symbol = 0;
    c.V[4] = 0.0;
    c.V[20] = IGES_NO_VALUE;
    // The context is pushed here and not through emit because it has to stay on the stack after
    // the point is emitted, while the display symbol is converted beneath it.
    if (!iges_push_context(c, 116)) return IGES_DAMAGED;
    cv.count++;
    short r = iges_emit_entity(&c.d, c.V, NULL, c.levels);
    /* The display symbol is a subfigure drawn at the point. */
    if (r == IGES_DONE && symbol != 0) r = convert_de(symbol);
    cv.count--;
    return r;
}

short case_composite(Call &c)
{
    if (parse(c, 2, c.V) != 2) return IGES_DAMAGED;
    int32_t n;
    if (!as_int(c.V[1], 0, (int32_t)remaining(c), &n)) return IGES_DAMAGED;
    const int32_t saved_group = cv.group_transform_de;
    // Members find the composite's own matrix here while they are converted; the value of the
    // entity around it comes back after the last member.
    cv.group_transform_de = c.d.matrix;
    if (!iges_push_context(c, 102)) return IGES_DAMAGED;
    cv.count++;
    /* A composite opens a profile of its own only at the outermost level:
     * one nested in a profile or group adds its members to that one, and
     * its start and end records are written (or left out) together. */
    const bool opens = iges_reader_state()->composite_as_profile && !cv.in_profile && !cv.capture &&
                       !cv.swept && !cv.ruled;
    if (opens) {
        if (!aggregate_record(c, IGES_REC_PROFILE, KATTR_PROFILE, n)) {
            cv.count--;
            cv.group_transform_de = saved_group;
            return IGES_NO_MEMORY;
        }
        // Raised only after the start record exists. From here on a composite nested among the
        // members sees the flag and writes no start or end record of its own.
        cv.in_profile = 1;
    }
    short r = convert_members(c, n);
    cv.group_transform_de = saved_group;
    cv.count--;
    if (opens) {
        if (r == IGES_DONE && !aggregate_record(c, IGES_REC_END, 0, 1)) r = IGES_NO_MEMORY;
        cv.in_profile = 0;
    }
    return r;
}

/* The copious-data forms that are plain point lists; the others are
 * annotation (centre lines, section lines, witness lines). */
bool copious_point_form(int32_t form)
{
    return form == 1 || form == 2 || form == 3 || form == 11 || form == 12 || form == 13 || form == 63;
}

short case_copious(Call &c)
{
    const int32_t form = c.d.form;
    if (!copious_point_form(form)) return IGES_DAMAGED;
    // The first read takes the type, the tuple kind ip, the count n and the first point. With ip =
    // 1 the point is a common Z followed by X and Y, otherwise X, Y and Z, which makes 6 values.
    // Forms 3 and 13 carry three more values with each point, which makes 9. As the first point is
    // already taken, the loop below starts at 1.
    const int first = (form == 3 || form == 13) ? 9 : 6;
    if (parse(c, first, c.V) != first) return IGES_DAMAGED;
    int32_t ip, n;
    if (!as_int(c.V[1], 1, 3, &ip) || !as_int(c.V[2], 0, INT32_MAX, &n)) return IGES_DAMAGED;
    // Values per further point: 2 for X and Y with a common Z, 3 for X, Y and Z, 6 when a vector
    // follows the coordinates. The vector is read to move the cursor but is not used.
    const int per = ip == 1 ? 2 : (ip == 2 ? 3 : 6);
    // Checks the count against the text before anything is sized from it. With 12 characters left
    // and three values per point, at most 12 / 3 + 1 = 5 points are accepted; the extra one is the
    // point already read.
    if ((size_t)n > remaining(c) / (size_t)per + 1) return IGES_DAMAGED;
    cv.in_profile = 0;
    if (n < 1) return IGES_DONE;
    const double zt = ip == 1 ? c.V[3] : 0.0;
    K_POINT prev = ip == 1 ? K_POINT{c.V[4], c.V[5], zt} : K_POINT{c.V[3], c.V[4], c.V[5]};
    /* Segments shorter than the linear tolerance in every coordinate are
     * left out; the tolerance is in metres, the points in file units. */
    const double unit = iges_prescan_state()->unit_factor;
    // Dividing by the unit factor brings the tolerance into file units. With a factor of 0.001 and
    // a linear tolerance of 0.00001 the comparison is against 0.01. A factor of zero or less is
    // treated as 1.
    const double tol = kelmtoll.linear / (unit > 0.0 ? unit : 1.0);
    // The size given to the list is capped at 1000, so a large count in the file does not decide
    // how much is reserved before the points have been read.
    List<K_POINT> points((unsigned long)(n < 1000 ? n + 1 : 1000));
    if (!points.append(prev)) {
        log_no_memory(IGES_MSG_OUT_MEMORY);
        return IGES_NO_MEMORY;
    }
    double p[7];
    for (int32_t i = 1; i < n; i++) {
        if (parse(c, per, p) != per) return IGES_DAMAGED;
        const K_POINT q = ip == 1 ? K_POINT{p[0], p[1], zt} : K_POINT{p[0], p[1], p[2]};
        // The distance is measured from the last point kept, because prev does not move when a
        // point is dropped. Small steps therefore add up: with a tolerance of 0.01 and X values 0,
        // 0.006 and 0.012, the second point is dropped and the third kept.
        if (fabs(q.x - prev.x) < tol && fabs(q.y - prev.y) < tol && fabs(q.z - prev.z) < tol) continue;
        if (!points.append(q)) {
            log_no_memory(IGES_MSG_OUT_MEMORY);
            return IGES_NO_MEMORY;
        }
        prev = q;
    }
    // List indexes start at 1 and next_free is the index behind the last entry, so 3 stands for
    // two points.
    if (points.next_free() < 3) return IGES_DONE;   /* fewer than two distinct points */
    if (!iges_push_context(c, 106)) return IGES_DAMAGED;
    cv.count++;
    const short r = iges_emit_points(&c.d, &points, c.levels);
    cv.count--;
    return r;
}

short case_nurbs(Call &c)
{
    // Parameter-space curves are wanted only while a surface gathers its boundary, which is when
    // capture is set. Outside capture such a curve is refused.
    if (!cv.capture && cv.cos_mode == IGES_MODE_PARAMETER_SPACE) return IGES_DAMAGED;
    if (parse(c, 7, c.V) != 7) return IGES_DAMAGED;
    int32_t k, m;
    const int32_t room = (int32_t)remaining(c);
    if (!as_int(c.V[1], 1, room, &k) || !as_int(c.V[2], 1, BSP_MAX_ORDER - 1, &m)) return IGES_DAMAGED;
    // k + 1 control points of degree m need k + m + 2 knots, and each point needs one weight and
    // three coordinates. With k = 3 and m = 3 that is 8 knots and 16 further values. The sums are
    // taken in 64 bits so that large values from the file cannot overflow before they are
    // compared.
    if ((int64_t)k + m + 2 > room || 4 * ((int64_t)k + 1) > room) return IGES_DAMAGED;
    IGES_NURBS_DATA n;
    memset(&n, 0, sizeof n);
    n.de = c.de;
    n.upper = k;
    n.degree = m;
    if (!as_flag(c.V[3], &n.planar) || !as_flag(c.V[4], &n.closed) || !as_flag(c.V[5], &n.polynomial) ||
        !as_flag(c.V[6], &n.periodic))
        return IGES_DAMAGED;
    n.knot_count = k + m + 2;
    n.point_count = k + 1;
    /* One block: knots, weights, points, each with the parser's end slot. */
    const size_t total = (size_t)n.knot_count + 1 + (size_t)n.point_count + 1 + 3 * (size_t)n.point_count + 1;
    double *block = (double *)K_CALLOC((unsigned)total, sizeof(double), "iges nurbs data");
    if (block == NULL) {
        log_no_memory(IGES_MSG_OUT_MEMORY);
        return IGES_NO_MEMORY;
    }
    n.knots = block;
    n.weights = n.knots + n.knot_count + 1;
    n.points = n.weights + n.point_count + 1;
    short r = IGES_DAMAGED;
    // Parameter start and end and the plane normal, five values and the end slot.
    double tail[6];
    if (parse(c, n.knot_count, n.knots) == n.knot_count &&
        parse(c, n.point_count, n.weights) == n.point_count &&
        parse(c, 3 * n.point_count, n.points) == 3 * n.point_count && parse(c, 5, tail) == 5) {
        n.t0 = tail[0];
        n.t1 = tail[1];
        n.normal[0] = tail[2];
        n.normal[1] = tail[3];
        n.normal[2] = tail[4];
        memcpy(c.V, tail, 5 * sizeof(double));
        c.V[5] = IGES_NO_VALUE;
        // Both the structure and its arrays live no longer than this call, so the emission has to
        // copy what it keeps. The pointer is cleared before the block is freed, leaving nothing
        // dangling in the shared state.
        cv.nurbs = &n;
        r = emit(c, 126, NULL);
        cv.nurbs = NULL;
    }
    K_FREE(block, "iges nurbs data");
    return r;
}

short case_conic(Call &c)
{
    if (!cv.capture && cv.cos_mode == IGES_MODE_PARAMETER_SPACE) return IGES_DAMAGED;
    if (parse(c, 12, c.V) != 12) return IGES_DAMAGED;
    Spline sp;
    const short kind = iges_conic_to_spline(c.V + 1, &sp);
    // Results 1 to 3 are usable curves. Otherwise the builder's error tells a failed allocation,
    // which is passed up, from a conic that cannot be built, which is logged and left out with
    // IGES_DONE so that the entity around it goes on.
    if (kind < 1 || kind > 3) {
        if (sp.error == BSP_ERR_MEMORY) {
            log_no_memory(IGES_MSG_OUT_MEMORY);
            return IGES_NO_MEMORY;
        }
        // Two message buffers, because both texts are in use within the one snprintf call.
        char a[128], b[128], line[300];
        snprintf(line, sizeof line, "%s   %8d   %s", iges_message_text(IGES_MSG_CONIC_FORM, a, sizeof a),
                 (int)c.d.form, iges_message_text(IGES_MSG_CONIC_SKIPPED, b, sizeof b));
        iges_log(line);
        return IGES_DONE;
    }
    c.V[18] = IGES_NO_VALUE;
    // The spline is a local of this function, so the pointer is valid just for the emission and is
    // cleared right after it.
    cv.conic = &sp;
    const short r = emit(c, 104, NULL);
    cv.conic = NULL;
    return r;
}

short case_subfigure(Call &c)
{
    // The values are the type, the nesting depth, the name and the member count. The name goes to
    // c.text as a string; neither it nor the depth is used here, since the nesting is limited by
    // convert_de.
    if (parse(c, 4, c.V) < 4) return IGES_DAMAGED;
    int32_t n;
    if (!as_int(c.V[3], 0, (int32_t)remaining(c), &n)) return IGES_DAMAGED;
    if (!iges_push_context(c, 308)) return IGES_DAMAGED;
    cv.count++;
    const short r = convert_members(c, n);
    cv.count--;
    return r;
}

short case_instance(Call &c)
{
    // The values are the type, the pointer to the definition, the translation X, Y and Z and the
    // scale factor.
    if (parse(c, 6, c.V) != 6) return IGES_DAMAGED;
    int32_t def;
    if (!as_int(c.V[1], 0, INT32_MAX, &def)) return IGES_DAMAGED;
    double s = c.V[5];
    // A factor of zero, a negative one or one below the linear tolerance becomes 1, which keeps
    // the definition from collapsing to a point.
    if (s < kelmtoll.linear) s = 1.0;
    // Instances can be nested through their definitions, so the values of the outer instance are
    // kept here and restored after the definition. The shared fields describe the innermost
    // instance; the contexts keep the translation and scale of each level.
    double saved[3], saved_scale[3];
    memcpy(saved, cv.inst_translation, sizeof saved);
    memcpy(saved_scale, cv.inst_scale, sizeof saved_scale);
    const int32_t saved_view = cv.inst_view, saved_transform = cv.inst_transform_de;
    cv.inst_translation[0] = c.V[2];
    cv.inst_translation[1] = c.V[3];
    cv.inst_translation[2] = c.V[4];
    cv.inst_scale[0] = cv.inst_scale[1] = cv.inst_scale[2] = s;
    cv.inst_view = c.d.view;
    cv.inst_transform_de = c.d.matrix;
    IGES_CONTEXT *x = iges_push_context(c, 408);
    if (!x) return IGES_DAMAGED;
    for (int i = 0; i < 3; i++) {
        x->translation[i] = c.V[2 + i];
        x->scale[i] = s;
    }
    cv.count++;
    /* A definition that fails leaves out what it could not convert; only
     * a failed allocation ends the import. */
    const short r = def != 0 ? convert_de(def) : (short)IGES_DONE;
    cv.count--;
    memcpy(cv.inst_translation, saved, sizeof saved);
    memcpy(cv.inst_scale, saved_scale, sizeof saved_scale);
    cv.inst_view = saved_view;
    cv.inst_transform_de = saved_transform;
    // With a damaged member in the definition the result is still IGES_DONE: the records made
    // before it stay pending and the entity that holds this instance continues with its next
    // member.
    return ends_import(r) ? IGES_NO_MEMORY : IGES_DONE;
}

short case_group(Call &c)
{
    const int32_t form = c.d.form;
    // Forms 1 and 7 have the type and the member count before the list. The other forms carry two
    // more values there, of which form 13 uses V[2] and form 16 uses V[3] below.
    const int want = (form == 1 || form == 7) ? 2 : 4;
    if (parse(c, want, c.V) != want) return IGES_DAMAGED;
    int32_t n;
    if (!as_int(c.V[1], 0, (int32_t)remaining(c), &n)) return IGES_DAMAGED;
    IGES_CONTEXT *x = iges_push_context(c, 402);
    if (!x) return IGES_DAMAGED;
    if (form == 16) {
        int32_t t;
        // Form 16 names its transformation in its own parameters and not in the DE's matrix field.
        // An unusable value becomes 0, the value of a DE without a matrix.
        x->transform_de = as_int(c.V[3], 0, INT32_MAX, &t) ? t : 0;
    }
    cv.count++;
    short r = IGES_DONE;
    if (form == 13) {
        int32_t extra;
        // Form 13 names one more entity ahead of its members; it is converted first, and when it
        // fails the members are not touched.
        if (as_int(c.V[2], 0, INT32_MAX, &extra) && extra != 0) r = convert_de(extra);
    }
    const int16_t saved_annotation = cv.annotation;
    // Only forms 1 and 7 become a group in the output. The members of other forms are delivered
    // without a start and an end record around them.
    const bool opens = form == 1 || form == 7;
    if (r == IGES_DONE) {
        cv.in_profile = 0;
        if (opens) {
            if (!aggregate_record(c, IGES_REC_GROUP, KATTR_GROUP, n)) r = IGES_NO_MEMORY;
            // Keeps a composite among the members from opening a profile inside the group.
            cv.in_profile = 1;
            // Tells case_leader that it runs inside a group, where it writes a chain record in
            // place of the two arrowhead lines.
            cv.annotation = 402;
        }
        if (r == IGES_DONE) r = convert_members(c, n);
        if (r == IGES_DONE && opens && !aggregate_record(c, IGES_REC_END, 0, 1)) r = IGES_NO_MEMORY;
        if (opens) {
            cv.in_profile = 0;
            cv.annotation = saved_annotation;
        }
    }
    cv.count--;
    return r;
}

short case_drawing(Call &c)
{
    if (cv.drawing_mode) {
        iges_log_msg(IGES_MSG_ARC_RADII);
        return IGES_DONE;
    }
    if (parse(c, 2, c.V) != 2) return IGES_DAMAGED;
    int32_t views;
    if (!as_int(c.V[1], 0, (int32_t)remaining(c), &views)) return IGES_DAMAGED;
    // Views are stored ahead of the annotations, with one value more per view in form 1. They are
    // read only to bring the cursor to the annotation count.
    const int per = c.d.form == 1 ? 4 : 3;
    double v[5];
    for (int32_t i = 0; i < views; i++)
        if (parse(c, per, v) != per) return IGES_DAMAGED;
    double m;
    int32_t annotations;
    if (!parse_one(c, &m) || !as_int(m, 0, (int32_t)remaining(c), &annotations)) return IGES_DAMAGED;
    /* The drawing's own annotations go to its host layer only. */
    int32_t layer = 7;
    const IGES_PRESCAN *ps = iges_prescan_state();
    // Looks for the host layer that the prescan assigned to this drawing; list indexes start at 1.
    // An entry without a host index is passed over, and without a match the default above stays.
    for (unsigned long i = 1; i < ps->drawings.next_free(); i++) {
        IGES_DRAWING *dr;
        if (ps->drawings.getptr(i, &dr) && dr->de == c.de && dr->host_index >= 0) layer = dr->host_index;
    }
    if (!iges_push_context(c, 404)) return IGES_DAMAGED;
    cv.count++;
    // While this is set, aggregate records take the drawing layer, and a drawing reached again
    // from the annotations is turned away at the top of this function.
    cv.drawing_mode = 1;
    cv.drawing_layer = layer;
    const short r = convert_members(c, annotations);
    cv.drawing_mode = 0;
    cv.count--;
    return r;
}

/* Definition levels: the levels go to the definition-levels result, read
 * by the entity whose level field names this property. */
short case_levels(Call &c)
{
    // A result that no entity has taken over is released first. The array then belongs to the
    // shared state until resolve_levels takes it or reset_entity_state frees it. convert_body runs
    // this case before it sets up levels and colour, so neither may be used here.
    if (cv.def_levels) K_FREE(cv.def_levels, "iges definition levels");
    cv.def_levels = NULL;
    cv.def_level_count = 0;
    if (c.d.form != 1) return IGES_DONE;
    if (parse(c, 2, c.V) != 2) return IGES_DONE;
    int32_t n;
    if (!as_int(c.V[1], 0, (int32_t)remaining(c), &n) || n == 0) return IGES_DONE;
    int32_t *levels = (int32_t *)K_CALLOC((unsigned)n, sizeof(int32_t), "iges definition levels");
    if (levels == NULL) {
        log_no_memory(IGES_MSG_PD_NO_MEMORY);
        return IGES_NO_MEMORY;
    }
    int32_t got = 0;
    for (int32_t i = 0; i < n; i++) {
        double v;
        int32_t l;
        // A list shorter than its count is kept as far as it goes. Values that are no usable level
        // are left out as well, so the final count can be smaller than the allocated size.
        if (!parse_one(c, &v)) break;
        if (as_int(v, INT32_MIN + 1, INT32_MAX, &l)) levels[got++] = l;
    }
    cv.def_levels = levels;
    cv.def_level_count = got;
    return IGES_DONE;
}

/* ------------------------------------------------------------ annotation */

/* A point (116, x, y, 0) emitted inside a dimension group: the centre of
 * a radius or diameter dimension, the vertex of an angular one. */
short emit_dimension_point(Call &c, double x, double y)
{
    // The copy of the DE passes for a point but keeps the dimension's colour, level and status. No
    // context is pushed, so the emission works under the context of the dimension, which must
    // still be on the stack.
    IGES_DE as = c.d;
    as.type = 116;
    as.form = 0;
    double V[6] = {116.0, x, y, 0.0, IGES_NO_VALUE, 0.0};
    return iges_emit_entity(&as, V, NULL, c.levels);
}

/* A point (116, x, y, z) emitted for the entity of c. */
short emit_dimension_point_at(Call &c, double x, double y, double z)
{
    // Used by case_sweep to put the end of a tabulated cylinder's generatrix among the records of
    // its curves, where pieces_from picks it up as the sweep's point.
    IGES_DE as = c.d;
    as.type = 116;
    as.form = 0;
    double V[6] = {116.0, x, y, z, IGES_NO_VALUE, 0.0};
    return iges_emit_entity(&as, V, NULL, c.levels);
}

IGES_OUT_RECORD *dimension_start(const Call &c, int16_t kind)
{
    IGES_OUT_RECORD *r = aggregate_record(c, IGES_REC_DIMENSION, KATTR_DIMENSION, 1);
    if (r) r->dim_kind = kind;
    return r;
}

/* Converts the non-zero DE pointers in order; the result of the first
 * that fails. */
short convert_pointers(const double *v, int n)
{
    // Unlike convert_members this works on values that are already parsed, so it does not move the
    // cursor. Null pointers are passed over.
    for (int i = 0; i < n; i++) {
        int32_t p;
        if (!as_int(v[i], 0, INT32_MAX, &p)) return IGES_DAMAGED;
        if (p == 0) continue;
        const short r = convert_de(p);
        if (r != IGES_DONE) return r;
    }
    return IGES_DONE;
}

short case_angular(Call &c)
{
    // The values are the type, the note, two witness lines, the vertex X and Y, the radius of the
    // leader arcs and the two leaders.
    if (parse(c, 9, c.V) != 9) return IGES_DAMAGED;
    double v[9];
    memcpy(v, c.V, sizeof v);
    // case_leader and case_copious_annotation read this to choose the marks they write inside a
    // dimension group.
    cv.dim_type = 202;
    const int16_t saved_annotation = cv.annotation;
    // Makes the leaders come out as arcs about the vertex and not as straight lines.
    cv.annotation = 202;
    const int32_t saved_group = cv.group_transform_de;
    cv.group_transform_de = c.d.matrix;
    if (!iges_push_context(c, 202)) return IGES_DAMAGED;
    cv.count++;
    bool opened = false;
    short r = IGES_DONE;
    // A group is opened only when the reader asks for it and no outer dimension has one open. The
    // local flag remembers who opened it, so that a nested dimension does not close the group of
    // another.
    if (iges_reader_state()->dimension_grouping && !cv.in_dim_group) {
        if (!dimension_start(c, IGES_DIM_ANGULAR)) r = IGES_NO_MEMORY;
        else {
            opened = true;
            cv.in_dim_group = 1;
        }
    }
    cv.vertex[0] = v[4];
    cv.vertex[1] = v[5];
    if (r == IGES_DONE) {
        // The two leaders bend in opposite directions, which the sign of the radius tells
        // case_leader. For a radius of 20 the first leader sees -20, so its arc is emitted
        // reversed and its arrowhead is turned by a positive angle; the second sees 20 and gets
        // the opposite.
        cv.signed_radius = -v[6];
        r = convert_pointers(v + 1, 3);   /* note, witness 1, witness 2 */
        if (r == IGES_DONE) r = convert_pointers(v + 7, 1);
        cv.signed_radius = v[6];
        if (r == IGES_DONE) r = convert_pointers(v + 8, 1);
    }
    cv.annotation = saved_annotation == 202 ? 0 : saved_annotation;
    cv.group_transform_de = saved_group;
    if (opened) {
        /* The vertex, then the end: a member that failed still gets the
         * group closed. */
        const short pr = emit_dimension_point(c, v[4], v[5]);
        if (!aggregate_record(c, IGES_REC_END, 0, 1)) r = IGES_NO_MEMORY;
        else if (pr != IGES_DONE) r = pr;
        cv.in_dim_group = 0;
    }
    cv.count--;
    return r;
}

short case_dimension(Call &c)
{
    const int32_t type = c.d.type;
    // The count includes the type number. Types 206 and 216 have five more values, 222 has four,
    // 220 has three and 218 has two.
    const int want = type == 216 || type == 206 ? 6 : type == 222 ? 5 : type == 220 ? 4 : 3;
    if (parse(c, want, c.V) != want) return IGES_DAMAGED;
    double v[6];
    memcpy(v, c.V, sizeof v);
    cv.dim_type = type;
    const int32_t saved_group = cv.group_transform_de;
    cv.group_transform_de = c.d.matrix;
    if (!iges_push_context(c, type)) return IGES_DAMAGED;
    cv.count++;
    bool opened = false;
    short r = IGES_DONE;
    const bool centred = type == 206 || type == 222;
    // Ordinate and point dimensions (218 and 220) get no group; what they reference is converted
    // without records around it.
    if (iges_reader_state()->dimension_grouping && !cv.in_dim_group &&
        (type == 216 || type == 206 || type == 222)) {
        if (!dimension_start(c, type == 216   ? IGES_DIM_LINEAR
                                : type == 206 ? IGES_DIM_DIAMETER
                                              : IGES_DIM_RADIUS))
            r = IGES_NO_MEMORY;
        else {
            opened = true;
            cv.in_dim_group = 1;
        }
    }
    if (r == IGES_DONE) {
        // The values that are entity pointers, not coordinates. Type 216 has only pointers, 206
        // has three before its centre and 222 has two. For 220 and 218 the rest are pointers too,
        // which gives 3 and 2.
        const int pointers = type == 216 ? 5 : type == 206 ? 3 : type == 222 ? 2 : want - 1;
        r = convert_pointers(v + 1, pointers);
    }
    if (opened) {
        if (centred) {
            // The centre follows the pointers, so it starts at value 4 for a diameter and at value
            // 3 for a radius.
            const double x = type == 206 ? v[4] : v[3], y = type == 206 ? v[5] : v[4];
            r = emit_dimension_point(c, x, y);
        }
        if (!aggregate_record(c, IGES_REC_END, 0, 1)) r = IGES_NO_MEMORY;
        cv.in_dim_group = 0;
    }
    cv.group_transform_de = saved_group;
    cv.count--;
    return r;
}

short case_label(Call &c)
{
    if (parse(c, 2, c.V) != 2) return IGES_DAMAGED;
    const double note = c.V[1];
    cv.annotation = 210;
    const int32_t saved_group = cv.group_transform_de;
    cv.group_transform_de = c.d.matrix;
    if (!iges_push_context(c, 210)) return IGES_DAMAGED;
    cv.count++;
    short r = convert_pointers(&note, 1);
    double v;
    int32_t n;
    if (r == IGES_DONE) {
        // The leader count stands behind the note pointer and is read only once the note has been
        // converted. convert_pointers does not touch the cursor, so the count is the next value in
        // the text.
        if (!parse_one(c, &v) || !as_int(v, 0, (int32_t)remaining(c), &n)) r = IGES_DAMAGED;
        else r = convert_members(c, n);
    }
    cv.group_transform_de = saved_group;
    cv.count--;
    return r;
}

short case_symbol(Call &c)
{
    if (parse(c, 3, c.V) != 3) return IGES_DAMAGED;
    int32_t n;
    const double note = c.V[1];
    if (!as_int(c.V[2], 0, (int32_t)remaining(c), &n)) return IGES_DAMAGED;
    const int32_t saved_group = cv.group_transform_de;
    cv.group_transform_de = c.d.matrix;
    if (!iges_push_context(c, 228)) return IGES_DAMAGED;
    cv.count++;
    // The note comes first, then the geometry at the cursor. The leader count is stored behind the
    // geometry pointers, so it can be read only after convert_members has consumed all n of them.
    short r = convert_pointers(&note, 1);
    if (r == IGES_DONE) r = convert_members(c, n);
    double v;
    int32_t leaders;
    if (r == IGES_DONE) {
        if (!parse_one(c, &v) || !as_int(v, 0, (int32_t)remaining(c), &leaders)) r = IGES_DAMAGED;
        else r = convert_members(c, leaders);
    }
    cv.group_transform_de = saved_group;
    cv.count--;
    return r;
}

/* The symbol fonts: output byte, then the character of fonts 1001, 1002
 * and 1003 that stands for it (0: none). */
const unsigned char kSymbolFont[19][4] = {
    {0xB1, 0, '#', '`'}, {0xF8, 0, '$', '~'}, {0xED, 'n', 0, 'n'}, {0xF6, 0, 'b', 0}, {0xF3, 0, 'c', 0},
    {0xF2, 0, 'd', 0},   {0xFB, 0, 'f', 0},   {0xF0, 0, 'h', 0},   {0xEF, 'k', 0, 0}, {0xF7, 0, 'n', 0},
    {0xE4, 0, 'o', 0},   {0xE2, 0, 'v', 0},   {0xE0, 0, 'z', 0},   {0xEB, 0, '{', 0}, {0xE3, 0, '}', 0},
    {0x18, 0, 'p', 0},   {0x19, 0, 'q', 0},   {0x1B, 0, 's', 0},   {0x1A, 0, 'r', 0},
};

/* The note text with its control codes resolved and, for the symbol
 * fonts, its symbol characters replaced.  out holds at least n + 1. */
void note_text(const char *in, size_t n, int32_t font, char *out)
{
    // A control code gives one byte or none and is at least three characters long, so the output
    // is never longer than the input. That is why n + 1 bytes are enough.
    size_t o = 0;
    for (size_t i = 0; i < n;) {
        const size_t left = n - i;
        if (left >= 3 && in[i] == '%' && in[i + 1] == '%') {
            const char k = in[i + 2];
            if (k == 'd' || k == 'D') {
                out[o++] = (char)0xF8;
                i += 3;
                continue;
            }
            if (k == 'p' || k == 'P') {
                out[o++] = (char)0xB1;
                i += 3;
                continue;
            }
            if (k == 'c' || k == 'C') {
                out[o++] = (char)0xED;
                i += 3;
                continue;
            }
            if (k == '%') {
                out[o++] = '%';
                i += 3;
                continue;
            }
            // These two codes are dropped and produce no output byte.
            if (k == 'o' || k == 'u' || k == 'O' || k == 'U') {
                i += 3;
                continue;
            }
            // Three decimal digits name a character by its number: %%065 gives 0 * 100 + 6 * 10 +
            // 5 = 65, the letter A. With fewer than five characters left this does not apply, and
            // the percent sign is copied as ordinary text.
            if (left >= 5) {
                const int v = (in[i + 2] & 15) * 100 + (in[i + 3] & 15) * 10 + (in[i + 4] & 15);
                out[o++] = (char)(unsigned char)v;
                i += 5;
                continue;
            }
        }
        out[o++] = in[i++];
    }
    out[o] = 0;
    if (font >= 1001 && font <= 1003) {
        // Fonts 1001 to 1003 select columns 1 to 3 of the table. The replacement runs over the
        // finished output, so bytes that came from control codes are looked up too. The loop
        // leaves the rows at the first match, so a replaced byte is not replaced a second time.
        const int col = font - 1000;
        for (size_t i = 0; i < o; i++)
            for (const auto &row : kSymbolFont)
                if (row[col] != 0 && (unsigned char)out[i] == row[col]) {
                    out[i] = (char)row[0];
                    break;
                }
    }
}

/* The code of four hex digits; 0 (no JIS code) when they are not all hex
 * digits. */
uint16_t jis_code(const char *p)
{
    // Reads exactly four characters, which the caller has to provide. Digits are taken from the
    // left: "3021" gives 3 * 4096 + 0 * 256 + 2 * 16 + 1 = 12321. The text "0000" gives the same 0
    // as an unreadable code.
    unsigned v = 0;
    for (int i = 0; i < 4; i++) {
        const char h = p[i];
        unsigned d;
        if (h >= '0' && h <= '9') d = (unsigned)(h - '0');
        else if (h >= 'a' && h <= 'f') d = (unsigned)(h - 'a' + 10);
        else if (h >= 'A' && h <= 'F') d = (unsigned)(h - 'A' + 10);
        else return 0;
        v = v * 16 + d;
    }
    return (uint16_t)v;
}

short case_note(Call &c)
{
    if (parse(c, 2, c.V) != 2) return IGES_DAMAGED;
    int32_t ns;
    if (!as_int(c.V[1], 0, (int32_t)remaining(c), &ns)) return IGES_DAMAGED;
    if (!iges_push_context(c, 212)) return IGES_DAMAGED;
    cv.count++;
    short r = IGES_DONE;
    for (int32_t i = 0; i < ns && r == IGES_DONE; i++) {
        double v[13];
        // Emptied for each string so that one without text does not repeat the text of the string
        // before it.
        c.text[0] = 0;
        // Twelve values per string: character count, width, height, font, slant, rotation, mirror
        // flag, vertical flag, the start point X, Y and Z, and the text itself, which arrives in
        // c.text.
        if (parse(c, 12, v) != 12) {
            r = IGES_DAMAGED;
            break;
        }
        // A string without characters is passed over; its twelve values are already consumed, so
        // the next string starts at the right place. The negated comparison catches a NaN as well.
        if (!(v[0] > 0.0)) continue;
        const size_t len = strlen(c.text);
        char *text = (char *)K_CALLOC((unsigned)len + 1, 1, "iges note text");
        if (text == NULL) {
            log_no_memory(IGES_MSG_OUT_MEMORY);
            r = IGES_NO_MEMORY;
            break;
        }
        int32_t font = 0;
        if (!as_int(v[3], INT32_MIN + 1, INT32_MAX, &font)) font = 0;
        note_text(c.text, len, font, text);
        /* Font 2001: the text is JIS X 0208 codes, four hex digits each;
         * the emission widens the codes instead of the bytes. */
        uint16_t *codes = NULL;
        if (font == 2001) {
            // Digits beyond a multiple of four are left out: ten digits give two codes.
            const size_t n = strlen(text) / 4;
            codes = (uint16_t *)K_CALLOC((unsigned)n + 1, sizeof(uint16_t), "iges note codes");
            if (codes == NULL) {
                K_FREE(text, "iges note text");
                log_no_memory(IGES_MSG_OUT_MEMORY);
                r = IGES_NO_MEMORY;
                break;
            }
            for (size_t k = 0; k < n; k++) codes[k] = jis_code(text + 4 * k);
            // The emission borrows the array for one call. The pointer and the count are cleared
            // again before the array is freed.
            cv.jis_codes = codes;
            cv.jis_count = (int32_t)n;
        }
        double V[21];
        memset(V, 0, sizeof V);
        // Slots 0 to 8 hold three points that fix the plane of the text: its origin, a point one
        // unit above it in Z and a point one unit along X. The size, slant, rotation and flags
        // follow in slots 9 to 14. The font is not passed on in V, because it has already been
        // applied to the text.
        V[0] = v[8];
        V[1] = v[9];
        V[2] = v[10];
        V[3] = v[8];
        V[4] = v[9];
        V[5] = v[10] + 1.0;
        V[6] = v[8] + 1.0;
        V[7] = v[9];
        V[8] = v[10];
        V[9] = v[1];
        V[10] = v[2];
        V[11] = v[4];
        V[12] = v[5];
        V[13] = v[6];
        V[14] = v[7];
        V[20] = IGES_NO_VALUE;
        r = iges_emit_entity(&c.d, V, text, c.levels);
        cv.jis_codes = NULL;
        cv.jis_count = 0;
        if (codes) K_FREE(codes, "iges note codes");
        K_FREE(text, "iges note text");
    }
    cv.count--;
    return r;
}

/* Arrowhead class of a leader form. */
int32_t arrowhead_class(int32_t form)
{
    switch (form) {
    case 1: return 1;
    case 2: case 3: case 11: return 2;
    case 7: case 8: return 3;
    case 9: case 10: return 4;
    case 5: case 6: return 5;
    default: return 0;
    }
}

short emit_segment(Call &c, const IGES_DE *as, double x0, double y0, double z0, double x1, double y1,
                   double z1)
{
    // The DE handed in supplies colour, level and line font; only the type is changed. The segment
    // is emitted under the context already on the stack, which the caller must have pushed.
    IGES_DE line = *as;
    line.type = 110;
    double V[8] = {110.0, x0, y0, z0, x1, y1, z1, IGES_NO_VALUE};
    return iges_emit_entity(&line, V, NULL, c.levels);
}

short case_leader(Call &c)
{
    // The values are the type, the segment count, the arrowhead's length A and width B, the Z of
    // the plane, the tip X and Y and the end of the first segment X1 and Y1. Further points follow
    // in pairs and are read by the loop at the end.
    if (parse(c, 9, c.V) != 9) return IGES_DAMAGED;
    int32_t n;
    if (!as_int(c.V[1], 0, (int32_t)remaining(c), &n)) return IGES_DAMAGED;
    const double A = c.V[2], B = c.V[3], zt = c.V[4], X = c.V[5], Y = c.V[6], X1 = c.V[7], Y1 = c.V[8];
    const double unit = iges_prescan_state()->unit_factor;
    const double tol = kelmtoll.linear / (unit > 0.0 ? unit : 1.0);
    if (!iges_push_context(c, 214)) return IGES_DAMAGED;
    cv.count++;
    const int32_t form = c.d.form;
    // The arrowhead and the first segment use this changed copy of the DE, with its own line font
    // and the arrowhead class in the form field. Later segments use the entity's DE as it is.
    IGES_DE first = c.d;
    first.line_font = ((form >= 1 && form <= 3) || (form >= 5 && form <= 11)) ? 5 : 1;
    first.form = arrowhead_class(form);
    // The context carries a copy of the DE fields, so it needs the same line font as long as first
    // is in use. It gets the entity's own font back before the remaining segments.
    cv.stack[cv.count - 1].fields.line_font = first.line_font;
    short r = IGES_DONE;
    const bool angular = cv.annotation == 202;
    // A leader inside a dimension group or an associativity group leaves a mark record there and
    // draws no arrowhead lines. Elsewhere the arrowhead is drawn as two lines, provided both its
    // length and its width exceed the tolerance.
    if (cv.in_dim_group && (cv.dim_type == 206 || cv.dim_type == 222 || cv.dim_type == 202 || cv.dim_type == 216)) {
        if (!aggregate_record(c, IGES_REC_WITNESS_MARK, 0, 1)) r = IGES_NO_MEMORY;
    } else if (cv.annotation == 402) {
        if (!aggregate_record(c, IGES_REC_CHAIN, 0, 1)) r = IGES_NO_MEMORY;
    } else if (A > tol && B > tol) {
        /* The arrowhead: two lines from the tip back along the leader. */
        double qx = X1, qy = Y1;
        if (angular) {
            /* Along the leader's arc: the tip turned about the vertex by
             * the angle that a chord of the arrow's length spans. */
            const double R = fabs(cv.signed_radius);
            // A chord of length A in a circle of radius R spans 2 * asin(A / 2R): A = 3 and R = 30
            // give a ratio of 0.05 and about 0.1 radian. A zero radius gets the ratio 2, which
            // like a chord longer than the diameter leads to an angle of 0 and keeps asin within
            // its domain.
            const double ratio = R > 0.0 ? A / (2.0 * R) : 2.0;
            double ang = ratio <= 1.0 ? 2.0 * asin(ratio) : 0.0;
            if (cv.signed_radius > 0.0) ang = -ang;
            const double dx = X - cv.vertex[0], dy = Y - cv.vertex[1];
            qx = cv.vertex[0] + dx * cos(ang) - dy * sin(ang);
            qy = cv.vertex[1] + dx * sin(ang) + dy * cos(ang);
        }
        double ux = qx - X, uy = qy - Y;
        const double l = hypot(ux, uy);
        if (l > 0.0) {
            ux /= l;
            uy /= l;
            // The barbs end A behind the tip and half of B to either side. With the tip at (0, 0),
            // the leader going to (10, 0), A = 3 and B = 1, the direction is (1, 0), the middle is
            // (3, 0) and the lines end at (3, -0.5) and (3, 0.5).
            const double mx = X + A * ux, my = Y + A * uy;
            const double nx = uy, ny = -ux;   /* d x (0, 0, 1) */
            r = emit_segment(c, &first, X, Y, zt, mx + B / 2 * nx, my + B / 2 * ny, zt);
            if (r == IGES_DONE) r = emit_segment(c, &first, X, Y, zt, mx - B / 2 * nx, my - B / 2 * ny, zt);
        }
    }
    if (r == IGES_DONE) {
        if (angular) {
            IGES_DE arc = first;
            arc.type = 100;
            // The slots follow case_arc: centre, start, end and the point above the centre. Slots
            // 13 to 15, where case_arc stores the middle of the arc, stay 0, and slot 16 is -1
            // where case_arc has 0.
            double V[18] = {100.0, cv.vertex[0], cv.vertex[1], zt, X1, Y1, zt, X, Y, zt,
                            cv.vertex[0], cv.vertex[1], zt + 1.0, 0.0, 0.0, 0.0, -1.0, IGES_NO_VALUE};
            // Set for this one emission and cleared directly after it, so that arcs emitted later
            // are not reversed.
            cv.reverse_arc = cv.signed_radius < 0.0;
            r = iges_emit_entity(&arc, V, NULL, c.levels);
            cv.reverse_arc = 0;
        } else {
            r = emit_segment(c, &first, X, Y, zt, X1, Y1, zt);
        }
    }
    cv.stack[cv.count - 1].fields.line_font = c.d.line_font;
    double px = X1, py = Y1;
    for (int32_t i = 1; i < n && r == IGES_DONE; i++) {
        double p[3];
        if (parse(c, 2, p) != 2) {
            r = IGES_DAMAGED;
            break;
        }
        if (fabs(p[0] - px) > tol || fabs(p[1] - py) > tol) r = emit_segment(c, &c.d, px, py, zt, p[0], p[1], zt);
        px = p[0];
        py = p[1];
    }
    cv.count--;
    return r;
}

/* Copious data of the annotation forms: centre lines (20, 21), section
 * lines (31-38) and witness lines (40), one segment per pair of points. */
short case_copious_annotation(Call &c)
{
    const int32_t form = c.d.form;
    if (parse(c, 6, c.V) != 6) return IGES_DAMAGED;
    int32_t n;
    if (!as_int(c.V[2], 0, (int32_t)remaining(c), &n)) return IGES_DAMAGED;
    const double zt = c.V[3];
    double x = c.V[4], y = c.V[5];
    if (form == 40) {
        // A witness line has one point ahead of its pairs, so its count must be odd and at least
        // 3. Anything else is logged and left out without failing the dimension that refers to it.
        if (n < 3 || n % 2 == 0) {
            iges_log_msg(IGES_MSG_WITNESS_POINTS);
            return IGES_DONE;
        }
        double p[3];
        if (parse(c, 2, p) != 2) return IGES_DAMAGED;
        x = p[0];
        y = p[1];
        // n becomes one more than the number of segments. Five points give (5 - 1) / 2 + 1 = 3, so
        // the loop runs for 1 and 2 and draws from point 2 to 3 and from 4 to 5. The first point
        // has been passed over by the read above.
        n = (n - 1) / 2 + 1;
    } else {
        n = n / 2 + 1;
    }
    cv.in_profile = 0;
    if (!iges_push_context(c, 106)) return IGES_DAMAGED;
    cv.count++;
    short r = IGES_DONE;
    const bool family = form >= 31 && form <= 38;
    if (form == 40 && cv.in_dim_group && cv.dim_type == 216) {
        if (!aggregate_record(c, IGES_REC_WITNESS_LINE, 0, 1)) r = IGES_NO_MEMORY;
    }
    if (r == IGES_DONE && family) {
        // The family of section lines is one aggregate whose member count is the number of point
        // pairs. in_profile stays set until its end record.
        if (!aggregate_record(c, IGES_REC_FAMILY, KATTR_FAMILY, n - 1)) r = IGES_NO_MEMORY;
        else cv.in_profile = 1;
    }
    const double unit = iges_prescan_state()->unit_factor;
    const double tol = kelmtoll.linear / (unit > 0.0 ? unit : 1.0);
    for (int32_t i = 1; i < n && r == IGES_DONE; i++) {
        double p[3];
        if (parse(c, 2, p) != 2) {
            r = IGES_DAMAGED;
            break;
        }
        if (fabs(p[0] - x) >= tol || fabs(p[1] - y) >= tol) r = emit_segment(c, &c.d, x, y, zt, p[0], p[1], zt);
        // The start of the next pair is read only when another pair follows. Reading it after the
        // last one would take values that belong to the back pointers, which follow_tail expects
        // at the cursor.
        if (r == IGES_DONE && i < n - 1) {
            if (parse(c, 2, p) != 2) {
                r = IGES_DAMAGED;
                break;
            }
            x = p[0];
            y = p[1];
        }
    }
    if (family) {
        if (r == IGES_DONE && !aggregate_record(c, IGES_REC_END, 0, 1)) r = IGES_NO_MEMORY;
        cv.in_profile = 0;
    }
    cv.count--;
    return r;
}

short emit_payload(Call &c, void *payload);

short case_pspline(Call &c)
{
    if (parse(c, 5, c.V) != 5) return IGES_DAMAGED;
    int32_t ctype, h, ndim, n;
    const int32_t room = (int32_t)remaining(c);
    // Each segment takes twelve coefficients, so the count is limited by the text left before the
    // payload is sized from it.
    if (!as_int(c.V[1], 0, 100, &ctype) || !as_int(c.V[2], 0, 100, &h) || !as_int(c.V[3], 0, 3, &ndim) ||
        !as_int(c.V[4], 1, room / 12 + 1, &n))
        return IGES_DAMAGED;
    // One block holds the structure, the n + 1 breakpoints with the parser's end slot, and twelve
    // doubles (96 bytes) per segment. For n = 2 that is 4 * 8 + 2 * 96 = 224 bytes behind the
    // structure. Freeing the payload therefore frees the arrays with it.
    const size_t bytes = sizeof(IGES_PSPLINE_DATA) + ((size_t)n + 2) * sizeof(double) + (size_t)n * 96;
    IGES_PSPLINE_DATA *ps = (IGES_PSPLINE_DATA *)iges_new_payload(bytes);
    if (ps == NULL) return IGES_NO_MEMORY;
    ps->ctype = ctype;
    ps->degree = h;
    ps->segments = n;
    ps->breakpoints = (double *)(ps + 1);
    ps->coefficients = ps->breakpoints + n + 2;
    short r = IGES_DAMAGED;
    if (parse(c, n + 1, ps->breakpoints) == n + 1) {
        const double unit = iges_prescan_state()->unit_factor;
        const double tol = kelmtoll.linear / (unit > 0.0 ? unit : 1.0);
        bool unit_intervals = true;
        // When all intervals have length 1 within the tolerance, the coefficients are taken over
        // unscaled, which spares them the rounding of the multiplication.
        for (int32_t i = 0; i < n; i++)
            if (fabs(1.0 - fabs(ps->breakpoints[i + 1] - ps->breakpoints[i])) > tol) unit_intervals = false;
        r = IGES_DONE;
        double v[13];
        for (int32_t i = 0; i < n && r == IGES_DONE; i++) {
            if (parse(c, 12, v) != 12) {
                r = IGES_DAMAGED;
                break;
            }
            const double d = ps->breakpoints[i + 1] - ps->breakpoints[i];
            double *t = ps->coefficients + 12 * (size_t)i;
            for (int k = 0; k < 4; k++) {
                // Multiplying the coefficient of power k by d to the k makes the parameter of the
                // segment run from 0 to 1. With d = 2 a term 3 s^2 becomes 12 t^2, because s = 2t.
                const double f = unit_intervals ? 1.0 : (k == 0 ? 1.0 : k == 1 ? d : k == 2 ? d * d : d * d * d);
                if (k > h) continue;
                // The file lists four coefficients for X, then four for Y and four for Z. The
                // payload keeps X, Y and Z together for each power. Powers above the degree h are
                // not taken over.
                t[3 * k] = v[k] * f;
                t[3 * k + 1] = v[4 + k] * f;
                t[3 * k + 2] = v[8 + k] * f;
            }
        }
        // The file ends with twelve more values, the end point and its derivatives. They are not
        // used but must be read, or the cursor would not be at the back pointers when follow_tail
        // runs.
        if (r == IGES_DONE && parse(c, 12, v) != 12) r = IGES_DAMAGED;
    }
    if (r != IGES_DONE) {
        K_FREE(ps, "iges paras payload");
        return r;
    }
    return emit_payload(c, ps);
}

short case_psurface(Call &c)
{
    if (parse(c, 5, c.V) != 5) return IGES_DAMAGED;
    int32_t ctype, ptype, m, n;
    const int32_t room = (int32_t)remaining(c);
    if (!as_int(c.V[1], 0, 100, &ctype) || !as_int(c.V[2], 0, 100, &ptype) || !as_int(c.V[3], 1, room, &m) ||
        !as_int(c.V[4], 1, room, &n))
        return IGES_DAMAGED;
    const int64_t patches = (int64_t)m * n;
    // The file stores (m + 1) * (n + 1) blocks of 48 values, one more per direction than there are
    // patches. For m = 2 and n = 3 the sum is 288 + 48 * 6 = 576, which is 12 blocks of 48.
    if (patches * 48 + 48 * ((int64_t)m + n + 1) > room) return IGES_DAMAGED;
    // The breakpoint arrays take m + 2 and n + 2 doubles, each with the parser's end slot, which
    // gives the 4 in the sum. The 48 coefficients of each patch follow.
    const size_t bytes = sizeof(IGES_PSURFACE_DATA) + ((size_t)m + (size_t)n + 4) * sizeof(double) +
                         (size_t)patches * 16 * 3 * sizeof(double);
    IGES_PSURFACE_DATA *ps = (IGES_PSURFACE_DATA *)iges_new_payload(bytes);
    if (ps == NULL) return IGES_NO_MEMORY;
    ps->ctype = (int16_t)ctype;
    ps->ptype = (int16_t)ptype;
    ps->u_patches = m;
    ps->v_patches = n;
    ps->u_breakpoints = (double *)(ps + 1);
    ps->v_breakpoints = ps->u_breakpoints + m + 2;
    ps->coefficients = ps->v_breakpoints + n + 2;
    short r = IGES_DAMAGED;
    double v[49];
    if (parse(c, m + 1, ps->u_breakpoints) == m + 1 && parse(c, n + 1, ps->v_breakpoints) == n + 1) {
        r = IGES_DONE;
        for (int32_t i = 0; i < m && r == IGES_DONE; i++) {
            const double du = ps->u_breakpoints[i + 1] - ps->u_breakpoints[i];
            for (int32_t j = 0; j < n && r == IGES_DONE; j++) {
                if (parse(c, 48, v) != 48) {
                    r = IGES_DAMAGED;
                    break;
                }
                const double dv = ps->v_breakpoints[j + 1] - ps->v_breakpoints[j];
                double *t = ps->coefficients + ((size_t)i * n + j) * 48;
                for (int k = 0; k < 4; k++)
                    for (int l = 0; l < 4; l++) {
                        // k is the power of u and l the power of v. The file has sixteen values
                        // per coordinate, one coordinate after the other; the payload stores X, Y
                        // and Z side by side. The factor brings both parameters to the range 0 to
                        // 1: with du = 2 and dv = 3 the term k = 1, l = 2 is multiplied by 2 * 9 =
                        // 18.
                        const int idx = k + 4 * l;
                        const double f = pow(du, k) * pow(dv, l);
                        for (int a = 0; a < 3; a++) t[3 * idx + a] = v[16 * a + idx] * f;
                    }
            }
            if (r == IGES_DONE && parse(c, 48, v) != 48) r = IGES_DAMAGED;   /* the row's end, not used */
        }
        // The extra row behind the last patch row has n + 1 blocks. They are read only to bring
        // the cursor to the back pointers.
        for (int32_t j = 0; j <= n && r == IGES_DONE; j++)
            if (parse(c, 48, v) != 48) r = IGES_DAMAGED;
    }
    if (r != IGES_DONE) {
        K_FREE(ps, "iges paras payload");
        return r;
    }
    // Set up last, because until here the payload owns nothing outside its block and a plain
    // K_FREE is enough on failure. From now on it is released through iges_free_payload with its
    // class, as emit_payload does.
    if (matst_init(&ps->stack) != 0) {
        K_FREE(ps, "iges paras payload");
        log_no_memory(IGES_MSG_OUT_MEMORY);
        return IGES_NO_MEMORY;
    }
    r = emit_payload(c, ps);
    return r;
}

/* ------------------------------------------------------------ swept and ruled surfaces */

IGES_CURVE_PIECE *new_piece(int16_t kind, size_t extra)
{
    // extra is room behind the structure for arrays that belong to the piece, so one free releases
    // both. The memory is zeroed, which leaves next as the end of the chain.
    IGES_CURVE_PIECE *p = (IGES_CURVE_PIECE *)K_CALLOC(1, (unsigned)(sizeof(IGES_CURVE_PIECE) + extra), "iges curve piece");
    if (p == NULL) log_no_memory(IGES_MSG_OUT_MEMORY);
    else p->kind = kind;
    return p;
}

void append_piece(IGES_SWEEP_DATA *sw, IGES_CURVE_PIECE *p)
{
    // Pieces stay in the order in which the curves were converted. The count also grows in
    // pieces_from for an axis or a point, which add no piece, so it may be larger than the length
    // of the chain.
    if (sw->last) sw->last->next = p;
    else sw->first = p;
    sw->last = p;
    sw->piece_count++;
}

/* The sweep angle of an arc from start to end about its normal. */
double arc_sweep(const K_ARC &a)
{
    K_VECTOR u, v, w;
    vector_PP(&a.centre, &a.start, &u);
    vector_PP(&a.centre, &a.end, &v);
    aXb(&u, &v, &w);
    // The component of the cross product along the normal is proportional to the sine and the dot
    // product to the cosine, provided the normal has unit length. A counterclockwise quarter gives
    // (1, 0) and 90 degrees; a clockwise one gives -90, which becomes 270. Equal start and end
    // points give 0 and so a full turn.
    const double sn = w.x * a.normal.x + w.y * a.normal.y + w.z * a.normal.z;
    const double cs = u.x * v.x + u.y * v.y + u.z * v.z;
    double t = atan2(sn, cs);
    if (t <= 0.0) t += 2.0 * kPi;
    return t;
}

/* Turns the records the defining curves produced into curve pieces of the
 * sweep: segments, arcs, splines and parametric splines; a polyline gives
 * one segment per edge.  The first segment of a surface of revolution is
 * its axis and a point is a tabulated cylinder's generatrix end; both are
 * kept in the sweep itself and counted.  IGES_DONE, or IGES_NO_MEMORY. */
short pieces_from(IGES_OUT_RECORD *chain, IGES_SWEEP_DATA *sw)
{
    bool axis_taken = false;
    for (IGES_OUT_RECORD *r = chain; r; r = r->next) {
        K_ELEMENT &e = r->element;
        if (r->paras && r->paras->class_id == 2007) {
            const IGES_PSPLINE_DATA *ps = (const IGES_PSPLINE_DATA *)r->paras->payload[k_paras_slot(2007)];
            if (ps == NULL) continue;
            const size_t nb = (size_t)ps->segments + 1, nc = 12 * (size_t)ps->segments;
            IGES_CURVE_PIECE *p = new_piece(IGES_PIECE_PSPLINE, (nb + nc) * sizeof(double));
            if (p == NULL) return IGES_NO_MEMORY;
            // The data is copied because case_sweep frees the whole chain as soon as this function
            // returns. After the memcpy the two array pointers still lead into the old block, so
            // they are set to the copies behind the new piece.
            IGES_PSPLINE_DATA *q = (IGES_PSPLINE_DATA *)(void *)p->u.pspline;
            memcpy(q, ps, sizeof *q);
            q->companion = NULL;   /* the element record goes with the chain */
            q->breakpoints = (double *)(p + 1);
            q->coefficients = q->breakpoints + nb;
            memcpy(q->breakpoints, ps->breakpoints, nb * sizeof(double));
            memcpy(q->coefficients, ps->coefficients, nc * sizeof(double));
            append_piece(sw, p);
            continue;
        }
        // Start, end and mark records and elements with parametric data say nothing about the
        // sweep's curve and are passed over.
        if (r->kind != IGES_REC_ELEMENT || r->paras) continue;
        if (e.type == KELEM_POINT) {
            sw->point = e.point;
            sw->piece_count++;
        } else if (e.type == KELEM_SEGMENT && sw->type == 120 && !axis_taken) {
            sw->axis = e.segm;
            axis_taken = true;
            sw->piece_count++;
        } else if (e.type == KELEM_SEGMENT || e.type == KELEM_POLYLINE) {
            List<K_POINT> pts;
            if (e.type == KELEM_POLYLINE) {
                /* A failed copy of the points is not logged as memory
                 * running out: the entity is left out as damaged. */
                if (!e.polyline.get_points(&pts)) return IGES_DAMAGED;
            } else {
                pts.append(e.segm.start);
                pts.append(e.segm.end);
            }
            K_POINT a = {0, 0, 0}, b = a;
            // Indexes start at 1, so the last edge runs from next_free - 2 to next_free - 1. Four
            // points have next_free 5 and give i = 1 to 3, three segments.
            for (unsigned long i = 1; i + 1 < pts.next_free(); i++) {
                pts.get(i, &a);
                pts.get(i + 1, &b);
                IGES_CURVE_PIECE *p = new_piece(IGES_PIECE_SEGMENT, 0);
                if (p == NULL) return IGES_NO_MEMORY;
                p->u.segm = {a, b};
                append_piece(sw, p);
            }
        } else if (e.type == KELEM_CIRCLE || e.type == KELEM_ARC) {
            IGES_CURVE_PIECE *p = new_piece(IGES_PIECE_ARC, 0);
            if (p == NULL) return IGES_NO_MEMORY;
            if (e.type == KELEM_ARC) {
                p->u.arc = e.arc;
                p->t1 = arc_sweep(e.arc);
            } else {
                // A circle has no start or end point, so both stay zero in the arc made from it
                // and the sweep is a full turn without calling arc_sweep.
                K_ARC a;
                memset(&a, 0, sizeof a);
                a.centre = e.circle.centre;
                a.radius = e.circle.radius;
                a.normal = e.circle.normal;
                p->u.arc = a;
                p->t1 = 2.0 * kPi;
            }
            append_piece(sw, p);
        } else if (e.type == KELEM_SPLINE) {
            IGES_CURVE_PIECE *p = new_piece(r->conic ? IGES_PIECE_CONIC : IGES_PIECE_SPLINE, 0);
            if (p == NULL) return IGES_NO_MEMORY;
            // The piece holds raw memory, so the spline is constructed in place. It is appended
            // before its error is checked; on failure it then belongs to the sweep and is released
            // with it.
            Spline *sp = new ((void *)p->u.spline) Spline(e.spline);
            append_piece(sw, p);
            if (sp->error == BSP_ERR_MEMORY) {
                log_no_memory(IGES_MSG_OUT_MEMORY);
                return IGES_NO_MEMORY;
            }
        }
    }
    return IGES_DONE;
}

short case_sweep(Call &c)
{
    const int32_t type = c.d.type;
    cv.cos_mode = IGES_MODE_MODEL_SPACE;
    // Type 120 has the axis, the generatrix and two angles; 122 the directrix and the end point of
    // the generatrix; 162 the curve, the fraction of a turn, a point on the axis and a direction;
    // 164 the curve, the length and a direction. The type number itself is counted too.
    const int want = type == 162 ? 9 : type == 164 ? 6 : 5;
    if (parse(c, want, c.V) != want) return IGES_DAMAGED;
    double v[9];
    memcpy(v, c.V, sizeof v);
    IGES_SWEEP_DATA *sw = (IGES_SWEEP_DATA *)iges_new_payload(sizeof(IGES_SWEEP_DATA));
    if (sw == NULL) return IGES_NO_MEMORY;
    sw->type = (int16_t)type;
    if (type == 120) {
        sw->start_angle = v[3];
        sw->end_angle = v[4];
    } else if (type == 162) {
        sw->amount = v[2];
        sw->axis_point = {v[3], v[4], v[5]};
        sw->direction = {v[6], v[7], v[8]};
        sw->form = (int16_t)c.d.form;
    } else if (type == 164) {
        sw->amount = v[2];
        sw->direction = {v[3], v[4], v[5]};
    }
    const int32_t saved_group = cv.group_transform_de;
    cv.group_transform_de = c.d.matrix;
    if (!iges_push_context(c, type)) {
        K_FREE(sw, "iges paras payload");
        return IGES_DAMAGED;
    }
    cv.count++;
    // Remembers the end of the pending list. Whatever is added behind it comes from the defining
    // curves and is taken off again below.
    IGES_OUT_RECORD *mark = iges_pending_tail();
    const int16_t saved_swept = cv.swept;
    // Keeps a composite among the defining curves from writing profile records; the sweep wants
    // just the elements.
    cv.swept = 1;
    short r = IGES_DONE;
    if (type == 120) {
        r = convert_pointers(v + 1, 1);
        if (r == IGES_DONE) r = convert_pointers(v + 2, 1);
    } else {
        r = convert_pointers(v + 1, 1);
        if (r == IGES_DONE && type == 122) r = emit_dimension_point_at(c, v[2], v[3], v[4]);
    }
    cv.swept = saved_swept;
    // The detach comes before the result is looked at, so curves of a failed sweep do not stay on
    // the pending list as elements of their own.
    IGES_OUT_RECORD *chain = iges_pending_detach(mark);
    if (r == IGES_DONE) r = pieces_from(chain, sw);
    iges_free_records(chain);
    cv.count--;
    // After success the payload belongs to emit_payload and must not be touched here again.
    // Otherwise it is released by its class, since its pieces are separate allocations.
    if (r == IGES_DONE) r = emit_payload(c, sw);
    else iges_free_payload(2005, sw);
    cv.group_transform_de = saved_group;
    return r;
}

short case_ruled(Call &c)
{
    cv.cos_mode = IGES_MODE_MODEL_SPACE;
    if (parse(c, 5, c.V) != 5) return IGES_DAMAGED;
    double v[5];
    memcpy(v, c.V, sizeof v);
    void *mem = iges_new_payload(sizeof(IGES_RULED_DATA));
    if (mem == NULL) return IGES_NO_MEMORY;
    IGES_RULED_DATA *rd = (IGES_RULED_DATA *)mem;
    // The payload is plain memory, so the two lists have to be constructed before anything else
    // uses them. This also comes before the first iges_free_payload for class 2006.
    new (&rd->rail[0]) ElementList(10);
    new (&rd->rail[1]) ElementList(10);
    rd->form = c.d.form;
    if (!as_flag(v[3], &rd->dirflg) || !as_flag(v[4], &rd->devflg)) {
        iges_free_payload(2006, rd);
        return IGES_DAMAGED;
    }
    const int32_t saved_group = cv.group_transform_de;
    cv.group_transform_de = c.d.matrix;
    if (!iges_push_context(c, 118)) {
        iges_free_payload(2006, rd);
        return IGES_DAMAGED;
    }
    cv.count++;
    const int16_t saved_ruled = cv.ruled;
    cv.ruled = 1;
    short r = IGES_DONE;
    /* Each rail: the elements its curve gives. */
    for (int k = 0; k < 2 && r == IGES_DONE; k++) {
        // The rails are converted one after the other with a mark of their own, so the detached
        // chain contains just the records of rail k. It is freed in either case, which is why the
        // elements are appended to the rail list first.
        IGES_OUT_RECORD *mark = iges_pending_tail();
        r = convert_pointers(v + 1 + k, 1);
        IGES_OUT_RECORD *chain = iges_pending_detach(mark);
        for (IGES_OUT_RECORD *q = chain; q && r == IGES_DONE; q = q->next) {
            // A parametric spline is not a plain element and is handed to iges_ruled_take_pspline,
            // which gets the rail number and the parametric record.
            if (q->paras && q->paras->class_id == 2007) {
                r = iges_ruled_take_pspline(rd, k, q->paras);
                continue;
            }
            if (q->kind != IGES_REC_ELEMENT || q->paras || q->element.type == KELEM_EMPTY ||
                q->element.type == KELEM_TEXT)
                continue;
            if (!rd->rail[k].append(q->element)) {
                log_no_memory(IGES_MSG_OUT_MEMORY);
                r = IGES_NO_MEMORY;
            }
            rd->rail_count[k]++;
        }
        iges_free_records(chain);
    }
    cv.ruled = saved_ruled;
    cv.count--;
    if (r == IGES_DONE) r = emit_payload(c, rd);
    else iges_free_payload(2006, rd);
    cv.group_transform_de = saved_group;
    return r;
}

/* ------------------------------------------------------------ surfaces */

/* Emits the entity with its payload (file units); the emission places it
 * and hands it on. */
short emit_payload(Call &c, void *payload)
{
    // The payload changes hands through this field: an emission that takes it clears the field.
    // What is still there afterwards was not taken and is freed here. Callers give up the payload
    // with this call, whatever the result.
    cv.payload = payload;
    const short r = emit(c, c.d.type, NULL);
    if (cv.payload) {   /* not taken: the context could not be pushed */
        const int32_t t = c.d.type;
        // The class tells iges_free_payload which further allocations hang on the payload. Types
        // whose payload is a single block go with class 0.
        const int16_t cls = t == 114 ? 2004 : t == 118 ? 2006 : (t == 120 || t == 122 || t == 162 || t == 164) ? 2005 : 0;
        iges_free_payload(cls, cv.payload);
        cv.payload = NULL;
    }
    return r;
}

short work_record(const Call &c, int16_t kind)
{
    // The work records steer the gathering of boundaries in a fixed order: a reset, then the
    // surface, then an open and a close around the curves of each boundary, and at the end the
    // carrier or the trimmed surface that refers to them.
    return aggregate_record(c, kind, 0, 1) ? IGES_DONE : IGES_NO_MEMORY;
}

/* The carrier of a bounded plane or bounded surface: a parametric record
 * of class 2002 (stored as a trimmed surface) naming the work-on lists
 * that the delivery gathered. */
short carrier_record(const Call &c, int16_t bounded_surface)
{
    // Switched off first, so that the carrier itself is not gathered as part of the boundary.
    cv.capture = 0;
    IGES_BOUNDARY_PAYLOAD *b = (IGES_BOUNDARY_PAYLOAD *)iges_new_payload(sizeof(IGES_BOUNDARY_PAYLOAD));
    if (b == NULL) return IGES_NO_MEMORY;
    b->has_outer = cv.outer_given;
    b->outer_is_own = cv.natural_outer;
    b->bounded_surface = bounded_surface;
    if (bounded_surface && cv.sense_count > 0) {
        // The payload takes over the array of senses. Clearing the shared pointer keeps
        // clear_senses and reset_entity_state from freeing it a second time.
        b->senses = cv.senses;
        b->sense_count = cv.sense_count;
        cv.senses = NULL;
        cv.sense_count = cv.sense_room = 0;
    }
    // The parametric part is allocated before the record, so a record exists only when it can be
    // completed at once. The payload is linked in after both have succeeded, and until then the
    // failure branch frees it by hand.
    K_PARAS *p = (K_PARAS *)K_CALLOC(1, sizeof(K_PARAS), "iges paras");
    IGES_OUT_RECORD *r = p ? aggregate_record(c, IGES_REC_ELEMENT, 0, 1) : NULL;
    if (r == NULL) {
        if (p) K_FREE(p, "iges paras");
        if (b->senses) K_FREE(b->senses, "iges boundary senses");
        K_FREE(b, "iges paras payload");
        log_no_memory(IGES_MSG_OUT_MEMORY);
        return IGES_NO_MEMORY;
    }
    int32_t blank, sub, use, hier;
    iges_split_status(c.d.status, &blank, &sub, &use, &hier);
    p->class_id = 2002;
    p->de = c.de;
    p->iges_type = 144;
    p->blanked = blank != 0 ? 1 : 0;
    p->payload[k_paras_slot(2002)] = b;
    r->paras = p;
    return IGES_DONE;
}

void clear_senses(void)
{
    if (cv.senses) K_FREE(cv.senses, "iges boundary senses");
    cv.senses = NULL;
    cv.sense_count = cv.sense_room = 0;
}

bool add_sense(int16_t reversed)
{
    if (cv.sense_count == cv.sense_room) {
        // The room grows from 20 to 30, 40 and so on, so the 21st sense moves the array to one of
        // 30. When the new array cannot be allocated the old one stays as it was, still owned by
        // the shared state.
        const int32_t room = cv.sense_room == 0 ? 20 : cv.sense_room + 10;
        int16_t *n = (int16_t *)K_CALLOC((unsigned)room, sizeof(int16_t), "iges boundary senses");
        if (n == NULL) return false;
        if (cv.senses) {
            memcpy(n, cv.senses, (size_t)cv.sense_count * sizeof(int16_t));
            K_FREE(cv.senses, "iges boundary senses");
        }
        cv.senses = n;
        cv.sense_room = room;
    }
    cv.senses[cv.sense_count++] = reversed;
    return true;
}

short case_plane(Call &c)
{
    if (parse(c, 10, c.V) != 10) return IGES_DAMAGED;
    const double A = c.V[1], B = c.V[2], C = c.V[3], D = c.V[4];
    int32_t bound;
    if (!as_int(c.V[5], 0, INT32_MAX, &bound)) return IGES_DAMAGED;
    const double len = sqrt(A * A + B * B + C * C);
    // A plane without a normal is refused before the divisions by its length. Written as a
    // negation, the test also refuses a NaN.
    if (!(len > 0.0)) return IGES_DAMAGED;
    const double unit = iges_prescan_state()->unit_factor;
    const double tol = kelmtoll.linear / (unit > 0.0 ? unit : 1.0);
    IGES_PLANE_DATA *pl = (IGES_PLANE_DATA *)iges_new_payload(sizeof(IGES_PLANE_DATA) + sizeof(IGES_PLANE_BLOCK) + 8);
    if (pl == NULL) return IGES_NO_MEMORY;
    // The block lies in the same allocation, behind the structure rounded up to a multiple of 8
    // bytes so that its doubles are aligned. The extra 8 bytes in the size above cover the
    // rounding.
    pl->block = (IGES_PLANE_BLOCK *)((char *)pl + ((sizeof(IGES_PLANE_DATA) + 7) / 8) * 8);
    // The normal is turned to point from the origin towards the plane. The plane z = 5 (C = 1, D =
    // 5) gets (0, 0, 1); the plane z = -5 (C = 1, D = -5) gets (0, 0, -1).
    const double sg = D <= 0.0 ? -1.0 : 1.0;
    const K_VECTOR N = {A / (sg * len), B / (sg * len), C / (sg * len)};
    int32_t blank, sub, use, hier;
    iges_split_status(c.d.status, &blank, &sub, &use, &hier);
    // The size of the display symbol is halved because the block stores half the side; a missing
    // size counts as 10. A bounded plane, or one that belongs to another entity, gets 0.
    double half = (fabs(c.V[9]) >= tol ? c.V[9] : 10.0) / 2.0;
    if (bound != 0 || (sub & 1)) half = 0.0;
    K_POINT P = {c.V[6], c.V[7], c.V[8]};
    if (fabs(P.x) < tol && fabs(P.y) < tol && fabs(P.z) < tol) {
        // Without a usable symbol position the foot of the perpendicular from the origin is taken.
        // As the normal may have been turned, the sign is checked against the equation: for z = -5
        // the first try is -5 * (0, 0, -1) = (0, 0, 5), which misses D by 10 and is flipped to (0,
        // 0, -5).
        P = {D / len * N.x, D / len * N.y, D / len * N.z};
        if (fabs(A * P.x + B * P.y + C * P.z - D) > tol) P = {-P.x, -P.y, -P.z};
    }
    pl->block->point = P;
    pl->block->normal_point = {P.x + N.x, P.y + N.y, P.z + N.z};
    pl->block->half_size = half;
    const int32_t saved_group = cv.group_transform_de;
    cv.group_transform_de = c.d.matrix;
    /* A plane may be the surface of a bounded or trimmed surface, whose
     * boundaries still follow in capture. */
    const int16_t saved_capture = cv.capture;
    short r = IGES_DONE;
    if (bound != 0) {
        cv.outer_given = 1;
        cv.natural_outer = 0;
        const short w = work_record(c, IGES_REC_WORK_RESET);
        if (w != IGES_DONE) {
            K_FREE(pl, "iges paras payload");
            return w;
        }
        // Set before the plane is emitted, so that the plane is gathered as the surface and its
        // boundary can follow it between the open and close records.
        cv.capture = 1;
    }
    r = emit_payload(c, pl);
    if (r == IGES_DONE && bound != 0) {
        if (!iges_push_context(c, 108)) return IGES_DAMAGED;
        cv.count++;
        r = work_record(c, IGES_REC_WORK_OPEN);
        // The boundary of a plane is given by curves in model space.
        cv.cos_mode = IGES_MODE_MODEL_SPACE;
        if (r == IGES_DONE) r = convert_de(bound);
        if (r == IGES_DONE) r = work_record(c, IGES_REC_WORK_CLOSE);
        if (r == IGES_DONE) r = carrier_record(c, 0);
        cv.count--;
    }
    cv.capture = saved_capture;
    cv.group_transform_de = saved_group;
    return r;
}

short case_nurbs_surface(Call &c)
{
    cv.cos_mode = IGES_MODE_MODEL_SPACE;
    if (parse(c, 10, c.V) != 10) return IGES_DAMAGED;
    int32_t k1, k2, m1, m2;
    const int32_t room = (int32_t)remaining(c);
    if (!as_int(c.V[1], 1, room, &k1) || !as_int(c.V[2], 1, room, &k2) || !as_int(c.V[3], 1, 64, &m1) ||
        !as_int(c.V[4], 1, 64, &m2))
        return IGES_DAMAGED;
    const int64_t nu = (int64_t)k1 + 1, nv = (int64_t)k2 + 1;
    const int64_t nku = (int64_t)k1 + m1 + 2, nkv = (int64_t)k2 + m2 + 2;
    // The product of the point counts is tested alone first. Once it is known to be within the
    // room left, four times that product cannot overflow 64 bits in the second test.
    if (nu * nv > room || nku + nkv + 4 * nu * nv > room) return IGES_DAMAGED;
    // Two knot vectors, weights and points in one block, each with the parser's end slot. With k1
    // = k2 = 3 and degree 3 in both directions that is 9 + 9 + 17 + 49 = 84 doubles.
    const size_t doubles = (size_t)(nku + 1 + nkv + 1 + nu * nv + 1 + 3 * nu * nv + 1);
    IGES_NURBS_SURFACE_DATA *n =
        (IGES_NURBS_SURFACE_DATA *)iges_new_payload(sizeof(IGES_NURBS_SURFACE_DATA) + doubles * sizeof(double));
    if (n == NULL) return IGES_NO_MEMORY;
    n->k1 = k1;
    n->k2 = k2;
    n->m1 = m1;
    n->m2 = m2;
    for (int i = 0; i < 5; i++) {
        if (!as_flag(c.V[5 + i], &n->prop[i])) {
            K_FREE(n, "iges paras payload");
            return IGES_DAMAGED;
        }
    }
    n->nu = (int32_t)nu;
    n->nv = (int32_t)nv;
    n->nku = (int32_t)nku;
    n->nkv = (int32_t)nkv;
    n->u_knots = (double *)(n + 1);
    n->v_knots = n->u_knots + nku + 1;
    n->weights = n->v_knots + nkv + 1;
    n->points = n->weights + nu * nv + 1;
    // The parameter ranges in u and v, four values and the end slot.
    double tail[5];
    if (parse(c, (int)nku, n->u_knots) != nku || parse(c, (int)nkv, n->v_knots) != nkv ||
        parse(c, (int)(nu * nv), n->weights) != nu * nv ||
        parse(c, (int)(3 * nu * nv), n->points) != 3 * nu * nv || parse(c, 4, tail) != 4) {
        K_FREE(n, "iges paras payload");
        return IGES_DAMAGED;
    }
    n->u0 = tail[0];
    n->u1 = tail[1];
    n->v0 = tail[2];
    n->v1 = tail[3];
    return emit_payload(c, n);
}

short case_offset_surface(Call &c)
{
    if (parse(c, 6, c.V) != 6) return IGES_DAMAGED;
    int32_t base;
    if (!as_int(c.V[5], 0, INT32_MAX, &base)) return IGES_DAMAGED;
    IGES_OFFSET_DATA *o = (IGES_OFFSET_DATA *)iges_new_payload(sizeof(IGES_OFFSET_DATA));
    if (o == NULL) return IGES_NO_MEMORY;
    o->direction[0] = c.V[1];
    o->direction[1] = c.V[2];
    o->direction[2] = c.V[3];
    // The distance is multiplied by the unit factor already here, while the direction is stored as
    // it was read.
    o->distance = c.V[4] * iges_prescan_state()->unit_factor;
    o->base_de = base;
    if (!iges_push_context(c, 140)) {
        K_FREE(o, "iges paras payload");
        return IGES_DAMAGED;
    }
    cv.count++;
    // The base surface is converted first, so its records lie on the pending list before that of
    // the offset surface, which refers to it by its DE.
    short r = base != 0 ? convert_de(base) : (short)IGES_DONE;
    cv.count--;
    if (r != IGES_DONE) {
        K_FREE(o, "iges paras payload");
        return r;
    }
    return emit_payload(c, o);
}

short case_boundary(Call &c)
{
    if (parse(c, 5, c.V) != 5) return IGES_DAMAGED;
    int32_t type, pref, n;
    if (!as_flag(c.V[1], &type) || !as_flag(c.V[2], &pref)) return IGES_DAMAGED;
    if (!as_int(c.V[4], 0, (int32_t)remaining(c), &n)) return IGES_DAMAGED;
    if (!iges_push_context(c, 141)) return IGES_DAMAGED;
    cv.count++;
    const int32_t saved_group = cv.group_transform_de;
    cv.group_transform_de = c.d.matrix;
    short r = IGES_DONE;
    for (int32_t i = 0; i < n && r == IGES_DONE; i++) {
        double v[4];
        // Three values come before the pointers of each curve: the model-space curve, its sense
        // and the number of parameter-space curves. A list that ends early is accepted with the
        // curves read so far.
        if (parse(c, 3, v) != 3) break;
        int32_t curve, k;
        if (!as_int(v[0], 0, INT32_MAX, &curve) || !as_int(v[2], 0, (int32_t)remaining(c), &k)) {
            r = IGES_DAMAGED;
            break;
        }
        // The file prefers parameter space, so the k curves are converted in that mode in place of
        // the model curve, and no sense is stored for them. The mode goes back to model space
        // directly afterwards.
        if (type == 1 && pref == 2) {
            cv.cos_mode = IGES_MODE_PARAMETER_SPACE;
            r = convert_members(c, k);
            cv.cos_mode = IGES_MODE_MODEL_SPACE;
        } else {
            cv.cos_mode = IGES_MODE_MODEL_SPACE;
            // A sense of 2 means the curve runs backwards and is stored as 1, any other value as
            // 0. It is stored before the curve is converted, so the senses are in the order of the
            // curves.
            if (!add_sense(v[1] == 2.0 ? 1 : 0)) {
                log_no_memory(IGES_MSG_OUT_MEMORY);
                r = IGES_NO_MEMORY;
                break;
            }
            if (curve != 0) r = convert_de(curve);
            // The parameter-space pointers are not used here but have to be read past to reach the
            // next curve. For the values 15, 2, 1, 21 the sense 1 is stored, curve 15 is converted
            // and 21 is skipped.
            for (int32_t j = 0; j < k && r == IGES_DONE; j++) {
                double skip;
                if (!parse_one(c, &skip)) r = IGES_DAMAGED;
            }
        }
    }
    cv.group_transform_de = saved_group;
    cv.count--;
    return r;
}

short case_curve_on_surface(Call &c)
{
    if (parse(c, 6, c.V) != 6) return IGES_DAMAGED;
    int32_t bptr, cptr;
    if (!as_int(c.V[3], 0, INT32_MAX, &bptr) || !as_int(c.V[4], 0, INT32_MAX, &cptr)) return IGES_DAMAGED;
    int32_t pref;
    if (!as_flag(c.V[5], &pref)) return IGES_DAMAGED;
    const int32_t saved_group = cv.group_transform_de;
    cv.group_transform_de = c.d.matrix;
    if (!iges_push_context(c, 142)) return IGES_DAMAGED;
    cv.count++;
    short r = IGES_DONE;
    // Outside a trimmed or bounded surface the curve is ordinary geometry, so the model-space
    // curve is converted without work records.
    if (!cv.capture) {
        if (cptr != 0) r = convert_de(cptr);
    } else {
        r = work_record(c, IGES_REC_WORK_OPEN);
        const int16_t option = iges_curve_on_surface_option();
        int32_t pick = 0;
        int16_t mode = IGES_MODE_MODEL_SPACE;
        // Option 1 takes the parameter-space curve, option 2 the model-space curve, and option 0
        // follows the file's preference, where 1 and 3 stand for parameter space and 2 for model
        // space. If the wanted pointer is 0 the last two branches decide: with option 2, no model
        // curve and preference 3, the parameter-space curve is taken.
        if (option == 1 && bptr != 0) {
            pick = bptr;
            mode = IGES_MODE_PARAMETER_SPACE;
        } else if (option == 0 && bptr != 0 && (pref == 1 || pref == 3)) {
            pick = bptr;
            mode = IGES_MODE_PARAMETER_SPACE;
        } else if ((option == 2 || (option == 0 && pref == 2)) && cptr != 0) {
            pick = cptr;
        } else if (bptr != 0 && (pref == 1 || pref == 3)) {
            pick = bptr;
            mode = IGES_MODE_PARAMETER_SPACE;
        } else {
            pick = cptr;
        }
        cv.cos_mode = mode;
        if (r == IGES_DONE && pick != 0) r = convert_de(pick);
        cv.cos_mode = IGES_MODE_MODEL_SPACE;
        if (r == IGES_DONE) r = work_record(c, IGES_REC_WORK_CLOSE);
    }
    cv.group_transform_de = saved_group;
    cv.count--;
    return r;
}

short case_bounded_surface(Call &c)
{
    if (parse(c, 4, c.V) != 4) return IGES_DAMAGED;
    int32_t surface, n;
    if (!as_int(c.V[2], 0, INT32_MAX, &surface) || !as_int(c.V[3], 0, (int32_t)remaining(c), &n))
        return IGES_DAMAGED;
    // Senses left from an earlier surface must not be mixed with those that case_boundary is about
    // to add.
    clear_senses();
    if (!iges_push_context(c, 143)) return IGES_DAMAGED;
    cv.count++;
    cv.outer_given = 1;
    cv.natural_outer = 0;
    short r = work_record(c, IGES_REC_WORK_RESET);
    cv.capture = 1;
    if (r == IGES_DONE && surface != 0) r = convert_de(surface);
    for (int32_t i = 0; i < n && r == IGES_DONE; i++) {
        double v;
        int32_t b;
        // An unreadable pointer ends the list, and the surface is delivered with the boundaries
        // found so far.
        if (!parse_one(c, &v) || !as_int(v, 0, INT32_MAX, &b)) break;
        // The open and close records come from here, because case_boundary writes none of its own.
        r = work_record(c, IGES_REC_WORK_OPEN);
        if (r == IGES_DONE && b != 0) r = convert_de(b);
        if (r == IGES_DONE) r = work_record(c, IGES_REC_WORK_CLOSE);
    }
    if (r == IGES_DONE) r = carrier_record(c, 1);
    cv.capture = 0;
    // After a successful carrier the senses have moved to its payload and there is nothing left to
    // free; after a failure this releases them.
    clear_senses();
    cv.count--;
    return r;
}

short case_trimmed_surface(Call &c)
{
    // The values are the type, the surface, a flag for an outer boundary, the number of inner
    // boundaries and the pointer to the outer one.
    if (parse(c, 5, c.V) != 5) return IGES_DAMAGED;
    int32_t surface, n1, n2, outer;
    if (!as_int(c.V[1], 0, INT32_MAX, &surface) || !as_int(c.V[2], 0, 1, &n1) ||
        !as_int(c.V[3], 0, (int32_t)remaining(c), &n2) || !as_int(c.V[4], 0, INT32_MAX, &outer))
        return IGES_DAMAGED;
    cv.outer_given = cv.natural_outer = 0;
    const int32_t saved_group = cv.group_transform_de;
    cv.group_transform_de = c.d.matrix;
    if (!iges_push_context(c, 144)) return IGES_DAMAGED;
    cv.count++;
    short r = work_record(c, IGES_REC_WORK_RESET);
    cv.capture = 1;
    if (r == IGES_DONE && surface != 0) r = convert_de(surface);
    if (r == IGES_DONE && outer != 0 && n1 != 0) {
        r = convert_de(outer);
        cv.outer_given = 1;
    }
    // Without an outer boundary of its own the surface is limited by its natural edges. A pointer
    // given in spite of the zero flag is not followed.
    if (n1 == 0) cv.natural_outer = 1;
    for (int32_t i = 0; i < n2 && r == IGES_DONE; i++) {
        double v;
        int32_t b;
        if (!parse_one(c, &v) || !as_int(v, 0, INT32_MAX, &b)) break;
        // No open and close records here, unlike in case_bounded_surface: case_curve_on_surface
        // writes them around its curve when capture is set.
        if (b != 0) r = convert_de(b);
    }
    // Capture ends before the trimmed surface is emitted, so that the result is delivered and not
    // gathered with its boundaries.
    cv.capture = 0;
    if (r == IGES_DONE) {
        IGES_BOUNDARY_PAYLOAD *b = (IGES_BOUNDARY_PAYLOAD *)iges_new_payload(sizeof(IGES_BOUNDARY_PAYLOAD));
        if (b == NULL) r = IGES_NO_MEMORY;
        else {
            b->has_outer = cv.outer_given;
            b->outer_is_own = cv.natural_outer;
            cv.payload = b;
            // The context of type 144 is already on the stack, so the emission is called directly
            // and not through emit, which would push it twice. The payload has no further
            // allocations, so K_FREE is enough when it is not taken.
            r = iges_emit_entity(&c.d, c.V, NULL, c.levels);
            if (cv.payload) {
                K_FREE(cv.payload, "iges paras payload");
                cv.payload = NULL;
            }
        }
    }
    cv.group_transform_de = saved_group;
    cv.count--;
    return r;
}

K_VECTOR unit_of(double x, double y, double z)
{
    const double l = sqrt(x * x + y * y + z * z);
    // A zero vector, or one with a NaN in it, gives the zero vector and avoids the division.
    if (!(l > 0.0)) return {0.0, 0.0, 0.0};
    return {x / l, y / l, z / l};
}

/* The values of a solid, in the count its type has; NULL when they are
 * not all there. */
const double *solid_values(Call &c, int want)
{
    return parse(c, want, c.V) == want ? c.V : NULL;
}

/* A block (150), or a wedge (152): LTX follows LZ, and is kept only when it
 * differs from LX by more than the linear tolerance. */
short case_block(Call &c)
{
    const int32_t type = c.d.type;
    const double *V = solid_values(c, type == 152 ? 14 : 13);
    if (V == NULL) return IGES_DAMAGED;
    const double unit = iges_prescan_state()->unit_factor;
    const double tol = kelmtoll.linear / (unit > 0.0 ? unit : 1.0);
    IGES_BLOCK_DATA *b = (IGES_BLOCK_DATA *)iges_new_payload(sizeof(IGES_BLOCK_DATA));
    if (b == NULL) return IGES_NO_MEMORY;
    // A wedge has one value more, LTX at slot 4, which moves the values behind it by one.
    const int o = type == 152 ? 1 : 0;
    b->lx = V[1];
    b->ly = V[2];
    b->lz = V[3];
    // -1 marks a solid without a different top length, which is the case for a block and for a
    // wedge whose LTX equals LX.
    b->ltx = (type == 152 && fabs(V[4] - V[1]) > tol) ? V[4] : -1.0;
    b->corner = {V[4 + o], V[5 + o], V[6 + o]};
    b->x_axis = unit_of(V[7 + o], V[8 + o], V[9 + o]);
    b->z_axis = unit_of(V[10 + o], V[11 + o], V[12 + o]);
    const K_VECTOR X = b->x_axis, Z = b->z_axis;
    b->corner_x = {b->corner.x + X.x, b->corner.y + X.y, b->corner.z + X.z};
    b->corner_z = {b->corner.x + Z.x, b->corner.y + Z.y, b->corner.z + Z.z};
    if (b->ltx > 0.0) {
        b->corner_ltx = {b->corner.x + b->ltx * X.x, b->corner.y + b->ltx * X.y, b->corner.z + b->ltx * X.z};
        K_VECTOR zx;
        naXb(&Z, &X, &zx);
        const double along = b->lx + 1.0, across = b->ly > 0.0 ? (b->lx - b->ltx) / b->ly : 0.0;
        // A point one step off the slanted face along its normal, starting from the corner at LX.
        // In the block's axes the face runs from (lx, 0) to (ltx, ly). With lx = 4, ltx = 2 and ly
        // = 2 the step is (1, 1), at right angles to the face's direction (-2, 2). A zero ly gives
        // a step along X alone.
        b->wedge_point = {b->corner.x + along * X.x + across * zx.x,
                          b->corner.y + along * X.y + across * zx.y,
                          b->corner.z + along * X.z + across * zx.z};
    }
    return emit_payload(c, b);
}

short case_cylinder(Call &c)
{
    const double *V = solid_values(c, 9);
    if (V == NULL) return IGES_DAMAGED;
    IGES_CYLINDER_DATA *y = (IGES_CYLINDER_DATA *)iges_new_payload(sizeof(IGES_CYLINDER_DATA));
    if (y == NULL) return IGES_NO_MEMORY;
    y->height = V[1];
    y->radius = V[2];
    y->base = {V[3], V[4], V[5]};
    y->axis = unit_of(V[6], V[7], V[8]);
    // The axis has been normalised, so multiplying by the height gives the true distance. A zero
    // axis in the file makes top and base coincide.
    y->top = {y->base.x + V[1] * y->axis.x, y->base.y + V[1] * y->axis.y, y->base.z + V[1] * y->axis.z};
    return emit_payload(c, y);
}

short case_cone(Call &c)
{
    const double *V = solid_values(c, 10);
    if (V == NULL) return IGES_DAMAGED;
    IGES_CONE_DATA *k = (IGES_CONE_DATA *)iges_new_payload(sizeof(IGES_CONE_DATA));
    if (k == NULL) return IGES_NO_MEMORY;
    k->height = V[1];
    k->r1 = V[2];
    k->r2 = V[3];
    k->base = {V[4], V[5], V[6]};
    k->axis = unit_of(V[7], V[8], V[9]);
    k->top = {k->base.x + V[1] * k->axis.x, k->base.y + V[1] * k->axis.y, k->base.z + V[1] * k->axis.z};
    return emit_payload(c, k);
}

short case_sphere(Call &c)
{
    const double *V = solid_values(c, 5);
    if (V == NULL) return IGES_DAMAGED;
    IGES_SPHERE_DATA *sp = (IGES_SPHERE_DATA *)iges_new_payload(sizeof(IGES_SPHERE_DATA));
    if (sp == NULL) return IGES_NO_MEMORY;
    sp->radius = V[1];
    sp->centre = {V[2], V[3], V[4]};
    return emit_payload(c, sp);
}

short case_torus(Call &c)
{
    const double *V = solid_values(c, 9);
    if (V == NULL) return IGES_DAMAGED;
    IGES_TORUS_DATA *t = (IGES_TORUS_DATA *)iges_new_payload(sizeof(IGES_TORUS_DATA));
    if (t == NULL) return IGES_NO_MEMORY;
    t->r1 = V[1];
    t->r2 = V[2];
    t->centre = {V[3], V[4], V[5]};
    t->axis = unit_of(V[6], V[7], V[8]);
    // A second point one unit along the axis, so that placing the two points also places the
    // direction.
    t->centre_axis = {t->centre.x + t->axis.x, t->centre.y + t->axis.y, t->centre.z + t->axis.z};
    return emit_payload(c, t);
}

/* ------------------------------------------------------------ the type table */

/* One row per type the converter handles, in type order (see IGES_TYPE_ROW
 * in iges_convert.h).  The copious-data forms that are not point lists
 * are picked in the frame (convert_body). */
const IGES_TYPE_ROW type_table[] = {
    {100, case_arc, iges_emit_arc, iges_capture_arc, 2009},            /* circular arc */
    {102, case_composite, NULL, NULL, 0},                              /* composite curve */
    {104, case_conic, iges_emit_conic, iges_capture_conic, 2032},      /* conic arc */
    {106, case_copious, NULL, NULL, 0},                                /* copious data: iges_emit_points */
    {108, case_plane, iges_emit_plane, NULL, 2026},                    /* plane */
    {110, case_line, iges_emit_line, iges_capture_line, 2008},         /* line */
    {112, case_pspline, iges_emit_pspline, NULL, 2007},                /* parametric spline curve */
    {114, case_psurface, iges_emit_psurface, NULL, 2004},              /* parametric spline surface */
    {116, case_point, iges_emit_point, NULL, 0},                       /* point */
    {118, case_ruled, iges_emit_ruled, NULL, 2006},                    /* ruled surface */
    {120, case_sweep, iges_emit_sweep, NULL, 2005},                    /* surface of revolution */
    {122, case_sweep, iges_emit_sweep, NULL, 2005},                    /* tabulated cylinder */
    {126, case_nurbs, iges_emit_nurbs, iges_capture_nurbs, 2001},      /* rational B-spline curve */
    {128, case_nurbs_surface, iges_emit_nurbs_surface, NULL, 2000},    /* rational B-spline surface */
    {140, case_offset_surface, iges_emit_offset_surface, NULL, 2015},  /* offset surface */
    {141, case_boundary, NULL, NULL, 0},                               /* boundary */
    {142, case_curve_on_surface, NULL, NULL, 0},                       /* curve on a parametric surface */
    {143, case_bounded_surface, NULL, NULL, 0},                        /* bounded surface */
    {144, case_trimmed_surface, iges_emit_trimmed_surface, NULL, 2002}, /* trimmed surface */
    {150, case_block, iges_emit_block, NULL, 2031},                    /* block */
    {152, case_block, iges_emit_block, NULL, 2031},                    /* right angular wedge */
    {154, case_cylinder, iges_emit_cylinder, NULL, 2027},              /* right circular cylinder */
    {156, case_cone, iges_emit_cone, NULL, 2028},                      /* right circular cone frustum */
    {158, case_sphere, iges_emit_sphere, NULL, 2029},                  /* sphere */
    {160, case_torus, iges_emit_torus, NULL, 2030},                    /* torus */
    {162, case_sweep, iges_emit_sweep, NULL, 2005},                    /* solid of revolution */
    {164, case_sweep, iges_emit_sweep, NULL, 2005},                    /* solid of linear extrusion */
    {202, case_angular, NULL, NULL, 0},                                /* angular dimension */
    {206, case_dimension, NULL, NULL, 0},                              /* diameter dimension */
    {210, case_label, NULL, NULL, 0},                                  /* general label */
    {212, case_note, iges_emit_note, NULL, 0},                         /* general note */
    {214, case_leader, NULL, NULL, 0},                                 /* leader (arrow) */
    {216, case_dimension, NULL, NULL, 0},                              /* linear dimension */
    {218, case_dimension, NULL, NULL, 0},                              /* ordinate dimension */
    {220, case_dimension, NULL, NULL, 0},                              /* point dimension */
    {222, case_dimension, NULL, NULL, 0},                              /* radius dimension */
    {228, case_symbol, NULL, NULL, 0},                                 /* general symbol */
    {308, case_subfigure, NULL, NULL, 0},                              /* subfigure definition */
    {402, case_group, NULL, NULL, 0},                                  /* associativity instance */
    {404, case_drawing, NULL, NULL, 0},                                /* drawing */
    {406, case_levels, NULL, NULL, 0},                                 /* property: definition levels */
    {408, case_instance, NULL, NULL, 0},                               /* singular subfigure instance */
};

/* ------------------------------------------------------------ the frame */

void note_not_converted(int32_t de, int32_t type)
{
    // The count covers all skipped entities, the log one line per type. Type numbers outside 0 to
    // 1023 have no entry in warned: they are counted but not logged.
    cv.not_converted++;
    if (type >= 0 && type < 1024 && !cv.warned[type]) {
        cv.warned[type] = 1;
        iges_log_set_entity(de, type);
        iges_log_msg(IGES_MSG_UNSUPPORTED);
    }
}

/* Levels of the entity from its DE level field (c.levels allocated). */
short resolve_levels(Call &c)
{
    IGES_LEVEL_LIST *l = c.levels;
    const int32_t level = c.d.level;
    if (level > 0) {
        l->levels = (int32_t *)K_CALLOC(1, sizeof(int32_t), "iges levels");
        if (!l->levels) return IGES_NO_MEMORY;
        l->count = 1;
        l->levels[0] = level;
        return IGES_DONE;
    }
    if (level == 0) {
        bool inherit = false;
        // A level of 0 means none of its own. If an entity on the context stack has levels the
        // list stays empty, otherwise it gets the single entry -1. The array is allocated in both
        // cases.
        for (int i = 0; i < cv.count; i++)
            if (cv.stack[i].levels && cv.stack[i].levels->count != 0) inherit = true;
        l->levels = (int32_t *)K_CALLOC(1, sizeof(int32_t), "iges levels");
        if (!l->levels) return IGES_NO_MEMORY;
        l->count = inherit ? 0 : 1;
        l->levels[0] = -1;
        return IGES_DONE;
    }
    /* A negative level names a definition-levels property. */
    l->count = 0;
    l->levels = NULL;
    // The smallest int32_t has no positive counterpart, so it is refused before the negation
    // below.
    if (level == INT32_MIN) return IGES_DONE;
    const int32_t prop = -level;
    IGES_DE pd;
    // A level of -17 names the property at DE 17. A DE takes two directory lines and so has an odd
    // number; an even one, or one outside the directory, leaves the entity without levels. These
    // checks come before convert_de, which would log and fail on such a number.
    if (prop % 2 == 0 || prop > iges_reader_state()->d_count - 1) return IGES_DONE;
    if (iges_read_de(prop, &pd, NULL, NULL) != 0) return IGES_DONE;
    if (pd.type != 406 || pd.form != 1) return IGES_DONE;
    /* A property that fails leaves the entity without levels. */
    const short r = convert_de(prop);
    if (r != IGES_DONE) return ends_import(r) ? IGES_NO_MEMORY : IGES_DONE;
    if (cv.def_level_count > 0) {
        // The array moves from the shared state to the entity's list and is freed with it by
        // free_levels. Clearing the shared pointer keeps reset_entity_state from freeing it again.
        l->levels = cv.def_levels;
        l->count = cv.def_level_count;
        cv.def_levels = NULL;
        cv.def_level_count = 0;
    }
    return IGES_DONE;
}

/* Back pointers and properties behind the type's own parameters. */
short follow_tail(Call &c)
{
    double v;
    int32_t n;
    // No value behind the parameters means there is no tail, which is the normal end of an entity.
    if (!parse_one(c, &v) || v == IGES_NO_VALUE) return IGES_DONE;
    if (!as_int(v, 0, (int32_t)remaining(c), &n)) return IGES_DAMAGED;
    for (int32_t i = 0; i < n; i++) {
        double p;
        int32_t ref;
        if (!parse_one(c, &p) || !as_int(p, 0, INT32_MAX, &ref)) return IGES_DAMAGED;
        if (ref == 0) continue;
        IGES_DE rd;
        if (ref % 2 == 0 || ref > iges_reader_state()->d_count - 1) {
            iges_log_with_de(IGES_MSG_DE_RANGE, ref);
            return IGES_DAMAGED;
        }
        if (iges_read_de(ref, &rd, NULL, NULL) != 0) return IGES_DAMAGED;
        // A reference to an associativity leads back to a group that names its members itself.
        // Following it could lead to the entity being converted right now, which convert_de would
        // refuse as a cycle.
        if (rd.type == 402) continue;
        if (rd.type == 312) {
            iges_log_msg(IGES_MSG_TEMPLATE);
            continue;
        }
        /* An entity that the directory walk delivers on its own would
         * arrive twice: only a dependent one is converted from here. */
        if (iges_delivered_by_walk(&rd)) continue;
        const short r = convert_de(ref);
        if (r != IGES_DONE) return r;
    }
    // The second count is that of the properties. They are not converted; a count other than zero
    // is logged once while props_warned stays set.
    if (parse_one(c, &v) && v != IGES_NO_VALUE && v != 0.0 && !cv.props_warned) {
        cv.props_warned = 1;
        iges_log_msg(IGES_MSG_PROPERTIES);
    }
    return IGES_DONE;
}

void free_levels(IGES_LEVEL_LIST *l)
{
    if (l == NULL) return;
    if (l->levels) K_FREE(l->levels, "iges levels");
    K_FREE(l, "iges level list");
}

short convert_body(Call &c)
{
    IGES_READER *rd = iges_reader_state();
    if (iges_read_de(c.de, &c.d, c.raw1, c.raw2) != 0) return IGES_DAMAGED;
    cv.current_de = c.de;
    cv.current_type = c.d.type;
    // Log lines written from here on name this entity. A nested conversion sets its own, so after
    // a member the log refers to that member.
    iges_log_set_entity(c.de, c.d.type);
    const int32_t type = c.d.type;
    // A transformation matrix, a view and a null entity give no output of their own. Matrices and
    // views are used through the DE fields of the entities that name them.
    if (type == 124 || type == 410 || type == 0) return IGES_DONE;
    if (type == 116 && rd->skip_points) return IGES_DONE;
    int32_t blank, sub, use, hier;
    iges_split_status(c.d.status, &blank, &sub, &use, &hier);
    if (blank != 0 && !rd->import_blanked) return IGES_DONE;
    if (!iges_check_support(type, c.d.form, c.de)) return IGES_DONE;
    const IGES_TYPE_ROW *row = iges_type_row(type);
    IGES_CASE_FN fn = row ? row->convert : NULL;
    // The table has one row for type 106, which serves the point lists. Annotation forms are
    // redirected here, and forms that belong to neither kind are counted as not converted.
    if (type == 106 && !copious_point_form(c.d.form)) {
        const int32_t f = c.d.form;
        fn = (f == 20 || f == 21 || (f >= 31 && f <= 38) || f == 40) ? case_copious_annotation : NULL;
    }
    if (fn == NULL) {
        note_not_converted(c.de, type);
        return IGES_DONE;
    }

    /* The parameter text, sized from the DE's line count (cut to what the
     * P section holds). */
    const int32_t lines = iges_pd_lines(c.de, c.d.pd_pointer, c.d.pd_lines, 1);
    if (lines == 0) return IGES_DAMAGED;
    c.buf_size = IGES_PD_BYTES(lines);
    c.buf = (char *)K_CALLOC((unsigned)c.buf_size, 1, "iges parameter data");
    if (c.buf == NULL) {
        log_no_memory(IGES_MSG_PD_NO_MEMORY);
        return IGES_NO_MEMORY;
    }
    if (iges_read_pd(c.de, lines, c.d.pd_pointer, c.buf, c.buf_size) != 0) return IGES_DAMAGED;
    c.cursor = c.buf;
    // The first parameter repeats the type number. If it differs from the DE, the parameter
    // pointer leads to the data of something else, and the entity is refused before its case can
    // misread it.
    if (parse(c, 1, c.V) < 1) return IGES_DAMAGED;
    int32_t first;
    if (!as_flag(c.V[0], &first) || first != type) {
        iges_log_msg(IGES_MSG_TYPE_DIFFERS);
        return IGES_DAMAGED;
    }
    // Back to the start, so that the case finds the type number in V[0] again.
    c.cursor = c.buf;

    if (type == 406) return fn(c);   /* no levels, no colour, no tail */

    c.levels = (IGES_LEVEL_LIST *)K_CALLOC(1, sizeof(IGES_LEVEL_LIST), "iges level list");
    if (c.levels == NULL) {
        log_no_memory(IGES_MSG_PD_NO_MEMORY);
        return IGES_NO_MEMORY;
    }
    c.colour = (int8_t)iges_palette_number(c.d.colour);
    cv.colour = c.colour;
    // resolve_levels returns nothing but IGES_DONE and IGES_NO_MEMORY, so any other result than
    // IGES_DONE is a failed allocation.
    if (resolve_levels(c) != IGES_DONE) {
        log_no_memory(IGES_MSG_PD_NO_MEMORY);
        return IGES_NO_MEMORY;
    }
    short r = fn(c);
    // The tail can be read only after a successful case, since a failed one leaves the cursor
    // somewhere inside its own parameters.
    if (r == IGES_DONE) r = follow_tail(c);
    return r;
}

/* One entity and what it references.  The DE is refused when it lies
 * outside the directory, is already being converted (a cycle) or would
 * nest deeper than IGES_MAX_DEPTH. */
short convert_de(int32_t de)
{
    if (de < 1 || de > iges_reader_state()->d_count - 1) {
        iges_log_with_de(IGES_MSG_DE_RANGE, de);
        return IGES_DAMAGED;
    }
    // The list holds the entities being converted from the top level down to here. DE 5 that leads
    // to 7 and back to 5 is refused, while two members that both name 7 are fine, because 7 leaves
    // the list when its conversion ends.
    for (int32_t i = 0; i < cv.active_count; i++)
        if (cv.active[i] == de) {
            iges_log_with_de(IGES_MSG_REFERENCE, de);
            return IGES_DAMAGED;
        }
    if (cv.active_count >= IGES_MAX_DEPTH) {
        iges_log_with_de(IGES_MSG_REFERENCE, de);
        return IGES_DAMAGED;
    }
    // Taken from the heap, because this function recurses through the cases and the value vector
    // and text buffer would otherwise lie on the program stack once per level.
    Call *c = (Call *)K_CALLOC(1, sizeof(Call), "iges converter call");
    if (c == NULL) {
        log_no_memory(IGES_MSG_PD_NO_MEMORY);
        return IGES_NO_MEMORY;
    }
    c->de = de;
    cv.active[cv.active_count++] = de;
    const short r = convert_body(*c);
    // Reached after each way out of convert_body, so the early returns there need no cleanup of
    // their own. The zeroed allocation makes the pointers NULL where the body stopped before
    // setting them.
    cv.active_count--;
    if (c->buf) K_FREE(c->buf, "iges parameter data");
    free_levels(c->levels);
    K_FREE(c, "iges converter call");
    return r;
}

/* The state that belongs to one top-level entity. */
void reset_entity_state(void)
{
    // Runs before and after each top-level entity. Besides setting defaults it frees what the
    // shared state still owns: a payload not taken over, the senses and the definition levels. The
    // curve and code pointers are borrowed from a running case, so they are only cleared.
    cv.count = 0;
    cv.active_count = 0;
    cv.capture = 0;
    cv.cos_mode = IGES_MODE_MODEL_SPACE;
    cv.in_profile = 0;
    cv.in_dim_group = 0;
    cv.annotation = 0;
    cv.group_transform_de = 0;
    cv.ruled = cv.swept = 0;
    cv.drawing_mode = 0;
    cv.drawing_layer = -1;
    // This value in the first component marks that no instance is active; case_instance overwrites
    // it with a real translation.
    cv.inst_translation[0] = IGES_NO_INSTANCE;
    cv.inst_translation[1] = cv.inst_translation[2] = 0.0;
    cv.inst_scale[0] = cv.inst_scale[1] = cv.inst_scale[2] = 1.0;
    cv.inst_view = cv.inst_transform_de = 0;
    cv.out_of_memory = 0;
    cv.nurbs = NULL;
    cv.conic = NULL;
    cv.reverse_arc = 0;
    if (cv.payload) K_FREE(cv.payload, "iges paras payload");
    cv.payload = NULL;
    cv.outer_given = cv.natural_outer = 0;
    if (cv.senses) K_FREE(cv.senses, "iges boundary senses");
    cv.senses = NULL;
    cv.sense_count = cv.sense_room = 0;
    cv.signed_radius = 0.0;
    cv.vertex[0] = cv.vertex[1] = 0.0;
    if (cv.def_levels) K_FREE(cv.def_levels, "iges definition levels");
    cv.def_levels = NULL;
    cv.def_level_count = 0;
    cv.jis_codes = NULL;
    cv.jis_count = 0;
}

} // namespace

IGES_CONVERTER *iges_converter_state(void)
{
    return &cv;
}

const IGES_TYPE_ROW *iges_type_row(int32_t type)
{
    // A linear search; NULL tells the caller that the type has no row.
    for (const IGES_TYPE_ROW &r : type_table)
        if (r.type == type) return &r;
    return NULL;
}

void iges_log_with_de(short number, int32_t de)
{
    char line[32];
    iges_log_msg(number);
    snprintf(line, sizeof line, "DE= %8d", (int)de);
    iges_log(line);
}

void iges_convert_reset(void)
{
    reset_entity_state();
    // These two belong to a whole import and not to one entity, so they are cleared here and not
    // in reset_entity_state. Clearing warned lets each type be logged again in the next import.
    cv.not_converted = 0;
    memset(cv.warned, 0, sizeof cv.warned);
}

int32_t iges_not_converted(void)
{
    return cv.not_converted;
}

short iges_convert_entity(int32_t de, const IGES_DE *d)
{
    (void)d;
    reset_entity_state();
    const short r = convert_de(de);
    // Evaluated before the second reset, which clears the out-of-memory mark that ends_import
    // looks at.
    const bool oom = ends_import(r);
    reset_entity_state();
    if (r == IGES_DONE) return IGES_DONE;
    if (oom) return IGES_NO_MEMORY;
    /* The entity is left out whole: none of its records reach the host. */
    iges_discard_pending();
    iges_log_with_de(IGES_MSG_SKIPPED, de);
    // IGES_DONE although the entity was left out, so that the caller continues with the next one.
    return IGES_DONE;
}
