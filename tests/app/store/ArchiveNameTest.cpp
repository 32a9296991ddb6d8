/*
 * Checks how archive names are built, read back, matched to databases and ranked by age. The tests
 * work on names, times and record answers held in memory; no archive is opened. The plain cases
 * cover escaping, parsing and the time an archive counts as made. The SharedNames cases add
 * records, because a name with an underscore may belong to either of two databases, and they log
 * each lookup to show when a record is needed.
 */
#include "app/store/ArchiveName.h"

#include <gtest/gtest.h>

#include <QSet>
#include <map>

namespace {

const QDateTime kNow(QDate(2026, 12, 15), QTime(2, 30, 0));

// Gives the files no valid time and a size of -1, so whatever is expected of them has to follow
// from their names alone.
std::vector<ArchiveName::TFile> filesOf(const QStringList& names) {
    std::vector<ArchiveName::TFile> files;
    for (const QString& name : names) files.push_back({name, QDateTime(), -1});
    return files;
}

// Keeps the order of the archives, so comparing the result checks the ranking as well as the
// choice.
QStringList namesOf(const std::vector<ArchiveName::TArchive>& archives) {
    QStringList names;
    for (const ArchiveName::TArchive& a : archives) names << a.file.name;
    return names;
}

}  // namespace

TEST(ArchiveNames, AScriptAndItsArchiveShareTheStampAndTheArchiveParsesBack) {
    // Single digits and the 31 milliseconds test the padding: 5, 7:04:09 and 31 become 05, 070409
    // and 031. Without it the stamp would have no fixed length.
    const QDateTime made(QDate(2026, 12, 5), QTime(7, 4, 9, 31));
    const QString script = ArchiveName::ScriptName(QStringLiteral("selvira_db/x"), made);
    EXPECT_EQ(script, QStringLiteral("selvira_db%2Fx_05122026_070409_031.sql"));
    EXPECT_EQ(ArchiveName::OfScript(script),
              QStringLiteral("selvira_db%2Fx_05122026_070409_031.zip"));
    // A name that does not end in .sql gets .zip added and loses nothing. Cutting at the last dot
    // would give "a.zip". The slash stays too, since escaping is done when the script is named.
    EXPECT_EQ(ArchiveName::OfScript(QStringLiteral("a.b/c")), QStringLiteral("a.b/c.zip"));

    const std::optional<ArchiveName::TParts> parts =
        ArchiveName::Parse(ArchiveName::OfScript(script));
    ASSERT_TRUE(parts);
    // `part` is the text as it stands in the file name, `database` the same with its escapes
    // undone.
    EXPECT_EQ(parts->part, QStringLiteral("selvira_db%2Fx"));
    EXPECT_EQ(parts->database, QStringLiteral("selvira_db/x"));
    // Equal to the millisecond, so nothing of the time is lost on the way through the name.
    EXPECT_EQ(parts->time, made);
}

// UTF-16 text, so letters outside ASCII do not depend on how the compiler encodes narrow strings.
struct NameCase {
    const char16_t* database;
    const char16_t* part;
};

class FileParts : public testing::TestWithParam<NameCase> {};

// Ordinary names stay as they were; what a file name cannot hold, and the
// escape itself, is escaped, and the part names the database again.
TEST_P(FileParts, EscapeWhatAFileNameCannotHoldAndGiveTheNameBack) {
    // fromUtf16 stops at the first zero character, so a name that contains one cannot be a row of
    // this table. The next test builds such a name by hand.
    const QString database = QString::fromUtf16(GetParam().database);
    const QString part = QString::fromUtf16(GetParam().part);
    EXPECT_EQ(ArchiveName::FilePart(database), part);
    EXPECT_EQ(ArchiveName::DatabaseOf(part), database);
    EXPECT_TRUE(ArchiveName::MayBelong(part, database));
}

// The percent sign is escaped as well: if "a%2Fb" kept its name, reading it back would give "a/b",
// another database. As "a%252Fb" it is undone once, to "a%2Fb".
INSTANTIATE_TEST_SUITE_P(Table, FileParts,
                         testing::Values(NameCase{u"selvira_db", u"selvira_db"},
                                         NameCase{u"Selvira_Şube_2024", u"Selvira_Şube_2024"},
                                         NameCase{u"selvira db.yedek-1$", u"selvira db.yedek-1$"},
                                         NameCase{u"selvira_q/x", u"selvira_q%2Fx"},
                                         NameCase{u"selvira_q\\x", u"selvira_q%5Cx"},
                                         NameCase{u"a%b", u"a%25b"}, NameCase{u"a%2Fb", u"a%252Fb"},
                                         NameCase{u"a|b:c*d?e\"f<g>h",
                                                  u"a%7Cb%3Ac%2Ad%3Fe%22f%3Cg%3Eh"},
                                         NameCase{u"a\nb\tc", u"a%0Ab%09c"}));

TEST(ArchiveNames, NamesThatCollidedBeforeAreTwoNamesNow) {
    QString nul = QStringLiteral("selvira_q x");
    // Index 9 is the blank, after the nine characters of "selvira_q". The zero is put in
    // afterwards because a plain C string would end at it.
    nul[9] = QChar(u'\0');
    // The last two check the escape against itself: "selvira_q%5Fx" is written as
    // "selvira_q%255Fx", which is the name of the fifth database, whose own part is
    // "selvira_q%25255Fx".
    const QStringList databases = {"selvira_q_x", "selvira_q/x", nul, "selvira_q%5Fx",
                                   "selvira_q%255Fx"};
    QSet<QString> parts;
    for (const QString& d : databases) {
        parts.insert(ArchiveName::FilePart(d));
        EXPECT_EQ(ArchiveName::DatabaseOf(ArchiveName::FilePart(d)), d);
    }
    EXPECT_EQ(parts.size(), databases.size());
}

// Only the escapes FilePart writes are undone. Lower-case "%2f", "%41" for a letter that needs no
// escape, UTF-8 bytes and cut-off forms stay as text, so an older archive whose database name held
// a percent sign keeps its name.
TEST(ArchiveNames, APercentThatEscapesNothingStandsForItselfAsOlderNamesHadIt) {
    for (const char* part : {"a%b", "a%", "a%2", "a%2f", "a%41", "a%C3%BC", "%%"})
        EXPECT_EQ(ArchiveName::DatabaseOf(QString::fromUtf8(part)), QString::fromUtf8(part))
            << part;
}

TEST(ArchiveNames, OlderNamesWithAnUnderscoreForASlashMayStillBelongToTheirDatabase) {
    EXPECT_TRUE(
        ArchiveName::MayBelong(QStringLiteral("selvira_q_x"), QStringLiteral("selvira_q/x")));
    EXPECT_TRUE(
        ArchiveName::MayBelong(QStringLiteral("selvira_q_x"), QStringLiteral("selvira_q_x")));
    // An escaped slash is exact: it says selvira_q/x and leaves no room for selvira_q_x. Doubt
    // arises only where an underscore stands.
    EXPECT_FALSE(
        ArchiveName::MayBelong(QStringLiteral("selvira_q%2Fx"), QStringLiteral("selvira_q_x")));
    // The whole name has to match; a common beginning is not enough.
    EXPECT_FALSE(
        ArchiveName::MayBelong(QStringLiteral("selvira_q"), QStringLiteral("selvira_q/x")));
    // Older versions wrote the other characters as they were.
    EXPECT_TRUE(ArchiveName::MayBelong(QStringLiteral("a:b"), QStringLiteral("a:b")));
}

TEST(ArchiveNames, OnlyTheExactFormWithARealMomentParses) {
    // In turn: a wrong ending, an unfinished file, no database, a date one digit short, day 32,
    // month 13, hour 25, no stamp, a stamp of the wrong lengths and an ending in capitals.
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
    // The stamp is taken from the end of the name, so only the last one is cut off.
    EXPECT_EQ(parts->database, QStringLiteral("a_01012024_000000_000"));
}

// The day comes first in a stamp, so by the alphabet 31122023 would beat 01012024 although it is
// older. The two archives of 2024 are one millisecond apart. The .part file has the latest stamp
// of selvira_db but is no finished archive.
TEST(ArchiveNames, NewestReadsTheTimeStampNotTheAlphabetAndMatchesTheDatabaseExactly) {
    const std::vector<ArchiveName::TFile> files =
        filesOf({"selvira_db_31122023_235959_999.zip", "selvira_db_01012024_000000_000.zip",
                 "selvira_db_01012024_000000_001.zip", "selvira_db_05032024_142301_007.zip.part",
                 "selvira_dbx_01012025_000000_000.zip", "selvira_other_01012025_000000_000.zip",
                 "db.zip", "selvira_db_1_2_3.zip"});
    // Passes no ownership, so neither records nor further databases play a part and the names
    // alone decide.
    const auto newest = [&](const char* database) {
        return ArchiveName::Newest(files, QString::fromUtf8(database), {}, kNow);
    };
    EXPECT_EQ(newest("selvira_db"), QStringLiteral("selvira_db_01012024_000000_001.zip"));
    // An empty database means the newest archive of any. Two share the stamp of 01.01.2025, and
    // selvira_other, the later in the list, is the one expected.
    EXPECT_EQ(newest(""), QStringLiteral("selvira_other_01012025_000000_000.zip"));
    // "selvira" only begins the other names, so nothing is found and the result is an empty name.
    EXPECT_EQ(newest("selvira"), QString());
    EXPECT_EQ(ArchiveName::Newest({}, QString(), {}, kNow), QString());
}

struct MadeCase {
    const char* name;
    int nameDays;      // the name's time, days after kNow
    int modifiedDays;  // the file's time, days after kNow; 99: not known
    std::optional<int> madeDays;
};

class MadeAt : public testing::TestWithParam<MadeCase> {};

// The row "NowName" sets the limit: a time equal to now does not lie after it, so the name counts
// even though the file is dated five days ahead. When both times lie ahead, or the file's is
// unknown, there is no time at all.
TEST_P(MadeAt, IsTheNamesTimeUnlessItLiesAfterNowThenTheFilesUnlessThatDoesToo) {
    const MadeCase& c = GetParam();
    const ArchiveName::TParts parts{"a", "a", kNow.addDays(c.nameDays)};
    const QDateTime modified = c.modifiedDays == 99 ? QDateTime() : kNow.addDays(c.modifiedDays);
    const std::optional<QDateTime> made = ArchiveName::MadeAt(parts, modified, kNow);
    // Fatal, so that the check below never reads an expected value that is not there.
    ASSERT_EQ(made.has_value(), c.madeDays.has_value());
    if (made) {
        EXPECT_EQ(*made, kNow.addDays(*c.madeDays));
    }
}

// "PastName" shows that a usable name wins over the file: the result is three days ago, not the
// one day of the file, which may simply have been copied later.
INSTANTIATE_TEST_SUITE_P(Table, MadeAt,
                         testing::Values(MadeCase{"PastName", -3, -1, -3},
                                         MadeCase{"NowName", 0, 5, 0},
                                         MadeCase{"FutureNamePastFile", 400, -2, -2},
                                         MadeCase{"FutureNameFutureFile", 400, 1, std::nullopt},
                                         MadeCase{"FutureNameUnknownFile", 400, 99, std::nullopt}),
                         [](const testing::TestParamInfo<MadeCase>& info) {
                             return std::string(info.param.name);
                         });

// Folders that hold archives of selvira_q_x and of selvira_q/x, some of the
// latter named as older versions named them.
class SharedNames : public testing::Test {
  protected:
    // A negative `daysAgo` gives a stamp after kNow, as the ranking test needs.
    QString made(const char* database, int daysAgo) const {
        return ArchiveName::OfScript(
            ArchiveName::ScriptName(QString::fromUtf8(database), kNow.addDays(-daysAgo)));
    }
    // The records' databases by name; every lookup is counted.
    ArchiveName::TOwnership owners(QStringList databases = {}) {
        ArchiveName::TOwnership o;
        o.databases = std::move(databases);
        o.record = [this](const ArchiveName::TFile& file) -> std::optional<QString> {
            asked << file.name;
            const auto it = records.find(file.name);
            if (it == records.end()) return std::nullopt;
            return it->second;
        };
        return o;
    }
    // By file name. A name without an entry answers with an empty optional, like an archive that
    // has no record.
    std::map<QString, QString> records;
    // Holds the names in the order they were looked up, repeats included.
    QStringList asked;
};

// Four files carry the same underscore name, and slashNew makes selvira_q/x known beside it, so
// each of the four counts only for the database its record names. The test asks for both databases
// in turn over the same files.
TEST_F(SharedNames, ANameAnotherKnownDatabaseMayCarryCountsByItsRecordAlone) {
    const QString underscore1 = made("selvira_q_x", 1);
    const QString underscore3 = made("selvira_q_x", 3);
    const QString slashNew = made("selvira_q/x", 2);  // selvira_q%2Fx_...
    const QString slashOld = made("selvira_q_x", 4);  // an older version's name for selvira_q/x
    const QString unknown = made("selvira_q_x", 5);   // no record that tells
    records[underscore1] = QStringLiteral("selvira_q_x");
    records[underscore3] = QStringLiteral("selvira_q_x");
    records[slashOld] = QStringLiteral("selvira_q/x");
    const std::vector<ArchiveName::TFile> files =
        filesOf({underscore1, underscore3, slashNew, slashOld, unknown});

    QStringList unsure;
    // Newest first: slashNew is two days old, slashOld four. The other two underscore archives are
    // ruled out by their records.
    EXPECT_EQ(namesOf(ArchiveName::ArchivesOf(files, QStringLiteral("selvira_q/x"), owners(), kNow,
                                              0, &unsure)),
              (QStringList{slashNew, slashOld}));
    // Only the archive whose record is silent is reported as unsure. One whose record names the
    // other database is settled and does not belong here.
    EXPECT_EQ(unsure, QStringList{unknown});
    // The escaped name is selvira_q/x's alone and is not looked into.
    EXPECT_FALSE(asked.contains(slashNew));

    // Emptied so that the second question is judged without leftovers from the first.
    asked.clear();
    unsure.clear();
    // selvira_q/x is known by its new archive: the underscore names are shared.
    EXPECT_EQ(namesOf(ArchiveName::ArchivesOf(files, QStringLiteral("selvira_q_x"), owners(), kNow,
                                              0, &unsure)),
              (QStringList{underscore1, underscore3}));
    EXPECT_EQ(unsure, QStringList{unknown});
    EXPECT_EQ(ArchiveName::Newest(files, QStringLiteral("selvira_q_x"), owners(), kNow),
              underscore1);
}

// With selvira_q_x and selvira_r the only names around, an underscore name has just one possible
// owner and no record is read. The second half adds selvira_q/x through `databases`, and the same
// files then need their records.
TEST_F(SharedNames, AnOrdinaryNameNoOtherKnownDatabaseMayCarryIsNotLookedInto) {
    const std::vector<ArchiveName::TFile> files =
        filesOf({made("selvira_q_x", 1), made("selvira_q_x", 2), made("selvira_r", 1)});
    EXPECT_EQ(ArchiveName::ArchivesOf(files, QStringLiteral("selvira_q_x"), owners(), kNow).size(),
              2u);
    EXPECT_TRUE(asked.isEmpty()) << asked.join(u' ').toStdString();

    // The server names selvira_q/x: its older archives may be any of these.
    records[made("selvira_q_x", 1)] = QStringLiteral("selvira_q_x");
    records[made("selvira_q_x", 2)] = QStringLiteral("selvira_q/x");
    EXPECT_EQ(namesOf(ArchiveName::ArchivesOf(files, QStringLiteral("selvira_q_x"),
                                              owners({"selvira_q/x", "selvira_r"}), kNow)),
              QStringList{made("selvira_q_x", 1)});
    // Both archives of the shared name were looked up once each, and selvira_r's was not.
    EXPECT_EQ(asked.size(), 2);
}

// names[0] to names[4] are one to five days old. The newest is given to selvira_q/x, and the
// escaped name added last makes that database known, so the search cannot trust the names and has
// to go by records.
TEST_F(SharedNames, TheNewestIsFoundWithoutLookingPastIt) {
    QStringList names;
    for (int days = 1; days <= 5; ++days) {
        names << made("selvira_q_x", days);
        records[names.last()] = QStringLiteral("selvira_q_x");
    }
    records[names[0]] = QStringLiteral("selvira_q/x");
    names << made("selvira_q/x", 9);
    EXPECT_EQ(ArchiveName::Newest(filesOf(names), QStringLiteral("selvira_q_x"), owners(), kNow),
              names[1]);
    // The first lookup rejects names[0], the second accepts names[1], and there the search ends:
    // the three older ones are not asked about.
    EXPECT_EQ(asked, (QStringList{names[0], names[1]}));
}

TEST_F(SharedNames, ArchivesAreRankedByWhenTheyCountAsMade) {
    // A name stamped a year ahead, written two days ago; one that cannot be
    // dated comes last.
    std::vector<ArchiveName::TFile> files = filesOf({made("selvira_a", 1), made("selvira_a", 3)});
    // Stamped 365 days ahead, so its file's time counts. Two days ago puts it between the archives
    // of one and three days.
    files.push_back({made("selvira_a", -365), kNow.addDays(-2), -1});
    // Stamped 400 days ahead with no file time to fall back on. It is still listed, not dropped,
    // but behind all that have a date.
    files.push_back({made("selvira_a", -400), QDateTime(), -1});
    EXPECT_EQ(namesOf(ArchiveName::ArchivesOf(files, QStringLiteral("selvira_a"), {}, kNow)),
              (QStringList{made("selvira_a", 1), made("selvira_a", -365), made("selvira_a", 3),
                           made("selvira_a", -400)}));
}
