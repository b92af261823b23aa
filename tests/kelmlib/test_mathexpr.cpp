// Expression evaluator: values and error codes of a table of expressions
// (precedence, signs, functions in degrees, the ^ rules, comparisons,
// parentheses, bounded stacks and text length), name substitution on whole
// names only, the variable store and its images.
#include <gtest/gtest.h>

#include <math.h>
#include <string>
#include <vector>

#include "kplatform.h"
#include "kwchar.h"
#include "mathexpr.h"

namespace {

// Widens each byte to one UTF-16 unit, which is right for ASCII only. The one name with an
// accented letter is therefore written as a u"" literal further down.
std::u16string W(const char *s) { return std::u16string(s, s + strlen(s)); }
std::u16string W(const std::string &s) { return W(s.c_str()); }

struct ValueCase { const char *text; double value; };
struct ErrorCase { const char *text; short code; };

TEST(Evaluate, Values)
{
    // Operators of equal rank group from the left: 2^3^2 is (2^3)^2 = 64, not 2^9 = 512, and 1<2<3
    // is (1<2)<3 = 1<3 = 1, where grouping from the right would give 1<1 = 0.
    const ValueCase cases[] = {
        {"2+3*4", 14}, {"2^3^2", 64}, {"-5+2", -3}, {"+5", 5}, {"7-2-1", 4}, {"8/2/2", 2},
        {"10/4", 2.5}, {" 1 + 2 ", 3}, {"1.25", 1.25}, {".5", 0.5}, {"((1+2)*3)", 9},
        {"-(3)", -3}, {"2*(-5)", -10}, {"2*(3)+1", 7},
        // functions take degrees and bind tighter than ^
        {"SIN(30)", 0.5}, {"2*SIN(30)", 1}, {"-SIN(30)", -0.5}, {"SIN(30)^2", 0.25},
        {"sin(30)", 0.5}, {"COS(60)", 0.5}, {"TAN(45)", 1}, {"ATAN(1)", 45}, {"ATN(1)", 45},
        {"SQR(16)", 4}, {"SQRT(2)*SQRT(2)", 2}, {"DEG(RAD(90))", 90}, {"RAD(180)", 3.141592653589793},
        {"ABS(-3)", 3}, {"SGN(-2)", -1}, {"SGN(0)", 0}, {"INT(-1.5)", -2}, {"INT(2.7)", 2},
        {"ASIN(1)", 90}, {"ACOS(1)", 0}, {"EXP(0)", 1}, {"LOG(EXP(2))", 2}, {"LOGT(1000)", 3},
        {"SINSINSINSINSINSINSIN(0)", 0},  // seven pending operators fit
        // ^: signed results for integer exponents of a negative base
        {"(-2)^3", -8}, {"(-2)^2", 4}, {"(-2)^1", -2}, {"(-2)^(-1)", -0.5}, {"(-2)^0", 1},
        {"2^0.5", 1.4142135623730951}, {"0^2", 0}, {"0^0", 0}, {"4^(-0.5)", 0.5},
        // comparisons: lowest priority; == and != with a 0.0001 margin
        {"1==1.00001", 1}, {"1==1.001", 0}, {"1!=1.00001", 0}, {"1=!2", 1}, {"1<=1", 1},
        {"1=<1", 1}, {"2>=3", 0}, {"2=>1", 1}, {"1<2", 1}, {"3>2", 1}, {"2<1", 0},
        {"1+1<3", 1}, {"1<2<3", 1},
    };
    for (const auto &c : cases) {
        // No case expects -999, so a call that reports success without writing a result still
        // fails the comparison.
        double r = -999;
        // The null store is accepted because none of these texts names a variable.
        EXPECT_EQ(expvars_evaluate(nullptr, W(c.text).c_str(), &r), EXPR_OK) << c.text;
        EXPECT_NEAR(r, c.value, 1e-9) << c.text;
    }
}

TEST(Evaluate, Errors)
{
    // A sign is taken at the start of the text or after an opening parenthesis, so 2*-5 is refused
    // while 2*(-5) in the table above gives -10. In 1<1+1*1^SINSINSINSIN(1) each operator binds
    // tighter than the one before, so none can be worked off early: four operators and four
    // functions make eight pending, one more than fits. A divisor of 1e-11 already counts as zero.
    const ErrorCase cases[] = {
        {"2*-5", EXPR_SYNTAX}, {"1=2", EXPR_SYNTAX}, {"1!2", EXPR_SYNTAX}, {"5+", EXPR_SYNTAX},
        {"2(3)", EXPR_SYNTAX}, {"(2)3", EXPR_SYNTAX}, {"1.2.3", EXPR_SYNTAX},
        {"SIN", EXPR_SYNTAX}, {"SIN+1", EXPR_SYNTAX}, {"2SIN(1)", EXPR_SYNTAX},
        {"SINSINSINSINSINSINSINSIN(0)", EXPR_SYNTAX},  // eight pending operators
        {"1<1+1*1^SINSINSINSIN(1)", EXPR_SYNTAX},
        {"TAN(90)", EXPR_TAN}, {"TAN(-270)", EXPR_TAN},
        {"SQRT(-1)", EXPR_SQRT}, {"SQR(-4)", EXPR_SQRT},
        {"LOG(0)", EXPR_DOMAIN}, {"LOGT(-1)", EXPR_DOMAIN}, {"ASIN(2)", EXPR_DOMAIN},
        {"ACOS(-1.5)", EXPR_DOMAIN}, {"(-8)^0.5", EXPR_DOMAIN}, {"(-2)^(1/3)", EXPR_DOMAIN},
        {"1E5", EXPR_UNKNOWN}, {"FOO(1)", EXPR_UNKNOWN}, {"2&3", EXPR_UNKNOWN},
        {"1\t+1", EXPR_UNKNOWN}, {"$0", EXPR_UNKNOWN},
        {"1/0", EXPR_DIVISION}, {"1/0.00000000001", EXPR_DIVISION}, {"0^(-1)", EXPR_DIVISION},
        {"#1", EXPR_VARIABLE}, {"%0", EXPR_VARIABLE},
        {"(1+2", EXPR_PARENTHESES}, {"1+2)", EXPR_PARENTHESES}, {"(1+2))", EXPR_PARENTHESES},
        {"(5+", EXPR_PARENTHESES}, {"2*SIN(30", EXPR_PARENTHESES}, {"1)2", EXPR_PARENTHESES},
        {"(", EXPR_PARENTHESES},
        // the balance is checked last and wins over whatever else is wrong
        {"(2*-5", EXPR_PARENTHESES}, {"(1E5", EXPR_PARENTHESES}, {"(1=2", EXPR_PARENTHESES},
        {"1/0)", EXPR_PARENTHESES}, {"SQRT(-1))", EXPR_PARENTHESES}, {")(", EXPR_PARENTHESES},
        {"(1.2.3", EXPR_PARENTHESES}, {"#1)", EXPR_PARENTHESES},
    };
    for (const auto &c : cases) {
        double r = -999;
        EXPECT_EQ(expvars_evaluate(nullptr, W(c.text).c_str(), &r), c.code) << c.text;
        // A failed evaluation leaves the caller's result as it was.
        EXPECT_EQ(r, -999) << c.text;
    }
}

// A decimal is the double nearest to what is written, so the compiler's
// reading of the same literal is the reference; comparisons are exact.
TEST(Evaluate, DecimalsAreCorrectlyRounded)
{
    // 9007199254740993 is 2^53 + 1, halfway between two doubles, so it shows whether the reader
    // rounds as the compiler does. In 0.3>3/10 a decimal that is off by its last bit would make
    // one of the two comparisons true.
    const struct { const char *text; double value; } cases[] = {
        {"0.3", 0.3}, {"0.1", 0.1}, {"0.7", 0.7}, {"1.1", 1.1}, {"2.675", 2.675},
        {"0.1+0.2", 0.1 + 0.2}, {"123456789.123456789", 123456789.123456789},
        {"0.000000000000000000001", 1e-21}, {"3.14159265358979323846", 3.14159265358979323846},
        {"9007199254740993", 9007199254740993.0}, {"5.", 5.0}, {".", 0.0},
        {"0.3>3/10", 0}, {"0.3<3/10", 0}, {"0.6-6/10", 0}, {"1.7976931348623157", 1.7976931348623157},
    };
    for (const auto &c : cases) {
        double r = -999;
        EXPECT_EQ(expvars_evaluate(nullptr, W(c.text).c_str(), &r), EXPR_OK) << c.text;
        // Equality is exact here on purpose, since a margin like the 1e-9 used for the value table
        // would hide an error in the last bit.
        EXPECT_EQ(r, c.value) << c.text;
    }
    double r = 0;
    // A one and 253 zeros are 254 characters. The value stays far below the largest double, so
    // this tries many digits without overflow.
    ASSERT_EQ(expvars_evaluate(nullptr, W("1" + std::string(253, '0')).c_str(), &r), EXPR_OK);
    EXPECT_EQ(r, 1e253);
}

TEST(Evaluate, TextLengthLimit)
{
    // The text starts at one character and grows by two, so its length is odd and it ends on a
    // digit, never on a dangling plus.
    std::string fits = "1";
    while (fits.size() + 2 <= EXPR_TEXT_MAX) fits += "+1";
    double r = 0;
    ASSERT_EQ(expvars_evaluate(nullptr, W(fits).c_str(), &r), EXPR_OK);
    // Ones and plus signs alternate, so n characters hold (n + 1) / 2 ones: "1+1+1" has 5
    // characters and the value 3.
    EXPECT_EQ(r, (double)(fits.size() + 1) / 2);
    // One character more is refused instead of evaluating a cut prefix.
    std::string too_long = std::string(EXPR_TEXT_MAX - fits.size() + 1, ' ') + fits;
    // The padding is leading blanks, which do not change the value, so length is the only ground
    // for the refusal. Blanks count towards the limit.
    ASSERT_EQ(too_long.size(), (size_t)EXPR_TEXT_MAX + 1);
    EXPECT_EQ(expvars_evaluate(nullptr, W(too_long).c_str(), &r), EXPR_TOO_LONG);
}

// A store with N = 3, strings of up to 20 characters and names of up to 8;
// the record has room for a string in its value slot.
class Store : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The record is built in raw bytes, so it is cleared before use. N, L and M must be set
        // before expvars_alloc, which sizes the arrays from them.
        memset(room, 0, sizeof room);
        v = reinterpret_cast<EXPRESSION_VARS *>(room);
        v->N = 3;
        v->L = 20;
        v->M = 8;
        ASSERT_EQ(expvars_alloc(v), EXPR_OK);
    }
    void TearDown() override { expvars_free(v); }
    // Registers a name and hands back its slot number within its kind. The -1 start keeps a failed
    // call from passing for slot 0.
    short name(const char *n, short kind)
    {
        short number = -1;
        EXPECT_EQ(expvars_setname(v, W(n).c_str(), kind, &number), EXPR_OK) << n;
        return number;
    }
    // Evaluates against the fixture's store and checks the code. When a failure is expected the
    // return value is the -999 start value and callers ignore it.
    double eval(const char *text, short expect = EXPR_OK)
    {
        double r = -999;
        EXPECT_EQ(expvars_evaluate(v, W(text).c_str(), &r), expect) << text;
        return r;
    }
    // A byte array has no alignment of its own, and the record laid over it holds a double, hence
    // the alignas.
    alignas(double) unsigned char room[EXPVARS_RECORD_SIZE(20)];
    EXPRESSION_VARS *v;
};

TEST_F(Store, NamedVariablesAreSubstituted)
{
    name("A", EXPR_KIND_DOUBLE);
    name("B", EXPR_KIND_DOUBLE);
    // Slots are handed out upwards from 0 and counted for each kind separately: the third double
    // gets 2, while the first short below gets 0 again.
    EXPECT_EQ(name("R", EXPR_KIND_DOUBLE), 2);
    v->doubles[2] = 1.5;
    EXPECT_NEAR(eval("R*2"), 3, 1e-12);
    // The result is also left in the record, as a double, besides going to the caller's variable.
    EXPECT_EQ(v->kind, EXPR_KIND_DOUBLE);
    EXPECT_NEAR(v->value.d, 3, 1e-12);

    EXPECT_EQ(name("K", EXPR_KIND_SHORT), 0);
    v->shorts[0] = 4;
    EXPECT_NEAR(eval("K+1"), 5, 1e-12);
    // 2.7 becomes 2, and doubles[2] holds 1.5.
    EXPECT_NEAR(eval("#2.7"), 1.5, 1e-12);   // the number is floored
    EXPECT_NEAR(eval("#(1+1)"), 1.5, 1e-12);
    EXPECT_NEAR(eval("SIN(R*20)"), 0.5, 1e-12);

    // With N = 3 the valid numbers are 0 to 2. The second case reaches -1 through a parenthesised
    // index, so the check has to follow the evaluation of the index.
    eval("#3", EXPR_VARIABLE);
    eval("%(0-1)", EXPR_VARIABLE);
    EXPECT_EQ(v->kind, 0);  // reset by a failed evaluation
}

TEST_F(Store, OnlyWholeNamesAreSubstituted)
{
    EXPECT_EQ(name("S", EXPR_KIND_DOUBLE), 0);
    v->doubles[0] = 10;
    // Replacing every S would turn ABS into something unreadable. Only the last S stands alone, so
    // the sum is 1 + 10.
    EXPECT_NEAR(eval("ABS(-1)+S"), 11, 1e-12);  // the S of ABS stays
    EXPECT_EQ(name("x", EXPR_KIND_DOUBLE), 1);
    v->doubles[1] = 0;
    EXPECT_NEAR(eval("exp(x)"), 1, 1e-12);      // the x of exp does not hide the later one
    // IN is now a variable and also the tail of SIN, which must still be read as the function.
    EXPECT_EQ(name("IN", EXPR_KIND_DOUBLE), 2);
    EXPECT_NEAR(eval("SIN(30)"), 0.5, 1e-12);
    eval("R(1)", EXPR_UNKNOWN);                 // no variable R
}

TEST_F(Store, StringVariables)
{
    EXPECT_EQ(name("F", EXPR_KIND_STRING), 0);
    kstrcpy(v->strings, u"2*3");
    EXPECT_NEAR(eval("F+1"), 7, 1e-12);
    // The number after the dollar sign picks the string slot: 2*3 taken twice is 12.
    EXPECT_NEAR(eval("$0*2"), 12, 1e-12);
    eval("$7", EXPR_UNKNOWN);  // no such string variable: left alone
    // A string of 20 characters used 13 times passes 254 characters.
    kstrcpy(v->strings + 21, u"1+1+1+1+1+1+1+1+1+10");
    // The second string starts at index 21, as each slot takes L + 1 units. The text written here
    // has only 38 characters, but expanded it has 13 * 20 + 12 = 272, so the limit applies to the
    // text after substitution.
    std::string many = "$1";
    for (int i = 0; i < 12; i++) many += "+$1";
    eval(many.c_str(), EXPR_TOO_LONG);
}

TEST_F(Store, NamesAndNumbers)
{
    // With M = 8 the eighth letter still fits and the ninth does not. Function names are reserved
    // in capitals only: sin is a valid variable name although the evaluator also reads sin(30) as
    // the function.
    struct { const char *name; short valid; } names[] = {
        {"", 0}, {"R", 1}, {"R2", 1}, {"sin", 1}, {"ABCDEFGH", 1}, {"ABCDEFGHI", 0}, {"SIN", 0},
        {"LOGT", 0}, {"A B", 0}, {"A+B", 0}, {"A#", 0}, {"A(", 0}, {"A\\", 0}, {"A!", 0},
    };
    for (const auto &c : names) EXPECT_EQ(expvars_validname(v, W(c.name).c_str()), c.valid) << c.name;
    std::u16string le = u"A\u00F3";
    EXPECT_EQ(expvars_validname(v, le.c_str()), 0);

    short number = -1, kind = 0;
    EXPECT_EQ(name("P", EXPR_KIND_SHORT), 0);
    // A name is unique across all kinds, so P cannot become a double while a short has it.
    EXPECT_EQ(expvars_setname(v, u"P", EXPR_KIND_DOUBLE, &number), EXPR_BAD_NAME);  // exists
    EXPECT_EQ(expvars_setname(v, u"Q", 'x', &number), EXPR_BAD_NAME);
    EXPECT_EQ(name("Q", EXPR_KIND_SHORT), 1);
    EXPECT_EQ(name("T", EXPR_KIND_SHORT), 2);
    // All three short slots are taken. Free slots of the other kinds are not used instead.
    EXPECT_EQ(expvars_setname(v, u"U", EXPR_KIND_SHORT, &number), EXPR_NO_SLOT);

    EXPECT_EQ(expvars_getnumbyname(v, u"Q", &number, &kind), EXPR_OK);
    EXPECT_EQ(number, 1);
    EXPECT_EQ(kind, EXPR_KIND_SHORT);
    EXPECT_EQ(expvars_getnumbyname(v, u"Z", &number, &kind), EXPR_NOT_FOUND);
    EXPECT_EQ(expvars_getnumbyname(v, u"", &number, &kind), EXPR_BAD_NAME);

    // Eight characters and the terminator.
    kchar slot[9];
    EXPECT_EQ(expvars_getnamebynum(v, slot, EXPR_KIND_SHORT, 2), EXPR_OK);
    EXPECT_EQ(std::u16string(slot), u"T");
    EXPECT_EQ(expvars_getnamebynum(v, slot, 'x', 0), EXPR_BAD_KIND);
    EXPECT_EQ(expvars_getnamebynum(v, slot, EXPR_KIND_SHORT, 3), EXPR_VARIABLE);
    EXPECT_EQ(expvars_getnamebynum(v, slot, EXPR_KIND_SHORT, -1), EXPR_VARIABLE);

    EXPECT_EQ(expvars_killname(v, u"Q"), EXPR_OK);
    EXPECT_EQ(expvars_existname(v, u"Q"), 0);
    EXPECT_EQ(expvars_killname(v, u"Q"), EXPR_NOT_FOUND);
    // A name too long to exist is reported as malformed, not as missing.
    EXPECT_EQ(expvars_killname(v, u"ABCDEFGHI"), EXPR_BAD_NAME);
    EXPECT_EQ(name("U", EXPR_KIND_SHORT), 1);  // the freed slot is taken again
}

TEST_F(Store, ValuesByNameAndNumber)
{
    name("D", EXPR_KIND_DOUBLE);
    name("S", EXPR_KIND_STRING);
    // Points into the record's own value slot, through which strings go in and out. The kind field
    // says how that slot is to be read, so it is set together with the value.
    kchar *text = expvars_value_text(v);

    v->kind = EXPR_KIND_DOUBLE;
    v->value.d = 2.5;
    EXPECT_EQ(expvars_setvaluebyname(v, u"D"), EXPR_OK);
    EXPECT_EQ(v->doubles[0], 2.5);
    EXPECT_EQ(expvars_setvaluebyname(v, u"S"), EXPR_BAD_KIND);  // the slot holds a double

    v->kind = EXPR_KIND_STRING;
    kstrcpy(text, u"twenty characters ok");
    EXPECT_EQ(expvars_setvaluebynum(v, 0), EXPR_OK);
    kstrcpy(text, u"twenty-one characters");
    EXPECT_EQ(expvars_setvaluebynum(v, 1), EXPR_TOO_LONG);
    // The string that was one character too long was not stored in part: slot 1, at index 21, is
    // still empty.
    EXPECT_EQ(v->strings[21], 0);
    // Emptied first, so that the text compared below can only come from the store.
    text[0] = 0;
    EXPECT_EQ(expvars_getvaluebyname(v, u"S"), EXPR_OK);
    EXPECT_EQ(std::u16string(text), u"twenty characters ok");

    v->kind = EXPR_KIND_SHORT;
    v->value.s = 7;
    EXPECT_EQ(expvars_setvaluebynum(v, 2), EXPR_OK);
    EXPECT_EQ(v->shorts[2], 7);
    EXPECT_EQ(expvars_getvaluebynum(v, 3), EXPR_VARIABLE);
    EXPECT_EQ(expvars_getvaluebynum(v, -1), EXPR_VARIABLE);
    // Access by number relies on kind to choose the array, while access by name finds the kind
    // itself and sets it, as the next calls show.
    v->kind = 0;
    EXPECT_EQ(expvars_getvaluebynum(v, 0), EXPR_BAD_KIND);
    EXPECT_EQ(expvars_getvaluebyname(v, u"D"), EXPR_OK);
    EXPECT_EQ(v->kind, EXPR_KIND_DOUBLE);
    EXPECT_EQ(v->value.d, 2.5);
    EXPECT_EQ(expvars_getvaluebyname(v, u"NONE"), EXPR_NOT_FOUND);
}

TEST_F(Store, ImageRoundTrip)
{
    name("A", EXPR_KIND_DOUBLE);
    name("K", EXPR_KIND_SHORT);
    name("T", EXPR_KIND_STRING);
    v->doubles[0] = 1.25;
    v->shorts[2] = -3;
    kstrcpy(v->strings + 21, u"text");
    long size = 0;
    unsigned short *image = expvars_imageget(v, &size);
    ASSERT_NE(image, nullptr);
    // The sum is 326 bytes: 8 in front, 24 for doubles, 6 for shorts, 126 for three strings of 21
    // units and 162 for nine names of 9 units. The nine names are N for each of three kinds, and
    // both text lengths include the terminator.
    EXPECT_EQ(size, 8 + 3 * 8 + 3 * 2 + 3 * 21 * 2 + 9 * 9 * 2);

    alignas(double) unsigned char room2[EXPVARS_RECORD_SIZE(20)] = {};
    EXPRESSION_VARS *w = reinterpret_cast<EXPRESSION_VARS *>(room2);
    ASSERT_EQ(expvars_imageput(w, image), EXPR_OK);
    // Freed before w is read, so w must own copies and not point into the image.
    expvars_imagefree(image);
    EXPECT_EQ(w->N, 3);
    EXPECT_EQ(w->L, 20);
    EXPECT_EQ(w->M, 8);
    EXPECT_EQ(w->doubles[0], 1.25);
    EXPECT_EQ(w->shorts[2], -3);
    EXPECT_EQ(std::u16string(w->strings + 21), u"text");
    short number = -1, kind = 0;
    EXPECT_EQ(expvars_getnumbyname(w, u"T", &number, &kind), EXPR_OK);
    EXPECT_EQ(kind, EXPR_KIND_STRING);
    expvars_free(w);

    unsigned short bad[4] = {0, 0, 0, 0};
    EXPECT_EQ(expvars_imageput(w, bad), EXPR_ALLOC);
    EXPECT_EQ(expvars_imageput(w, nullptr), EXPR_ALLOC);
}

TEST_F(Store, Analyse)
{
    name("R", EXPR_KIND_DOUBLE);
    name("K", EXPR_KIND_SHORT);
    name("T", EXPR_KIND_STRING);
    KLST found;
    ASSERT_EQ(KLST_init(&found, 9 * sizeof(kchar), 4), 1);
    // 1 is a single number with optional sign and blanks, 2 a text without variables (even "1 2"),
    // 3 an expression with numeric variables, and 4 the rest, such as a lone sign, an unknown name
    // or a string variable. K*R must stay last because the list it fills is examined after the
    // loop.
    struct { const char *text; short kind; } cases[] = {
        {"12", 1}, {"  -3.5", 1}, {"+.5", 1}, {"1.2.3", 4}, {"1 2", 2}, {"-", 4}, {"1+2", 2},
        {"SIN(30)", 2}, {"T", 4}, {"FOO", 4}, {"K*R", 3},
    };
    for (const auto &c : cases) EXPECT_EQ(expvars_analyse(v, W(c.text).c_str(), &found), c.kind) << c.text;
    // The last case put its names in slot order.
    EXPECT_EQ(KLST_count(&found), 2u);
    // List positions start at 1. R comes first although the text has K first, since the slots of
    // doubles precede those of shorts.
    kchar *p = nullptr;
    KLST_getptr(&found, 1, &p);
    EXPECT_EQ(std::u16string(p), u"R");
    KLST_getptr(&found, 2, &p);
    EXPECT_EQ(std::u16string(p), u"K");
    KLST_free(&found);
}

TEST(StoreAlloc, FailsCleanly)
{
    EXPRESSION_VARS v;
    memset(&v, 0, sizeof v);
    v.N = 0;
    EXPECT_EQ(expvars_alloc(&v), EXPR_ALLOC);
    v.N = 2;
    v.L = -1;
    EXPECT_EQ(expvars_alloc(&v), EXPR_ALLOC);
    v.L = 4;
    v.M = 4;
    size_t blocks = kplat_pool_live_blocks();
    // Each round lets a later allocation fail. Whatever was obtained before it must be given back,
    // which the count of live blocks shows, and the pointers must be null again.
    for (unsigned long n = 1; n <= 4; n++) {
        kplat_pool_fail_at(n);
        EXPECT_EQ(expvars_alloc(&v), EXPR_ALLOC) << n;
        kplat_pool_fail_at(0);
        EXPECT_EQ(v.doubles, nullptr);
        EXPECT_EQ(v.names, nullptr);
        EXPECT_EQ(kplat_pool_live_blocks(), blocks) << n;
    }
    // The same record can be allocated after the failures, without being cleared again.
    ASSERT_EQ(expvars_alloc(&v), EXPR_OK);
    expvars_free(&v);
    EXPECT_EQ(kplat_pool_live_blocks(), blocks);
}

} // namespace
