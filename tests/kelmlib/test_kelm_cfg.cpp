// Parameter files: what a CRLF file of typed lines turns into (names,
// values, items, types, comments), the section rules (repeated and indented
// headers, long lines that must not spill into a line of their own), the
// item cursor across frees and reloads, RP_fget_params conversions and its
// failures, and the name, section and variable lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelm_cfg.h"
#include "kplatform.h"
#include "kwchar.h"

namespace {

std::u16string W(const char *s) { return std::u16string(s, s + strlen(s)); }
std::u16string W(const std::string &s) { return W(s.c_str()); }

const std::string kDir = KELM_TEST_DATA "/foundation";

class ParamFile : public ::testing::Test {
protected:
    void SetUp() override { RP_free_file(); }
    void TearDown() override { RP_free_file(); }
    void load(const char *file, const char *header)
    {
        ASSERT_EQ(RP_load_file_param(W(kDir + "/" + file).c_str()), 1) << file;
        ASSERT_EQ(RP_load_section(W(header).c_str()), 1) << header;
    }
    std::u16string first(const char *name)
    {
        kchar out[RP_VALUE_MAX + 1] = u"unset";
        if (!RP_get_first_param(W(name).c_str(), out)) return u"(none)";
        return out;
    }
    std::vector<std::u16string> items(const char *name)
    {
        std::vector<std::u16string> r;
        kchar out[RP_VALUE_MAX + 1];
        if (!RP_get_first_param(W(name).c_str(), out)) return r;
        r.push_back(out);
        while (RP_get_next_param(out)) r.push_back(out);
        return r;
    }
    std::vector<std::u16string> variables()
    {
        std::vector<std::u16string> r;
        VARLST list;
        EXPECT_EQ(VARLST_init(&list, 4, 16, __FILE__, __LINE__, "names"), 1);
        if (RP_variable_list(&list))
            for (unsigned long k = 1; k < VARLST_next_key_free(&list); k++) {
                void *p = nullptr;
                VARLST_getptr_void(&list, k, &p);
                r.push_back(static_cast<kchar *>(p));
            }
        VARLST_free(&list, __FILE__, __LINE__, "names");
        return r;
    }
};

TEST_F(ParamFile, CrlfFileParameters)
{
    load("cfg_crlf.cfg", "[DXF]");
    struct { const char *name; short type; long count; const char *comment; } cases[] = {
        {"SCALE", 1, 1, " factor"}, {"ITEMS", 2, 3, ""}, {"MIXED CASE", 3, 2, ""},
        {"EXPR", 4, 5, ""}, {"CHARS", 5, 3, ""}, {"EMPTY", 6, 1, ""}, {"TABBED", 1, 1, " tab comment"},
    };
    for (const auto &c : cases) {
        short type = 0;
        long count = 0;
        kchar comment[RP_COMMENT_MAX + 1];
        std::u16string name = W(c.name);
        EXPECT_EQ(RP_get_type_var(name.c_str(), &type), 1) << c.name;
        EXPECT_EQ(type, c.type) << c.name;
        EXPECT_EQ(RP_get_num_par(name.c_str(), &count), 1) << c.name;
        EXPECT_EQ(count, c.count) << c.name;
        EXPECT_EQ(RP_get_comment_var(name.c_str(), comment), 1) << c.name;
        EXPECT_EQ(std::u16string(comment), W(c.comment)) << c.name;
    }
    short type = 0;
    EXPECT_EQ(RP_get_type_var(u"Scale", &type), 0);     // exact names only
    EXPECT_EQ(RP_get_type_var(u"PLAIN", &type), 0);     // no marker
    EXPECT_EQ(RP_get_type_var(u"NOEQUALS", &type), 0);  // no "="

    EXPECT_EQ(first(" scale "), u"2.5");  // no "\r" left at the end
    EXPECT_EQ(first("tabbed"), u"3");
    EXPECT_EQ(items("Items"), (std::vector<std::u16string>{u"1", u"2", u"3"}));
    EXPECT_EQ(items("Mixed Case"), (std::vector<std::u16string>{u"a b", u"c"}));
    EXPECT_EQ(items("Chars"), (std::vector<std::u16string>{u"Yes", u"x", u""}));
    EXPECT_EQ(first("MISSING"), u"(none)");

    double scale = 0;
    EXPECT_EQ(RP_fget_params(u"Scale", u"d", &scale), 1);
    EXPECT_EQ(scale, 2.5);
    EXPECT_EQ(variables().size(), 10u);  // [OTHER] is not loaded
}

TEST_F(ParamFile, FormatLetters)
{
    load("cfg_crlf.cfg", "[DXF]");
    double d1 = 0, d2 = 0, d3 = 0;
    short i = 0;
    long l = 0;
    ASSERT_EQ(RP_fget_params(u"expr", u"dddil", &d1, &d2, &d3, &i, &l), 1);
    EXPECT_EQ(d1, 7);
    EXPECT_NEAR(d2, 0.5, 1e-12);
    EXPECT_EQ(d3, 64);
    EXPECT_EQ(i, 13);  // rounds adds 0.49
    EXPECT_EQ(l, -7);

    short b = 0, c = 0;
    kchar s[RP_VALUE_MAX + 1] = u"unset";
    ASSERT_EQ(RP_fget_params(u"CHARS", u"bcs", &b, &c, s), 1);
    EXPECT_EQ(b, 'Y');
    EXPECT_EQ(c, 'x');
    EXPECT_EQ(std::u16string(s), u"");

    // An unknown letter consumes an item and no argument.
    d1 = 0;
    ASSERT_EQ(RP_fget_params(u"ITEMS", u"x?d", &d1), 1);
    EXPECT_EQ(d1, 3);

    // Items run out: what came before is filled.
    d1 = d2 = -1;
    EXPECT_EQ(RP_fget_params(u"SCALE", u"dd", &d1, &d2), 0);
    EXPECT_EQ(d1, 2.5);
    EXPECT_EQ(d2, -1);
    EXPECT_EQ(RP_fget_params(u"SCALE", u"", &d1), 0);
    EXPECT_EQ(RP_fget_params(u"NONE", u"d", &d1), 0);
}

TEST_F(ParamFile, ItemsThatDoNotConvertFail)
{
    load("cfg_crlf.cfg", "[DXF]");
    double a = -1, b = -1, c = -1, d = -1;
    EXPECT_EQ(RP_fget_params(u"BAD", u"dddd", &a, &b, &c, &d), 0);
    EXPECT_EQ(a, -1);
    EXPECT_EQ(b, -1);
    EXPECT_EQ(c, -1);
    EXPECT_EQ(d, 4);  // the good item after the bad ones is still read

    float f = -1;
    short i = -1;
    long l = -1;
    EXPECT_EQ(RP_fget_params(u"HUGE", u"fil", &f, &i, &l), 0);
    EXPECT_EQ(f, -1);  // 1e300 is no float
    EXPECT_EQ(i, -1);  // 40000 is no short
    EXPECT_EQ(l, -1);  // "1e3" does not evaluate
    EXPECT_EQ(RP_fget_params(u"HUGE", u"d", &a), 1);
    EXPECT_EQ(a, 1e300);
}

TEST_F(ParamFile, Choices)
{
    load("cfg_crlf.cfg", "[DXF]");
    const kchar *modes[] = {u"group", u"layer", u"symbol", nullptr};
    EXPECT_EQ(RP_get_param_from_list(u"mode", modes), 1);
    EXPECT_EQ(std::u16string(modes[1]), u"layer");  // the caller's entries stay as they were
    const kchar *ended_by_empty[] = {u"group", u"", u"layer", nullptr};
    EXPECT_EQ(RP_get_param_from_list(u"MODE", ended_by_empty), -1);
    EXPECT_EQ(RP_get_param_from_list(u"NONE", modes), -1);

    // An index past 127 is returned as it is.
    std::vector<std::u16string> names(200, u"other");
    names[150] = u"layer";
    std::vector<const kchar *> many;
    for (const auto &n : names) many.push_back(n.c_str());
    many.push_back(nullptr);
    EXPECT_EQ(RP_get_param_from_list(u"MODE", many.data()), 150);
}

TEST_F(ParamFile, RepeatedAndIndentedHeaders)
{
    load("cfg_sections.cfg", "[A]");
    // The "[A]" right after the first [A] section starts a section of its own.
    EXPECT_EQ(variables(), (std::vector<std::u16string>{u"X", u"X", u"Y", u"X"}));
    EXPECT_EQ(first("X"), u"1");
    load("cfg_sections.cfg", "[B]");
    EXPECT_EQ(variables(), (std::vector<std::u16string>{u"Z"}));
}

TEST_F(ParamFile, LongLinesStayOneLine)
{
    load("cfg_sections.cfg", "[Long]");
    std::vector<std::u16string> vars = variables();
    ASSERT_EQ(vars.size(), 5u);
    EXPECT_EQ(vars[1], std::u16string(79, 'N'));  // names cut to 79
    EXPECT_EQ(first("L"), std::u16string(79, 'v'));
    kchar comment[RP_COMMENT_MAX + 1];
    ASSERT_EQ(RP_get_comment_var(u"TAIL", comment), 1);
    EXPECT_EQ(kstrlen(comment), 243u);  // the line is cut at 254 bytes
    short type = 0;
    EXPECT_EQ(RP_get_type_var(u"INJECTED", &type), 0);  // the rest of a long line is no line
    EXPECT_EQ(first("AFTER"), u"3");                    // nor does it end the section
}

TEST_F(ParamFile, CursorDoesNotOutliveItsList)
{
    load("cfg_crlf.cfg", "[DXF]");
    kchar out[RP_VALUE_MAX + 1];
    ASSERT_EQ(RP_get_first_param(u"ITEMS", out), 1);
    RP_free_file_param();
    EXPECT_EQ(RP_get_next_param(out), 0);

    ASSERT_EQ(RP_load_section(u"[DXF]"), 1);
    ASSERT_EQ(RP_get_first_param(u"ITEMS", out), 1);
    ASSERT_EQ(RP_load_section(u"[OTHER]"), 1);
    EXPECT_EQ(RP_get_next_param(out), 0);

    ASSERT_EQ(RP_get_first_param(u"SCALE", out), 1);
    EXPECT_EQ(std::u16string(out), u"99");
    EXPECT_EQ(RP_get_next_param(out), 0);  // one item: no cursor
}

TEST_F(ParamFile, FilesAndSections)
{
    EXPECT_EQ(RP_load_section(u"[DXF]"), 0);  // no file remembered
    EXPECT_EQ(RP_load_file_param(u""), 0);
    EXPECT_EQ(RP_load_file_param(W(kDir + "/missing.cfg").c_str()), 0);
    EXPECT_EQ(RP_load_file_param(W(kDir + "/" + std::string(300, 'p')).c_str()), 0);
    load("cfg_crlf.cfg", "[DXF]");
    // A failed load keeps the remembered file; a missing section empties the list.
    EXPECT_EQ(RP_load_file_param(W(kDir + "/missing.cfg").c_str()), 0);
    EXPECT_EQ(RP_load_section(u"[NOSUCH]"), 0);
    EXPECT_EQ(first("SCALE"), u"(none)");
    EXPECT_TRUE(variables().empty());
    EXPECT_EQ(RP_load_section(u"[OTHER]"), 1);
    RP_free_file();
    EXPECT_EQ(RP_load_section(u"[OTHER]"), 0);
}

TEST_F(ParamFile, SectionList)
{
    VARLST list;
    ASSERT_EQ(VARLST_init(&list, 2, 4, __FILE__, __LINE__, "sections"), 1);
    EXPECT_EQ(RP_section_list(&list), 0);
    ASSERT_EQ(RP_load_file_param(W(kDir + "/cfg_sections.cfg").c_str()), 1);
    ASSERT_EQ(RP_section_list(&list), 1);
    std::vector<std::u16string> names;
    for (unsigned long k = 1; k < VARLST_next_key_free(&list); k++) {
        void *p = nullptr;
        VARLST_getptr_void(&list, k, &p);
        names.push_back(static_cast<kchar *>(p));
    }
    // Only "[" in the first column counts; the indented [B] does not.
    EXPECT_EQ(names, (std::vector<std::u16string>{u"A", u"A", u"C", u"A", u"Long"}));
    VARLST_free(&list, __FILE__, __LINE__, "sections");
}

TEST_F(ParamFile, FullName)
{
    std::u16string dir = W(kDir);
    kchar *p = RP_get_kelm_full_name((dir + u"   ").c_str(), u"cfg_crlf.cfg");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::u16string(p), dir + u"\\cfg_crlf.cfg");
    p = RP_get_kelm_full_name((dir + u"\\").c_str(), u"cfg_crlf.cfg");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::u16string(p), dir + u"\\cfg_crlf.cfg");
    EXPECT_EQ(RP_get_kelm_full_name(dir.c_str(), u"missing.cfg"), nullptr);
    // Longer than the buffer: refused, never written past it.
    std::u16string long_dir = dir + u"/" + std::u16string(600, 'x');
    EXPECT_EQ(RP_get_kelm_full_name(long_dir.c_str(), u"cfg_crlf.cfg"), nullptr);
    std::u16string just_fits(RP_FULL_NAME_SIZE - 2 - 12, 'y');
    EXPECT_EQ(RP_get_kelm_full_name(just_fits.c_str(), u"cfg_crlf.cfg"), nullptr);  // fits, no such file
}

TEST_F(ParamFile, NodeAllocationFailureStopsTheSection)
{
    size_t blocks = kplat_pool_live_blocks();
    ASSERT_EQ(RP_load_file_param(W(kDir + "/cfg_crlf.cfg").c_str()), 1);
    kplat_pool_fail_at(3);
    EXPECT_EQ(RP_load_section(u"[DXF]"), 1);
    kplat_pool_fail_at(0);
    EXPECT_EQ(variables(), (std::vector<std::u16string>{u"SCALE", u"ITEMS"}));
    RP_free_file_param();
    EXPECT_EQ(kplat_pool_live_blocks(), blocks);
}

} // namespace
