// Element classes: the buffer format (sizes, every letter round trip, a long
// string that must not overflow), shared buffers that stay valid until their
// last holder lets go and are then freed, single ownership of the element of
// a UserDefID (assignment and copies clone), destruction of host classes
// through the base, and the one operation GeoObject implements itself.
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>

#include "geoobject.h"
#include "kplatform.h"

namespace {

// A host-defined element: counts its objects, remembers the plane it was
// asked to project onto.
struct HostElement : public UserDefElement {
    static int alive;
    K_PLANE seen;
    HostElement() : seen() { alive++; }
    HostElement(const HostElement &o) : UserDefElement(o), seen(o.seen) { alive++; }
    ~HostElement() override { alive--; }
    UserDefElement *Clone() override { return new (std::nothrow) HostElement(); }
    short project_onto_plane(K_PLANE *p) override
    {
        seen = *p;
        return 7;
    }
    long IsSupported(unsigned long what) override { return (long)what + 1; }
};
int HostElement::alive = 0;

// A host class that cannot clone.
struct NoClone : public UserDefElement {
    UserDefElement *Clone() override { return NULL; }
};

class GeoObjects : public ::testing::Test {
protected:
    void SetUp() override { blocks_ = kplat_pool_live_blocks(); }
    void TearDown() override
    {
        // Every buffer (and the table of shared buffers) is gone again.
        EXPECT_EQ(kplat_pool_live_blocks(), blocks_);
        EXPECT_EQ(HostElement::alive, 0);
    }
    size_t blocks_;
};

TEST_F(GeoObjects, FormatSizes)
{
    const struct {
        const char *format;
        short size;
    } cases[] = {{"PdkVc", 62}, {"Px", -1}, {"", 0}, {"pvabcidlkt", 24 + 24 + 1 + 1 + 2 + 2 + 8 + 4 + 4 + 28},
                 {"s", 6}, {"dsd", 22}};
    for (const auto &c : cases) EXPECT_EQ(GetFormatSize(c.format), c.size) << c.format;
    std::string long_format(5000, 'd');
    EXPECT_EQ(GetFormatSize(long_format.c_str()), -1);   // beyond a short
}

TEST_F(GeoObjects, BufferRoundTrip)
{
    UserDefElement warm;   // the first buffer also brings the table of shared buffers
    warm.SaveToBuffer("a", 1);
    UserDefElement e;
    size_t bytes = kplat_pool_live_bytes();
    e.SaveToBuffer("dl", 2.5, 7L);
    EXPECT_EQ(kplat_pool_live_bytes() - bytes, 12u);
    double d = 0;
    int32_t l = 0;
    e.LoadFromBuffer("dl", &d, &l);
    EXPECT_EQ(d, 2.5);
    EXPECT_EQ(l, 7);
}

TEST_F(GeoObjects, EveryLetterAndALongString)
{
    K_POINT p = {1, 2, 3};
    K_VECTOR v = {0, 0, -1};
    K_UDE_RECORD t;
    for (int i = 0; i < 28; i++) t.bytes[i] = (unsigned char)(i * 7);
    std::u16string text(300, u'\x00e9');
    text[0] = u'K';
    UserDefElement e;
    e.SaveToBuffer("PVacdktsi", p, v, 'z', -12345, -0.125, -2000000000L, t, text.c_str(), 77);

    K_POINT p2;
    K_VECTOR v2;
    char a2 = 0;
    short c2 = 0, i2 = 0;
    double d2 = 0;
    int32_t k2 = 0;
    K_UDE_RECORD t2;
    kchar s2[301];
    std::memset(s2, 0xFF, sizeof s2);
    e.LoadFromBuffer("PVacdktsi", &p2, &v2, &a2, &c2, &d2, &k2, &t2, s2, &i2);
    EXPECT_EQ(std::memcmp(&p2, &p, sizeof p), 0);
    EXPECT_EQ(std::memcmp(&v2, &v, sizeof v), 0);
    EXPECT_EQ(a2, 'z');
    EXPECT_EQ(c2, -12345);
    EXPECT_EQ(d2, -0.125);
    EXPECT_EQ(k2, -2000000000);
    EXPECT_EQ(std::memcmp(&t2, &t, sizeof t), 0);
    EXPECT_EQ(std::u16string(s2), text);
    EXPECT_EQ(i2, 77);

    // Letters outside the table take no value and are skipped on reading.
    e.SaveToBuffer("d?d", 1.0, 2.0);
    double x = 0, y = 0;
    e.LoadFromBuffer("d-d", &x, &y);
    EXPECT_EQ(x, 1.0);
    EXPECT_EQ(y, 2.0);
}

TEST_F(GeoObjects, NoBufferNoReading)
{
    UserDefElement e;
    double d = 4.5;
    e.LoadFromBuffer("d", &d);
    EXPECT_EQ(d, 4.5);
    EXPECT_EQ(e.GetBuffer(), nullptr);
    e.ResetBuffer();
    e.SaveToBuffer("d", 1.0);
    EXPECT_NE(e.GetBuffer(), nullptr);
    e.ResetBuffer();
    EXPECT_EQ(e.GetBuffer(), nullptr);
    e.ResetBuffer();   // a second reset does nothing
}

// A format asking for more than the buffer holds, or a damaged string
// length, reads nothing and writes none of the targets.
TEST_F(GeoObjects, LoadingStaysInsideTheBuffer)
{
    UserDefElement e;
    const kchar text[] = u"abc";
    e.SaveToBuffer("dls", 2.5, 7L, text);   // 8 + 4 + 4 + 8 = 24 bytes
    double d = -1, d2 = -1;
    int32_t l = -1;
    kchar got[8] = {u'x', 0};
    EXPECT_EQ(e.LoadFromBuffer("dlsd", &d, &l, got, &d2), 0);   // 8 bytes beyond
    EXPECT_EQ(e.LoadFromBuffer("dld", &d, &l, &d2), 1);         // the string read as a double: fits
    d = -1, l = -1, d2 = -1;
    EXPECT_EQ(e.LoadFromBuffer("dlsa", &d, &l, got, &d2), 0);   // one byte beyond
    EXPECT_EQ(e.LoadFromBuffer("ddddd", &d, &d, &d, &d, &d), 0);
    EXPECT_EQ(e.LoadFromBuffer("lsd", &l, got, &d), 0);   // half the double as a length
    EXPECT_EQ(d, -1);
    EXPECT_EQ(l, -1);
    EXPECT_EQ(d2, -1);
    EXPECT_EQ(got[0], u'x');
    EXPECT_EQ(e.LoadFromBuffer("dls", &d, &l, got), 1);
    EXPECT_EQ(d, 2.5);
    EXPECT_EQ(l, 7);
    EXPECT_EQ(std::u16string(got), u"abc");

    // A string length damaged in the block itself.
    unsigned char *b = static_cast<unsigned char *>(e.GetBuffer());
    b[12] = 0xFF;
    EXPECT_EQ(e.LoadFromBuffer("dls", &d, &l, got), 0);
    b[12] = 4;   // one unit more than the block holds
    EXPECT_EQ(e.LoadFromBuffer("dls", &d, &l, got), 0);
    b[12] = 3;
    EXPECT_EQ(e.LoadFromBuffer("dls", &d, &l, got), 1);
}

TEST_F(GeoObjects, SharedBuffersLiveUntilTheLastHolder)
{
    size_t before = kplat_pool_live_blocks();
    {
        UserDefElement a;
        a.SaveToBuffer("d", 3.5);
        UserDefElement b(a), c;
        c = a;
        EXPECT_EQ(b.GetBuffer(), a.GetBuffer());
        EXPECT_EQ(c.GetBuffer(), a.GetBuffer());
        a.ResetBuffer();   // the others still read it
        double d = 0;
        b.LoadFromBuffer("d", &d);
        EXPECT_EQ(d, 3.5);
        // A new buffer for b leaves c's alone.
        b.SaveToBuffer("d", 9.0);
        c.LoadFromBuffer("d", &d);
        EXPECT_EQ(d, 3.5);
        UserDefElement &self = c;
        c = self;
        c = b;   // the old buffer has no holder left and goes
        c.LoadFromBuffer("d", &d);
        EXPECT_EQ(d, 9.0);
    }
    EXPECT_EQ(kplat_pool_live_blocks(), before);

    // A block handed over by SetBuffer belongs to the elements from then on.
    {
        UserDefElement a, b;
        void *block = K_CALLOC(1, 16, "test");
        a.SetBuffer(block);
        b.SetBuffer(a.GetBuffer());
        a.SetBuffer(block);   // the same again changes nothing
        a.SetBuffer(NULL);
        EXPECT_EQ(b.GetBuffer(), block);
    }
    EXPECT_EQ(kplat_pool_live_blocks(), before);
}

TEST_F(GeoObjects, ManySharedBuffers)
{
    // Enough buffers to make the table of holders grow and move its runs.
    const int n = 300;
    UserDefElement *a = new UserDefElement[n], *b = new UserDefElement[n];
    for (int i = 0; i < n; i++) {
        a[i].SaveToBuffer("l", (long)i);
        b[i] = a[i];
    }
    for (int i = 0; i < n; i += 2) a[i].ResetBuffer();
    for (int i = 0; i < n; i++) {
        int32_t v = -1;
        b[i].LoadFromBuffer("l", &v);
        EXPECT_EQ(v, i);
    }
    delete[] a;
    delete[] b;
}

TEST_F(GeoObjects, BufferWithoutMemoryKeepsTheOldOne)
{
    UserDefElement e;
    e.SaveToBuffer("d", 1.5);
    void *old = e.GetBuffer();
    kplat_pool_fail_at(1);
    e.SaveToBuffer("d", 2.5);
    kplat_pool_fail_at(0);
    EXPECT_EQ(e.GetBuffer(), old);
    double d = 0;
    e.LoadFromBuffer("d", &d);
    EXPECT_EQ(d, 1.5);
}

TEST_F(GeoObjects, HoldersAreCountedWhenTheTableCannotGrow)
{
    // Eight buffers fill the table of holders (16 slots) up to its limit:
    // the next new block would make it grow.
    UserDefElement e[9];
    for (int i = 0; i < 8; i++) e[i].SaveToBuffer("d", 1.0 + i);
    size_t blocks = kplat_pool_live_blocks();
    {
        // A further holder of a counted buffer needs no growth.
        kplat_pool_fail_at(1);
        UserDefElement copy(e[0]);
        kplat_pool_fail_at(0);
        EXPECT_EQ(copy.GetBuffer(), e[0].GetBuffer());
    }
    // The copy let go of its holder only: e[0]'s buffer lives on.
    EXPECT_EQ(kplat_pool_live_blocks(), blocks);
    double d = 0;
    e[0].LoadFromBuffer("d", &d);
    EXPECT_EQ(d, 1.0);
    // A new buffer that the table cannot count is not taken up.
    kplat_pool_fail_at(2);
    e[8].SaveToBuffer("d", 9.0);
    kplat_pool_fail_at(0);
    EXPECT_EQ(e[8].GetBuffer(), nullptr);
    EXPECT_EQ(kplat_pool_live_blocks(), blocks);

    // A block handed over while the table cannot grow is held uncounted;
    // a copy made later holds it uncounted too and never frees it.
    void *block = K_CALLOC(1, 8, "test");
    kplat_pool_fail_at(1);
    e[8].SetBuffer(block);
    kplat_pool_fail_at(0);
    {
        UserDefElement copy(e[8]), other;
        other = e[8];
        UserDefID ref;
        ref.Set(1, &e[8]);
        EXPECT_EQ(ref.GetClassPtr()->GetBuffer(), block);
    }
    EXPECT_EQ(kplat_pool_live_blocks(), blocks + 1);
    e[8].SetBuffer(NULL);
    K_FREE(block, "test");   // uncounted: the elements leave it alone
}

TEST_F(GeoObjects, StubsReportSuccess)
{
    UserDefElement e;
    K_POINT p = {0, 0, 0};
    K_PLANE pl = {p, {0, 0, 1}};
    EXPECT_EQ(e.length(NULL, NULL), 1.0);
    EXPECT_EQ(e.validate(0), 1);
    EXPECT_EQ(e.coplaner(&pl), 1);
    EXPECT_EQ(e.project_onto_plane(&pl), 1);
    EXPECT_EQ(e.IsSupported(5), 0);
    UserDefElement *c = e.Clone();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetBuffer(), nullptr);
    delete c;
}

TEST_F(GeoObjects, WorkPlaneProjectionGoesThroughThePlane)
{
    HostElement h;
    K_WORKPLANE wp;
    std::memset(&wp, 0, sizeof wp);
    wp.origin = K_POINT{0, 0, 5};
    wp.z_axis = K_VECTOR{0, 0, 1};
    GeoObject *g = &h;
    EXPECT_EQ(g->project_onto_workplane(&wp), 7);
    EXPECT_EQ(h.seen.point.z, 5);
    EXPECT_EQ(h.seen.normal.z, 1);
    EXPECT_EQ(h.seen.normal.x, 0);
}

TEST_F(GeoObjects, UserDefIdOwnsItsElement)
{
    {
        UserDefID empty;   // nothing to destroy
        EXPECT_EQ(empty.GetClassPtr(), nullptr);
        EXPECT_EQ(empty.GetID(), 0u);
    }
    HostElement *src = new HostElement();
    src->SaveToBuffer("d", 6.25);
    {
        UserDefID a;
        a.Set(42, src);
        ASSERT_NE(a.GetClassPtr(), nullptr);
        EXPECT_NE(a.GetClassPtr(), src);
        EXPECT_EQ(a.GetID(), 42u);
        EXPECT_EQ(a.GetClassPtr()->IsSupported(1), 2);   // the host's class
        EXPECT_EQ(a.GetClassPtr()->GetBuffer(), src->GetBuffer());
        delete src;   // the clone keeps the buffer
        double d = 0;
        a.GetClassPtr()->LoadFromBuffer("d", &d);
        EXPECT_EQ(d, 6.25);
        EXPECT_EQ(HostElement::alive, 1);

        UserDefID b, c(a);
        b = a;
        UserDefID &self = b;
        b = self;
        EXPECT_EQ(HostElement::alive, 3);
        EXPECT_NE(b.GetClassPtr(), a.GetClassPtr());
        EXPECT_NE(c.GetClassPtr(), a.GetClassPtr());
        EXPECT_EQ(b.GetID(), 42u);
        b.SetID(7);
        EXPECT_EQ(b.GetID(), 7u);
        // Set from its own element replaces it by a clone.
        b.Set(8, b.GetClassPtr());
        EXPECT_EQ(HostElement::alive, 3);
        b.Set(9, NULL);
        EXPECT_EQ(b.GetClassPtr(), nullptr);
        EXPECT_EQ(HostElement::alive, 2);
        NoClone nc;
        c.Set(10, &nc);
        EXPECT_EQ(c.GetClassPtr(), nullptr);
        EXPECT_EQ(HostElement::alive, 1);
    }
    // Each destructor destroyed its own element through the base.
    EXPECT_EQ(HostElement::alive, 0);
}

}  // namespace
