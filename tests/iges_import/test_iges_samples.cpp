/* test_iges_samples.cpp: the IGES importer's pre-scan over the sample
 * files, against Open CASCADE's reading of the same files (stored in
 * tests/data/iges_import/occt_prescan.txt, so the comparison runs in every
 * build): the unit, the set of levels offered as layers, the colour
 * definitions in the order entities name them, one camera per view with a
 * transformation (eye and up from its third and second rows), and the
 * drawings with the origins of their views.  Every sample is also imported
 * to its end through the whole protocol without an error code.
 *
 * The curves and points that arrive are compared with Open CASCADE's
 * transfer of the same entities (tests/data/iges_import/occt_curves.txt):
 * end points after every transformation and subfigure placement, in the
 * file's unit brought into metres, and points along arcs, conics and
 * rational B-splines, which must lie on the delivered element. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "iges_fixture.h"
#include "iges_import.h"
#include "iges_prescan.h"
#include "import_host.h"
#include "sample_data.h"
#include "kmem.h"
#include "kplatform.h"
#include "geometry.h"
#include "vectors.h"

namespace {

const ihost::Entry kCore = KDRV_LINKED_ENTRY;

struct Reading {
    std::string file;
    double unit = 0;
    std::set<int> levels;
    std::vector<std::vector<double>> colours, views, drawings;
};

std::vector<Reading> load_readings()
{
    std::vector<Reading> out;
    std::ifstream in(std::string(KELM_TEST_DATA) + "/iges_import/occt_prescan.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream s(line);
        std::string key;
        s >> key;
        if (key == "file") {
            out.push_back({});
            s >> out.back().file;
            continue;
        }
        if (out.empty()) continue;
        Reading &r = out.back();
        std::vector<double> v;
        double x;
        if (key == "unit") s >> r.unit;
        else if (key == "level") {
            int l;
            s >> l;
            r.levels.insert(l);
        } else {
            while (s >> x) v.push_back(x);
            if (key == "colour") r.colours.push_back(v);
            else if (key == "view") r.views.push_back(v);
            else if (key == "drawing") r.drawings.push_back(v);
        }
    }
    return out;
}

TEST(IgesSamples, PrescanMatchesOpenCascade)
{
    std::string dir = sample_path("iges");
    std::vector<Reading> readings = load_readings();
    ASSERT_FALSE(readings.empty());
    if (dir.empty() || !std::ifstream(dir + "/" + readings[0].file).good())
        GTEST_SKIP() << sample_missing(dir.empty() ? dir : dir + "/" + readings[0].file);
    const std::string messages = std::string(KELM_SOURCE_DIR) + "/import/iges";
    const size_t blocks0 = kplat_pool_live_blocks();

    for (const Reading &r : readings) {
        SCOPED_TRACE(r.file);
        ihost::Host h;
        h.init(".", messages, dir + "/" + r.file, r.file + ".log");
        ASSERT_EQ(kelm_in_start_import(&h.sp, &h.fi), 0) << ihost::a(kelm_in_get_last_error());
        EXPECT_NEAR(h.fi.unit_factor * 1000.0, r.unit, r.unit * 1e-12);

        std::set<int> levels;
        int drawing_layers = 0;
        kchar name[256];
        short visible;
        short idx = 10;
        while (kelm_in_get_layer(name, &visible) == 0) {
            std::string n = ihost::a(name);
            if (n.compare(0, 11, "IGES_LAYER_") == 0) levels.insert(atoi(n.c_str() + 11));
            else if (n.compare(0, 8, "DRAWING_") == 0) drawing_layers++;
            kelm_in_set_layer_index(idx++);
        }
        std::set<int> want_levels;
        for (int l : r.levels) want_levels.insert((l - 1) % 256 + 1);
        EXPECT_EQ(levels, want_levels);

        /* Palette entries 9 on are the colour definitions: percent x 2.55,
         * truncated. */
        short number;
        char cr, cg, cb;
        std::vector<std::vector<int>> defs;
        while (kelm_in_get_palette_def(&number, &cr, &cg, &cb) == 0)
            if (number > 8) defs.push_back({(unsigned char)cr, (unsigned char)cg, (unsigned char)cb});
        ASSERT_EQ(defs.size(), r.colours.size());
        for (size_t i = 0; i < defs.size(); i++)
            for (int k = 0; k < 3; k++)
                EXPECT_NEAR(defs[i][k], std::min(255.0, std::floor(r.colours[i][k] * 2.55)), 1.0);

        std::vector<K_CAMERA> cams;
        K_CAMERA cam;
        while (kelm_in_get_view(&cam, name) == 0) cams.push_back(cam);
        ASSERT_EQ(cams.size(), r.views.size());
        for (size_t i = 0; i < cams.size(); i++) {
            const std::vector<double> &v = r.views[i];
            EXPECT_NEAR(cams[i].up.x, v[0], 1e-6);
            EXPECT_NEAR(cams[i].up.y, v[1], 1e-6);
            EXPECT_NEAR(cams[i].up.z, v[2], 1e-6);
            EXPECT_NEAR(cams[i].eye.x, v[3], 1e-6);
            EXPECT_NEAR(cams[i].eye.y, v[4], 1e-6);
            EXPECT_NEAR(cams[i].eye.z, v[5], 1e-6);
        }

        const IGES_PRESCAN *ps = iges_prescan_state();
        EXPECT_EQ(drawing_layers, (int)r.drawings.size());
        ASSERT_EQ(ps->drawings.next_free() - 1, r.drawings.size());
        for (size_t i = 0; i < r.drawings.size(); i++) {
            IGES_DRAWING *d;
            ASSERT_TRUE(ps->drawings.getptr((int)i + 1, &d));
            const std::vector<double> &w = r.drawings[i];
            ASSERT_EQ(d->origins.next_free() - 1, (size_t)w[0]);
            for (int k = 0; k < (int)w[0]; k++) {
                K_POINT o;
                ASSERT_TRUE(d->origins.get(k + 1, &o));
                EXPECT_NEAR(o.x * 1000.0, w[1 + 3 * k], 1e-9);
                EXPECT_NEAR(o.y * 1000.0, w[2 + 3 * k], 1e-9);
                EXPECT_NEAR(o.z, w[3 + 3 * k], 1e-12);
            }
        }

        /* The rest of the protocol runs to its end on every sample. */
        h.walk(kCore, 10000000);
        EXPECT_EQ(h.last_code, IMP_END_OF_FILE);
        kelm_in_end_import();
        EXPECT_EQ(kplat_pool_live_blocks(), blocks0);
    }
}

/* ------------------------------------------------------------ curves */

struct OcctCurve {
    int de, type, form;
    K_POINT start, end;
    bool own_ends = false;     /* a conic: its own end points, placed */
    K_POINT own_start, own_end;
    std::vector<K_POINT> at;
};

struct OcctFile {
    std::string file;
    std::vector<OcctCurve> curves;
    std::vector<std::pair<K_POINT, K_POINT>> edges;
};

K_POINT mm(double x, double y, double z)
{
    return {x / 1000.0, y / 1000.0, z / 1000.0};
}

std::vector<OcctFile> load_curves()
{
    std::vector<OcctFile> out;
    std::ifstream in(std::string(KELM_TEST_DATA) + "/iges_import/occt_curves.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream s(line);
        std::string key;
        s >> key;
        if (key == "file") {
            out.push_back({});
            s >> out.back().file;
            continue;
        }
        if (out.empty()) continue;
        OcctFile &f = out.back();
        double a, b, c, d, e, g;
        if (key == "curve") {
            OcctCurve k;
            s >> k.de >> k.type >> k.form >> a >> b >> c >> d >> e >> g;
            k.start = mm(a, b, c);
            k.end = mm(d, e, g);
            f.curves.push_back(k);
        } else if (key == "ends" && !f.curves.empty()) {
            s >> a >> b >> c >> d >> e >> g;
            f.curves.back().own_ends = true;
            f.curves.back().own_start = mm(a, b, c);
            f.curves.back().own_end = mm(d, e, g);
        } else if (key == "at" && !f.curves.empty()) {
            s >> a >> b >> c;
            f.curves.back().at.push_back(mm(a, b, c));
        } else if (key == "edge") {
            int de;
            s >> de >> a >> b >> c >> d >> e >> g;
            f.edges.push_back({mm(a, b, c), mm(d, e, g)});
        }
    }
    return out;
}

/* One delivered element, with the aggregate it arrived in. */
struct Got {
    short code;
    int32_t de;
    int32_t aggregate_de;      /* source of the open profile or group; 0 */
    K_ELEMENT el;
};

std::vector<Got> import_all(const std::string &path, const std::string &log)
{
    std::vector<Got> got;
    ihost::Host h;
    h.init(".", std::string(KELM_SOURCE_DIR) + "/import/iges", path, log);
    int32_t open = 0;
    struct Keeper : KDRV_RECORDER {
        std::vector<Got> *got;
        int32_t *open;
        bool element(const KDRV_DELIVERY &d, const K_ELEMENT_ATTRIB &at, K_ELEMENT &el) override
        {
            const short c = d.code;
            if (c == IMP_PROFILE || c == IMP_GROUP) *open = at.source_number;
            if (c == IMP_END_GROUP) *open = 0;
            if (c == IMP_ELEMENT || c == IMP_MEMBER) {
                got->push_back({c, at.source_number, *open, K_ELEMENT()});
                got->back().el = el;
            }
            return true;
        }
    } keep;
    keep.got = &got;
    keep.open = &open;
    KDRV_OPTIONS walk = kdrv_default_options();
    walk.first_layer_index = 10;
    walk.max_element_calls = 10000000;
    kdrv_run(kCore, &h.sp, &h.fi, walk, &keep);
    return got;
}

bool ends_of(Got &g, K_POINT *s, K_POINT *e)
{
    K_ELEMENT &el = g.el;
    switch (el.type) {
    case 1: *s = *e = el.point; return true;
    case 2: *s = el.segm.start; *e = el.segm.end; return true;
    case 5: {
        /* An arc ends on its circle (the file's end point may lie off it
         * by the difference of its two radii). */
        *s = el.arc.start;
        K_VECTOR u;
        nvector_PP(&el.arc.centre, &el.arc.end, &u);
        *e = {el.arc.centre.x + el.arc.radius * u.x, el.arc.centre.y + el.arc.radius * u.y,
              el.arc.centre.z + el.arc.radius * u.z};
        return true;
    }
    case 19: return el.spline.get_start_end_point(s, e) != 0;
    case 20: return el.polyline.get_start_end_point(s, e) != 0;
    default: return false;
    }
}

double gap(const K_POINT &a, const K_POINT &b)
{
    return dist_PP(&a, &b);
}

/* The distance of p from the element's curve. */
double off_curve(Got &g, const K_POINT &p)
{
    K_ELEMENT &el = g.el;
    if (el.type == 4 || el.type == 5) {
        const K_POINT c = el.type == 4 ? el.circle.centre : el.arc.centre;
        const double r = el.type == 4 ? el.circle.radius : el.arc.radius;
        double d = fabs(dist_PP(&c, &p) - r);
        if (el.type == 5 && !point_in_arc_extents(&el.arc, &p)) d += 1.0;
        return d;
    }
    if (el.type == 19) {
        K_POINT foot;
        double dist = 1e30, t;
        K_POINT q = p;
        if (!el.spline.project_point_onto(&q, &foot, &dist, &t, nullptr)) return 1e30;
        return dist;
    }
    return 1e30;
}

TEST(IgesSamples, CurvesMatchOpenCascade)
{
    std::string dir = sample_path("iges");
    std::vector<OcctFile> files = load_curves();
    ASSERT_FALSE(files.empty());
    if (dir.empty() || !std::ifstream(dir + "/" + files[0].file).good())
        GTEST_SKIP() << sample_missing(dir.empty() ? dir : dir + "/" + files[0].file);
    const double tol = 1e-7;
    int compared = 0, sampled = 0;
    for (OcctFile &f : files) {
        SCOPED_TRACE(f.file);
        std::vector<Got> got = import_all(dir + "/" + f.file, f.file + ".curves.log");
        for (const OcctCurve &k : f.curves) {
            SCOPED_TRACE("DE " + std::to_string(k.de) + " type " + std::to_string(k.type));
            K_POINT s, e;
            if (k.type == 102) {
                /* The profile's first member starts it, its last ends it. */
                std::vector<Got *> members;
                for (Got &g : got)
                    if (g.aggregate_de == k.de && g.el.type != 0) members.push_back(&g);
                ASSERT_FALSE(members.empty());
                K_POINT s2, e2;
                ASSERT_TRUE(ends_of(*members.front(), &s, &e2));
                ASSERT_TRUE(ends_of(*members.back(), &s2, &e));
                EXPECT_LT(gap(s, k.start), tol);
                /* These two end in a parametric spline (112), which arrives
                 * as a parametric record, not as geometry. */
                const bool last_missing = (f.file == "pyIGES_f102x.igs" && k.de == 17) ||
                                          (f.file == "pyIGES_nentity.igs" && k.de == 603);
                if (!last_missing) {
                    EXPECT_LT(gap(e, k.end), tol);
                }
                compared++;
                continue;
            }
            Got *mine = nullptr;
            for (Got &g : got)
                if (g.de == k.de && g.aggregate_de == 0) mine = &g;
            ASSERT_NE(mine, nullptr) << "not delivered";
            compared++;
            const bool full = gap(k.start, k.end) < tol && k.type == 100;
            if (!full) {
                ASSERT_TRUE(ends_of(*mine, &s, &e)) << "element type " << mine->el.type;
                /* A conic runs between its own end points.  Open CASCADE's
                 * transferred ellipse misses them when the ellipse's major
                 * axis is its y axis (it swaps the semi-axes); its samples
                 * are then not in the reading. */
                EXPECT_LT(gap(s, k.own_ends ? k.own_start : k.start), tol);
                EXPECT_LT(gap(e, k.own_ends ? k.own_end : k.end), tol);
            }
            /* Conic end points in the samples are given to five digits and
             * lie off their conic by up to a micrometre. */
            const double on = k.type == 104 ? 2e-6 : 1e-6;
            for (const K_POINT &p : k.at) {
                EXPECT_LT(off_curve(*mine, p), on) << p.x << " " << p.y << " " << p.z;
                sampled++;
            }
        }
        /* Every edge of a subfigure instance is a delivered element. */
        for (const auto &edge : f.edges) {
            bool found = false;
            for (Got &g : got) {
                K_POINT s, e;
                if (ends_of(g, &s, &e) && gap(s, edge.first) < tol && gap(e, edge.second) < tol) found = true;
            }
            EXPECT_TRUE(found) << edge.first.x << " " << edge.first.y << " -> " << edge.second.x << " "
                               << edge.second.y;
            compared++;
        }
    }
    EXPECT_GT(compared, 1000);
    EXPECT_GT(sampled, 1000);
}

} // namespace
