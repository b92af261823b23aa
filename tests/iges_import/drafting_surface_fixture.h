/* drafting_surface_fixture.h: what the tests of the drafting, surface and solid cases
 * share: a writer of small IGES files whose entities carry the DE fields
 * the converter reads, and a stand-in host that walks the linked plug-in
 * core and keeps a copy of everything that arrives (elements whole, the
 * dimension headers, the parametric records with their payloads, taken
 * before kelm_in_get_work_on frees them). */
#ifndef DRAFTING_SURFACE_FIXTURE_H
#define DRAFTING_SURFACE_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "iges_fixture.h"
#include "iges_import.h"
#include "iges_paras_data.h"
#include "import_host.h"
#include "kmem.h"
#include "kplatform.h"
#include "kwchar.h"

namespace partsfix {

using igesfix::num;
using igesfix::pad;
using igesfix::record;

/* Members are physically dependent, so the walk converts them only
 * through their parent. */
const char *const kMember = "00010000";

// One entity for igs: the directory fields that vary between tests and its parameter text. An
// entity is referred to by the number of its first directory line, so entity k, counted from 0, is
// 2k + 1 wherever matrix or pd points at it.
struct Ent {
    int type;
    int form;
    std::string pd;
    std::string status = "00000000";
    int matrix = 0;
    int font = 0;
};

/* The file; global fields as igesfix::global (unit flag 14). */
inline std::string igs(const std::vector<Ent> &ents, const std::map<int, std::string> &global = {})
{
    const std::string g = igesfix::global(global);
    std::string out = record("A test file", 'S', 1, "\n");
    int gn = 0, d = 0, p = 0;
    // The i == 0 test makes even empty global text produce one record. Text of 150 characters
    // gives three, with 72, 72 and 6 characters.
    for (size_t i = 0; i < g.size() || i == 0; i += 72) out += record(g.substr(i, 72), 'G', ++gn, "\n");
    std::string dsec, psec;
    for (size_t k = 0; k < ents.size(); ++k) {
        const Ent &e = ents[k];
        // The third entity (k = 2) gets de 5. The value of first has to be taken before the loop
        // below advances p, because the directory entry points at the entity's first parameter
        // line.
        int de = 2 * (int)k + 1, first = p + 1, lines = 0;
        // The text is cut every 64 columns regardless of tokens: 130 characters give lines of 64,
        // 64 and 2. The remaining columns hold a blank, the back pointer de, the letter P and the
        // running line number.
        for (size_t i = 0; i < e.pd.size() || i == 0; i += 64) {
            psec += pad(e.pd.substr(i, 64), 64) + " " + num(de, 7) + 'P' + num(++p, 7) + "\n";
            ++lines;
        }
        // Nine fields of eight columns fill the 72 that record expects; l2 reaches the same width
        // with its 16 blanks. Inserting or dropping a field shifts all those after it.
        std::string l1 = num(e.type, 8) + num(first, 8) + num(0, 8) + num(e.font, 8) + num(0, 8) +
                         num(0, 8) + num(e.matrix, 8) + num(0, 8) + pad(e.status, 8);
        std::string l2 = num(e.type, 8) + num(0, 8) + num(0, 8) + num(lines, 8) + num(e.form, 8) +
                         std::string(16, ' ') + pad("", 8) + num(0, 8);
        dsec += record(l1, 'D', ++d, "\n");
        dsec += record(l2, 'D', ++d, "\n");
    }
    out += dsec + psec;
    // The closing record repeats the final counters, so it must be built after the loops have
    // finished with gn, d and p.
    out += record("S" + num(1, 7) + "G" + num(gn, 7) + "D" + num(d, 7) + "P" + num(p, 7), 'T', 1, "\n");
    return out;
}

/* One call of kelm_in_get_element and what came with it. */
struct Got {
    short code = 0;
    K_ELEMENT_ATTRIB at;
    short type = 0;
    K_POINT point = {0, 0, 0};
    K_SEGM segm;
    K_ARC arc;
    K_TEXT text;
    std::u16string chars;
    int16_t cls = 0;
    int32_t iges_type = 0, de = 0;
    std::vector<unsigned char> payload;   /* the payload record's bytes */
    std::vector<int16_t> senses;          /* class 2002 */
    std::vector<double> array;            /* 2004 coefficients, 2000 control points */
    std::vector<double> u_breaks, v_breaks;   /* 2004 */

    // Reads the payload bytes as T. The caller must know that cls matches T and that payload is
    // not empty. Pointers inside the structure were copied as they stood, so use senses, array and
    // the break vectors for what they pointed to.
    template <class T> const T &as() const { return *(const T *)(const void *)payload.data(); }
};

struct Result {
    short start = -1;
    std::vector<Got> got;
    std::vector<K_DIM_HEADER> dims;
    std::string log;

    std::vector<short> codes() const
    {
        std::vector<short> c;
        for (const auto &g : got) c.push_back(g.code);
        return c;
    }
    std::vector<int> classes() const
    {
        std::vector<int> c;
        for (const auto &g : got)
            if (g.code == IMP_PARAS) c.push_back(g.cls);
        return c;
    }
    // The result points into got, so the Result must be kept in a variable for as long as the
    // pointer is used. Null when no record of that class arrived.
    const Got *first_paras(int cls) const
    {
        for (const auto &g : got)
            if (g.code == IMP_PARAS && g.cls == cls) return &g;
        return nullptr;
    }
};

// Zero marks a class whose payload is not kept; a new class needs its case here before as() can be
// used on it.
inline size_t payload_size(int cls)
{
    switch (cls) {
    case 2000: return sizeof(IGES_NURBS_SURFACE_DATA);
    case 2002: return sizeof(IGES_BOUNDARY_PAYLOAD);
    case 2004: return sizeof(IGES_PSURFACE_DATA);
    case 2005: return sizeof(IGES_SWEEP_DATA);
    case 2006: return sizeof(IGES_RULED_DATA);
    case 2008: return sizeof(IGES_LINE_DATA);
    case 2015: return sizeof(IGES_OFFSET_DATA);
    case 2026: return sizeof(IGES_PLANE_DATA);
    case 2027: return sizeof(IGES_CYLINDER_DATA);
    case 2028: return sizeof(IGES_CONE_DATA);
    case 2029: return sizeof(IGES_SPHERE_DATA);
    case 2030: return sizeof(IGES_TORUS_DATA);
    case 2031: return sizeof(IGES_BLOCK_DATA);
    default: return 0;
    }
}

inline void keep_paras(Got &g, K_PARAS *p)
{
    g.cls = p->class_id;
    g.iges_type = p->iges_type;
    g.de = p->de;
    const int slot = k_paras_slot(p->class_id);
    const void *pl = slot >= 0 ? p->payload[slot] : nullptr;
    const size_t n = payload_size(p->class_id);
    // The header fields are already set, so a record without a kept payload still shows up in
    // classes().
    if (pl == nullptr || n == 0) return;
    g.payload.assign((const unsigned char *)pl, (const unsigned char *)pl + n);
    if (p->class_id == 2002) {
        const auto *b = (const IGES_BOUNDARY_PAYLOAD *)pl;
        for (int32_t i = 0; i < b->sense_count; i++) g.senses.push_back(b->senses[i]);
    } else if (p->class_id == 2004) {
        const auto *s = (const IGES_PSURFACE_DATA *)pl;
        // Sizes follow the patch counts: 2 by 3 patches copy 288 coefficients, with 3 u and 4 v
        // breakpoints, one more than the patches in each direction.
        g.array.assign(s->coefficients, s->coefficients + 48 * (size_t)s->u_patches * (size_t)s->v_patches);
        g.u_breaks.assign(s->u_breakpoints, s->u_breakpoints + s->u_patches + 1);
        g.v_breaks.assign(s->v_breakpoints, s->v_breakpoints + s->v_patches + 1);
    } else if (p->class_id == 2000) {
        const auto *s = (const IGES_NURBS_SURFACE_DATA *)pl;
        g.array.assign(s->points, s->points + 3 * (size_t)s->nu * (size_t)s->nv);
    } else if (p->class_id == 2008) {
        // Replaces whatever segment the element itself supplied, since import fills segm before it
        // calls keep_paras.
        g.segm.start = ((const IGES_LINE_DATA *)pl)->start;
        g.segm.end = ((const IGES_LINE_DATA *)pl)->end;
    } else if (p->class_id == 2026) {
        const auto *s = (const IGES_PLANE_DATA *)pl;
        // The block is read as a flat run of doubles, and its first seven become array[0] to
        // array[6].
        const double *b = (const double *)(const void *)s->block;
        g.array.assign(b, b + 7);
    }
}

inline void put_file(const std::string &name, const std::string &bytes)
{
    FILE *f = fopen(name.c_str(), "wb");
    // ASSERT_NE needs a void function and leaves this one alone: import still carries on after a
    // failed open.
    ASSERT_NE(f, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

// A file that cannot be opened reads as an empty string, so a missing log and an empty one look
// alike to the caller.
inline std::string read_file(const std::string &name)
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

/* Imports the file through the linked core; curve_on_surface is the
 * host's option for curves on surfaces. */
inline Result import(const std::string &name, const std::string &bytes, int curve_on_surface = 0)
{
    Result run;
    put_file(name, bytes);
    K_START_PARAMS sp;
    K_FILE_INFO fi;
    // Static storage outlives the call, so the memset below is what keeps one import's layer names
    // out of the next.
    static K_LAYER_NAME names[KIMP_LAYER_COUNT];
    memset(&sp, 0, sizeof sp);
    memset(&fi, 0, sizeof fi);
    memset(names, 0, sizeof names);
    ascii_to_unicode(sp.host_dir, ".", 255);
    ascii_to_unicode(sp.message_dir, (std::string(KELM_SOURCE_DIR) + "/import/iges").c_str(), 255);
    kchar path[512];
    ascii_to_unicode(path, name.c_str(), 512);
    // sp borrows path and names, which therefore have to stay alive until kdrv_run returns.
    sp.file_path = path;
    sp.tolerance.linear = 1e-6;
    sp.tolerance.angular = 1e-6;
    sp.layer_names = names;
    const std::string log = name + ".log";
    ascii_to_unicode(fi.report_path, log.c_str(), 256);
    fi.curve_on_surface = (int16_t)curve_on_surface;
    int32_t next_id = 100;
    // Static because the record keeps a pointer to it after the callback returns. All records
    // share these two slots: the first gets host_id1 100 and ids 101 and 102, the next starts at
    // 103.
    static int32_t ids[2];
    ihost::Each keep([&](const KDRV_DELIVERY &d, const K_ELEMENT_ATTRIB &at, K_ELEMENT &el) {
        Got g;
        g.at = at;
        g.code = d.code;
        g.type = el.type;
        // The type tells which geometry member of the element is meaningful, so just that one is
        // copied.
        if (el.type == 1) g.point = el.point;
        if (el.type == 2) g.segm = el.segm;
        if (el.type == 5) g.arc = el.arc;
        if (el.type == 14) {
            g.text = el.text;
            if (el.text.text) g.chars = el.text.text;
            // The characters now live in chars; clearing the pointer keeps the stored copy from
            // referring to the importer's text.
            g.text.text = nullptr;
        }
        if (d.dim) run.dims.push_back(*d.dim);
        if (K_PARAS *p = d.paras) {
            keep_paras(g, p);
            p->host_id1 = next_id++;
            p->host_id2 = 1;
            ids[0] = next_id++;
            ids[1] = next_id++;
            p->id_count = 2;
            p->ids = ids;
        }
        run.got.push_back(g);
    });
    static const ihost::Entry linked = KDRV_LINKED_ENTRY;
    KDRV_OPTIONS walk = kdrv_default_options();
    walk.first_layer_index = 20;
    walk.palette_and_views = false;
    walk.fresh_records = true;
    // Bounds the walk, so a conversion that never reports its end cannot hang the test.
    walk.max_element_calls = 10000;
    run.start = kdrv_run(linked, &sp, &fi, walk, &keep).start;
    // A refused start returns with log left empty, even if a report was written.
    if (run.start != 0) return run;
    run.log = read_file(log);
    return run;
}

/* Imports the file once with each allocation in turn failing, from the
 * first up to limit: every run must end (code 8 or 9, or a refused start)
 * with the pool as before and undamaged. */
inline void sweep_out_of_memory(const std::string &name, const std::string &bytes, unsigned long limit)
{
    const size_t base = kplat_pool_live_blocks();
    for (unsigned long n = 1; n <= limit; n++) {
        kplat_pool_fail_at(n);
        Result r = import(name, bytes);
        // Disarmed before the checks, because a failing ASSERT returns at once and would otherwise
        // leave the failure set for later tests.
        kplat_pool_fail_at(0);
        if (r.start == 0) {
            // Guards the back() call below. When n exceeds the number of allocations the import
            // makes, nothing fails and the run simply ends normally.
            ASSERT_FALSE(r.got.empty()) << n;
            const short last = r.got.back().code;
            EXPECT_TRUE(last == IMP_END_OF_FILE || last == IMP_ERROR) << n;
        }
        ASSERT_EQ(kplat_pool_live_blocks(), base) << "allocation " << n;
        ASSERT_EQ(kplat_pool_check(), 0u) << "allocation " << n;
    }
}

class PartsTest : public ::testing::Test {
protected:
    size_t blocks0 = 0;
    void SetUp() override
    {
        // Ends any import an earlier test left open before the baseline is taken, so its blocks
        // are not counted in blocks0.
        kelm_in_end_import();
        blocks0 = kplat_pool_live_blocks();
    }
    void TearDown() override
    {
        // Must come before the comparison, since blocks held by an import still open would count
        // as left behind.
        kelm_in_end_import();
        EXPECT_EQ(kplat_pool_live_blocks(), blocks0) << "traced blocks left behind";
    }
};

} // namespace partsfix

#endif
