// Scalar helpers: the tolerance sign and zero tests at their boundaries,
// rounding with its deliberate 0.49, the formatter's step-by-step results
// (and that it never writes past its 80 characters), and swaps.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "bit_bob.h"
#include "kwchar.h"
#include "tol_fixture.h"

namespace {

// Every test starts from a known tolerance block and leaves it as it was.
class BitBob : public TolFixture {
protected:
    BitBob() : TolFixture(1e-3, 1e-4) {}
};

std::string narrow(const kchar *s)
{
    std::string r;
    for (; *s; s++) r += *s < 128 ? (char)*s : '#';
    return r;
}

TEST_F(BitBob, ToleranceSignAtItsBoundary)
{
    struct {
        double x;
        short sign;
    } cases[] = {
        {1e-3, 1}, {-1e-3, -1}, {0.999e-3, 0}, {-0.999e-3, 0}, {0.0, 0}, {5.0, 1}, {-5.0, -1},
    };
    for (auto &c : cases) {
        EXPECT_EQ(dsgn(c.x), c.sign) << c.x;
        EXPECT_EQ(fsgn((float)c.x * 1.0001f), c.sign) << c.x;
    }
    kelmtoll.linear = 0.0;
    EXPECT_EQ(dsgn(0.0), 0);
    EXPECT_EQ(dsgn(1e-300), 1);
    EXPECT_EQ(dsgn(std::nan("")), 0);
}

TEST_F(BitBob, ZeroTests)
{
    EXPECT_EQ(toll_testp(0.5e-3), 0.0);
    EXPECT_EQ(toll_testp(-0.5e-3), 0.0);
    EXPECT_EQ(toll_testp(1e-3), 1e-3);
    EXPECT_EQ(toll_testa(0.5e-4), 0.0);
    EXPECT_EQ(toll_testa(1e-4), 1e-4);
    EXPECT_EQ(toll_testa(0.5e-3), 0.5e-3);

    // A denormal is zero even without a tolerance; the smallest normal is not.
    kelmtoll.linear = 0.0;
    double denormal = std::numeric_limits<double>::denorm_min() * 1000.0;
    EXPECT_EQ(toll_testp(denormal), 0.0);
    EXPECT_EQ(toll_testp(-denormal), 0.0);
    EXPECT_EQ(toll_testp(std::numeric_limits<double>::min()), std::numeric_limits<double>::min());
}

TEST_F(BitBob, RoundsAddsPointFortyNine)
{
    struct {
        double x;
        short n;
        double expect;
    } cases[] = {
        {2.345, 2, 2.34},    // 234.5 + 0.49 truncates to 234
        {-1.005, 2, -1.0},
        {0.0004, 3, 0.0},    // below the linear tolerance
        {2.5, 0, 2.0},       // 2.99 truncates to 2
        {2.52, 0, 3.0},
        {1.26, -1, 1.3},     // the number of decimals is |n|
        {-7.777, 1, -7.8},
        {123456.789, 2, 123456.79},
    };
    for (auto &c : cases) EXPECT_DOUBLE_EQ(rounds(c.x, c.n), c.expect) << c.x << " " << c.n;
}

TEST_F(BitBob, RoundsBeyondDoublePrecisionKeepsTheValue)
{
    // 10^400 overflows: the value is returned, not inf / inf.
    EXPECT_EQ(rounds(1.5, 400), 1.5);
    EXPECT_EQ(rounds(-1e300, 20), -1e300);
    EXPECT_EQ(rounds(0.0, 400), 0.0);
}

TEST_F(BitBob, RoundInRange)
{
    struct {
        double x, step, expect;
    } cases[] = {
        {7.4, 5, 5}, {7.5, 5, 10}, {-7.5, 5, -10}, {7.5, -5, 10}, {2.4, 5, 0},
        {7.4, 0, 7.4},      // a step below the tolerance leaves x
        {7.4, 0.0005, 7.4},
        {0.0005, 5, 0},     // x below the tolerance gives 0
        {0.3, 0.25, 0.25},
    };
    for (auto &c : cases) EXPECT_DOUBLE_EQ(round_in_range(c.x, c.step), c.expect) << c.x << " " << c.step;
}

TEST_F(BitBob, IntegerDigits)
{
    struct {
        double x;
        short n;
    } cases[] = {
        {0.5, 0}, {0.0, 0}, {9.99, 1}, {10.0, 2}, {-123.4, 3}, {2147483647.0, 10},
        {2147483647.5, -1}, {2147483648.0, -1}, {-3e9, -1}, {1e300, -1},
    };
    for (auto &c : cases) EXPECT_EQ(integer_digits(c.x), c.n) << c.x;
    EXPECT_EQ(integer_digits(std::nan("")), -1);
}

struct FormatCase {
    double value;
    short precision, integer_digits, fraction_digits, decimal_char, keep_point, sign_char;
    const char *expect;
};

std::string run_format(const FormatCase &c)
{
    kchar out[80];
    FORMAT_STRUCTURE f = {c.value, out, c.precision, c.integer_digits, c.fraction_digits,
                          c.decimal_char, c.keep_point, c.sign_char};
    FORMAT_STRUCTURE before = f;
    format(&f);
    EXPECT_EQ(std::memcmp(&before, &f, sizeof f), 0) << "the record itself is not changed";
    return narrow(out);
}

TEST_F(BitBob, FormatStepByStep)
{
    const FormatCase cases[] = {
        // value, precision, integer digits, fraction digits, point, keep, sign
        {0.25, 3, -1, -1, '.', 0, 0, ".25"},      // leading zero gone, trailing zero stripped
        {0.25, 3, 1, -1, '.', 0, 0, "0.25"},
        {0.25, 3, -1, 5, '.', 0, 0, ".25000"},
        {0.25, 3, -1, 1, '.', 0, 0, ".2"},
        {0.25, 3, -1, 3, '.', 0, 0, ".250"},
        {0.25, 3, -1, -1, ',', 0, 0, ",25"},
        {0.0, 3, -1, -1, '.', 0, 0, "0"},         // zero: one integer digit, point dropped
        {0.0, 3, -1, -1, '.', 1, 0, "0."},        // unless the point is kept
        {3.5, 1, 4, -1, '.', 0, 0, "0003.5"},
        {-3.14159, 2, -1, -1, '.', 0, 0, "-3.14"},
        {-0.5, 2, -1, -1, '.', 0, '+', "-.5"},
        {1.5, 1, -1, -1, '.', 0, '+', "+1.5"},
        {10.0, 2, -1, -1, '.', 0, 0, "10"},       // strips at most precision zeros
        {12.345, 2, -1, -1, 0, 0, 0, "1234"},     // no decimal character
        {12.345, 2, -1, 1, 0, 0, 0, "123"},
        {100.0, 2, -1, -1, 0, 0, 0, "100"},
        {2.345, 2, -1, -1, '.', 0, 0, "2.34"},    // rounded by rounds first
        {3e9, 2, -1, -1, '.', 0, 0, "3.000000e+09"},  // too large for the fixed form
    };
    for (auto &c : cases) EXPECT_EQ(run_format(c), c.expect) << c.value << " -> " << c.expect;
}

TEST_F(BitBob, FormatNeverWritesPastEightyCharacters)
{
    struct {
        double value;
        short precision, integer_digits, fraction_digits;
    } cases[] = {
        {1.0 / 3.0, 300, -1, 32000},
        {2147483000.0, 32000, 32000, 32000},
        {-1.0, 70, 70, -1},
        {5.0, 0, 32767, 0},
    };
    for (auto &c : cases) {
        kchar out[80 + 8];
        for (auto &u : out) u = 0x5A5A;
        FORMAT_STRUCTURE f = {c.value, out, c.precision, c.integer_digits, c.fraction_digits, '.', 0, '+'};
        format(&f);
        size_t len = kstrlen(out);
        EXPECT_LE(len, 79u);
        for (int i = 80; i < 88; i++) EXPECT_EQ(out[i], 0x5A5A) << "written past the buffer";
    }
}

TEST_F(BitBob, FormatIgnoresTheDecimalCommaOfTheLocale)
{
    const char *names[] = {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "German_Germany.1252", "German"};
    std::string old = std::setlocale(LC_NUMERIC, nullptr);
    const char *got = nullptr;
    for (const char *n : names)
        if ((got = std::setlocale(LC_NUMERIC, n)) != nullptr) break;
    if (got == nullptr || std::strcmp(std::localeconv()->decimal_point, ",") != 0) {
        std::setlocale(LC_NUMERIC, old.c_str());
        GTEST_SKIP() << "no locale with a decimal comma on this machine";
    }
    FormatCase c = {0.25, 3, 1, -1, '.', 0, 0, "0.25"};
    std::string r = run_format(c);
    std::setlocale(LC_NUMERIC, old.c_str());
    EXPECT_EQ(r, "0.25");
}

template <typename T>
void expect_swapped(void (*swap)(T *, T *))
{
    T a, b;
    unsigned char *pa = (unsigned char *)&a, *pb = (unsigned char *)&b;
    for (size_t i = 0; i < sizeof(T); i++) {
        pa[i] = (unsigned char)i;
        pb[i] = (unsigned char)(255 - i);
    }
    swap(&a, &b);
    for (size_t i = 0; i < sizeof(T); i++) {
        ASSERT_EQ(pa[i], (unsigned char)(255 - i));
        ASSERT_EQ(pb[i], (unsigned char)i);
    }
    swap(&a, &a);  // with itself: unchanged
    for (size_t i = 0; i < sizeof(T); i++) ASSERT_EQ(pa[i], (unsigned char)(255 - i));
}

TEST_F(BitBob, SwapsExchangeWholeRecords)
{
    expect_swapped(sswap);
    expect_swapped(ulswap);
    expect_swapped(dswap);
    expect_swapped(swapV);
    expect_swapped(swapA);
    expect_swapped(swapA_2D);
    expect_swapped(swapM);
    expect_swapped(swapEa);
}

}  // namespace
