/*
 * Pins down the text conversions of the rtl namespace with tables of inputs and exact results:
 * floats, integers, dates, times, variants and single-line text. The functions take their
 * separators and patterns from a settings object, so the tests pass explicit Turkish or English
 * settings and do not depend on the machine's locale. Date parsing also depends on the current
 * year, which a fixture fixes through a replaceable clock. Most failing inputs are checked through
 * the Try forms, with the exception and its wording checked once per kind.
 */
#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <cmath>
#include <limits>

#include "platform/rtl/Conversions.h"
#include "platform/rtl/Exception.h"

using namespace rtl;

namespace {

// The process format the utility object sets: decimal ",", thousands ".",
// dates day.month.year.
TFormatSettings turkish() {
    // Starts from the system settings only to have a complete object; the fields that these tests
    // depend on are overwritten below.
    TFormatSettings s = TFormatSettings::FromSystem();
    s.DecimalSeparator = u',';
    s.ThousandSeparator = u'.';
    s.DateSeparator = u'.';
    s.TimeSeparator = u':';
    // The slash stands for DateSeparator and is not written literally: with the dot set above, the
    // last day of 2024 comes out as 31.12.2024. Minutes are nn because mm already means the month.
    s.ShortDateFormat = QStringLiteral("dd/mm/yyyy");
    s.LongTimeFormat = QStringLiteral("hh:nn:ss");
    s.TimeAMString = QStringLiteral("ÖÖ");
    s.TimePMString = QStringLiteral("ÖS");
    return s;
}

TFormatSettings english() {
    // Time separator, time pattern and AM/PM texts stay Turkish; only the number and date fields
    // are changed.
    TFormatSettings s = turkish();
    s.DecimalSeparator = u'.';
    s.ThousandSeparator = u',';
    s.DateSeparator = u'/';
    s.ShortDateFormat = QStringLiteral("m/d/yyyy");
    return s;
}

// The year 2025 is the part that matters: it completes dates typed without a year.
QDateTime fixedNow() {
    return QDateTime(QDate(2025, 6, 15), QTime(10, 0));
}

class FixedClock : public testing::Test {
  protected:
    void SetUp() override { SetClock(&fixedNow); }
    // The clock is global state, so it is reset after each test, including a failed one; otherwise
    // later tests would also see the year 2025.
    void TearDown() override { SetClock(nullptr); }
};

struct FloatTextCase {
    double value;
    const char* text;
};

class FloatToStrCases : public testing::TestWithParam<FloatTextCase> {};

TEST_P(FloatToStrCases, WritesAtMostFifteenDigitsAndSwitchesToExponentForm) {
    EXPECT_EQ(FloatToStr(GetParam().value, turkish()), QString::fromUtf8(GetParam().text));
}

// The entries bracket the switch to exponent form: 999999999999999, with 15 digits, is written
// plainly but 1e15 becomes 1E15, and 0.0001 stays plain while 0.00001 becomes 1E-5. Longer values
// are rounded to 15 significant digits, so 123456789012345678 ends in ...46E17.
INSTANTIATE_TEST_SUITE_P(
    Table, FloatToStrCases,
    testing::Values(FloatTextCase{0, "0"}, FloatTextCase{1234.5, "1234,5"},
                    FloatTextCase{-1.239, "-1,239"},
                    FloatTextCase{0.1 + 0.2, "0,3"},  // binary noise beyond 15 digits is gone
                    FloatTextCase{1.0 / 3, "0,333333333333333"},
                    FloatTextCase{999999999999999.0, "999999999999999"},
                    FloatTextCase{1e15, "1E15"}, FloatTextCase{1.5e20, "1,5E20"},
                    FloatTextCase{123456789012345678.0, "1,23456789012346E17"},
                    FloatTextCase{0.0001, "0,0001"}, FloatTextCase{0.00001, "1E-5"},
                    FloatTextCase{-2.5e-7, "-2,5E-7"}, FloatTextCase{100, "100"},
                    FloatTextCase{std::numeric_limits<double>::infinity(), "INF"},
                    FloatTextCase{std::nan(""), "NAN"}));

struct NumberFormatCase {
    double value;
    int decimals;
    const char* text;
};

class FormatNumberCases : public testing::TestWithParam<NumberFormatCase> {};

TEST_P(FormatNumberCases, GroupsThousandsAndRoundsHalvesAwayFromZero) {
    EXPECT_EQ(FormatNumber(GetParam().value, GetParam().decimals, turkish()),
              QString::fromUtf8(GetParam().text));
}

// Halves go away from zero, so 2.5 gives 3 and 0.125 gives 0,13, where rounding to even would give
// 2 and 0,12. The double nearest 1.005 is slightly below it, yet 1,01 is expected, so rounding
// must follow the decimal digits and not the exact binary value. A result that rounds to zero
// loses its minus sign, and a negative number of decimals counts as 0.
INSTANTIATE_TEST_SUITE_P(
    Table, FormatNumberCases,
    testing::Values(NumberFormatCase{1234.5, 2, "1.234,50"},
                    NumberFormatCase{1234.567, 2, "1.234,57"}, NumberFormatCase{2.5, 0, "3"},
                    NumberFormatCase{-2.5, 0, "-3"}, NumberFormatCase{0.5, 0, "1"},
                    NumberFormatCase{0.125, 2, "0,13"}, NumberFormatCase{1.005, 2, "1,01"},
                    NumberFormatCase{-0.001, 2, "0,00"}, NumberFormatCase{999.995, 2, "1.000,00"},
                    NumberFormatCase{1234567.891, 0, "1.234.568"}, NumberFormatCase{0, 3, "0,000"},
                    NumberFormatCase{1e20, 0, "100.000.000.000.000.000.000"},
                    NumberFormatCase{123, -1, "123"}));

TEST(FormatNumber, UsesTheSeparatorsOfTheSettings) {
    EXPECT_EQ(FormatNumber(1234.5, 2, english()), QStringLiteral("1,234.50"));
    EXPECT_EQ(FloatToStr(1234.5, english()), QStringLiteral("1234.5"));
}

TEST(StrToFloat, ReadsTheProcessDecimalSeparatorAndRejectsOtherForms) {
    const TFormatSettings tr = turkish();
    EXPECT_DOUBLE_EQ(StrToFloat(QStringLiteral("1234,5"), tr), 1234.5);
    EXPECT_DOUBLE_EQ(StrToFloat(QStringLiteral("  -0,25 "), tr), -0.25);
    EXPECT_DOUBLE_EQ(StrToFloat(QStringLiteral("+1,5E3"), tr), 1500);
    // Digits may be missing on one side of the separator, but not on both: a lone comma is among
    // the rejected texts below.
    EXPECT_DOUBLE_EQ(StrToFloat(QStringLiteral("12,"), tr), 12);
    EXPECT_DOUBLE_EQ(StrToFloat(QStringLiteral(",5"), tr), 0.5);
    // A number too small for a double becomes 0, whereas one too large, such as 1e400 below, is
    // refused.
    EXPECT_DOUBLE_EQ(StrToFloat(QStringLiteral("1e-400"), tr), 0);
    // Thousands separators are not accepted, so 1.234,5 fails. Text written by FormatNumber can
    // therefore not be read back once it has a group separator.
    for (const char* bad :
         {"", " ", ",", "1.234,5", "1234.5", "12a", "1E", "1,2,3", "1e400", "--1"}) {
        EXPECT_FALSE(TryStrToFloat(QString::fromUtf8(bad), tr)) << bad;
    }
    try {
        StrToFloat(QStringLiteral("abc"), tr);
        ADD_FAILURE() << "no exception";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("'abc' is not a valid floating point value"));
    }
}

// code is 0 when the whole text was read, otherwise the 1-based position of the character that
// stopped the parse; value is what had been read up to there.
struct ValCase {
    const char* text;
    std::int64_t value;
    int code;
};

class ValCases : public testing::TestWithParam<ValCase> {};

TEST_P(ValCases, StopsAtTheFirstCharacterThatDoesNotFit) {
    // The start value -99 appears in no case, so the check also shows that Val writes its output
    // when it fails.
    std::int64_t v = -99;
    EXPECT_EQ(Val(QString::fromUtf8(GetParam().text), v), GetParam().code);
    EXPECT_EQ(v, GetParam().value);
}

// For 12a the value is 12 and the code 3. Text that ends too early reports one past its end: 1 for
// an empty text, 2 for a lone minus. Leading blanks are skipped but a trailing one is an error.
// The last entry overflows at its 19th digit, so the value keeps the first 18 digits and the code
// is 19.
INSTANTIATE_TEST_SUITE_P(
    Table, ValCases,
    testing::Values(ValCase{"123", 123, 0}, ValCase{"  -42", -42, 0}, ValCase{"+7", 7, 0},
                    ValCase{"$FF", 255, 0}, ValCase{"0x1f", 31, 0}, ValCase{"-$10", -16, 0},
                    ValCase{"$FFFFFFFFFFFFFFFF", -1, 0}, ValCase{"12a", 12, 3},
                    ValCase{"12 ", 12, 3}, ValCase{"", 0, 1}, ValCase{"-", 0, 2},
                    ValCase{"$", 0, 2}, ValCase{"abc", 0, 1},
                    ValCase{"9223372036854775807", 9223372036854775807LL, 0},
                    ValCase{"-9223372036854775808", std::numeric_limits<std::int64_t>::min(), 0},
                    ValCase{"9223372036854775808", 922337203685477580LL, 19}));

TEST(StrToInt, KeepsTheRangeOfItsTypeAndRaisesForBadText) {
    EXPECT_EQ(StrToInt(QStringLiteral(" 2147483647")), 2147483647);
    // Hex text is taken as a bit pattern: eight F digits fill 32 bits and read as -1. Decimal
    // 2147483648 is refused, as is $100000000, which needs 33 bits.
    EXPECT_EQ(StrToInt(QStringLiteral("$FFFFFFFF")), -1);
    EXPECT_FALSE(TryStrToInt(QStringLiteral("2147483648")));
    EXPECT_FALSE(TryStrToInt(QStringLiteral("$100000000")));
    EXPECT_EQ(StrToInt64(QStringLiteral("2147483648")), 2147483648LL);
    try {
        StrToInt64(QStringLiteral("1x"));
        ADD_FAILURE() << "no exception";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("'1x' is not a valid integer value"));
    }
}

TEST_F(FixedClock, StrToDateFollowsTheShortDateOrderAndSeparator) {
    const TFormatSettings tr = turkish();
    EXPECT_EQ(StrToDate(QStringLiteral("31.12.2024"), tr), EncodeDate(2024, 12, 31));
    EXPECT_EQ(StrToDate(QStringLiteral(" 5.1.2024 "), tr), EncodeDate(2024, 1, 5));
    EXPECT_EQ(StrToDate(QStringLiteral("05.01"), tr), EncodeDate(2025, 1, 5));  // the current year
    // Two-digit years may fall in either century: with the clock in 2025, 24 means 2024 and 80
    // means 1980.
    EXPECT_EQ(StrToDate(QStringLiteral("05.01.24"), tr), EncodeDate(2024, 1, 5));
    EXPECT_EQ(StrToDate(QStringLiteral("05.01.80"), tr), EncodeDate(1980, 1, 5));
    EXPECT_EQ(StrToDate(QStringLiteral("12/31/2024"), english()), EncodeDate(2024, 12, 31));
    // Only the order of the parts changes; the separator is still the dot, so the expected input
    // is 2024.12.31 despite the slashes in the pattern.
    TFormatSettings ymd = tr;
    ymd.ShortDateFormat = QStringLiteral("yyyy/mm/dd");
    EXPECT_EQ(StrToDate(QStringLiteral("2024.12.31"), ymd), EncodeDate(2024, 12, 31));
    // 30.02.2024 has the right form but names no real day, even in a leap year. A literal slash
    // fails because the separator is a dot, and a time part is refused here although StrToDateTime
    // accepts it.
    for (const char* bad : {"", "31.13.2024", "30.02.2024", "31/12/2024", "2024", "31.12.2024 x",
                            "31.12.2024 10:00"}) {
        EXPECT_FALSE(TryStrToDate(QString::fromUtf8(bad), tr)) << bad;
    }
    try {
        StrToDate(QStringLiteral("yarın"), tr);
        ADD_FAILURE() << "no exception";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("'yarın' is not a valid date"));
    }
}

TEST_F(FixedClock, StrToDateTimeTakesADateATimeOrBoth) {
    const TFormatSettings tr = turkish();
    // A date counts whole days and a time is a fraction of a day, so adding the two encoded values
    // gives the expected moment.
    EXPECT_DOUBLE_EQ(StrToDateTime(QStringLiteral("31.12.2024 09:05:03"), tr),
                     EncodeDate(2024, 12, 31) + EncodeTime(9, 5, 3, 0));
    // Milliseconds follow the decimal separator of the settings, here a comma. The hour may have a
    // single digit.
    EXPECT_DOUBLE_EQ(StrToDateTime(QStringLiteral("31.12.2024 9:05:03,250"), tr),
                     EncodeDate(2024, 12, 31) + EncodeTime(9, 5, 3, 250));
    EXPECT_DOUBLE_EQ(StrToDateTime(QStringLiteral("31.12.2024"), tr), EncodeDate(2024, 12, 31));
    EXPECT_DOUBLE_EQ(StrToDateTime(QStringLiteral("23:59"), tr), EncodeTime(23, 59, 0, 0));
    // The English PM is understood even though the settings name the halves of the day ÖÖ and ÖS.
    EXPECT_DOUBLE_EQ(StrToDateTime(QStringLiteral("31.12.2024 9:05 PM"), tr),
                     EncodeDate(2024, 12, 31) + EncodeTime(21, 5, 0, 0));
    // In 12-hour form 12:30 before noon is half past midnight, so the hour becomes 0.
    EXPECT_DOUBLE_EQ(StrToTime(QStringLiteral("12:30 ÖÖ"), tr), EncodeTime(0, 30, 0, 0));
    // An hour without minutes is not a time, 24:00 is out of range, and 13 cannot be combined with
    // PM.
    for (const char* bad : {"31.12.2024 24:00", "31.12.2024 10:60", "31.12.2024 9", "13:00 PM",
                            "10:00 x", "", "31.12.2024 10:00:00:00"}) {
        EXPECT_FALSE(TryStrToDateTime(QString::fromUtf8(bad), tr)) << bad;
    }
    EXPECT_THROW(StrToTime(QStringLiteral("31.12.2024"), tr), EConvertError);
    EXPECT_THROW(StrToDateTime(QStringLiteral("x"), tr), EConvertError);
}

TEST(Variants, EmptyAndNullStandApartFromAllOtherValues) {
    EXPECT_TRUE(VarIsEmpty(QVariant()));
    EXPECT_FALSE(VarIsNull(QVariant()));
    EXPECT_TRUE(VarIsNull(NullVariant()));
    // A null QString inside a variant is still a string value; only NullVariant counts as Null.
    EXPECT_FALSE(VarIsNull(QVariant(QString())));
    EXPECT_EQ(VarToStr(QVariant()), QString());
    EXPECT_EQ(VarToStr(NullVariant()), QString());
    // Both kinds become an empty string as text, but they part ways as numbers: Empty converts to
    // 0, while Null raises an error.
    EXPECT_EQ(VarAsDouble(QVariant()), 0);
    EXPECT_EQ(VarAsInt64(QVariant()), 0);
    try {
        VarAsDouble(NullVariant());
        ADD_FAILURE() << "no exception";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(),
                  QStringLiteral("Could not convert variant of type (Null) into type (Double)"));
    }
}

TEST(Variants, ConvertStringsNumbersBooleansAndDates) {
    const TFormatSettings tr = turkish();
    // Noon is chosen because it is exactly half a day, which gives the + 0.5 expected below.
    const QVariant date(QDateTime(QDate(2024, 12, 31), QTime(12, 0)));
    EXPECT_EQ(VarToStr(QVariant(1234.5), tr), QStringLiteral("1234,5"));
    EXPECT_EQ(VarToStr(QVariant(qint64(-7)), tr), QStringLiteral("-7"));
    EXPECT_EQ(VarToStr(QVariant(true), tr), QStringLiteral("True"));
    EXPECT_EQ(VarToStr(date, tr), QStringLiteral("31.12.2024 12:00:00"));
    // Bytes are widened one to one, so 0xFD becomes the character U+00FD without any decoding as
    // UTF-8.
    EXPECT_EQ(VarToStr(QVariant(QByteArray("\xFD")), tr), QString(QChar(0xFD)));

    EXPECT_DOUBLE_EQ(VarAsDouble(QVariant(QStringLiteral("1,5")), tr), 1.5);
    // True converts to -1 as a number, not to 1.
    EXPECT_DOUBLE_EQ(VarAsDouble(QVariant(true), tr), -1);
    EXPECT_DOUBLE_EQ(VarAsDouble(date, tr), EncodeDate(2024, 12, 31) + 0.5);
    EXPECT_THROW(VarAsDouble(QVariant(QStringLiteral("1.5")), tr), EConvertError);

    EXPECT_EQ(VarAsInt64(QVariant(QStringLiteral("$10")), tr), 16);
    EXPECT_EQ(VarAsInt64(QVariant(QStringLiteral("2,5")), tr), 2);  // half to even
    // A tie goes to the even neighbour: 3.5 becomes 4 and the 2,5 above becomes 2. FormatNumber
    // differs, turning 2.5 into 3.
    EXPECT_EQ(VarAsInt64(QVariant(3.5), tr), 4);
    EXPECT_EQ(VarAsInteger(QVariant(false), tr), 0);
    // 2 to the power 40 fits 64 bits but not the 32-bit result, so it must raise an error and not
    // be cut off.
    EXPECT_THROW(VarAsInteger(QVariant(qint64(1) << 40), tr), EConvertError);
    EXPECT_THROW(VarAsInt64(QVariant(std::nan("")), tr), EConvertError);
    EXPECT_THROW(VarAsInt64(QVariant(QStringLiteral("x")), tr), EConvertError);
}

TEST(OneLine, WritesEveryLineBreakAndControlCharacterAsAnEscapeAndKeepsTheRest) {
    const struct {
        QString in, out;
    } cases[] = {
        {QStringLiteral("Müşteri `kayıt` -- ; # */ \\"),
         QStringLiteral("Müşteri `kayıt` -- ; # */ \\")},
        {QStringLiteral("x\nDROP DATABASE v;#"), QStringLiteral("x\\nDROP DATABASE v;#")},
        {QStringLiteral("a\r\tb"), QStringLiteral("a\\r\\tb")},
        {QString::fromUtf16(u"a\u0000b\u001B\u007F", 5), QStringLiteral("a\\x00b\\x1B\\x7F")},
        {QString::fromUtf16(u"a\u2028b\u2029", 4), QStringLiteral("a\\u2028b\\u2029")},
        // UTF-8 bytes of a name in the 8-bit form stay bytes.
        {QString::fromLatin1("M\xC3\xBC\xC5\x9F"), QString::fromLatin1("M\xC3\xBC\xC5\x9F")},
    };
    for (const auto& c : cases) {
        const QString line = OneLine(c.in);
        EXPECT_EQ(line, c.out) << c.in.toStdString();
        // Checks the central promise separately from the table, so a wrong expected text there
        // could not hide a real line break.
        EXPECT_FALSE(line.contains(u'\n') || line.contains(u'\r'));
    }
}

}  // namespace
