/*
 * Checks date-times held as a double, with whole days before the point and the time of day after
 * it. One fixed set of separators and formats feeds the formatting tests, so their expected
 * strings do not follow the machine's own. The other tests take values through encoding, decoding
 * and QDateTime and back, and compare the tick counter with a real pause.
 */
#include <gtest/gtest.h>

#include "platform/rtl/DateTime.h"

using namespace rtl;

namespace {

TFormatSettings turkish() {
    TFormatSettings s = TFormatSettings::FromSystem();
    s.DateSeparator = u'.';
    s.TimeSeparator = u':';
    s.ShortDateFormat = QStringLiteral("dd/mm/yyyy");
    s.LongTimeFormat = QStringLiteral("hh:nn:ss");
    s.ShortTimeFormat = QStringLiteral("hh:nn");
    return s;
}

struct PatternCase {
    const char* pattern;
    const char* expected;
};

class FormatDateTimePatterns : public testing::TestWithParam<PatternCase> {};

TEST_P(FormatDateTimePatterns, FormatsFifthOfMarch2024At142301And7ms) {
    // 7 ms is only about 0.00000008 of a day, so the "z" and "zzz" patterns also show that it
    // survives being added to a large day number.
    const TDateTime moment = EncodeDate(2024, 3, 5) + EncodeTime(14, 23, 1, 7);
    EXPECT_EQ(FormatDateTime(QString::fromUtf8(GetParam().pattern), moment, turkish()),
              QString::fromUtf8(GetParam().expected));
}

// Single letters drop the leading zero, quoted text is copied as it stands, "ddddd t" joins the
// short date and short time formats, and "c" or an empty pattern joins the short date and the long
// time.
INSTANTIATE_TEST_SUITE_P(
    Patterns, FormatDateTimePatterns,
    testing::Values(PatternCase{"ddmmyyyy_hhnnss_zzz", "05032024_142301_007"},
                    PatternCase{"d.m.yy", "5.3.24"}, PatternCase{"dd/mm/yyyy", "05.03.2024"},
                    PatternCase{"hh:mm:ss", "14:23:01"},  // m right after h means minutes
                    PatternCase{"HH:NN", "14:23"}, PatternCase{"z", "7"},
                    PatternCase{"'dd' dd \"mm\"", "dd 05 mm"}, PatternCase{"h:nn am/pm", "2:23 pm"},
                    PatternCase{"ddddd t", "05.03.2024 14:23"},
                    PatternCase{"c", "05.03.2024 14:23:01"}, PatternCase{"", "05.03.2024 14:23:01"},
                    PatternCase{"[yyyy]", "[2024]"}));

TEST(DateTimeToStr, LeavesOutTheTimeAtExactlyMidnight) {
    const TFormatSettings s = turkish();
    EXPECT_EQ(DateTimeToStr(EncodeDate(2024, 12, 31), s), QStringLiteral("31.12.2024"));
    // One millisecond past midnight brings the time back, although it still reads 00:00:00.
    EXPECT_EQ(DateTimeToStr(EncodeDate(2024, 12, 31) + EncodeTime(0, 0, 0, 1), s),
              QStringLiteral("31.12.2024 00:00:00"));
    EXPECT_EQ(DateTimeToStr(EncodeDate(2024, 12, 31) + EncodeTime(9, 5, 3, 0), s),
              QStringLiteral("31.12.2024 09:05:03"));
}

TEST(DateTime, RoundTripsThroughQDateTimeAndDecodes) {
    const QDateTime q(QDate(1999, 2, 28), QTime(23, 59, 59, 999));
    const TDateTime t = FromQDateTime(q);
    EXPECT_EQ(ToQDateTime(t), q);
    int y, m, d, h, n, s, z;
    DecodeDate(t, y, m, d);
    DecodeTime(t, h, n, s, z);
    EXPECT_EQ((std::vector<int>{y, m, d, h, n, s, z}),
              (std::vector<int>{1999, 2, 28, 23, 59, 59, 999}));
    EXPECT_DOUBLE_EQ(EncodeDate(1899, 12, 30), 0.0);
    EXPECT_DOUBLE_EQ(EncodeDate(1970, 1, 1), 25569.0);
}

TEST(DateTime, DatesBeforeTheEpochKeepAForwardRunningFraction) {
    // -1.25 is 29 December 1899, 06:00
    EXPECT_EQ(ToQDateTime(-1.25), QDateTime(QDate(1899, 12, 29), QTime(6, 0)));
    // The whole part goes back one day and the fraction then runs forward six hours; plain
    // addition would give 28 December, 18:00.
    EXPECT_DOUBLE_EQ(FromQDateTime(QDateTime(QDate(1899, 12, 29), QTime(6, 0))), -1.25);
}

TEST(TickCount, AdvancesWithTheClock) {
    const std::uint32_t a = GetTickCount();
    // A pause of 20 ms may count as 19 ticks.
    timespec pause{0, 20 * 1000 * 1000};
    nanosleep(&pause, nullptr);
    const std::uint32_t elapsed = GetTickCount() - a;  // unsigned difference survives the wrap
    EXPECT_GE(elapsed, 19u);
    EXPECT_LT(elapsed, 5000u);
}

}  // namespace
