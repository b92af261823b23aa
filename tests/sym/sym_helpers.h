// sym_helpers.h: what the symbol-file tests share: files as bytes and hex,
// a header of known values, attributes on given layers, and a capture hook
// that keeps assertion boxes off the screen.
#ifndef SYM_HELPERS_H
#define SYM_HELPERS_H

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "bits.h"
#include "kplatform.h"
#include "kwchar.h"
#include "symfile.h"

typedef std::vector<unsigned char> Bytes;

// A file that cannot be opened gives the same empty vector as an empty one, so a caller for whom
// the file must exist has to check for emptiness itself.
inline Bytes slurp(const std::string &path)
{
    Bytes b;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return b;
    // getc's result stays an int until the EOF test; as a char, a data byte of ff could pass for
    // the end of the file.
    int c;
    while ((c = getc(f)) != EOF) b.push_back((unsigned char)c);
    fclose(f);
    return b;
}

inline void spill(const std::string &path, const Bytes &b)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return;
    if (!b.empty()) fwrite(b.data(), 1, b.size(), f);
    fclose(f);
}

inline std::string hex(const unsigned char *p, size_t n)
{
    static const char *d = "0123456789abcdef";
    std::string s;
    for (size_t k = 0; k < n; k++) {
        s += d[p[k] >> 4];
        s += d[p[k] & 15];
    }
    return s;
}

inline std::string hex(const Bytes &b) { return hex(b.data(), b.size()); }

// Bytes from hex text; blanks are ignored.
inline Bytes unhex(const std::string &h)
{
    Bytes b;
    // hi holds the first digit of a byte, or -1 between bytes. Blanks may even split a pair, and a
    // lone last digit adds no byte.
    int hi = -1;
    for (char c : h) {
        int v = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
        if (v < 0) continue;
        if (hi < 0) hi = v;
        else {
            b.push_back((unsigned char)(hi * 16 + v));
            hi = -1;
        }
    }
    return b;
}

// Offset of the first record: after 19 lines and the 9 trailer bytes.
inline size_t records_offset(const Bytes &b)
{
    size_t lines = 0, k = 0;
    while (k < b.size() && lines < 19)
        if (b[k++] == '\n') lines++;
    // The result can lie beyond b.size() when the file is short, so compare before using it as an
    // offset.
    return k + 9;
}

inline SYM_HEADER plain_header()
{
    SYM_HEADER h;
    memset(&h, 0, sizeof h);
    strcpy(h.version, "1.5");
    return h;
}

inline SYM_ATTRIB attrib_on(std::initializer_list<int> layers, unsigned char colour = 7,
                            unsigned char style = 2)
{
    SYM_ATTRIB a;
    memset(&a, 0, sizeof a);
    a.colour = colour;
    a.line_style = style;
    for (int l : layers) set_string_bit(a.layers, (unsigned long)l, 1);
    return a;
}

// Fields are compared one by one, so padding between them, if any, has no say.
inline bool same_attrib(const SYM_ATTRIB &a, const SYM_ATTRIB &b)
{
    return a.id == b.id && a.kind == b.kind && a.line_style == b.line_style &&
           a.marks_low == b.marks_low && a.marks_high == b.marks_high && a.colour == b.colour &&
           memcmp(a.layers, b.layers, sizeof a.layers) == 0;
}

struct SilentAsserts {
    // The counter sits in a function so that this header needs no separate definition of a static
    // member.
    static int &count()
    {
        static int n = 0;
        return n;
    }
    static void hook(int, const char *, const char *) { count()++; }
    SilentAsserts()
    {
        count() = 0;
        kplat_set_capture(hook);
    }
    // Taking the hook off ends the silence for later tests. Two live objects would share the
    // counter, and the first one gone would remove the hook for both.
    ~SilentAsserts() { kplat_set_capture(NULL); }
};

#endif
