/* test_iges_samples.cpp: the IGES importer's pre-scan over the sample
 * files, against Open CASCADE's reading of the same files (stored in
 * tests/data/iges_import/occt_prescan.txt, so the comparison runs in every
 * build): the unit, the set of levels offered as layers, the colour
 * definitions in the order entities name them, one camera per view with a
 * transformation (eye and up from its third and second rows), and the
 * drawings with the origins of their views.  Every sample is also imported
 * to its end through the whole protocol without an error code. */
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
#include "kmem.h"
#include "kplatform.h"

namespace {

const ihost::Entry kCore = {kelm_in_start_import,   kelm_in_get_layer,      kelm_in_set_layer_index,
                            kelm_in_get_palette_def, kelm_in_get_view,       kelm_in_get_element,
                            kelm_in_get_dim_header, kelm_in_get_paras_fun, kelm_in_get_work_on,
                            kelm_in_get_last_error, kelm_in_end_import};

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
    const char *shared = getenv("KELM_SHARED");
    std::string dir = shared ? std::string(shared) + "/testdata/iges" : "";
    std::vector<Reading> readings = load_readings();
    ASSERT_FALSE(readings.empty());
    if (dir.empty() || !std::ifstream(dir + "/" + readings[0].file).good())
        GTEST_SKIP() << "no sample files";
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

} // namespace
