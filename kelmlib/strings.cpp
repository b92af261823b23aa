/* strings.cpp: in-place edits of wide strings (kwchar.h): padding,
 * unpadding, stripping, justification and ASCII case mapping.
 *
 * Each edit works within the string's own buffer and returns it; the
 * conversions and file functions are wchar.cpp's. */
#include "kwchar.h"

#include <string.h>

static void fill(kchar *s, size_t n, kchar ch)
{
    for (size_t i = 0; i < n; i++) s[i] = ch;
}

kchar *strpad(kchar *s, short count, kchar ch)
{
    if (s == nullptr) return s;
    size_t len = kstrlen(s);
    if (count >= 0) {
        fill(s + len, (size_t)count, ch);
        s[len + (size_t)count] = 0;
    } else {
        size_t k = (size_t)(-(int)count);
        memmove(s + k, s, (len + 1) * sizeof(kchar));
        fill(s, k, ch);
    }
    return s;
}

kchar *strunpad(kchar *s, kchar ch, short direction)
{
    if (s == nullptr || ch == 0) return s;
    size_t len = kstrlen(s);
    if (direction == 1) {
        size_t k = 0;
        while (k < len && s[k] == ch) k++;
        if (k > 0) memmove(s, s + k, (len - k + 1) * sizeof(kchar));
    } else {
        while (len > 0 && s[len - 1] == ch) len--;
        s[len] = 0;
    }
    return s;
}

kchar *strstripch(kchar *s, kchar ch)
{
    if (s == nullptr || ch == 0) return s;
    size_t j = 0;
    for (size_t i = 0; s[i] != 0; i++)
        if (s[i] != ch) s[j++] = s[i];
    s[j] = 0;
    return s;
}

kchar *strjustify(kchar *s, short width, short mode)
{
    if (s == nullptr || width < 0) return s;
    size_t len = kstrlen(s);
    size_t w = (size_t)width;
    switch (mode) {
    case 0: /* blanks on the right */
        if (len < w) {
            fill(s + len, w - len, u' ');
            s[w] = 0;
        }
        break;
    case 2: /* blanks on the left */
        if (len < w) {
            memmove(s + (w - len), s, (len + 1) * sizeof(kchar));
            fill(s, w - len, u' ');
        }
        break;
    case 1: /* centred, or the middle of a longer text */
        if (len < w) {
            size_t right = (w - len) / 2;
            size_t left = (w - len) - right;
            memmove(s + left, s, len * sizeof(kchar));
            fill(s, left, u' ');
            fill(s + left + len, right, u' ');
            s[w] = 0;
        } else if (len > w) {
            size_t start = (len - w) / 2;
            memmove(s, s + start, w * sizeof(kchar));
            s[w] = 0;
        }
        break;
    default:
        break;
    }
    return s;
}

kchar *struprkelm(kchar *s)
{
    if (s == nullptr) return s;
    for (size_t i = 0; s[i] != 0; i++)
        if (s[i] >= u'a' && s[i] <= u'z') s[i] = (kchar)(s[i] - (u'a' - u'A'));
    return s;
}

kchar *strlwrkelm(kchar *s)
{
    if (s == nullptr) return s;
    for (size_t i = 0; s[i] != 0; i++)
        if (s[i] >= u'A' && s[i] <= u'Z') s[i] = (kchar)(s[i] + (u'a' - u'A'));
    return s;
}
