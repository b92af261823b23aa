/* mathexpr.cpp: the expression evaluator and its variable store (expvars_
 * family), declared in inc/mathexpr.h.  The store's arrays are traced
 * allocations (kmem.h); its images come from the general heap.
 *
 * Evaluation runs in three stages on a private copy of the text:
 * substitution of variable names and string variables, removal of blanks
 * and upper-casing, then an operator-precedence parse with one small
 * operand stack and one operator stack per parenthesis level.
 *
 * Parsing.  Each level keeps a current number (0 until digits or a
 * parenthesis give it a value) and the flag "operator allowed", true at the
 * start of the level, after a digit and after a closing parenthesis.  A
 * binary operator pushes the current number, applies every stacked operator
 * of equal or higher priority and is stacked itself; so a sign at the start
 * of a level applies to 0 and equal priorities group from the left.
 * Functions and the references # and % are prefix operators of priority 5:
 * they push no operand (there is none before them) and apply nothing; they
 * are applied when the next binary operator or the end of the level comes.
 * A level ends at ")" or at the end of the text, where a final operator of
 * priority 0 applies the rest; exactly one operand must remain. */
#include "mathexpr.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <fast_float/fast_float.h>

#include "kmem.h"
#include "kwchar.h"

namespace {

const double kPi = KELM_PI;
const double kTiny = 1e-10;

enum { STACK_MAX = 7 };

/* Searched in this order; a name matches when the text begins with it. */
enum Fn { F_SIN, F_COS, F_TAN, F_ATAN, F_ATN, F_SQRT, F_SQR, F_DEG, F_RAD, F_ABS, F_SGN, F_INT,
          F_ASIN, F_ACOS, F_EXP, F_LOGT, F_LOG, F_COUNT };
const kchar *const kFunctions[F_COUNT] = {u"SIN", u"COS", u"TAN", u"ATAN", u"ATN", u"SQRT",
                                          u"SQR", u"DEG", u"RAD", u"ABS", u"SGN", u"INT",
                                          u"ASIN", u"ACOS", u"EXP", u"LOGT", u"LOG"};

/* Characters a name may not hold; substitution takes a name as whole when
 * it is bounded by the start or end of the text or by these characters. */
const kchar kNameDelimiters[] = u" +-*/^#%$=()\\<>!\u00F3\u00F2";
const kchar kAfterName[] = u" +-*/^)<>=!\u00F3\u00F2";
const kchar kBeforeName[] = u" +-*/^(<>=!\u00F3\u00F2";

enum Op {
    OP_LT, OP_GT, OP_LE, OP_GE, OP_EQ, OP_NE,  /* priority 0 */
    OP_ADD, OP_SUB,                            /* 1 */
    OP_MUL, OP_DIV,                            /* 2 */
    OP_POW,                                    /* 3 */
    OP_VAR_DOUBLE, OP_VAR_SHORT,               /* prefix, 5 */
    OP_FUNCTION                                /* prefix, 5: OP_FUNCTION + Fn */
};

int priority(int op)
{
    if (op <= OP_NE) return 0;
    if (op <= OP_SUB) return 1;
    if (op <= OP_DIV) return 2;
    if (op == OP_POW) return 3;
    return 5;
}

bool contains(const kchar *set, kchar c)
{
    for (; *set; set++)
        if (*set == c) return true;
    return false;
}

/* ------------------------------------------------------------ evaluation */

struct Eval {
    const kchar *p;         /* parse position */
    int depth;              /* parenthesis depth */
    EXPRESSION_VARS *vars;  /* NULL: no variables */
};

struct Level {
    double values[STACK_MAX];
    int ops[STACK_MAX];
    int nv, no;
};

short power(double x, double y, double *r)
{
    if (fabs(x) <= kTiny) {
        if (y < 0) return EXPR_DIVISION;
        *r = 0;
        return EXPR_OK;
    }
    if (x > 0) {
        *r = pow(x, y);
        return EXPR_OK;
    }
    if (floor(y) != y) return EXPR_DOMAIN;
    double m = pow(-x, y);
    *r = fmod(y, 2.0) != 0 ? -m : m;
    return EXPR_OK;
}

short function(int fn, double x, double *r)
{
    double rad = x / 180 * kPi;
    switch (fn) {
    case F_SIN: *r = sin(rad); break;
    case F_COS: *r = cos(rad); break;
    case F_TAN:
        if (fabs(cos(rad)) < kTiny) return EXPR_TAN;
        *r = tan(rad);
        break;
    case F_ATAN:
    case F_ATN: *r = atan(x) / kPi * 180; break;
    case F_SQRT:
    case F_SQR:
        if (x < 0) return EXPR_SQRT;
        *r = sqrt(x);
        break;
    case F_DEG: *r = x / kPi * 180; break;
    case F_RAD: *r = x / 180 * kPi; break;
    case F_ABS: *r = fabs(x); break;
    case F_SGN: *r = fabs(x) < kTiny ? 0 : x / fabs(x); break;
    case F_INT: *r = floor(x); break;
    case F_ASIN:
    case F_ACOS:
        if (!(x >= -1 && x <= 1)) return EXPR_DOMAIN;
        *r = (fn == F_ASIN ? asin(x) : acos(x)) / kPi * 180;
        break;
    case F_EXP: *r = exp(x); break;
    case F_LOGT:
    case F_LOG:
        if (!(x > 0)) return EXPR_DOMAIN;
        *r = fn == F_LOGT ? log10(x) : log(x);
        break;
    default: return EXPR_UNKNOWN;
    }
    return EXPR_OK;
}

short variable(const EXPRESSION_VARS *vars, int op, double n, double *r)
{
    if (vars == NULL || vars->N <= 0) return EXPR_VARIABLE;
    if (!(n >= 0) || floor(n) > vars->N - 1) return EXPR_VARIABLE;
    int i = (int)floor(n);
    if (op == OP_VAR_DOUBLE) {
        if (!vars->doubles) return EXPR_VARIABLE;
        *r = vars->doubles[i];
    } else {
        if (!vars->shorts) return EXPR_VARIABLE;
        *r = vars->shorts[i];
    }
    return EXPR_OK;
}

short apply(const Eval &e, Level &l, int op)
{
    double r = 0;
    short err = EXPR_OK;
    if (op >= OP_VAR_DOUBLE) {
        if (l.nv < 1) return EXPR_SYNTAX;
        double x = l.values[--l.nv];
        if (op >= OP_FUNCTION) err = function(op - OP_FUNCTION, x, &r);
        else err = variable(e.vars, op, x, &r);
    } else {
        if (l.nv < 2) return EXPR_SYNTAX;
        double b = l.values[--l.nv];
        double a = l.values[--l.nv];
        switch (op) {
        case OP_LT: r = a < b; break;
        case OP_GT: r = a > b; break;
        case OP_LE: r = a <= b; break;
        case OP_GE: r = a >= b; break;
        case OP_EQ: r = fabs(a - b) < 0.0001; break;
        case OP_NE: r = !(fabs(a - b) < 0.0001); break;
        case OP_ADD: r = a + b; break;
        case OP_SUB: r = a - b; break;
        case OP_MUL: r = a * b; break;
        case OP_DIV:
            if (fabs(b) < kTiny) return EXPR_DIVISION;
            r = a / b;
            break;
        case OP_POW: err = power(a, b, &r); break;
        }
    }
    if (err) return err;
    l.values[l.nv++] = r;
    return EXPR_OK;
}

/* Applies the stacked operators of priority >= p, top first. */
short reduce(const Eval &e, Level &l, int p)
{
    while (l.no > 0 && priority(l.ops[l.no - 1]) >= p) {
        short err = apply(e, l, l.ops[--l.no]);
        if (err) return err;
    }
    return EXPR_OK;
}

short push_value(Level &l, double v)
{
    if (l.nv >= STACK_MAX) return EXPR_SYNTAX;
    l.values[l.nv++] = v;
    return EXPR_OK;
}

short push_op(Level &l, int op)
{
    if (l.no >= STACK_MAX) return EXPR_SYNTAX;
    l.ops[l.no++] = op;
    return EXPR_OK;
}

/* Binary operator at e.p: its code and length, 0 for none, -1 for a "!"
 * or "=" without a valid second character. */
int binary_at(const kchar *p, int *op)
{
    switch (p[0]) {
    case '+': *op = OP_ADD; return 1;
    case '-': *op = OP_SUB; return 1;
    case '*': *op = OP_MUL; return 1;
    case '/': *op = OP_DIV; return 1;
    case '^': *op = OP_POW; return 1;
    case '<':
        if (p[1] == '=') { *op = OP_LE; return 2; }
        *op = OP_LT;
        return 1;
    case '>':
        if (p[1] == '=') { *op = OP_GE; return 2; }
        *op = OP_GT;
        return 1;
    case '=':
        switch (p[1]) {
        case '!': *op = OP_NE; return 2;
        case '<': *op = OP_LE; return 2;
        case '=': *op = OP_EQ; return 2;
        case '>': *op = OP_GE; return 2;
        }
        return -1;
    case '!':
        if (p[1] == '=') { *op = OP_NE; return 2; }
        return -1;
    }
    return 0;
}

int function_at(const kchar *p)
{
    for (int f = 0; f < F_COUNT; f++) {
        size_t n = kstrlen(kFunctions[f]);
        size_t i = 0;
        while (i < n && p[i] == kFunctions[f][i]) i++;
        if (i == n) return f;
    }
    return -1;
}

/* Reads the run of digits with at most one "." at e.p as the double nearest
 * to the decimal written there (a digit-by-digit sum would gather rounding
 * error: 0.3 would not equal 3/10).  A run without digits is 0 and, like a
 * lone ".", does not allow an operator; a second "." is an error. */
short number(Eval &e, double *out, bool *op_allowed)
{
    char digits[EXPR_TEXT_MAX + 1];
    size_t n = 0;
    bool dot = false, any = false;
    for (;; e.p++) {
        kchar c = *e.p;
        if (c == '.') {
            if (dot) return EXPR_SYNTAX;
            dot = true;
        } else if (c >= '0' && c <= '9') {
            any = true;
        } else {
            break;
        }
        digits[n++] = (char)c;   /* the text holds at most EXPR_TEXT_MAX */
    }
    *out = 0;
    if (!any) return EXPR_OK;
    *op_allowed = true;
    fast_float::from_chars(digits, digits + n, *out);
    return EXPR_OK;
}

/* Parses one level from e.p up to its ")" or the end of the text. */
short level(Eval &e, double *out)
{
    enum { NONE, NUMBER, DONE } state = NONE;
    Level l;
    l.nv = l.no = 0;
    double cur = 0;
    bool op_allowed = true;
    bool nested = e.depth > 0;
    short err;

    for (;;) {
        kchar c = *e.p;
        if (c == 0) {
            if (nested) return EXPR_PARENTHESES;
            break;
        }
        if (c == ')') {
            e.p++;
            e.depth--;
            break;
        }
        if ((c >= '0' && c <= '9') || c == '.') {
            if (state != NONE) return EXPR_SYNTAX;
            if ((err = number(e, &cur, &op_allowed))) return err;
            state = NUMBER;
            continue;
        }
        if (c == '(') {
            if (state != NONE) return EXPR_SYNTAX;
            e.depth++;
            e.p++;
            if ((err = level(e, &cur))) return err;
            state = DONE;
            op_allowed = true;
            continue;
        }
        int op;
        int len = binary_at(e.p, &op);
        if (len < 0) return EXPR_SYNTAX;
        if (len > 0) {
            if (!op_allowed) return EXPR_SYNTAX;
            if ((err = push_value(l, cur))) return err;
            cur = 0;
            state = NONE;
            if ((err = reduce(e, l, priority(op)))) return err;
            if ((err = push_op(l, op))) return err;
            op_allowed = false;
            e.p += len;
            continue;
        }
        if (c == '#' || c == '%') {
            op = c == '#' ? OP_VAR_DOUBLE : OP_VAR_SHORT;
            len = 1;
        } else {
            int f = function_at(e.p);
            if (f < 0) return EXPR_UNKNOWN;
            op = OP_FUNCTION + f;
            len = (int)kstrlen(kFunctions[f]);
        }
        /* A prefix operator stands where a number is due. */
        if (state != NONE) return EXPR_SYNTAX;
        if ((err = push_op(l, op))) return err;
        op_allowed = false;
        e.p += len;
    }

    /* The end of the level: a number must follow the last operator. */
    if (!op_allowed) return EXPR_SYNTAX;
    if ((err = push_value(l, cur))) return err;
    if ((err = reduce(e, l, 0))) return err;
    if (l.nv != 1 || l.no != 0) return EXPR_SYNTAX;
    *out = l.values[0];
    return EXPR_OK;
}

/* ------------------------------------------------------------ substitution */

struct Text {
    kchar s[EXPR_TEXT_MAX + 1];
    size_t len;
};

/* Replaces n characters at pos by r (rlen characters). */
short replace(Text &t, size_t pos, size_t n, const kchar *r, size_t rlen)
{
    if (t.len - n + rlen > EXPR_TEXT_MAX) return EXPR_TOO_LONG;
    memmove(t.s + pos + rlen, t.s + pos + n, (t.len - pos - n + 1) * sizeof(kchar));
    memcpy(t.s + pos, r, rlen * sizeof(kchar));
    t.len = t.len - n + rlen;
    return EXPR_OK;
}

/* Position of the first whole occurrence of name in s at or after from;
 * -1 for none. */
long find_whole(const kchar *s, size_t len, size_t from, const kchar *name, size_t nlen)
{
    if (nlen == 0) return -1;
    for (size_t i = from; i + nlen <= len; i++) {
        if (memcmp(s + i, name, nlen * sizeof(kchar)) != 0) continue;
        if (i > 0 && !contains(kBeforeName, s[i - 1])) continue;
        if (i + nlen < len && !contains(kAfterName, s[i + nlen])) continue;
        return (long)i;
    }
    return -1;
}

size_t decimal(kchar *dst, int v)
{
    kchar tmp[12];
    size_t n = 0;
    do {
        tmp[n++] = (kchar)('0' + v % 10);
        v /= 10;
    } while (v > 0);
    for (size_t i = 0; i < n; i++) dst[i] = tmp[n - 1 - i];
    return n;
}

const kchar *name_slot(const EXPRESSION_VARS *v, int slot)
{
    return v->names + (size_t)slot * ((size_t)v->M + 1);
}

bool has_names(const EXPRESSION_VARS *v)
{
    return v && v->N > 0 && v->M > 0 && v->names;
}

/* Replaces every whole occurrence of the names of slots first .. first +
 * N - 1 by marker and the variable's number. */
short substitute_names(Text &t, const EXPRESSION_VARS *v, int first, kchar marker)
{
    for (int i = 0; i < v->N; i++) {
        const kchar *name = name_slot(v, first + i);
        size_t nlen = kstrlen(name);
        if (nlen == 0) continue;
        kchar r[16];
        r[0] = marker;
        size_t rlen = 1 + decimal(r + 1, i);
        long pos;
        size_t from = 0;
        while ((pos = find_whole(t.s, t.len, from, name, nlen)) >= 0) {
            short err = replace(t, (size_t)pos, nlen, r, rlen);
            if (err) return err;
            from = (size_t)pos + rlen;
        }
    }
    return EXPR_OK;
}

/* Replaces "$n" by the text of string variable n for n in 0 .. N-1; the
 * inserted text is not scanned again. */
short substitute_strings(Text &t, const EXPRESSION_VARS *v)
{
    size_t i = 0;
    while (i < t.len) {
        if (t.s[i] != '$' || t.s[i + 1] < '0' || t.s[i + 1] > '9') {
            i++;
            continue;
        }
        size_t j = i + 1;
        long n = 0;
        for (; j < t.len && t.s[j] >= '0' && t.s[j] <= '9'; j++)
            if (n <= v->N) n = n * 10 + (t.s[j] - '0');
        if (n > v->N - 1) {
            i = j;
            continue;
        }
        const kchar *str = v->strings + (size_t)n * ((size_t)v->L + 1);
        size_t slen = kstrlen(str);
        short err = replace(t, i, j - i, str, slen);
        if (err) return err;
        i += slen;
    }
    return EXPR_OK;
}

bool plain_number(const kchar *s)
{
    while (*s == ' ') s++;
    if (*s == '+' || *s == '-') s++;
    int digits = 0, dots = 0;
    for (; *s; s++) {
        if (*s >= '0' && *s <= '9') digits++;
        else if (*s == '.' && dots == 0) dots++;
        else return false;
    }
    return digits > 0;
}

/* First name slot of kind and the number of the kind's variables' base. */
int kind_base(const EXPRESSION_VARS *v, short kind)
{
    switch (kind) {
    case EXPR_KIND_DOUBLE: return 0;
    case EXPR_KIND_SHORT: return v->N;
    case EXPR_KIND_STRING: return 2 * v->N;
    }
    return -1;
}

/* Slot of name among the 3N slots, -1 for none. */
int find_name(const EXPRESSION_VARS *v, const kchar *name)
{
    if (!has_names(v) || name == NULL || name[0] == 0) return -1;
    for (int i = 0; i < 3 * v->N; i++)
        if (kstrcmp(name_slot(v, i), name) == 0) return i;
    return -1;
}

bool name_length_ok(const EXPRESSION_VARS *v, const kchar *name)
{
    size_t n = kstrlen(name);
    return v && n > 0 && n <= (size_t)(v->M > 0 ? v->M : 0);
}

kchar *string_slot(EXPRESSION_VARS *v, int number)
{
    return v->strings + (size_t)number * ((size_t)v->L + 1);
}

/* Moves variable number of kind to (get) or from (set) the value slot. */
short move_value(EXPRESSION_VARS *v, short kind, int number, bool get)
{
    if (v == NULL) return EXPR_VARIABLE;
    if (kind_base(v, kind) < 0) return EXPR_BAD_KIND;
    if (v->N <= 0 || number < 0 || number > v->N - 1) return EXPR_VARIABLE;
    kchar *value = expvars_value_text(v);
    switch (kind) {
    case EXPR_KIND_DOUBLE:
        if (!v->doubles) return EXPR_VARIABLE;
        if (get) v->value.d = v->doubles[number];
        else v->doubles[number] = v->value.d;
        break;
    case EXPR_KIND_SHORT:
        if (!v->shorts) return EXPR_VARIABLE;
        if (get) v->value.s = v->shorts[number];
        else v->shorts[number] = v->value.s;
        break;
    default: {
        if (!v->strings || v->L <= 0) return EXPR_VARIABLE;
        kchar *slot = string_slot(v, number);
        const kchar *src = get ? slot : value;
        size_t n = kstrlen(src);
        if (n > (size_t)v->L) return EXPR_TOO_LONG;
        memcpy(get ? value : slot, src, (n + 1) * sizeof(kchar));
        break;
    }
    }
    if (get) v->kind = kind;
    return EXPR_OK;
}

/* Layout of an image: four 16-bit words (N, L, M, 0), then the doubles,
 * the shorts, the strings and the names, each as in the store. */
struct ImageLayout {
    size_t doubles, shorts, strings, names, total;
};

bool image_layout(short N, short L, short M, ImageLayout *g)
{
    if (N <= 0 || L < 0 || M < 0) return false;
    uint64_t n = (uint64_t)N;
    uint64_t d = n * sizeof(double), s = n * sizeof(short);
    uint64_t str = L >= 1 ? n * ((uint64_t)L + 1) * sizeof(kchar) : 0;
    uint64_t nm = M >= 1 ? 3 * n * ((uint64_t)M + 1) * sizeof(kchar) : 0;
    uint64_t total = 8 + d + s + str + nm;
    if (total > 0x7FFFFFFF || total > (uint64_t)SIZE_MAX) return false;
    g->doubles = 8;
    g->shorts = g->doubles + (size_t)d;
    g->strings = g->shorts + (size_t)s;
    g->names = g->strings + (size_t)str;
    g->total = (size_t)total;
    return true;
}

/* Every ")" closes an earlier "(" and none stays open. */
bool balanced(const kchar *s)
{
    long depth = 0;
    for (; *s; s++) {
        if (*s == '(') depth++;
        else if (*s == ')' && --depth < 0) return false;
    }
    return depth == 0;
}

} // namespace

kchar *expvars_value_text(EXPRESSION_VARS *vars)
{
    return reinterpret_cast<kchar *>(reinterpret_cast<char *>(vars) + offsetof(EXPRESSION_VARS, value));
}

short expvars_evaluate(EXPRESSION_VARS *vars, const kchar *text, double *result)
{
    if (vars) vars->kind = 0;
    if (text == NULL) return EXPR_SYNTAX;
    Text t;
    t.len = kstrlen(text);
    if (t.len > EXPR_TEXT_MAX) return EXPR_TOO_LONG;
    memcpy(t.s, text, (t.len + 1) * sizeof(kchar));

    short err;
    if (has_names(vars) && (err = substitute_names(t, vars, 2 * vars->N, '$'))) return err;
    if (vars && vars->N > 0 && vars->L > 0 && vars->strings && (err = substitute_strings(t, vars)))
        return err;
    if (has_names(vars)) {
        if ((err = substitute_names(t, vars, 0, '#'))) return err;
        if ((err = substitute_names(t, vars, vars->N, '%'))) return err;
    }

    size_t n = 0;
    for (size_t i = 0; i < t.len; i++) {
        kchar c = t.s[i];
        if (c == ' ') continue;
        t.s[n++] = (c >= 'a' && c <= 'z') ? (kchar)(c - 'a' + 'A') : c;
    }
    t.s[n] = 0;

    Eval e;
    e.p = t.s;
    e.depth = 0;
    e.vars = vars;
    double r = 0;
    err = level(e, &r);
    if (err == EXPR_OK && *e.p != 0) err = EXPR_LEFT_OVER;
    /* Unbalanced parentheses win over any other fault: the parse may have
     * stopped before it met them, so the whole text is counted. */
    if (!balanced(t.s)) err = EXPR_PARENTHESES;
    if (err) return err;
    *result = r;
    if (vars) {
        vars->kind = EXPR_KIND_DOUBLE;
        vars->value.d = r;
    }
    return EXPR_OK;
}

short expvars_analyse(EXPRESSION_VARS *vars, const kchar *text, KLST *found)
{
    if (text == NULL) return 4;
    if (plain_number(text)) return 1;
    double r;
    if (expvars_evaluate(NULL, text, &r) == EXPR_OK) return 2;
    if (!has_names(vars)) return 4;

    size_t slot_bytes = ((size_t)vars->M + 1) * sizeof(kchar);
    bool collect = found && found->next != 0 && found->element_size == slot_bytes;
    if (collect) KLST_rewind(found);
    size_t len = kstrlen(text);
    unsigned long pos = 1;
    bool any = false;
    for (int i = 0; i < 2 * vars->N; i++) {
        const kchar *name = name_slot(vars, i);
        size_t nlen = kstrlen(name);
        if (nlen == 0 || find_whole(text, len, 0, name, nlen) < 0) continue;
        any = true;
        if (collect && KLST_put(found, pos, name)) pos++;
    }
    return any ? 3 : 4;
}

short expvars_alloc(EXPRESSION_VARS *vars)
{
    vars->doubles = NULL;
    vars->shorts = NULL;
    vars->strings = NULL;
    vars->names = NULL;
    if (vars->N <= 0 || vars->L < 0 || vars->M < 0) return EXPR_ALLOC;
    unsigned n = (unsigned)vars->N;
    bool ok = true;
    vars->doubles = static_cast<double *>(K_CALLOC(n, sizeof(double), "EXP_VARS doubles"));
    vars->shorts = static_cast<short *>(K_CALLOC(n, sizeof(short), "EXP_VARS shorts"));
    ok = vars->doubles && vars->shorts;
    if (ok && vars->L >= 1) {
        vars->strings = static_cast<kchar *>(
            K_CALLOC(n * ((unsigned)vars->L + 1), sizeof(kchar), "EXP_VARS $vars"));
        ok = vars->strings != NULL;
    }
    if (ok && vars->M >= 1) {
        vars->names = static_cast<kchar *>(
            K_CALLOC(3 * n * ((unsigned)vars->M + 1), sizeof(kchar), "EXP_VARS Named $ vars"));
        ok = vars->names != NULL;
    }
    if (!ok) {
        expvars_free(vars);
        return EXPR_ALLOC;
    }
    _k_mem_check();
    return EXPR_OK;
}

void expvars_free(EXPRESSION_VARS *vars)
{
    K_FREE(vars->doubles, "EXP_VARS doubles");
    K_FREE(vars->shorts, "EXP_VARS shorts");
    K_FREE(vars->strings, "EXP_VARS $vars");
    K_FREE(vars->names, "EXP_VARS Named $ vars");
    vars->doubles = NULL;
    vars->shorts = NULL;
    vars->strings = NULL;
    vars->names = NULL;
}

short expvars_validname(EXPRESSION_VARS *vars, const kchar *name)
{
    if (name == NULL || !name_length_ok(vars, name)) return 0;
    for (const kchar *c = name; *c; c++)
        if (contains(kNameDelimiters, *c)) return 0;
    for (int f = 0; f < F_COUNT; f++)
        if (kstrcmp(name, kFunctions[f]) == 0) return 0;
    return 1;
}

short expvars_existname(EXPRESSION_VARS *vars, const kchar *name)
{
    return find_name(vars, name) >= 0 ? 1 : 0;
}

short expvars_setname(EXPRESSION_VARS *vars, const kchar *name, short kind, short *number)
{
    if (vars == NULL) return EXPR_BAD_NAME;
    int base = kind_base(vars, kind);
    if (base < 0 || !has_names(vars) || !expvars_validname(vars, name) || expvars_existname(vars, name))
        return EXPR_BAD_NAME;
    for (int i = 0; i < vars->N; i++) {
        kchar *slot = vars->names + (size_t)(base + i) * ((size_t)vars->M + 1);
        if (slot[0] != 0) continue;
        kstrcpy(slot, name);
        *number = (short)i;
        return EXPR_OK;
    }
    return EXPR_NO_SLOT;
}

short expvars_killname(EXPRESSION_VARS *vars, const kchar *name)
{
    if (name == NULL || !name_length_ok(vars, name)) return EXPR_BAD_NAME;
    int slot = find_name(vars, name);
    if (slot < 0) return EXPR_NOT_FOUND;
    vars->names[(size_t)slot * ((size_t)vars->M + 1)] = 0;
    return EXPR_OK;
}

short expvars_getnumbyname(EXPRESSION_VARS *vars, const kchar *name, short *number, short *kind)
{
    if (name == NULL || !name_length_ok(vars, name)) return EXPR_BAD_NAME;
    int slot = find_name(vars, name);
    if (slot < 0) return EXPR_NOT_FOUND;
    static const short kinds[3] = {EXPR_KIND_DOUBLE, EXPR_KIND_SHORT, EXPR_KIND_STRING};
    *kind = kinds[slot / vars->N];
    *number = (short)(slot % vars->N);
    return EXPR_OK;
}

short expvars_getnamebynum(EXPRESSION_VARS *vars, kchar *name, short kind, short number)
{
    if (vars == NULL) return EXPR_VARIABLE;
    int base = kind_base(vars, kind);
    if (base < 0) return EXPR_BAD_KIND;
    if (vars->N <= 0 || number < 0 || number > vars->N - 1) return EXPR_VARIABLE;
    if (!has_names(vars)) {
        name[0] = 0;
        return EXPR_OK;
    }
    memcpy(name, name_slot(vars, base + number), ((size_t)vars->M + 1) * sizeof(kchar));
    return EXPR_OK;
}

short expvars_getvaluebyname(EXPRESSION_VARS *vars, const kchar *name)
{
    short number, kind;
    short err = expvars_getnumbyname(vars, name, &number, &kind);
    return err ? err : move_value(vars, kind, number, true);
}

short expvars_setvaluebyname(EXPRESSION_VARS *vars, const kchar *name)
{
    short number, kind;
    short err = expvars_getnumbyname(vars, name, &number, &kind);
    if (err) return err;
    if (vars->kind != kind) return EXPR_BAD_KIND;
    return move_value(vars, kind, number, false);
}

short expvars_getvaluebynum(EXPRESSION_VARS *vars, short number)
{
    return vars ? move_value(vars, vars->kind, number, true) : (short)EXPR_VARIABLE;
}

short expvars_setvaluebynum(EXPRESSION_VARS *vars, short number)
{
    return vars ? move_value(vars, vars->kind, number, false) : (short)EXPR_VARIABLE;
}

unsigned short *expvars_imageget(EXPRESSION_VARS *vars, long *size)
{
    *size = 0;
    ImageLayout g;
    if (!image_layout(vars->N, vars->L, vars->M, &g) || !vars->doubles || !vars->shorts ||
        (vars->L >= 1 && !vars->strings) || (vars->M >= 1 && !vars->names))
        return NULL;
    unsigned char *img = static_cast<unsigned char *>(malloc(g.total));
    if (!img) return NULL;
    uint16_t head[4] = {(uint16_t)vars->N, (uint16_t)vars->L, (uint16_t)vars->M, 0};
    memcpy(img, head, sizeof head);
    memcpy(img + g.doubles, vars->doubles, g.shorts - g.doubles);
    memcpy(img + g.shorts, vars->shorts, g.strings - g.shorts);
    if (g.names > g.strings) memcpy(img + g.strings, vars->strings, g.names - g.strings);
    if (g.total > g.names) memcpy(img + g.names, vars->names, g.total - g.names);
    *size = (long)g.total;
    return reinterpret_cast<unsigned short *>(img);
}

short expvars_imageput(EXPRESSION_VARS *vars, const unsigned short *image)
{
    if (image == NULL) return EXPR_ALLOC;
    uint16_t head[4];
    memcpy(head, image, sizeof head);
    short N = (short)head[0], L = (short)head[1], M = (short)head[2];
    ImageLayout g;
    if (head[3] != 0 || !image_layout(N, L, M, &g)) return EXPR_ALLOC;
    vars->N = N;
    vars->L = L;
    vars->M = M;
    short err = expvars_alloc(vars);
    if (err) return err;
    const unsigned char *img = reinterpret_cast<const unsigned char *>(image);
    memcpy(vars->doubles, img + g.doubles, g.shorts - g.doubles);
    memcpy(vars->shorts, img + g.shorts, g.strings - g.shorts);
    if (g.names > g.strings) memcpy(vars->strings, img + g.strings, g.names - g.strings);
    if (g.total > g.names) memcpy(vars->names, img + g.names, g.total - g.names);
    return EXPR_OK;
}

void expvars_imagefree(unsigned short *image)
{
    free(image);
}
