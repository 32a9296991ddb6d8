/*
 * Checks the date, time, counter and identifier helpers against fixed texts and numbers. Tests
 * that depend on date order or separators use the process format fixture, and some change the
 * shared format settings first to show that the helpers follow them. Clock tests install a fixed
 * moment before calling, which makes their results exact. Random addresses can't be predicted, so
 * they are checked by shape and by being different.
 */
#include "util/Dates.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <QSet>
#include <limits>

#include "platform/rtl/Exception.h"
#include "support/ProcessFormat.h"

using namespace OrvikUtils;

namespace {

QString u8(const char* s) {
    return QString::fromUtf8(s);
}

// 5 January 2024, 09:03:07.005 — day 5 of the year.
QDateTime fixedClock() {
    return QDateTime(QDate(2024, 1, 5), QTime(9, 3, 7, 5));
}

using DateTexts = TurkishProcessFormat;
using ClockNumbers = TurkishProcessFormat;

TEST_F(DateTexts, RotateToYearFirst) {
    EXPECT_EQ(TarihRotate(u8("31.12.2024")), u8("2024-12-31"));
    EXPECT_EQ(TarihRotate(u8("05.01.2024")), u8("2024-01-05"));
    EXPECT_EQ(TarihRotate(u8("5.1.2024 23:59")), u8("2024-01-05"));
    EXPECT_EQ(TarihRotate(u8("01.02.0099")), u8("99-02-01"));  // the year is not padded
    EXPECT_EQ(TarihRotate2(u8("05.01.2024")), u8("2024-01-05"));
    // TarihRotate drops the time, while TarihRotate2 keeps it without padding: 09:05:03 becomes
    // 9:5:3, and missing seconds become 0.
    EXPECT_EQ(TarihRotate2(u8("31.12.2024 09:05:03")), u8("2024-12-31 9:5:3"));
    EXPECT_EQ(TarihRotate2(u8("31.12.2024 23:59")), u8("2024-12-31 23:59:0"));
    // TarihRevert swaps dashes for full stops and parses no date, so the order stays year first
    // and even "--" is accepted.
    EXPECT_EQ(TarihRevert(u8("2024-01-05")), u8("2024.01.05"));
    EXPECT_EQ(TarihRevert(u8("--")), u8(".."));
}

TEST_F(DateTexts, FollowTheProcessDateOrder) {
    // With the month first, "12.31" is 31 December. Read day first, the same text would ask for
    // month 31.
    rtl::FormatSettings().ShortDateFormat = QStringLiteral("m/d/yyyy");
    EXPECT_EQ(TarihRotate(u8("12.31.2024")), u8("2024-12-31"));
}

TEST_F(DateTexts, RaiseTheConversionErrorForATextThatIsNoDate) {
    // SaatRotate returns just the time but still rejects a bad date part, such as month 13 or a
    // date written with dashes.
    for (const char* bad :
         {"", "yarın", "31.13.2024", "2024-12-31", "31/12/2024", "31.12.2024 25:00"}) {
        EXPECT_THROW(TarihRotate(u8(bad)), EConvertError) << bad;
        EXPECT_THROW(TarihRotate2(u8(bad)), EConvertError) << bad;
        EXPECT_THROW(SaatRotate(u8(bad)), EConvertError) << bad;
    }
    try {
        TarihRotate(u8("yarın"));
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), u8("'yarın' is not a valid date and time"));
    }
}

TEST_F(DateTexts, SaatRotatePadsTheTimeWithTheProcessSeparator) {
    EXPECT_EQ(SaatRotate(u8("31.12.2024 9:5:3")), u8("09:05:03"));
    // A time without a date is accepted, and a date without a time counts as midnight.
    EXPECT_EQ(SaatRotate(u8("7:45")), u8("07:45:00"));
    EXPECT_EQ(SaatRotate(u8("31.12.2024")), u8("00:00:00"));
    // The separator applies to reading and writing alike: "9.5.3" is understood as a time and
    // comes back as "09.05.03".
    rtl::FormatSettings().TimeSeparator = u'.';
    EXPECT_EQ(SaatRotate(u8("31.12.2024 9.5.3")), u8("09.05.03"));
}

TEST(IntToTime, WritesUnpaddedHoursMinutesAndSeconds) {
    // Hours do not wrap at 24, and the sign is written once in front. 3723 is 1 * 3600 + 2 * 60 +
    // 3. The smallest int also works, though its positive counterpart does not fit an int:
    // 2147483648 is 596523 hours, 14 minutes and 8 seconds.
    const std::pair<int, const char*> cases[] = {
        {59, "0:0:59"},      {3723, "1:2:3"},
        {86400, "24:0:0"},   {0, "0:0:0"},
        {360000, "100:0:0"}, {-3723, "-1:2:3"},
        {-59, "-0:0:59"},    {std::numeric_limits<int>::min(), "-596523:14:8"}};
    for (const auto& [sec, text] : cases) EXPECT_EQ(IntToTime(sec), u8(text)) << sec;
}

TEST_F(ClockNumbers, FollowTheClock) {
    rtl::SetClock(&fixedClock);
    EXPECT_EQ(TimeToInt(), 9 * 3600 + 3 * 60 + 7);
    // Year 2024, day of the year 5 without padding, then the time 090307.
    EXPECT_EQ(uNum(), u8("20245090307"));
}

TEST(Numarator, IncrementsTheTrailingNumberWithCarry) {
    // Just the digits at the very end count: "1.9" becomes "1.10" and "9A9" keeps its first 9.
    // Leading zeros hold the width, as in "A09" to "A10", a carry may add a digit, and a text
    // without a number gets a 1.
    const std::pair<const char*, const char*> cases[] = {
        {"A19", "A20"},  {"A99", "A100"}, {"99", "100"},   {"A", "A1"}, {"", "1"},
        {"1.9", "1.10"}, {"A09", "A10"},  {"9A9", "9A10"}, {"0", "1"}};
    for (const auto& [in, out] : cases) EXPECT_EQ(Numarator(u8(in)), u8(out)) << in;
}

// The text passed in, the text expected in the same variable afterwards, and the expected return
// value.
struct CounterCase {
    const char* before;
    const char* after;
    bool advanced;
};

class CodeCounter : public testing::TestWithParam<CounterCase> {};

TEST_P(CodeCounter, AdvancesThePrefixedNumberWithinItsWidth) {
    // KodSayac changes its argument in place. When it returns false the text may be unchanged, as
    // with "A999", or emptied, as with "ABC".
    QString code = u8(GetParam().before);
    EXPECT_EQ(KodSayac(code), GetParam().advanced);
    EXPECT_EQ(code, u8(GetParam().after));
}

// After a prefix the number may not outgrow its width, so "A999" is refused while a bare "999"
// grows to "1000". A dash belongs to the prefix: "A-5" goes to "A-6". Values stop at the signed
// 64-bit maximum, but long zero padding does no harm because the value itself is small.
INSTANTIATE_TEST_SUITE_P(
    Table, CodeCounter,
    testing::Values(CounterCase{"A999", "A999", false}, CounterCase{"999", "1000", true},
                    CounterCase{"ABC", "", false}, CounterCase{"A007", "A008", true},
                    CounterCase{"0099", "0100", true}, CounterCase{"99", "100", true},
                    CounterCase{"FT0009", "FT0010", true}, CounterCase{"", "", false},
                    CounterCase{"A-5", "A-6", true}, CounterCase{"X 09", "X 10", true},
                    CounterCase{"9223372036854775806", "9223372036854775807", true},
                    CounterCase{"9223372036854775807", "9223372036854775807", false},
                    CounterCase{"99999999999999999999", "99999999999999999999", false},
                    CounterCase{"K00000000000000000000001", "K00000000000000000000002", true}));

TEST_F(ClockNumbers, UniqueRandomNumberAddsTheHashedMomentToTheClock) {
    // The fixed clock reads as the number 090307005: hour, minute, second and milliseconds. The
    // hash is added to it, so 90307005 + 48 = 90307053, padded to nine digits.
    rtl::SetClock(&fixedClock);
    // 1 January 1970 00:00:00.000 is Unix time 0: the text "0", hash 48.
    EXPECT_EQ(UniqueRandomNumber(25569.0), u8("090307053"));
    // 25569 + 1.25 s: milliseconds 250, Unix time round(250 + 1.25) = 251;
    // hash of "251" = 50 + (53 << 8) + (49 << 16) = 3224882.
    EXPECT_EQ(UniqueRandomNumber(25569.0 + 1.25 / 86400), u8("093531887"));
}

TEST(GetRandomAddress, IsTwelveUpperCaseHexDigitsThatDifferBetweenCalls) {
    const QRegularExpression form(QStringLiteral("^[0-9A-F]{12}$"));
    QSet<QString> seen;
    // A set keeps equal texts once, so a repeated address would leave fewer than 20 entries.
    for (int i = 0; i < 20; ++i) {
        const QString a = GetRandomAddress();
        EXPECT_TRUE(form.match(a).hasMatch()) << a.toStdString();
        seen.insert(a);
    }
    EXPECT_EQ(seen.size(), 20);
}

TEST(HamID, GivesTheGuidBytesInMemoryOrder) {
    const QString guid = u8("{00112233-4455-6677-8899-AABBCCDDEEFF}");
    // The first three groups are stored with the low byte first: 00112233 gives 33 22 11 00 and
    // 4455 gives 55 44. The last eight bytes keep their written order.
    EXPECT_EQ(HamID(guid), QByteArray::fromHex("33221100554477668899AABBCCDDEEFF"));
    const QString str = HamID_Str(guid);
    // One character stands for one byte, with codes 0 to 255. Zero bytes do not end the text, so
    // its length stays 16.
    ASSERT_EQ(str.size(), 16);
    EXPECT_EQ(str[0], QChar(0x33));
    EXPECT_EQ(str[15], QChar(0xFF));
    EXPECT_EQ(HamID_Str(u8("{00000000-0000-0000-0000-000000000000}")).size(), 16);
    // Not a GUID: the leading valid pairs, zeros after them.
    EXPECT_EQ(HamID(u8("{00112233-44ZZ-6677-8899-AABBCCDDEEFF}")),
              QByteArray::fromHex("33221100") + QByteArray(12, '\0'));
    EXPECT_EQ(HamID(QString()), QByteArray(16, '\0'));
}

}  // namespace
