/* bit_bob.cpp: the scalar helpers of the geometry library (bit_bob.h):
 * signs, zero tests against the tolerance block, swaps, decimal rounding and
 * the number formatter.  Also the home of the deliverable's globals
 * kelmtoll, wpl and kelmerr (krecords.h).
 *
 * The swap of a matrix stack belongs to the matrix stack.  order_points,
 * at the end, orders points along an element record (v_elem.h). */
#include "bit_bob.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <new>

#include "geometry.h"
#include "klist.h"
#include "v_elem.h"
#include "vectors.h"

K_TOLERANCE kelmtoll;
K_WORKPLANE wpl;
K_ERRORLOG kelmerr;

/* ------------------------------------------------------------ signs */

short ssgn(short x) { return (short)((x > 0) - (x < 0)); }
short isgn(int x) { return (short)((x > 0) - (x < 0)); }
short lsgn(long x) { return (short)((x > 0) - (x < 0)); }

short dsgn(double x)
{
    return (short)((x >= kelmtoll.linear ? 1 : 0) - (x <= -kelmtoll.linear ? 1 : 0));
}

short fsgn(float x) { return dsgn((double)x); }

/* ------------------------------------------------------------ zero tests */

double toll_testp(double x)
{
    if (std::fabs(x) < kelmtoll.linear || std::fpclassify(x) == FP_SUBNORMAL) return 0.0;
    return x;
}

double toll_testa(double x)
{
    if (std::fabs(x) < kelmtoll.angular) return 0.0;
    return x;
}

/* ------------------------------------------------------------ swaps */

template <typename T>
static inline void swap_records(T *a, T *b)
{
    T t;
    std::memcpy(&t, a, sizeof(T));
    std::memmove(a, b, sizeof(T));
    std::memcpy(b, &t, sizeof(T));
}

void sswap(short *a, short *b) { swap_records(a, b); }
void usswap(unsigned short *a, unsigned short *b) { swap_records(a, b); }
void iswap(int *a, int *b) { swap_records(a, b); }
void uiswap(unsigned int *a, unsigned int *b) { swap_records(a, b); }
void lswap(long *a, long *b) { swap_records(a, b); }
void ulswap(unsigned long *a, unsigned long *b) { swap_records(a, b); }
void fswap(float *a, float *b) { swap_records(a, b); }
void dswap(double *a, double *b) { swap_records(a, b); }
void swapV(K_VECTOR *a, K_VECTOR *b) { swap_records(a, b); }
void swapP(K_POINT *a, K_POINT *b) { swap_records(a, b); }
void swapL(K_LINE *a, K_LINE *b) { swap_records(a, b); }
void swapS(K_SEGM *a, K_SEGM *b) { swap_records(a, b); }
void swapC(K_CIRCLE *a, K_CIRCLE *b) { swap_records(a, b); }
void swapA(K_ARC *a, K_ARC *b) { swap_records(a, b); }
void swapV_2D(K_VECTOR2D *a, K_VECTOR2D *b) { swap_records(a, b); }
void swapP_2D(K_POINT2D *a, K_POINT2D *b) { swap_records(a, b); }
void swapL_2D(K_LINE2D *a, K_LINE2D *b) { swap_records(a, b); }
void swapS_2D(K_SEGM2D *a, K_SEGM2D *b) { swap_records(a, b); }
void swapC_2D(K_CIRCLE2D *a, K_CIRCLE2D *b) { swap_records(a, b); }
void swapA_2D(K_ARC2D *a, K_ARC2D *b) { swap_records(a, b); }
void swapM(K_MATRIX *a, K_MATRIX *b) { swap_records(a, b); }
void swapE(K_ELLIPSE *a, K_ELLIPSE *b) { swap_records(a, b); }
void swapEa(K_ELLIPTICALARC *a, K_ELLIPTICALARC *b) { swap_records(a, b); }

/* ------------------------------------------------------------ numbers */

double rounds(double x, short n)
{
    int k = n < 0 ? -(int)n : (int)n;
    double m = 1.0;
    for (int i = 0; i < k && std::isfinite(m); i++) m *= 10.0;
    double scaled = m * std::fabs(x);
    /* Beyond what a double holds at this many decimals there is nothing to
     * round: keep x rather than turn it into inf / inf. */
    if (!std::isfinite(scaled) && std::isfinite(x)) return dsgn(x) == 0 ? 0.0 : x;
    double r = std::trunc(scaled + 0.49);
    return (double)dsgn(x) * r / m;
}

double round_in_range(double x, double step)
{
    short s = dsgn(x);
    if (s == 0) return 0.0;
    double a = std::fabs(x);
    if (dsgn(step) != 0) {
        double st = std::fabs(step);
        double q = a / st;
        double i = std::trunc(q);
        double f = q - i;
        if (f >= 0.5) i += 1.0;
        a = i * st;
    }
    return a * (double)s;
}

short integer_digits(double x)
{
    double a = std::fabs(x);
    if (!(a <= 2147483647.0)) return -1; /* also NaN */
    int32_t v = (int32_t)std::trunc(a);
    short n = 0;
    while (v != 0) {
        v /= 10;
        n++;
    }
    return n;
}

/* ------------------------------------------------------------ format
 * The text is built in a bounded wide buffer; every edit keeps within it and
 * the result handed to the caller is cut to FMT_OUT - 1 characters. */

enum { FMT_CAP = 400, FMT_OUT = 80 };

struct FmtBuf {
    kchar t[FMT_CAP];
    int len;
};

static void fmt_set(FmtBuf *b, const char *s, int n)
{
    if (n > FMT_CAP - 1) n = FMT_CAP - 1;
    for (int i = 0; i < n; i++) b->t[i] = (kchar)(unsigned char)s[i];
    b->len = n;
    b->t[n] = 0;
}

static void fmt_erase(FmtBuf *b, int pos)
{
    if (pos < 0 || pos >= b->len) return;
    std::memmove(b->t + pos, b->t + pos + 1, (size_t)(b->len - pos) * sizeof(kchar));
    b->len--;
}

/* Inserts count copies of c at pos; returns how many fitted. */
static int fmt_insert(FmtBuf *b, int pos, kchar c, int count)
{
    if (count > FMT_CAP - 1 - b->len) count = FMT_CAP - 1 - b->len;
    if (count <= 0) return 0;
    std::memmove(b->t + pos + count, b->t + pos, (size_t)(b->len - pos + 1) * sizeof(kchar));
    for (int i = 0; i < count; i++) b->t[pos + i] = c;
    b->len += count;
    return count;
}

static void fmt_cut(FmtBuf *b, int len)
{
    if (len < 0) len = 0;
    if (len < b->len) {
        b->len = len;
        b->t[len] = 0;
    }
}

static void fmt_out(kchar *out, const kchar *s, int len)
{
    if (len > FMT_OUT - 1) len = FMT_OUT - 1;
    std::memcpy(out, s, (size_t)len * sizeof(kchar));
    out[len] = 0;
}

void format(FORMAT_STRUCTURE *in)
{
    if (in == nullptr || in->output == nullptr) return;
    FORMAT_STRUCTURE f = *in;
    char text[FMT_CAP];
    FmtBuf b;

    /* 1. round; a negative minimum of integer digits means 1 for zero. */
    double v = rounds(f.value, f.precision);
    if (f.integer_digits < 0) f.integer_digits = (short)(v == 0.0 ? 1 : 0);

    /* 2. too large for the fixed form: exponent form and done. */
    short n = integer_digits(v);
    if (n < 0) {
        std::to_chars_result r = std::to_chars(text, text + sizeof text - 1, v,
                                               std::chars_format::scientific, 6);
        int len = r.ec == std::errc() ? (int)(r.ptr - text) : 0;
        fmt_set(&b, text, len);
        fmt_out(f.output, b.t, b.len);
        return;
    }

    /* 3. print with precision decimals (a negative precision prints six, as
     * "%.*f" does); the point is always '.', whatever the locale. */
    if (f.integer_digits < n) f.integer_digits = n;
    int prec = f.precision < 0 ? 6 : f.precision;
    std::to_chars_result r = std::to_chars(text, text + sizeof text - 1, v,
                                           std::chars_format::fixed, prec);
    if (r.ec != std::errc()) {
        /* More decimals than the buffer holds: print what fits. */
        prec = FMT_CAP - 16;
        r = std::to_chars(text, text + sizeof text - 1, v, std::chars_format::fixed, prec);
    }
    fmt_set(&b, text, r.ec == std::errc() ? (int)(r.ptr - text) : 0);

    /* 4. sign off; for a pure fraction also the "0" in front of the point. */
    bool minus = false;
    if (b.len > 0 && b.t[0] == u'-') {
        minus = true;
        fmt_erase(&b, 0);
    }
    if (n == 0 && b.len > 0 && b.t[0] == u'0') fmt_erase(&b, 0);

    /* 5. the decimal point: dropped or replaced; p is its one-based
     * position (the length when there is none). */
    int p = b.len;
    bool point_deleted = false;
    for (int i = 0; i < b.len; i++) {
        if (b.t[i] == u'.') {
            p = i + 1;
            if (f.decimal_char == 0) {
                fmt_erase(&b, i);
                point_deleted = true;
            } else {
                b.t[i] = (kchar)f.decimal_char;
            }
            break;
        }
    }

    /* 6. leading zeros up to the minimum of integer digits. */
    if (n < f.integer_digits) p += fmt_insert(&b, 0, u'0', f.integer_digits - n);

    /* 7. fraction digits, counted from p (one less when the point went). */
    if (point_deleted) p--;
    if (f.fraction_digits < 0) {
        for (int i = 0; i < f.precision && b.len > 0 && b.t[b.len - 1] == u'0'; i++)
            fmt_cut(&b, b.len - 1);
        if (f.decimal_char != 0 && f.keep_point != 1 && b.len > 0 &&
            b.t[b.len - 1] == (kchar)f.decimal_char)
            fmt_cut(&b, b.len - 1);
    } else if (f.fraction_digits < f.precision) {
        fmt_cut(&b, p + f.fraction_digits);
    } else if (f.fraction_digits > f.precision) {
        int want = p + f.fraction_digits;
        if (want > b.len) fmt_insert(&b, b.len, u'0', want - b.len);
    }

    /* 8. the sign back, or the sign character of a non-negative result. */
    if (minus)
        fmt_insert(&b, 0, u'-', 1);
    else if (f.sign_char != 0)
        fmt_insert(&b, 0, (kchar)f.sign_char, 1);

    /* 9. */
    fmt_out(f.output, b.t, b.len);
}

/* ------------------------------------------------------------ ordering along an element */

/* The position of p along e relative to the plane ref (see order_points). */
static double order_key(K_ELEMENT *e, const K_PLANE *ref, const K_POINT *p)
{
    static const double PI = KELM_PI;
    const double d = dist_PPl(p, ref);
    const short s = dsgn(d);
    switch (e->type) {
    case 2:
    case 3:
        return d;
    case 4: {
        K_ARC a;
        convert_C_A(&e->circle, &a);
        a.start = ref->point;
        a.end = *p;
        double len = arc_length(&a);
        const double h = PI * std::fabs(e->circle.radius);
        if (len > h) len = 2.0 * h - len; /* the shorter way round */
        return s * len;
    }
    case 5: {
        K_ELEMENT piece;
        piece.type = 5;
        piece.arc = e->arc;
        piece.arc.start = ref->point;
        piece.arc.end = *p;
        /* The piece runs the element's way only when it lies on the arc. */
        if (check_superimposed(e, &piece) != 2)
            vector_mul(&piece.arc.normal, -1.0, &piece.arc.normal);
        double len = arc_length(&piece.arc);
        if (len > PI * std::fabs(e->arc.radius)) len = -len;
        return s * len;
    }
    case 19: {
        K_POINT from = ref->point, to = *p;
        return e->spline.length(&from, &to) * s;
    }
    default:
        return K_NO_VALUE;
    }
}

unsigned long order_points(K_ELEMENT *e, K_PLANE *ref, short mode, KLST *points)
{
    const unsigned long c = points->next > 0 ? points->next - 1 : 0;
    if (c < 2) return c;
    if (mode != 0 && mode != 1) return c;
    K_POINT *items = new (std::nothrow) K_POINT[c];
    double *keys = new (std::nothrow) double[c];
    unsigned char *present = new (std::nothrow) unsigned char[c];
    unsigned long *order = new (std::nothrow) unsigned long[c];
    /* Without room for the keys nothing changes and nothing is chosen. */
    unsigned long result = mode == 1 ? 0 : c;
    if (items && keys && present && order) {
        for (unsigned long i = 0; i < c; i++) {
            present[i] = (unsigned char)KLST_get(points, i + 1, &items[i]);
            keys[i] = present[i] ? order_key(e, ref, &items[i]) : K_NO_VALUE;
            order[i] = i;
        }
        if (mode == 0) {
            /* The exchange sort: item i is swapped with every later item j
             * of a smaller key.  With distinct keys that is the ascending
             * order, which a sort finds faster; equal keys need the
             * exchanges themselves, as they decide where equal items end. */
            double *sorted = new (std::nothrow) double[c];
            int distinct = 0;
            if (sorted) {
                int finite = 1;
                for (unsigned long i = 0; i < c; i++) {
                    sorted[i] = keys[i];
                    if (keys[i] != keys[i]) finite = 0; /* NaN */
                }
                if (finite) {
                    std::sort(sorted, sorted + c);
                    distinct = 1;
                    for (unsigned long i = 1; i < c && distinct; i++)
                        if (sorted[i] == sorted[i - 1]) distinct = 0;
                }
                delete[] sorted;
            }
            if (distinct) {
                std::sort(order, order + c,
                          [keys](unsigned long a, unsigned long b) { return keys[a] < keys[b]; });
            } else {
                double *k = new (std::nothrow) double[c];
                if (k) {
                    for (unsigned long i = 0; i < c; i++) k[i] = keys[i];
                    for (unsigned long i = 0; i + 1 < c; i++)
                        for (unsigned long j = i + 1; j < c; j++)
                            if (k[i] > k[j]) {
                                std::swap(k[i], k[j]);
                                std::swap(order[i], order[j]);
                            }
                    delete[] k;
                }
            }
            for (unsigned long i = 0; i < c; i++) {
                unsigned long from = order[i];
                if (present[from])
                    KLST_put(points, i + 1, &items[from]);
                else
                    KLST_delete(points, i + 1);
            }
            result = c;
        } else {
            long neg = -1, pos = -1;
            for (unsigned long i = 0; i < c; i++) {
                if (!present[i]) continue;
                if (keys[i] < 0.0 && (neg < 0 || keys[i] > keys[neg])) neg = (long)i;
                if (keys[i] > 0.0 && (pos < 0 || keys[i] < keys[pos])) pos = (long)i;
            }
            K_POINT first = neg >= 0 ? items[neg] : K_POINT{0, 0, 0};
            K_POINT second = pos >= 0 ? items[pos] : K_POINT{0, 0, 0};
            unsigned long stored = 0;
            if (neg >= 0) KLST_put(points, ++stored, &first);
            if (pos >= 0) KLST_put(points, ++stored, &second);
            result = stored;
        }
    }
    delete[] items;
    delete[] keys;
    delete[] present;
    delete[] order;
    return result;
}
