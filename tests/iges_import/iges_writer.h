/* iges_writer.h: a small IGES writer for the importer's tests: entities
 * with the DE fields the importer reads and their parameter text in, a
 * whole file out (start, global, directory, parameter and terminate
 * sections with correct pointers and sequence numbers). */
#ifndef IGES_WRITER_H
#define IGES_WRITER_H

#include <cstdio>
#include <string>
#include <vector>

#include "iges_fixture.h"

namespace igesfix {

/* An entity with the DE fields the importer reads. */
struct Ent {
    int type;
    int form;
    std::string pd;
    int level = 0;
    int colour = 0;
    int matrix = 0;
    int font = 0;
    std::string status = "00000000";
    int view = 0;
};

inline std::string igs(const std::string &g, const std::vector<Ent> &ents)
{
    std::string out = record("A test file", 'S', 1, "\n");
    int gn = 0, d = 0, p = 0;
    for (size_t i = 0; i < g.size() || i == 0; i += 72) out += record(g.substr(i, 72), 'G', ++gn, "\n");
    std::string dsec, psec;
    for (size_t k = 0; k < ents.size(); ++k) {
        const Ent &e = ents[k];
        int de = 2 * (int)k + 1, first = p + 1, lines = 0;
        for (size_t i = 0; i < e.pd.size() || i == 0; i += 64) {
            psec += pad(e.pd.substr(i, 64), 64) + " " + num(de, 7) + 'P' + num(++p, 7) + "\n";
            ++lines;
        }
        std::string l1 = num(e.type, 8) + num(first, 8) + num(0, 8) + num(e.font, 8) +
                         num(e.level, 8) + num(e.view, 8) + num(e.matrix, 8) + num(0, 8) + pad(e.status, 8);
        std::string l2 = num(e.type, 8) + num(0, 8) + num(e.colour, 8) + num(lines, 8) +
                         num(e.form, 8) + std::string(16, ' ') + pad("", 8) + num(0, 8);
        dsec += record(l1, 'D', ++d, "\n");
        dsec += record(l2, 'D', ++d, "\n");
    }
    out += dsec + psec;
    out += record("S" + num(1, 7) + "G" + num(gn, 7) + "D" + num(d, 7) + "P" + num(p, 7), 'T', 1, "\n");
    return out;
}

inline void put_file(const std::string &name, const std::string &bytes)
{
    FILE *f = fopen(name.c_str(), "wb");
    if (f == nullptr) return;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

} // namespace igesfix

#endif
