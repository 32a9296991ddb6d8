#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/store/ArchiveName.h"
#include "app/store/Retention.h"
#include "platform/rtl/DateTime.h"

namespace {

const QDateTime kNow(QDate(2026, 12, 15), QTime(2, 30, 0));

// The archive of `database` made `days` before kNow (and `ms` milliseconds later).
QString madeDaysAgo(const QString& database, int days, int ms = 0) {
    return ArchiveName::OfScript(
        ArchiveName::ScriptName(database, kNow.addDays(-days).addMSecs(ms)));
}

TRetentionSettings settingsOf(std::optional<int> keepLast, std::optional<int> keepDays) {
    TRetentionSettings settings;
    settings.KeepLast = keepLast;
    settings.KeepDays = keepDays;
    return settings;
}

std::vector<ArchiveName::TFile> filesOf(const QStringList& names) {
    std::vector<ArchiveName::TFile> files;
    for (const QString& name : names) files.push_back({name, QDateTime(), -1});
    return files;
}

QStringList beyond(const QStringList& names, const QString& kept,
                   const TRetentionSettings& settings) {
    return Retention::Beyond(filesOf(names), QStringLiteral("selvira_a"), kept, settings, kNow, {})
        .beyond;
}

// A folder as the nightly backup leaves it: archives of selvira_a made 0
// (the new one), 1, 2, 5, 10 and 40 days ago, and names that are no
// archive of selvira_a.
QStringList folderNames() {
    QStringList names;
    for (int days : {0, 1, 2, 5, 10, 40}) names << madeDaysAgo(QStringLiteral("selvira_a"), days);
    names << madeDaysAgo(QStringLiteral("selvira_ab"), 40)  // a name that starts alike
          << madeDaysAgo(QStringLiteral("xselvira_a"), 40)  // one that ends alike
          << madeDaysAgo(QStringLiteral("selvira_a"), 40) + QStringLiteral(".part")
          << QStringLiteral(".") + madeDaysAgo(QStringLiteral("selvira_a"), 40) +
                 QStringLiteral(".0a1b2c3d.tmp")
          << QStringLiteral("selvira_a_eski.zip") << QStringLiteral("selvira_a_01012020.zip")
          << QStringLiteral("selvira_a_31022020_000000_000.zip")  // no such day
          << QStringLiteral("selvira_a_01012020_000000_000.sql");
    return names;
}

struct Case {
    const char* name;
    std::optional<int> keepLast;
    std::optional<int> keepDays;
    std::vector<int> removedDaysAgo;  // of selvira_a, newest first
};

class RetentionBeyond : public testing::TestWithParam<Case> {};

TEST_P(RetentionBeyond, RemovesOnlyArchivesOfTheDatabaseBeyondEveryLimitSet) {
    const Case& c = GetParam();
    const TRetentionSettings settings = settingsOf(c.keepLast, c.keepDays);
    QStringList expected;
    for (int days : c.removedDaysAgo) expected << madeDaysAgo(QStringLiteral("selvira_a"), days);
    const QString kept = madeDaysAgo(QStringLiteral("selvira_a"), 0);
    EXPECT_EQ(beyond(folderNames(), kept, settings), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RetentionBeyond,
    testing::Values(Case{"None", std::nullopt, std::nullopt, {}},
                    Case{"KeepLast3", 3, std::nullopt, {5, 10, 40}},
                    Case{"KeepLast1", 1, std::nullopt, {1, 2, 5, 10, 40}},
                    Case{"KeepDays7", std::nullopt, 7, {10, 40}},
                    Case{"KeepDays1", std::nullopt, 1, {2, 5, 10, 40}},
                    // Both set: only what is beyond both goes, whichever is the wider.
                    Case{"KeepLast2KeepDays7", 2, 7, {10, 40}},
                    Case{"KeepLast5KeepDays3", 5, 3, {40}},
                    Case{"KeepLast100", 100, std::nullopt, {}}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(Retention, TheArchiveJustMadeStaysWhateverItsNameSays) {
    // A clock set back: the new archive's name is older than those before it.
    TRetentionSettings settings;
    settings.KeepLast = 1;
    settings.KeepDays = 1;
    const QString kept = madeDaysAgo(QStringLiteral("selvira_a"), 30);
    const QStringList names = {madeDaysAgo(QStringLiteral("selvira_a"), 0), kept,
                               madeDaysAgo(QStringLiteral("selvira_a"), 31)};
    EXPECT_EQ(beyond(names, kept, settings),
              QStringList{madeDaysAgo(QStringLiteral("selvira_a"), 31)});
}

TEST(Retention, ArchivesOfTheSameMomentAreRankedByName) {
    TRetentionSettings settings;
    settings.KeepLast = 2;
    const QStringList names = {madeDaysAgo(QStringLiteral("selvira_a"), 0),
                               madeDaysAgo(QStringLiteral("selvira_a"), 3, 0),
                               madeDaysAgo(QStringLiteral("selvira_a"), 3, 1)};
    EXPECT_EQ(beyond(names, names[0], settings), QStringList{names[1]});
}

TEST(Retention, PruningAFolderRemovesTheChosenFilesAndLeavesEveryOtherOne) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QStringList names = folderNames();
    for (const QString& name : names) {
        QFile f(dir.path() + u'/' + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    TRetentionSettings settings;
    settings.KeepLast = 3;
    TLocalFolder folder(dir.path());
    TArchiveIndex index(folder);
    const Retention::TPruned pruned =
        Retention::Prune(index, QStringLiteral("selvira_a"),
                         madeDaysAgo(QStringLiteral("selvira_a"), 0), settings, kNow);
    const QStringList removed = {madeDaysAgo(QStringLiteral("selvira_a"), 5),
                                 madeDaysAgo(QStringLiteral("selvira_a"), 10),
                                 madeDaysAgo(QStringLiteral("selvira_a"), 40)};
    EXPECT_EQ(pruned.removed, removed);
    EXPECT_TRUE(pruned.problem.isEmpty());
    QStringList left = names;
    for (const QString& r : removed) left.removeAll(r);
    left.sort();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), left);
}

// An archive stamped a year ahead (a clock that was set wrong, a name
// changed by hand) would hold one of the newest places for a year and never
// age: it counts as made when its file was written, and the log says so.
struct FutureCase {
    const char* name;
    std::optional<int> keepLast;
    std::optional<int> keepDays;
    int writtenDaysAgo;  // the future archive's file; -1: also ahead of now
    bool removed;
    const char* note;
};

class FutureStamp : public testing::TestWithParam<FutureCase> {};

TEST_P(FutureStamp, CountsAsMadeWhenItsFileWasWritten) {
    const FutureCase& c = GetParam();
    const TRetentionSettings settings = settingsOf(c.keepLast, c.keepDays);
    const QString kept = madeDaysAgo(QStringLiteral("selvira_a"), 0);
    const QString ahead = madeDaysAgo(QStringLiteral("selvira_a"), -365);
    std::vector<ArchiveName::TFile> files =
        filesOf({kept, madeDaysAgo(QStringLiteral("selvira_a"), 1),
                 madeDaysAgo(QStringLiteral("selvira_a"), 2)});
    files.push_back({ahead, kNow.addDays(-c.writtenDaysAgo), -1});
    const Retention::TChoice choice =
        Retention::Beyond(files, QStringLiteral("selvira_a"), kept, settings, kNow, {});
    EXPECT_EQ(choice.beyond.contains(ahead), c.removed) << choice.beyond.join(u' ').toStdString();
    ASSERT_EQ(choice.notes.size(), 1);
    // The file's time as the log writes times.
    const QString written = rtl::DateTimeToStr(rtl::FromQDateTime(kNow.addDays(-c.writtenDaysAgo)));
    EXPECT_EQ(choice.notes[0].toStdString(),
              (ahead + QString::fromUtf8(c.note).arg(written)).toStdString());
}

INSTANTIATE_TEST_SUITE_P(
    Table, FutureStamp,
    testing::Values(
        FutureCase{"KeepLast2WrittenLongAgo", 2, std::nullopt, 30, true,
                   ": adındaki tarih ileride; yaşı dosyanın tarihinden (%1) hesaplandı"},
        FutureCase{"KeepLast2WrittenToday", 2, std::nullopt, 0, false,
                   ": adındaki tarih ileride; yaşı dosyanın tarihinden (%1) hesaplandı"},
        FutureCase{"KeepDays7WrittenLongAgo", std::nullopt, 7, 30, true,
                   ": adındaki tarih ileride; yaşı dosyanın tarihinden (%1) hesaplandı"},
        // Neither time can be believed: kept, without taking a place.
        FutureCase{"KeepLast1WrittenAheadToo", 1, std::nullopt, -1, false,
                   " silinmedi: adındaki tarih de dosyanın tarihi de ileride, yaşı "
                   "belirlenemedi"}),
    [](const testing::TestParamInfo<FutureCase>& info) { return std::string(info.param.name); });

TEST(Retention, AnUndatableArchiveTakesNoneOfTheNewestPlaces) {
    TRetentionSettings settings;
    settings.KeepLast = 2;
    const QString kept = madeDaysAgo(QStringLiteral("selvira_a"), 0);
    std::vector<ArchiveName::TFile> files =
        filesOf({kept, madeDaysAgo(QStringLiteral("selvira_a"), 1),
                 madeDaysAgo(QStringLiteral("selvira_a"), 2)});
    files.push_back({madeDaysAgo(QStringLiteral("selvira_a"), -365), kNow.addDays(1), -1});
    EXPECT_EQ(
        Retention::Beyond(files, QStringLiteral("selvira_a"), kept, settings, kNow, {}).beyond,
        QStringList{madeDaysAgo(QStringLiteral("selvira_a"), 2)});
}

// A backup of selvira_q/x: the archives named selvira_q_x_... that older
// versions made of it go by their records; selvira_q_x's own, and those
// whose record cannot tell, stay.
TEST(Retention, ANameTwoDatabasesMayCarryIsRemovedOnlyWhenItsRecordSaysWhose) {
    const auto made = [](const char* database, int days) {
        return madeDaysAgo(QString::fromUtf8(database), days);
    };
    const QString kept = made("selvira_q/x", 0);
    const std::vector<ArchiveName::TFile> files =
        filesOf({kept, made("selvira_q_x", 1), made("selvira_q_x", 2), made("selvira_q_x", 3)});
    ArchiveName::TOwnership owners;
    owners.record = [&](const ArchiveName::TFile& file) -> std::optional<QString> {
        if (file.name == made("selvira_q_x", 1)) return QStringLiteral("selvira_q_x");
        if (file.name == made("selvira_q_x", 2)) return QStringLiteral("selvira_q/x");
        return std::nullopt;
    };
    TRetentionSettings settings;
    settings.KeepLast = 1;
    const Retention::TChoice choice =
        Retention::Beyond(files, QStringLiteral("selvira_q/x"), kept, settings, kNow, owners);
    EXPECT_EQ(choice.beyond, QStringList{made("selvira_q_x", 2)});
    EXPECT_EQ(choice.notes,
              QStringList{made("selvira_q_x", 3) +
                          QStringLiteral(" silinmedi: adı başka bir veri tabanının yedeğinin de "
                                         "adı olabilir ve içindeki kayıttan hangisinin olduğu "
                                         "anlaşılamadı")});
}

}  // namespace
