/*
 * Checks the helpers that spell amounts in Turkish words, cut or round to a number of decimals,
 * and convert between texts, variants and numbers. Many cases stand in tables whose rows run as
 * separate tests, and a row often feeds several helpers, so the text and number variants are held
 * to the same result. The process format fixture supplies the decimal comma and the thousands full
 * stop that the expected texts contain.
 */
#include "util/Numbers.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <cmath>
#include <limits>

#include "platform/rtl/Conversions.h"
#include "support/ProcessFormat.h"

using namespace OrvikUtils;

namespace {

QString u8(const char* s) {
    return QString::fromUtf8(s);
}

using AmountWords = TurkishProcessFormat;
using NumberTexts = TurkishProcessFormat;
using VariantNumbers = TurkishProcessFormat;

// The format fixture is already a gtest Test, so the parameter comes from WithParamInterface.
// TestWithParam would bring in a second Test base.
class Amounts : public TurkishProcessFormat,
                public testing::WithParamInterface<std::pair<double, const char*>> {};

TEST_P(Amounts, AreSpelledInTurkishWords) {
    EXPECT_EQ(rakyazTR(GetParam().first), u8(GetParam().second));
}

// The part after the decimal point is cut, not rounded: 1999.999 gives 99 and 0.00001 gives none.
// One is not spoken before a hundred or a lone thousand, so 1001 is BİNBİR, but it is before a
// million: BİRMİLYON. A zero whole part leaves two spaces before TL.
INSTANTIATE_TEST_SUITE_P(
    Table, Amounts,
    testing::Values(std::pair{2000.0, "Y/ İKİBİN TL "}, std::pair{1001.0, "Y/ BİNBİR TL "},
                    std::pair{110.0, "Y/ YÜZON TL "}, std::pair{12.05, "Y/ ONİKİ TL BEŞ KR."},
                    std::pair{0.5, "Y/  TL ELLİ KR."}, std::pair{0.0, "Y/  TL "},
                    std::pair{1234.56, "Y/ BİNİKİYÜZOTUZDÖRT TL ELLİALTI KR."},
                    std::pair{100.0, "Y/ YÜZ TL "}, std::pair{1000000.0, "Y/ BİRMİLYON TL "},
                    std::pair{1999.999, "Y/ BİNDOKUZYÜZDOKSANDOKUZ TL DOKSANDOKUZ KR."},
                    std::pair{21000.1, "Y/ YİRMİBİRBİN TL ON KR."}, std::pair{0.00001, "Y/  TL "},
                    std::pair{2e15, "Y/ İKİKATRİLYON TL "},
                    std::pair{101001001001.0, "Y/ YÜZBİRMİLYARBİRMİLYONBİNBİR TL "}));

TEST_F(AmountWords, ThatCannotBeSpelledGiveAnEmptyText) {
    // -0.01 is refused although its whole part is zero. The result is empty, never a partly
    // spelled amount.
    for (double bad : {-1.0, -0.01, 1e18, std::numeric_limits<double>::infinity(), std::nan("")})
        EXPECT_EQ(rakyazTR(bad), QString()) << bad;
}

// A value, the number of decimals to keep, and the expected text with thousands separators. The
// tests derive the other expected forms from that text.
struct DigitsCase {
    double value;
    int digits;
    const char* text;
};

class Truncation : public TurkishProcessFormat, public testing::WithParamInterface<DigitsCase> {};

TEST_P(Truncation, CutsTowardsZeroAndFormatsWithThousands) {
    const DigitsCase& c = GetParam();
    EXPECT_EQ(TruncNumS(c.value, c.digits), u8(c.text));
    EXPECT_EQ(NumToStr(c.value, c.digits), u8(c.text));
    // The full stops are removed before parsing, so "1.234,56" is read as "1234,56". The number
    // helpers are then held to the same digits as the text helpers.
    const double number = rtl::StrToFloat(u8(c.text).remove(u'.'));
    EXPECT_DOUBLE_EQ(TruncNum(c.value, c.digits), number);
    EXPECT_DOUBLE_EQ(NumToNum(c.value, c.digits), number);
}

// Cutting goes towards zero, so -1.239 gives -1,23 where rounding down would give -1,24. A
// negative number of decimals acts like 0: 2.5 with -3 gives 2.
INSTANTIATE_TEST_SUITE_P(
    Table, Truncation,
    testing::Values(DigitsCase{1234.5678, 2, "1.234,56"}, DigitsCase{5, 2, "5,00"},
                    DigitsCase{0.999, 2, "0,99"}, DigitsCase{-1.239, 2, "-1,23"},
                    DigitsCase{1234.9, 0, "1.234"}, DigitsCase{0.1 + 0.2, 1, "0,3"},
                    DigitsCase{0.00001234, 7, "0,0000123"},  // no exponent misread
                    DigitsCase{2.5, -3, "2"}));

class Rounding : public TurkishProcessFormat, public testing::WithParamInterface<DigitsCase> {};

TEST_P(Rounding, RoundsHalvesAwayFromZero) {
    const DigitsCase& c = GetParam();
    EXPECT_EQ(RoundToNearestStr(c.value, c.digits), u8(c.text));
    // FormatVirgul and FormatNokta write no thousands separators, so these are taken out of the
    // expected text.
    const QString plain = u8(c.text).remove(u'.');
    EXPECT_EQ(FormatVirgul(c.value, c.digits), plain);
    // The text is copied first because replace changes a string in place, and the comma form is
    // still needed on the next line.
    EXPECT_EQ(FormatNokta(c.value, c.digits), QString(plain).replace(u',', u'.'));
    EXPECT_DOUBLE_EQ(RoundToNearest(c.value, c.digits), rtl::StrToFloat(plain));
}

// 1.005 is stored slightly below its written value, so rounding the bare binary number would give
// 1,00. The expected 1,01 follows the decimal digits. Halves move away from zero on both sides:
// 2.5 gives 3 and -2.5 gives -3.
INSTANTIATE_TEST_SUITE_P(Table, Rounding,
                         testing::Values(DigitsCase{1234.567, 2, "1.234,57"},
                                         DigitsCase{1234.567, 0, "1.235"}, DigitsCase{0.5, 0, "1"},
                                         DigitsCase{2.5, 0, "3"}, DigitsCase{-2.5, 0, "-3"},
                                         DigitsCase{1.005, 2, "1,01"},
                                         DigitsCase{0.1 + 0.2, 2, "0,30"},
                                         DigitsCase{-1234567.125, 2, "-1.234.567,13"}));

TEST_F(NumberTexts, NotANumberGivesTheFailureValues) {
    // The text helpers answer with an empty text and the number helpers with 0, which a caller
    // can't tell from a real zero.
    const double nan = std::nan("");
    EXPECT_EQ(TruncNumS(nan, 2), QString());
    EXPECT_EQ(RoundToNearestStr(nan, 2), QString());
    EXPECT_EQ(FormatNokta(nan, 2), QString());
    EXPECT_EQ(RoundToNearest(nan, 2), 0);
    EXPECT_EQ(TruncNum(nan, 2), 0);
}

TEST(FormatFloatVirgun, TellsDecimalMarksFromThousandsSeparators) {
    // The digits after the last full stop decide. Three make the full stops thousands separators,
    // which are removed: "1.234" gives "1234". One or two make it a decimal mark, and then all
    // full stops become commas, hence "1,234,5".
    const std::pair<const char*, const char*> cases[] = {
        {"12.50", "12,50"}, {"12.5", "12,5"},      {"1.234.567", "1234567"},
        {"1.234", "1234"},  {"1234", "1234"},      {"", "0"},
        {".", "0"},         {"1.234.5", "1,234,5"}};
    for (const auto& [in, out] : cases) EXPECT_EQ(formatFloatVirgun(u8(in)), u8(out)) << in;
}

TEST_F(NumberTexts, StripThousandSepAndFormatFloatReadTheProcessFormat) {
    EXPECT_DOUBLE_EQ(StripThousandSep(u8("1.234,5")), 1234.5);
    EXPECT_DOUBLE_EQ(StripThousandSep(u8("1.234.567")), 1234567);
    EXPECT_DOUBLE_EQ(StripThousandSep(u8("abc")), 0);
    EXPECT_DOUBLE_EQ(StripThousandSep(QString()), 0);
    // Both overloads write a decimal full stop and no thousands separators, whatever the process
    // format; an unreadable text gives "0".
    EXPECT_EQ(FormatFloat(u8("1.234,5")), u8("1234.5"));
    EXPECT_EQ(FormatFloat(u8("x")), u8("0"));
    EXPECT_EQ(FormatFloat(1234.5), u8("1234.5"));
    EXPECT_EQ(FormatFloat(-0.25), u8("-0.25"));
}

// One input with two expected texts, for a system whose decimal separator is a comma and for one
// with a full stop.
struct UniversalCase {
    const char* text;
    const char* onCommaSystem;
    const char* onFullStopSystem;
};

class UniversalNumbers : public testing::TestWithParam<UniversalCase> {};

TEST_P(UniversalNumbers, DependOnTheSystemDecimalSeparator) {
    const UniversalCase& c = GetParam();
    // The separator is an argument, so both systems are tested without touching the process
    // settings.
    EXPECT_EQ(StrToFloat_Universal(u8(c.text), u','), u8(c.onCommaSystem));
    EXPECT_EQ(StrToFloat_Universal(u8(c.text), u'.'), u8(c.onFullStopSystem));
}

// "1.234,5" loses its thousands mark on both systems, but the comma becomes a full stop only on a
// comma system. Text after the number is dropped, as in "-1.5 TL", and a text without digits gives
// an empty result. Repeated full stops without a comma stay as they are.
INSTANTIATE_TEST_SUITE_P(
    Table, UniversalNumbers,
    testing::Values(UniversalCase{"1.234,5", "1234.5", "1234,5"},
                    UniversalCase{"1,234.5", "1234.5", "1234.5"},
                    UniversalCase{"12,", "12,", "12,"},  // the last character is not scanned
                    UniversalCase{"12,5", "12.5", "12,5"}, UniversalCase{"-1.5 TL", "-1.5", "-1.5"},
                    UniversalCase{"1.234.567", "1.234.567", "1.234.567"}, UniversalCase{"", "", ""},
                    UniversalCase{"abc", "", ""}));

TEST_F(VariantNumbers, BecomeNumbersOrZero) {
    EXPECT_EQ(VarToInt(QVariant()), 0);
    EXPECT_EQ(VarToInt(rtl::NullVariant()), 0);
    EXPECT_EQ(VarToInt(QVariant(QString())), 0);
    EXPECT_EQ(VarToInt(QVariant(u8(" 42"))), 42);
    // A dollar sign marks hexadecimal: $1F is 1 * 16 + 15 = 31.
    EXPECT_EQ(VarToInt(QVariant(u8("$1F"))), 31);
    // Trailing letters spoil the whole text; the leading 12 is not used.
    EXPECT_EQ(VarToInt(QVariant(u8("12abc"))), 0);
    // A number too large for an int gives 0 instead of wrapping, both as text here and as a double
    // below.
    EXPECT_EQ(VarToInt(QVariant(u8("99999999999"))), 0);
    EXPECT_EQ(VarToInt(QVariant(2.5)), 2);  // variant rule: half to even
    // A true variant converts to -1, not to 1 as a C++ bool does.
    EXPECT_EQ(VarToInt(QVariant(true)), -1);
    EXPECT_EQ(VarToInt(QVariant(1e12)), 0);

    EXPECT_DOUBLE_EQ(VarToDouble(rtl::NullVariant()), 0);
    EXPECT_DOUBLE_EQ(VarToDouble(QVariant(u8("1234,5"))), 1234.5);
    EXPECT_DOUBLE_EQ(VarToDouble(QVariant(u8("abc"))), 0);
    EXPECT_DOUBLE_EQ(VarToDouble(QVariant(7)), 7);
    // A date counts as days since 30 December 1899 with the time as a fraction, so noon on the
    // 31st is 1 + 0.5.
    EXPECT_DOUBLE_EQ(asZero(QVariant(QDateTime(QDate(1899, 12, 31), QTime(12, 0)))), 1.5);
    EXPECT_DOUBLE_EQ(asZero(QVariant()), 0);
}

TEST(IsFloat, IsTrueForAFractionalPartAndForNotANumber) {
    EXPECT_TRUE(isFloat(1.5));
    EXPECT_TRUE(isFloat(-0.001));
    EXPECT_FALSE(isFloat(2.0));
    EXPECT_FALSE(isFloat(-3.0));
    // Not a number and infinity count as fractional, so a false result here stands for a finite
    // whole number.
    EXPECT_TRUE(isFloat(std::nan("")));
    EXPECT_TRUE(isFloat(std::numeric_limits<double>::infinity()));
}

}  // namespace
