/*
 * Checks the names of backup files: the database, then day, month, year, time and milliseconds,
 * then the ending. A script's name is made from a database and a moment, the archive takes it over
 * with another ending, and Parse() and Newest() read such names back.
 */
#include "app/jobs/ArchiveName.h"

#include <gtest/gtest.h>

TEST(ArchiveNames, AScriptAndItsArchiveShareTheStampAndTheArchiveParsesBack) {
    // The single digits and the 31 milliseconds show the padding: 070409_031.
    const QDateTime made(QDate(2026, 12, 5), QTime(7, 4, 9, 31));
    const QString script = ArchiveName::ScriptName(QStringLiteral("selvira_db/x"), made);
    EXPECT_EQ(script, QStringLiteral("selvira_db_x_05122026_070409_031.sql"));
    EXPECT_EQ(ArchiveName::OfScript(script),
              QStringLiteral("selvira_db_x_05122026_070409_031.zip"));
    // A name without the .sql ending gets .zip added; its dot and slash stay.
    EXPECT_EQ(ArchiveName::OfScript(QStringLiteral("a.b/c")), QStringLiteral("a.b/c.zip"));

    const std::optional<ArchiveName::TParts> parts =
        ArchiveName::Parse(ArchiveName::OfScript(script));
    ASSERT_TRUE(parts);
    // The slash was replaced when the name was made, so parsing gives the underscore form and not
    // the original name.
    EXPECT_EQ(parts->database, QStringLiteral("selvira_db_x"));
    EXPECT_EQ(parts->time, made);
}

TEST(ArchiveNames, OnlyTheExactFormWithARealMomentParses) {
    // Each name misses the form in one respect, such as the ending, its letter case, an empty
    // database or a date of seven digits. Day 32, month 13 and hour 25 have the right digits but
    // name no real moment.
    for (const char* name :
         {"selvira_db_05122026_070409_031.sql", "selvira_db_05122026_070409_031.zip.part",
          "_05122026_070409_031.zip", "selvira_db_5122026_070409_031.zip",
          "selvira_db_32122026_070409_031.zip", "selvira_db_05132026_070409_031.zip",
          "selvira_db_05122026_250409_031.zip", "db.zip", "selvira_db_1_2_3.zip",
          "selvira_db_05122026_070409_031.ZIP"})
        EXPECT_FALSE(ArchiveName::Parse(QString::fromUtf8(name))) << name;
    // A database whose own name ends like a stamp keeps it.
    const auto parts =
        ArchiveName::Parse(QStringLiteral("a_01012024_000000_000_05122026_070409_031.zip"));
    ASSERT_TRUE(parts);
    // Only the last three groups of digits are the stamp.
    EXPECT_EQ(parts->database, QStringLiteral("a_01012024_000000_000"));
}

TEST(ArchiveNames, NewestReadsTheTimeStampNotTheAlphabetAndMatchesTheDatabaseExactly) {
    // By the alphabet 31122023 would come after 01012024, though it is the older day. The .part
    // file has a later stamp but is no finished archive.
    const QStringList names = {"selvira_db_31122023_235959_999.zip",
                               "selvira_db_01012024_000000_000.zip",
                               "selvira_db_01012024_000000_001.zip",
                               "selvira_db_05032024_142301_007.zip.part",
                               "selvira_dbx_01012025_000000_000.zip",
                               "selvira_other_01012025_000000_000.zip",
                               "db.zip",
                               "selvira_db_1_2_3.zip"};
    EXPECT_EQ(ArchiveName::Newest(names, QStringLiteral("selvira_db")),
              QStringLiteral("selvira_db_01012024_000000_001.zip"));
    // Without a database name the archives of all databases count.
    EXPECT_EQ(ArchiveName::Newest(names, QString()),
              QStringLiteral("selvira_other_01012025_000000_000.zip"));
    // The start of a database's name is not enough.
    EXPECT_EQ(ArchiveName::Newest(names, QStringLiteral("selvira")), QString());
    // The slash is replaced as it is when a name is made, so the original name finds its archives.
    EXPECT_EQ(ArchiveName::Newest(names, QStringLiteral("selvira/db")),
              QStringLiteral("selvira_db_01012024_000000_001.zip"));
    EXPECT_EQ(ArchiveName::Newest({}, QString()), QString());
}
