/* iges_fixture.h: a small IGES writer for the reader's tests.  It lays out
 * correct S, G, D, P and T sections (PD pointers, line counts, sequence
 * numbers) from a global text and a list of entities; the tests then break
 * the bytes they are after. */
#ifndef IGES_FIXTURE_H
#define IGES_FIXTURE_H

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "kelm_base.h"
#include "kwchar.h"

namespace igesfix {

struct Entity {
    int type;
    int form;
    std::string pd;            /* parameter data with its record delimiter */
    std::string status = "00000000";
    int level = 0;
    std::string label = "";
};

/* A global section from fields 3-25; over replaces single fields, delims
 * the two leading fields (",," = both defaults). */
inline std::string global(const std::map<int, std::string> &over = {},
                          const std::string &delims = ",,", char pd = ',', char rd = ';')
{
    std::map<int, std::string> f = {
        {3, "4HPART"}, {4, "8HTEST.IGS"}, {5, "6HSENDER"}, {6, "3H1.0"}, {7, "32"},
        {8, "38"}, {9, "6"}, {10, "308"}, {11, "15"}, {12, "4HPART"}, {13, "1.0"},
        {14, "2"}, {15, "2HMM"}, {16, "1"}, {17, "0.1"}, {18, "15H20260101.120000"},
        {19, "0.001"}, {20, "100.0"}, {21, "6HAUTHOR"}, {22, "3HORG"}, {23, "11"},
        {24, "0"}, {25, "15H20260101.120000"}};
    for (const auto &kv : over) f[kv.first] = kv.second;
    std::string g = delims;
    for (int k = 3; k <= 25; ++k) {
        g += f[k];
        g += (k == 25) ? rd : pd;
    }
    return g;
}

inline std::string pad(const std::string &s, size_t n)
{
    std::string r = s.substr(0, n);
    r.resize(n, ' ');
    return r;
}

inline std::string num(long long v, int width)
{
    char b[32];
    snprintf(b, sizeof b, "%*lld", width, v);
    return b;
}

inline std::string record(const std::string &body72, char letter, int seq, const std::string &eol)
{
    return pad(body72, 72) + letter + num(seq, 7) + eol;
}

/* The whole file. */
inline std::string file(const std::string &g, const std::vector<Entity> &ents,
                        const std::string &eol = "\n",
                        const std::vector<std::string> &start = {"A test file"})
{
    std::string out;
    int s = 0, gn = 0, d = 0, p = 0;
    for (const auto &line : start) out += record(line, 'S', ++s, eol);
    for (size_t i = 0; i < g.size() || i == 0; i += 72) out += record(g.substr(i, 72), 'G', ++gn, eol);
    std::string dsec, psec;
    for (size_t k = 0; k < ents.size(); ++k) {
        const Entity &e = ents[k];
        int de = 2 * (int)k + 1;
        int first = p + 1, lines = 0;
        for (size_t i = 0; i < e.pd.size() || i == 0; i += 64) {
            psec += pad(e.pd.substr(i, 64), 64) + " " + num(de, 7) + 'P' + num(++p, 7) + eol;
            ++lines;
        }
        std::string l1 = num(e.type, 8) + num(first, 8) + num(0, 8) + num(0, 8) + num(e.level, 8) +
                         num(0, 8) + num(0, 8) + num(0, 8) + pad(e.status, 8);
        std::string l2 = num(e.type, 8) + num(0, 8) + num(0, 8) + num(lines, 8) + num(e.form, 8) +
                         std::string(16, ' ') + pad(e.label, 8) + num(0, 8);
        dsec += record(l1, 'D', ++d, eol);
        dsec += record(l2, 'D', ++d, eol);
    }
    out += dsec + psec;
    std::string t = "S" + num(s, 7) + "G" + num(gn, 7) + "D" + num(d, 7) + "P" + num(p, 7);
    out += record(t, 'T', 1, eol);
    return out;
}

/* Writes bytes to a file in the working folder; returns its wide name. */
inline std::u16string write(const std::string &name, const std::string &bytes)
{
    FILE *f = fopen(name.c_str(), "wb");
    if (f) {
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
    kchar w[512];
    ascii_to_unicode(w, name.c_str(), 512);
    return std::u16string(w);
}

inline std::string read(const std::string &name)
{
    std::string s;
    FILE *f = fopen(name.c_str(), "rb");
    if (!f) return s;
    char b[4096];
    size_t n;
    while ((n = fread(b, 1, sizeof b, f)) > 0) s.append(b, n);
    fclose(f);
    return s;
}

/* A text file as lines ended by "\n" (the log is written in text mode, so
 * its lines end with "\r\n" on Windows). */
inline std::string read_text(const std::string &name)
{
    std::string s = read(name), out;
    for (size_t i = 0; i < s.size(); ++i)
        if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) out += s[i];
    return out;
}

/* Three entities that the tests read back: a line, a note with strings
 * holding both delimiters, and an arc. */
inline std::vector<Entity> basic()
{
    return {
        {110, 0, "110,1.,2.,3.,4.,5.,6.;"},
        {212, 0, "212,1,9,1.,1.,0,0.,0.,0,0,0.,0.,0.,9HA;B,C;D,E;"},
        {100, 0, "100,0.,0.,0.,1.,0.,0.,1.;"},
    };
}

} // namespace igesfix

#endif
