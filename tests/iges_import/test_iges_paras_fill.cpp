/* test_iges_paras_fill.cpp: what the host reads in and beside a
 * parametric record, through the linked plug-in core.  What it hunts: a
 * current-placement header that keeps view 0 at origin 0 and scale 1 for
 * an entity shown in a drawing view, or keeps an earlier entity's origin
 * and scale for one shown in none; an offset surface whose payload does not
 * name the host id of the surface it offsets; a ruled surface whose rail is
 * a parametric spline curve arriving with that rail empty; a parametric
 * spline curve's record that loses the address of the element record
 * delivered behind it, or a copy of it that keeps that address after the
 * record is gone; a parameter-space flag written into a neighbouring field
 * or not at all.  Every test checks the traced pool. */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "iges_import.h"
#include "iges_paras_data.h"
#include "iges_paras_fill.h"
#include "iges_writer.h"
#include "import_host.h"
#include "kplatform.h"

using namespace igesfix;

namespace {

/* One parametric record as the host sees it when it takes it. */
struct Taken {
    int16_t cls;
    int32_t de;
    int16_t view_index;
    K_POINT origin;
    double scale;
    int32_t placements;
    int32_t offset_base_host_id;   /* class 2015 only */
};

class ParasFill : public ::testing::Test {
protected:
    size_t blocks0 = 0;
    void SetUp() override
    {
        kelm_in_end_import();
        blocks0 = kplat_pool_live_blocks();
    }
    void TearDown() override { EXPECT_EQ(kplat_pool_live_blocks(), blocks0) << "traced blocks left behind"; }

    /* Imports the entities (millimetres, drawings wanted); the host gives
     * every parametric record host id 1 = 500, 510, 520, ... */
    std::vector<Taken> run(const std::string &name, const std::vector<Ent> &ents,
                           const std::function<void(const K_PARAS *)> &look = nullptr)
    {
        std::vector<Taken> taken;
        put_file(name, igs(global(), ents));
        ihost::Host h;
        h.init(".", std::string(KELM_SOURCE_DIR) + "/import/iges", name, name + ".log");
        int32_t next = 500;
        static int32_t ids[1];
        static const ihost::Entry linked = KDRV_LINKED_ENTRY;
        ihost::each_element(linked, &h.sp, &h.fi, 20, INT16_MAX, 1000,
                            [&](const KDRV_DELIVERY &d, const K_ELEMENT_ATTRIB &, K_ELEMENT &) {
            K_PARAS *p = d.paras;
            if (p == nullptr) return;
            const K_VIEW_PLACEMENT *cur = h.fi.current_placement;
            Taken t = {p->class_id, p->de, cur->view_index, cur->origin, cur->view_scale,
                       h.fi.element_placements ? h.fi.element_placements->count : 0, -1};
            if (p->class_id == 2015)
                t.offset_base_host_id = ((const IGES_OFFSET_DATA *)p->payload[k_paras_slot(2015)])->base_host_id;
            taken.push_back(t);
            if (look) look(p);
            p->host_id1 = next;
            p->host_id2 = 1;
            ids[0] = next + 1;
            p->id_count = 1;
            p->ids = ids;
            next += 10;
        });
        return taken;
    }
};

const std::string kSphere = "158,3.,0.,0.,0.;";

TEST_F(ParasFill, CurrentPlacementFollowsTheRecordsLastDrawingPlacement)
{
    /* Views at DE 1 (scale 2) and 3 (scale 1) in the drawing at DE 5, DE 3
     * first; view 11 in no drawing.  A sphere in every view, a sphere in
     * view 11 only, then again one in every view. */
    Ent hidden = {158, 0, kSphere, 1};
    hidden.view = 11;
    const std::vector<Taken> t = run("current.igs", {{410, 0, "410,1,2.,0,0,0,0,0,0;"},
                                                     {410, 0, "410,2,1.,0,0,0,0,0,0;"},
                                                     {404, 0, "404,2,3,30.,40.,1,10.,20.,0;"},
                                                     {158, 0, kSphere, 1},
                                                     hidden,
                                                     {410, 0, "410,3,4.,0,0,0,0,0,0;"},
                                                     {158, 0, kSphere, 1}});
    ASSERT_EQ(t.size(), 3u);
    struct Want {
        int32_t de, placements;
        double x, y, scale;
    };
    const Want want[3] = {{7, 2, 0.01, 0.02, 2.0},    /* the last of its two placements: view 1 */
                          {9, 0, 0.0, 0.0, 1.0},      /* shown in no drawing: nothing left over */
                          {13, 2, 0.01, 0.02, 2.0}};
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(t[i].cls, 2029);
        EXPECT_EQ(t[i].de, want[i].de);
        EXPECT_EQ(t[i].placements, want[i].placements);
        EXPECT_EQ(t[i].view_index, 0);
        EXPECT_NEAR(t[i].origin.x, want[i].x, 1e-15);
        EXPECT_NEAR(t[i].origin.y, want[i].y, 1e-15);
        EXPECT_EQ(t[i].origin.z, 0.0);
        EXPECT_EQ(t[i].scale, want[i].scale);
    }
}

TEST_F(ParasFill, OffsetSurfaceNamesItsBaseSurfacesHostId)
{
    /* An offset of a plane, then an offset of a sphere (whose record the
     * host cannot refer to later: no reference), then a plane's offset
     * again in the next entity. */
    Ent plane = {108, 0, "108,0.,0.,1.,0.,0,0.,0.,0.,0.;"};
    plane.status = "00010000";
    Ent sphere = {158, 0, kSphere};
    sphere.status = "00010000";
    const std::vector<Taken> t = run("offset.igs", {{140, 0, "140,0.,0.,1.,5.,3;"},
                                                    plane,
                                                    {140, 0, "140,0.,0.,1.,2.,7;"},
                                                    sphere,
                                                    {140, 0, "140,0.,0.,1.,1.,3;"}});
    std::vector<int> classes, refs;
    for (const Taken &k : t) {
        classes.push_back(k.cls);
        if (k.cls == 2015) refs.push_back(k.offset_base_host_id);
    }
    EXPECT_EQ(classes, (std::vector<int>{2026, 2015, 2029, 2015, 2026, 2015}));
    EXPECT_EQ(refs, (std::vector<int>{500, 0, 540}));
}

TEST_F(ParasFill, RuledSurfaceKeepsAParametricSplineRail)
{
    /* Rail 1: x = t mm for t in [0, 1] (a parametric spline, DE 3); rail 2
     * a line at y = 5 mm (DE 5).  In a second file the spline is rail 2. */
    Ent spline = {112, 0,
                  "112,3,3,3,1,0.,1.,0.,1.,0.,0.,0.,0.,0.,0.,0.,0.,0.,0.,"
                  "1.,1.,0.,0.,0.,0.,0.,0.,0.,0.,0.,0.;"};
    spline.status = "00010000";
    Ent line = {110, 0, "110,0.,5.,0.,1.,5.,0.;"};
    line.status = "00010000";
    for (int spline_rail = 0; spline_rail < 2; spline_rail++) {
        SCOPED_TRACE(spline_rail);
        const std::string ruled = spline_rail == 0 ? "118,3,5,0,0;" : "118,5,3,0,0;";
        int pieces = -1, segments = -1, elements[2] = {-1, -1};
        double x_linear = 0.0, x_end = 0.0;
        run("paras_ruled.igs", {{118, 0, ruled}, spline, line}, [&](const K_PARAS *p) {
            if (p->class_id != 2006) return;
            const auto *rd = (const IGES_RULED_DATA *)p->payload[k_paras_slot(2006)];
            elements[0] = (int)rd->rail[0].next_free() - 1;
            elements[1] = (int)rd->rail[1].next_free() - 1;
            EXPECT_EQ(rd->pspline[1 - spline_rail], nullptr);
            pieces = 0;
            for (const IGES_CURVE_PIECE *c = rd->pspline[spline_rail]; c; c = c->next) {
                pieces++;
                EXPECT_EQ(c->kind, IGES_PIECE_PSPLINE);
                const auto *q = (const IGES_PSPLINE_DATA *)(const void *)c->u.pspline;
                segments = q->segments;
                EXPECT_EQ(q->companion, nullptr);   /* that record was never delivered */
                x_end = q->breakpoints[1];
                x_linear = q->coefficients[3];   /* the linear term's x */
            }
        });
        EXPECT_EQ(pieces, 1);
        EXPECT_EQ(segments, 1);
        EXPECT_EQ(x_end, 1.0);
        EXPECT_NEAR(x_linear, 0.001, 1e-15);   /* metres */
        EXPECT_EQ(elements[spline_rail], 0);
        EXPECT_EQ(elements[1 - spline_rail], 1);
    }
    /* Each allocation failing in turn: the rail's piece goes with its
     * payload, whatever failed. */
    const size_t base = kplat_pool_live_blocks();
    for (unsigned long n = 1; n <= 150; n++) {
        kplat_pool_fail_at(n);
        run("paras_ruled.igs", {{118, 0, "118,3,5,0,0;"}, spline, line});
        kplat_pool_fail_at(0);
        ASSERT_EQ(kplat_pool_live_blocks(), base) << "allocation " << n;
        ASSERT_EQ(kplat_pool_check(), 0u) << "allocation " << n;
    }
}

TEST_F(ParasFill, ParametricSplineCurveKeepsItsElementRecord)
{
    /* The host reads, through the curve's record, the element record that
     * stands for the curve among its elements: the empty element of
     * attribute kind 19 delivered right behind it. */
    int seen = 0;
    run("paras_pspline.igs",
        {{110, 0, "110,0.,0.,0.,1.,0.,0.;"},
         {112, 0,
          "112,3,3,3,1,0.,1.,0.,1.,0.,0.,0.,0.,0.,0.,0.,0.,0.,0.,"
          "1.,1.,0.,0.,0.,0.,0.,0.,0.,0.,0.,0.;"}},
        [&](const K_PARAS *p) {
            ASSERT_EQ(p->class_id, 2007);
            const auto *ps = (const IGES_PSPLINE_DATA *)p->payload[k_paras_slot(2007)];
            ASSERT_NE(ps->companion, nullptr);
            EXPECT_EQ(ps->companion->element.type, 0);
            EXPECT_EQ(ps->companion->attr.word[0], 19);
            EXPECT_EQ(ps->companion->de, 3);
            EXPECT_EQ(ps->companion->paras, nullptr);
            seen++;
        });
    EXPECT_EQ(seen, 1);
}

/* The host finds a payload by its slot; the order is not the order of the
 * class numbers. */
TEST(ParasSlot, EveryClassHasItsOwnSlotInTheHostsOrder)
{
    const int order[K_PARAS_SLOTS] = {2000, 2001, 2002, 2003, 2004, 2005, 2006, 2007, 2015, 2008,
                                      2009, 2026, 2027, 2028, 2029, 2030, 2031, 2033, 2032};
    for (int slot = 0; slot < K_PARAS_SLOTS; slot++) EXPECT_EQ(k_paras_slot(order[slot]), slot) << order[slot];
    for (int cls : {0, 1999, 2010, 2014, 2025, 2034}) EXPECT_EQ(k_paras_slot(cls), -1) << cls;
}

TEST_F(ParasFill, ParameterSpaceFlagGoesIntoItsOwnShort)
{
    /* Every payload starts with its neighbouring fields set; the flag must
     * follow the mode and leave them be.  Classes without the flag keep
     * every byte. */
    IGES_CURVE_PIECE piece;
    for (int16_t mode : {5, 0, 3}) {
        SCOPED_TRACE(mode);
        const int16_t want = mode == 5 ? 1 : 0;
        K_PARAS p;
        memset(&p, 0, sizeof p);

        IGES_NURBS_SURFACE_DATA n;
        memset(&n, 0, sizeof n);
        n.v1 = 2.5;
        n.parameter_space = 7;
        p.class_id = 2000;
        p.payload[k_paras_slot(2000)] = &n;
        iges_paras_parameter_space(&p, mode);
        EXPECT_EQ(n.parameter_space, want);
        EXPECT_EQ(n.v1, 2.5);
        p.payload[k_paras_slot(2000)] = nullptr;

        IGES_PSURFACE_DATA s;
        memset(&s, 0, sizeof s);
        s.ctype = 3;
        s.ptype = 2;
        s.parameter_space = 7;
        p.class_id = 2004;
        p.payload[k_paras_slot(2004)] = &s;
        iges_paras_parameter_space(&p, mode);
        EXPECT_EQ(s.parameter_space, want);
        EXPECT_EQ(s.ctype, 3);
        EXPECT_EQ(s.ptype, 2);
        p.payload[k_paras_slot(2004)] = nullptr;

        IGES_SWEEP_DATA w;
        memset(&w, 0, sizeof w);
        w.first = w.last = &piece;
        w.piece_count = 1;
        w.parameter_space = 7;
        p.class_id = 2005;
        p.payload[k_paras_slot(2005)] = &w;
        iges_paras_parameter_space(&p, mode);
        EXPECT_EQ(w.parameter_space, want);
        EXPECT_EQ(w.first, &piece);
        EXPECT_EQ(w.last, &piece);
        p.payload[k_paras_slot(2005)] = nullptr;

        alignas(IGES_RULED_DATA) unsigned char raw[sizeof(IGES_RULED_DATA)];
        memset(raw, 0, sizeof raw);
        IGES_RULED_DATA *r = (IGES_RULED_DATA *)(void *)raw;
        r->form = 1;
        r->dirflg = 1;
        r->parameter_space = 7;
        p.class_id = 2006;
        p.payload[k_paras_slot(2006)] = r;
        iges_paras_parameter_space(&p, mode);
        EXPECT_EQ(r->parameter_space, want);
        EXPECT_EQ(r->dirflg, 1);
        p.payload[k_paras_slot(2006)] = nullptr;

        IGES_CONE_DATA c;
        memset(&c, 0x5A, sizeof c);
        unsigned char before[sizeof c];
        memcpy(before, &c, sizeof c);
        p.class_id = 2028;
        p.payload[k_paras_slot(2028)] = &c;
        iges_paras_parameter_space(&p, mode);
        EXPECT_EQ(memcmp(before, &c, sizeof c), 0);
    }
}

} // namespace
