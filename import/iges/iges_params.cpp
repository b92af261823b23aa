/* iges_params.cpp: IGES parameter lists (iges_parse_params, iges_parse_real,
 * iges_real_from, iges_find_record_end), declared in import/iges/iges_read.h.
 *
 * A parameter list is text of fields separated by the parameter delimiter.
 * A field holding "H" is a Hollerith string: a count, the H and that many
 * characters, which may include both delimiters.  Every scan here is bounded
 * by the NUL or the length it is given; no scan calls strlen on the rest of
 * the list, so parsing a list value by value stays linear.
 *
 * Numbers are read without the C locale: fast_float on a copy in which the first "D" exponent letter became
 * "E".  Reading the file and the log are left to iges_read.cpp and
 * iges_log.cpp. */
#include "iges_read.h"

#include <cmath>
#include <cstring>

#include <fast_float/fast_float.h>

/* Longest numeric field we read; longer ones are refused by the parser. */
#define IGES_NUMBER_MAX 255

static bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

/* Reads the number at the start of [p, end) after blanks and a "+"; *stop
 * receives where the number ended (p itself when there is none). */
static short real_at(const char *p, const char *end, double *out, const char **stop)
{
    *out = 0.0;
    *stop = p;
    while (p < end && is_blank(*p)) ++p;
    /* The parsers take no leading "+"; a "-" they read themselves. */
    if (p < end && *p == '+') {
        ++p;
        if (p < end && (*p == '-' || *p == '+')) return 0;
    }
    double v = 0.0;
    fast_float::from_chars_result r = fast_float::from_chars(p, end, v);
    if (r.ptr == p) return 0;           /* no number: 0, as the C runtime gives */
    if (r.ec != std::errc() && r.ec != std::errc::result_out_of_range) return 0;
    *stop = r.ptr;
    if (!std::isfinite(v)) return 1;
    *out = v;
    return 0;
}

short iges_real_from(const char *s, size_t len, double *out)
{
    if (len > IGES_NUMBER_MAX) len = IGES_NUMBER_MAX;
    const char *nul = (const char *)memchr(s, '\0', len);
    if (nul != NULL) len = (size_t)(nul - s);
    const char *stop;
    short r = real_at(s, s + len, out, &stop);
    /* Most numbers have no "D" exponent: only a number that stops at a "D"
     * or "d" is read again from a copy in which the first of each letter
     * became "E" or "e". */
    if (r != 0 || stop == s + len || (*stop != 'D' && *stop != 'd')) return r;
    char buf[IGES_NUMBER_MAX + 1];
    bool upper = false, lower = false;
    for (size_t i = 0; i < len; ++i) {
        char c = s[i];
        if (c == 'D' && !upper) { c = 'E'; upper = true; }
        else if (c == 'd' && !lower) { c = 'e'; lower = true; }
        buf[i] = c;
    }
    buf[len] = '\0';
    return real_at(buf, buf + len, out, &stop);
}

double iges_parse_real(const char *text)
{
    double v = 0.0;
    if (text == NULL) return 0.0;
    size_t len = 0;
    while (len < IGES_NUMBER_MAX && text[len] != '\0') ++len;
    if (iges_real_from(text, len, &v) != 0) return 0.0;
    return v;
}

/* The count in front of the H of a Hollerith field f[0 .. hpos): leading
 * blanks, then decimal digits (text that is no number counts 0).  -1 for a
 * negative count; counts are capped at 2^40, far beyond any text. */
static long long holl_count(const char *f, size_t hpos)
{
    size_t i = 0;
    while (i < hpos && is_blank(f[i])) ++i;
    if (i < hpos && f[i] == '-') {
        /* "-0H" is harmless, any other sign is not a count */
        size_t j = i + 1;
        while (j < hpos && f[j] == '0') ++j;
        return (j < hpos && f[j] >= '1' && f[j] <= '9') ? -1 : 0;
    }
    if (i < hpos && f[i] == '+') ++i;
    long long c = 0;
    for (; i < hpos && f[i] >= '0' && f[i] <= '9'; ++i) {
        c = c * 10 + (f[i] - '0');
        if (c > (1LL << 40)) return 1LL << 40;
    }
    return c;
}

long long iges_find_record_end(const char *t, size_t len, size_t from, char pd, char rd)
{
    size_t i = from;
    while (i <= len) {
        size_t j = i, h = (size_t)-1;
        while (j < len && t[j] != pd && t[j] != rd) {
            if (t[j] == 'H' && h == (size_t)-1) h = j;
            ++j;
        }
        if (h != (size_t)-1) {
            long long c = holl_count(t + i, h - i);
            if (c < 0 || (unsigned long long)c > len - h - 1) return -1;
            j = h + 1 + (size_t)c;
            while (j < len && t[j] != pd && t[j] != rd) ++j;
        }
        if (j >= len) return -1;
        if (t[j] == rd) return (long long)j;
        i = j + 1;
    }
    return -1;
}

/* Logs message 12 and the offending text, cut at 80 characters. */
static void log_no_delimiter(const char *c)
{
    char line[81];
    size_t n = 0;
    while (n < 80 && c[n] != '\0') {
        line[n] = c[n];
        ++n;
    }
    line[n] = '\0';
    iges_log_msg(IGES_MSG_NO_DELIMITER);
    iges_log(line);
}

int iges_parse_params(const char **cursor, int n, double *values, char *text,
                      size_t text_size)
{
    const char pd = iges_reader_state()->param_delim;
    if (cursor == NULL || *cursor == NULL || values == NULL || n < 0) return -1;
    const char *c = *cursor;
    for (int i = 0; i < n; ++i) values[i] = 0.0;
    values[n] = IGES_NO_VALUE;
    if (text != NULL && text_size > 0) text[0] = '\0';
    if (*c == '\0') return 0;                   /* the list is exhausted */
    if (*c != pd) {
        log_no_delimiter(c);
        return -1;
    }
    int found = 0;
    while (found < n) {
        const char *f = c + 1;
        if (*f == '\0') break;                  /* nothing behind the last delimiter */
        const char *e = f, *h = NULL;
        while (*e != '\0' && *e != pd) {
            if (*e == 'H' && h == NULL) h = e;
            ++e;
        }
        if (h != NULL) {
            long long cnt = holl_count(f, (size_t)(h - f));
            if (cnt < 0 || memchr(h + 1, '\0', (size_t)cnt) != NULL) {
                iges_log_msg(IGES_MSG_HOLLERITH);
                return -1;
            }
            size_t len = (size_t)cnt;
            if (text != NULL && text_size > 0) {
                size_t k = len < text_size - 1 ? len : text_size - 1;
                memcpy(text, h + 1, k);
                text[k] = '\0';
                if (k < len) iges_log_msg(IGES_MSG_STRING_CUT);
            }
            values[found] = IGES_NO_VALUE;
            e = h + 1 + len;
            while (*e != '\0' && *e != pd) ++e;
        } else {
            size_t flen = (size_t)(e - f);
            if (flen > IGES_NUMBER_MAX) {
                iges_log_msg(IGES_MSG_FIELD_LONG);
                return -1;
            }
            double v;
            if (iges_real_from(f, flen, &v) != 0) {
                iges_log_msg(IGES_MSG_BAD_NUMBER);
                return -1;
            }
            values[found] = v;
        }
        ++found;
        c = e;
        if (*e == '\0') break;
    }
    *cursor = c;
    return found;
}
