/* Stands in for the outside drawing reading kit: its first stage.
 *
 * kit_tags.h: the tagger (kit::Tagger) that turns the bytes of a DXF file into
 * (group code, value) pairs, ASCII or binary (R12 one-byte or R13+ two-byte
 * group codes), and stops at the first pair it cannot read; with the helpers
 * that read a pair's value.  It knows nothing of sections or entities: those
 * are kit_read.cpp's.  All of it is inline, as the reader calls it for every
 * pair.  It reads either bytes held whole in memory or a Feed through a
 * window that it refills as it goes: a pair is never split, and a line
 * longer than the window grows it.  Numbers are parsed with std::from_chars and fast_float: no locale,
 * no allocation.
 */
#ifndef KIT_TAGS_H
#define KIT_TAGS_H

#include "kit_internal.h"

#include <fast_float/fast_float.h>

#include <cfloat>
#include <charconv>
#include <cstdio>
#include <new>
#include <string>

namespace kit {

enum TagKind : uint8_t { TK_TEXT, TK_DOUBLE, TK_INT };

struct Tag {
    int32_t code;
    uint8_t kind;
    const char *s;   /* TK_TEXT: the value's bytes (not NUL-terminated) */
    size_t n;
    double d;        /* TK_DOUBLE */
    int64_t i;       /* TK_INT */
};

inline uint64_t tag_handle(const Tag &t);

/* Value type of a group code in binary DXF. */
enum BinType { BT_STRING, BT_DOUBLE, BT_INT16, BT_INT32, BT_INT64, BT_BOOL, BT_CHUNK };

inline BinType bin_type(int32_t c)
{
    if (c >= 0 && c <= 9) return BT_STRING;
    if (c >= 10 && c <= 59) return BT_DOUBLE;
    if (c >= 60 && c <= 79) return BT_INT16;
    if (c >= 90 && c <= 99) return BT_INT32;
    if (c == 100 || c == 101 || c == 102 || c == 105) return BT_STRING;
    if (c >= 110 && c <= 149) return BT_DOUBLE;
    if (c >= 160 && c <= 169) return BT_INT64;
    if (c >= 170 && c <= 179) return BT_INT16;
    if (c >= 210 && c <= 239) return BT_DOUBLE;
    if (c >= 270 && c <= 289) return BT_INT16;
    if (c >= 290 && c <= 299) return BT_BOOL;
    if (c >= 300 && c <= 309) return BT_STRING;
    if (c >= 310 && c <= 319) return BT_CHUNK;
    if (c >= 320 && c <= 369) return BT_STRING;
    if (c >= 370 && c <= 389) return BT_INT16;
    if (c >= 390 && c <= 399) return BT_STRING;
    if (c >= 400 && c <= 409) return BT_INT16;
    if (c >= 410 && c <= 419) return BT_STRING;
    if (c >= 420 && c <= 429) return BT_INT32;
    if (c >= 430 && c <= 439) return BT_STRING;
    if (c >= 440 && c <= 459) return BT_INT32;
    if (c >= 460 && c <= 469) return BT_DOUBLE;
    if (c >= 470 && c <= 481) return BT_STRING;
    if (c == 999) return BT_STRING;
    if (c >= 1000 && c <= 1003) return BT_STRING;
    if (c == 1004) return BT_CHUNK;
    if (c >= 1005 && c <= 1009) return BT_STRING;
    if (c >= 1010 && c <= 1059) return BT_DOUBLE;
    if (c >= 1060 && c <= 1070) return BT_INT16;
    if (c == 1071) return BT_INT32;
    return BT_STRING;
}

class Tagger {
public:
    Tagger(const unsigned char *b, size_t n) : p_(b), end_(b + n) {}
    /* Over a feed, through a window of window bytes (at least 1). */
    Tagger(Feed &f, size_t window) : feed_(&f)
    {
        buf_ = new unsigned char[window];
        cap_ = window;
        p_ = end_ = buf_;
        start_ = last_ = buf_;
    }
    ~Tagger() { delete[] buf_; }
    Tagger(const Tagger &) = delete;
    Tagger &operator=(const Tagger &) = delete;

    /* Bytes ahead of the tagger, at least n of them when the input has them
     * (a feed is read on); fewer only at its end. */
    size_t ahead(size_t n)
    {
        while ((size_t)(end_ - p_) < n && refill()) {}
        return (size_t)(end_ - p_);
    }
    const unsigned char *here() const { return p_; }
    /* Steps over n bytes (at most ahead()), which then count for nothing in
     * where(): the BOM or the binary sentinel. */
    void skip(size_t n) { p_ += n; start_ = last_ = p_; base_ = 0; last_moved_ = false; }
    /* A read of the feed failed: what was read is not the whole file. */
    bool read_error() const { return read_error_; }

    void set_binary(bool r12) { binary_ = true; r12_ = r12; }
    bool binary() const { return binary_; }

    /* The next pair; false at the end of the bytes or at a pair that cannot
     * be read (then failed() and what()). */
    bool next(Tag &t)
    {
        if (pushed_) { t = push_; pushed_ = false; return true; }
        if (failed_) return false;
        if (!(binary_ ? next_binary(t) : next_ascii(t))) return false;
        /* Group 5 (105 in DIMSTYLE) is the handle a record owns, in every
         * section, $HANDSEED included: the kit's own handles go above all. */
        if (t.code == 5 || t.code == 105) {
            uint64_t h = tag_handle(t);
            if (h > top_handle_) top_handle_ = h;
            last_handle_ = h;
            last_handle_at_ = t.s;
        }
        return true;
    }
    /* tag_handle of t, a pair next() gave: a group 5's is already known. */
    uint64_t handle(const Tag &t) const
    {
        if ((t.code == 5 || t.code == 105) && t.kind == TK_TEXT && t.s == last_handle_at_) return last_handle_;
        return tag_handle(t);
    }
    /* The largest handle of a group 5 or 105 read so far. */
    uint64_t top_handle() const { return top_handle_; }
    void push(const Tag &t) { push_ = t; pushed_ = true; }
    bool failed() const { return failed_; }
    /* The group code of the pair that could not be read, -1 when the code itself could not. */
    int32_t failed_code() const { return failed_code_; }
    const std::string &what() const { return what_; }
    /* Where the last pair was: "line N" or "byte N". */
    std::string where() const
    {
        char buf[48];
        uint64_t at = last_moved_ ? last_abs_ : base_ + (uint64_t)(last_ - start_);
        if (binary_) std::snprintf(buf, sizeof buf, "byte %llu", (unsigned long long)at);
        else std::snprintf(buf, sizeof buf, "line %llu", (unsigned long long)line_);
        return buf;
    }
    void set_start(const unsigned char *s) { start_ = s; last_ = s; last_moved_ = false; }

private:
    /* What a scan returns when the window ends inside the pair and the feed
     * has more: the window is refilled and the pair scanned again. */
    static const int MORE = -1;
    bool more() const { return feed_ && !eof_; }

    /* Moves the bytes not yet read to the front of the window, growing it
     * when they fill it, and reads on.  False at the feed's end. */
    bool refill()
    {
        if (!more()) return false;
        size_t keep = (size_t)(end_ - p_);
        if (keep == cap_) {
            if (cap_ > SIZE_MAX / 2) throw std::bad_alloc();
            unsigned char *nb = new unsigned char[cap_ * 2];
            std::memcpy(nb, p_, keep);
            delete[] buf_;
            buf_ = nb;
            cap_ *= 2;
        } else if (keep) {
            std::memmove(buf_, p_, keep);
        }
        /* The last pair may lie in the bytes given up: where() keeps its offset. */
        if (!last_moved_) last_abs_ = base_ + (uint64_t)(last_ - start_);
        last_moved_ = true;
        base_ += (uint64_t)(p_ - start_);
        p_ = start_ = last_ = buf_;
        end_ = buf_ + keep;
        size_t got = 0;
        if (!feed_->read(buf_ + keep, cap_ - keep, &got)) read_error_ = true;
        if (got == 0) { eof_ = true; return false; }
        end_ += got;
        return true;
    }

    bool next_ascii(Tag &t)
    {
        for (;;) {
            const unsigned char *p0 = p_;
            size_t line0 = line_;
            int r = scan_ascii(t);
            if (r != MORE) return r != 0;
            p_ = p0;
            line_ = line0;
            refill();
        }
    }

    bool next_binary(Tag &t)
    {
        for (;;) {
            const unsigned char *p0 = p_;
            int r = scan_binary(t);
            if (r != MORE) return r != 0;
            p_ = p0;
            refill();
        }
    }

    bool fail(const char *msg)
    {
        failed_ = true;
        what_ = msg;
        what_ += " at ";
        what_ += where();
        return false;
    }

    int scan_ascii(Tag &t)
    {
        /* Nearly every code line is a few blanks, up to five digits and the
         * line end: read that here at once, the rest (tabs, a sign, blanks
         * after the digits, the window's end) the long way below. */
        if ((size_t)(end_ - p_) >= 16) {
            const unsigned char *q = p_, *lim = p_ + 8;
            while (q < lim && *q == ' ') ++q;
            unsigned dg = (unsigned)(*q - '0');
            if (dg < 10) {
                long v = dg;
                int k = 1;
                ++q;
                while (k < 5 && (dg = (unsigned)(*q - '0')) < 10) { v = v * 10 + dg; ++q; ++k; }
                if (*q == '\r') ++q;
                if (*q == '\n' && v <= 32767) {
                    const unsigned char *vs = q + 1;
                    const unsigned char *nl = (const unsigned char *)std::memchr(vs, '\n', (size_t)(end_ - vs));
                    if (nl) {
                        const unsigned char *e = nl;
                        if (e > vs && e[-1] == '\r') --e;
                        t.code = (int32_t)v;
                        t.kind = TK_TEXT;
                        t.s = (const char *)vs;
                        t.n = (size_t)(e - vs);
                        line_ += 2;
                        p_ = nl + 1;
                        return 1;
                    }
                }
            }
        }
        /* The code line, scanned by hand: it is short, and most of the pairs
         * of a drawing are numbers whose code line is "  0" or " 10". */
        const unsigned char *q = p_;
        while (q < end_ && (*q == ' ' || *q == '\t')) ++q;
        bool neg = false;
        if (q < end_ && *q == '-') { neg = true; ++q; }
        const unsigned char *digits = q;
        long v = 0;
        while (q < end_ && *q >= '0' && *q <= '9' && q - digits < 6) v = v * 10 + (*q++ - '0');
        bool have = q > digits;
        while (q < end_ && (*q == ' ' || *q == '\t' || *q == '\r')) ++q;
        if (q >= end_ && more()) return MORE;
        if (q >= end_ && !have && !neg) {
            /* blank space up to the end counts as the end */
            p_ = end_;
            return false;
        }
        ++line_;
        if (!have || q >= end_ || *q != '\n' || v > 32767) {
            if (!have && q < end_ && *q == '\n') {
                /* a blank line: the end when only blanks follow */
                const unsigned char *r = q;
                while (r < end_ && (*r == ' ' || *r == '\t' || *r == '\r' || *r == '\n')) ++r;
                if (r >= end_ && more()) return MORE;
                if (r >= end_) { p_ = end_; return false; }
            }
            if (have && q >= end_) {
                failed_code_ = (int32_t)(neg ? -v : v);
                return fail("a group code without its value (the file is cut short)");
            }
            return fail("a group code that is not a number");
        }
        if (neg) v = -v;
        if (q + 1 >= end_ && more()) return MORE;
        p_ = q + 1;
        if (p_ >= end_) {
            failed_code_ = (int32_t)v;
            return fail("a group code without its value (the file is cut short)");
        }
        const unsigned char *nl = (const unsigned char *)std::memchr(p_, '\n', (size_t)(end_ - p_));
        if (!nl && more()) return MORE;
        const unsigned char *e = nl ? nl : end_;
        if (e > p_ && e[-1] == '\r') --e;
        t.code = (int32_t)v;
        t.kind = TK_TEXT;
        t.s = (const char *)p_;
        t.n = (size_t)(e - p_);
        ++line_;
        p_ = nl ? nl + 1 : end_;
        return true;
    }

    bool need(size_t n) const { return (size_t)(end_ - p_) >= n; }

/* Inside scan_binary: n bytes must follow, else the window is refilled
 * (MORE) or the pair fails with msg. */
#define KIT_NEED(n, msg) do { if (!need(n)) { if (more()) return MORE; return fail(msg); } } while (0)

    int scan_binary(Tag &t)
    {
        if (p_ >= end_) return more() ? MORE : 0;
        last_ = p_;
        last_moved_ = false;
        failed_code_ = -1;
        int32_t code;
        if (r12_) {
            code = p_[0];
            ++p_;
            if (code == 255) {
                KIT_NEED(2, "a group code cut short");
                code = (int32_t)(int16_t)(uint16_t)(p_[0] | (p_[1] << 8));
                p_ += 2;
            }
        } else {
            KIT_NEED(2, "a group code cut short");
            code = (int32_t)(int16_t)(uint16_t)(p_[0] | (p_[1] << 8));
            p_ += 2;
        }
        t.code = code;
        failed_code_ = code;
        switch (bin_type(code)) {
        case BT_STRING: {
            const unsigned char *z = (const unsigned char *)std::memchr(p_, 0, (size_t)(end_ - p_));
            if (!z && more()) return MORE;
            if (!z) return fail("a text value without its end");
            t.kind = TK_TEXT;
            t.s = (const char *)p_;
            t.n = (size_t)(z - p_);
            p_ = z + 1;
            return true;
        }
        case BT_DOUBLE: {
            KIT_NEED(8, "a number cut short");
            uint64_t u = 0;
            for (int k = 7; k >= 0; --k) u = (u << 8) | p_[k];
            std::memcpy(&t.d, &u, 8);
            t.kind = TK_DOUBLE;
            p_ += 8;
            return true;
        }
        case BT_INT16:
            KIT_NEED(2, "a number cut short");
            t.i = (int16_t)(uint16_t)(p_[0] | (p_[1] << 8));
            t.kind = TK_INT;
            p_ += 2;
            return true;
        case BT_INT32: {
            KIT_NEED(4, "a number cut short");
            uint32_t u = (uint32_t)p_[0] | ((uint32_t)p_[1] << 8) | ((uint32_t)p_[2] << 16) | ((uint32_t)p_[3] << 24);
            t.i = (int32_t)u;
            t.kind = TK_INT;
            p_ += 4;
            return true;
        }
        case BT_INT64: {
            KIT_NEED(8, "a number cut short");
            uint64_t u = 0;
            for (int k = 7; k >= 0; --k) u = (u << 8) | p_[k];
            t.i = (int64_t)u;
            t.kind = TK_INT;
            p_ += 8;
            return true;
        }
        case BT_BOOL:
            KIT_NEED(1, "a number cut short");
            t.i = p_[0];
            t.kind = TK_INT;
            p_ += 1;
            return true;
        case BT_CHUNK: {
            KIT_NEED(1, "a binary chunk cut short");
            size_t len = p_[0];
            KIT_NEED(1 + len, "a binary chunk cut short");
            t.kind = TK_TEXT;
            t.s = (const char *)p_ + 1;
            t.n = len;
            p_ += 1 + len;
            return true;
        }
        }
        return 0;
    }
#undef KIT_NEED

    const unsigned char *p_, *end_;
    const unsigned char *start_ = nullptr, *last_ = nullptr;
    Feed *feed_ = nullptr;
    unsigned char *buf_ = nullptr;  /* the window over a feed, owned */
    size_t cap_ = 0;
    uint64_t base_ = 0;             /* offset in the input of start_, for where() */
    uint64_t last_abs_ = 0;         /* offset of the last pair once a refill gave up its bytes */
    bool last_moved_ = false;       /* where() takes last_abs_, not last_ */
    bool eof_ = false, read_error_ = false;
    size_t line_ = 0;
    bool binary_ = false, r12_ = false;
    bool failed_ = false;
    uint64_t top_handle_ = 0;
    uint64_t last_handle_ = 0;            /* of the last group 5 or 105 read, */
    const char *last_handle_at_ = nullptr; /* whose value starts here */
    int32_t failed_code_ = -1;
    bool pushed_ = false;
    Tag push_{};
    std::string what_;
};

inline bool text_is(const Tag &t, const char *lit)
{
    size_t n = std::strlen(lit);
    if (t.kind != TK_TEXT) return false;
    /* ASCII values may carry blanks around keywords. */
    const char *s = t.s, *e = t.s + t.n;
    while (s < e && *s == ' ') ++s;
    while (e > s && e[-1] == ' ') --e;
    return (size_t)(e - s) == n && std::memcmp(s, lit, n) == 0;
}

/* Trimmed view of a text value. */
inline void trimmed(const Tag &t, const char **s, const char **e)
{
    *s = t.s;
    *e = t.s + t.n;
    while (*s < *e && (**s == ' ' || **s == '\t')) ++*s;
    while (*e > *s && ((*e)[-1] == ' ' || (*e)[-1] == '\t')) --*e;
}

/* The common short decimal ("0.0", "-12.5", "250"): at most 15 digits, so
 * that the digits as an integer and the power of ten it is divided by are
 * both exact doubles and the one division rounds correctly, giving what the
 * full parser gives.  False for anything else (an exponent, more digits, no
 * digit before or after the point), which the full parser then reads.
 * Where doubles are computed in a wider format (x87 in the 32-bit build)
 * the quotient would be rounded twice: there the full parser reads every
 * number. */
inline bool short_decimal(const char *s, const char *e, double *out)
{
#if !defined(FLT_EVAL_METHOD) || FLT_EVAL_METHOD != 0
    (void)s; (void)e; (void)out;
    return false;
#else
    static const double POW10[16] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                     1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    bool neg = s < e && *s == '-';
    if (neg) ++s;
    if (e - s > 16) return false;
    uint64_t m = 0;
    const char *q = s;
    while (q < e && (unsigned)(*q - '0') < 10) m = m * 10 + (uint64_t)(*q++ - '0');
    size_t whole = (size_t)(q - s), frac = 0;
    if (whole == 0) return false;
    if (q < e) {
        if (*q != '.') return false;
        const char *f = ++q;
        while (q < e && (unsigned)(*q - '0') < 10) m = m * 10 + (uint64_t)(*q++ - '0');
        frac = (size_t)(q - f);
        if (q != e || frac == 0) return false;
    }
    if (whole + frac > 15) return false;
    double v = (double)m / POW10[frac];
    *out = neg ? -v : v;
    return true;
#endif
}

/* Numbers of a pair; *ok is cleared when the value is not a number. */
inline double tag_double(const Tag &t, bool *ok)
{
    if (t.kind == TK_DOUBLE) return t.d;
    if (t.kind == TK_INT) return (double)t.i;
    const char *s, *e;
    trimmed(t, &s, &e);
    if (s < e && *s == '+') ++s;
    double v = 0;
    if (short_decimal(s, e, &v)) return v;
    auto r = fast_float::from_chars(s, e, v);
    if (s == e || r.ec != std::errc() || r.ptr != e) { *ok = false; return 0; }
    return v;
}

inline int64_t tag_int(const Tag &t, bool *ok)
{
    if (t.kind == TK_INT) return t.i;
    if (t.kind == TK_DOUBLE) {
        if (!kelm_fits<int64_t>(t.d)) { *ok = false; return 0; }
        return (int64_t)t.d;
    }
    const char *s, *e;
    trimmed(t, &s, &e);
    if (s < e && *s == '+') ++s;
    int64_t v = 0;
    auto r = std::from_chars(s, e, v);
    if (s != e && r.ec == std::errc() && r.ptr == e) return v;
    /* Some writers put "1.0" where an integer belongs. */
    double dv = 0;
    auto rd = fast_float::from_chars(s, e, dv);
    if (s == e || rd.ec != std::errc() || rd.ptr != e || !kelm_fits<int64_t>(dv)) { *ok = false; return 0; }
    return (int64_t)dv;
}

/* A handle: up to 16 hex digits; 0 when the value is none. */
inline uint64_t tag_handle(const Tag &t)
{
    if (t.kind != TK_TEXT) return t.kind == TK_INT && t.i > 0 ? (uint64_t)t.i : 0;
    const char *s, *e;
    trimmed(t, &s, &e);
    if (s == e || e - s > 16) return 0;
    uint64_t v = 0;
    auto r = std::from_chars(s, e, v, 16);
    if (r.ec != std::errc() || r.ptr != e) return 0;
    return v;
}

inline int16_t to_short(int64_t v, int16_t dflt)
{
    int16_t out;
    return kelm_narrow<int16_t>(v, &out) ? out : dflt;
}

} // namespace kit

#endif
