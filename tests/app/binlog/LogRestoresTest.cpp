/*
 * Checks the records of restores that were kept out of the binary log, and the plans made with
 * them. A restore is a TArchivePlace with its restore flag set: it tells where the log stood when
 * the restore ended and which stretches of the log it had replayed. LogRestores turns it into one
 * line of a file and back. LogReplay::Plan can then start from it as from an archive, first
 * repeating those stretches and then going on from where the log stood.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "app/binlog/LogReplay.h"
#include "app/binlog/LogRestores.h"

#include "LogCoverageFixture.h"

namespace {

using namespace coverage;

// A restore of b.zip (05:30) at 07:10 that replayed the log after it up to
// just before a statement in binlog.000006, and stood at binlog.000007,
// offset 100 when it ended.
TArchivePlace Restore(const char* archive = "b.zip") {
    // The place is where the log stood after the restore, not how far the replay went. That is in
    // upTo below, earlier in the log.
    TArchivePlace r = Place(archive, "binlog.000007", 100, At(7, 10));
    r.restore = true;
    r.position.gtid = QStringLiteral("0-1-345");
    TReplayedStretch s;
    // The stretch begins at the place of b.zip whatever archive name is passed in; the parameter
    // changes just the name of the record.
    s.from = Place("b.zip", "binlog.000005", 200, At(5, 30)).position;
    s.upTo.chain = QStringLiteral("yeni");
    s.upTo.file = QStringLiteral("binlog.000006");
    s.upTo.offset = 400;
    r.replayed.push_back(s);
    return r;
}

void ExpectSame(const TArchivePlace& read, const TArchivePlace& written) {
    // Asked of the read record alone: a line stands for a restore, so the flag must be set by
    // reading it.
    EXPECT_TRUE(read.restore);
    EXPECT_EQ(read.name, written.name);
    EXPECT_EQ(read.database, written.database);
    EXPECT_EQ(read.position.file, written.position.file);
    EXPECT_EQ(read.position.offset, written.position.offset);
    EXPECT_EQ(read.position.serverId, written.position.serverId);
    EXPECT_EQ(read.position.gtid, written.position.gtid);
    EXPECT_EQ(read.position.taken, written.position.taken);
    EXPECT_EQ(read.replayed, written.replayed);
}

TEST(LogRestores, ALineGivesBackTheRestoreItWasWrittenFor) {
    TArchivePlace restore = Restore();
    // The name contains the separator of the line's fields, and must still come back as it was.
    restore.database = QStringLiteral("selvira|%db");
    // The second form stops by time as well as by place, so a stretch has to carry its moment
    // through the line.
    TArchivePlace moment = restore;
    moment.replayed[0].upTo.file = QStringLiteral("binlog.000007");
    moment.replayed[0].upTo.offset = 300;
    moment.replayed[0].upTo.moment = QDateTime::fromSecsSinceEpoch(At(7, 5));
    // The third form is a restore that did not end as its archive: no name, no stretches and no
    // GTID.
    TArchivePlace failed = restore;
    failed.name.clear();
    failed.replayed.clear();
    failed.position.gtid.clear();
    for (const TArchivePlace& written : {restore, moment, failed}) {
        const QByteArray line = LogRestores::Line(written);
        EXPECT_TRUE(line.endsWith('\n'));
        // One line break, at the end, keeps one record to one line of the file.
        EXPECT_EQ(line.count('\n'), 1);
        const std::optional<TArchivePlace> read = LogRestores::FromLine(line);
        ASSERT_TRUE(read) << line.toStdString();
        ExpectSame(*read, written);
    }
    // A missing archive name is written as "-", so the fields after it keep their places.
    EXPECT_TRUE(LogRestores::Line(failed).contains("|-|binlog.000007|"));
    // Too few fields, a time that is no number, and a last field that is no whole stretch. Such
    // lines give no record and do not throw.
    for (const QByteArray& bad : {QByteArray("1|2|3"), QByteArray("x|db|a.zip|f|1|1|-|-"),
                                  QByteArray("1|db|a.zip|f|1|1|-|f,1,2,c")})
        EXPECT_FALSE(LogRestores::FromLine(bad)) << bad.toStdString();
}

TEST(LogRestores, AppendedRestoresAreReadBackPerDatabase) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Nothing has been appended yet, so there is no file; that reads as no restores and not as an
    // error.
    EXPECT_TRUE(LogRestores::Read(folder.path(), QString()).empty());
    TArchivePlace other = Restore("o.zip");
    other.database = QStringLiteral("selvira_diger");
    LogRestores::Append(folder.path(), Restore());
    LogRestores::Append(folder.path(), other);
    // A line another program broke is passed over.
    {
        QFile file(LogRestores::Path(folder.path()));
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("bozuk satır\n");
    }
    LogRestores::Append(folder.path(), Restore("c.zip"));
    // The comparison is with an empty set of permissions: other users of the machine may not read
    // the file.
    EXPECT_EQ(QFile::permissions(LogRestores::Path(folder.path())) & QFile::ReadOther,
              QFile::Permissions());
    const std::vector<TArchivePlace> mine = LogRestores::Read(folder.path(), "selvira_db");
    ASSERT_EQ(mine.size(), 2u);
    // The records come in the order they were appended, and the broken line between them leaves no
    // trace.
    ExpectSame(mine[0], Restore());
    ExpectSame(mine[1], Restore("c.zip"));
    // Without a database name the records of both databases are given, 2 + 1 = 3.
    EXPECT_EQ(LogRestores::Read(folder.path(), QString()).size(), 3u);
}

// TwoChains, archives at 01:30, 05:30 and 06:30, and a restore kept out of
// the log at 07:10.
struct Scene {
    std::vector<TLogChain> chains = TwoChains();
    // The restore at 07:10 stands first, as the newest, although the archive it put back, b.zip,
    // is older than c.zip.
    std::vector<TArchivePlace> places = {Restore(), Place("c.zip", "binlog.000006", 120, At(6, 30)),
                                         Place("b.zip", "binlog.000005", 200, At(5, 30)),
                                         Place("a.zip", "binlog.000001", 100, At(1, 30))};

    std::variant<TReplayPlan, TReplayRefusal> plan(qint64 moment) const {
        TReplayTarget target;
        target.moment = QDateTime::fromSecsSinceEpoch(moment);
        return LogReplay::Plan(QStringLiteral("selvira_db"), places, chains, target);
    }
};

TEST(LogReplayPlan, AfterARestoreKeptOutOfTheLogTheLogCarriesOnFromWhatItMade) {
    // 07:45 is after the restore, so c.zip from 06:30 no longer leads there: the restore replaced
    // what the database held, and the log does not show it.
    const auto planned = Scene().plan(At(7, 45));
    ASSERT_TRUE(std::holds_alternative<TReplayPlan>(planned))
        << std::get<TReplayRefusal>(planned).text.toStdString();
    const TReplayPlan& plan = std::get<TReplayPlan>(planned);
    EXPECT_TRUE(plan.archive.restore);
    EXPECT_EQ(plan.archive.name, QStringLiteral("b.zip"));
    // What that restore replayed after its archive, again: then the log from
    // where it stood after it.
    ASSERT_EQ(plan.before.size(), 1u);
    EXPECT_EQ(Names(plan.before[0].files, 1), (QStringList{"binlog.000005", "binlog.000006"}));
    // From b.zip's place, 200 in binlog.000005, to 400 in binlog.000006. What the log holds
    // between there and offset 100 of binlog.000007 is left out, because the restore had undone
    // it.
    EXPECT_EQ(plan.before[0].startOffset, 200);
    EXPECT_EQ(plan.before[0].stopOffset, 400);
    EXPECT_FALSE(plan.before[0].stopMoment);
    EXPECT_EQ(Names(plan.files, 1), QStringList{"binlog.000007"});
    EXPECT_EQ(plan.startOffset, 100);
    EXPECT_EQ(plan.stopOffset, 300);
    EXPECT_EQ(plan.Segments().size(), 2u);
    // A later restore from this plan carries both stretches on.
    const std::vector<TReplayedStretch> replayed = plan.Replayed();
    ASSERT_EQ(replayed.size(), 2u);
    EXPECT_EQ(replayed[1].from.offset, 100);
    EXPECT_EQ(replayed[1].upTo.file, QStringLiteral("binlog.000007"));
    EXPECT_EQ(replayed[1].upTo.offset, 300);
    EXPECT_TRUE(LogReplay::Summary(plan).startsWith(
        QStringLiteral("b.zip yedeğinin 05.03.2026 07:10:00 anındaki geri yüklemesinin üzerine")))
        << LogReplay::Summary(plan).toStdString();

    // Before the restore, the archives as ever.
    const auto earlier = Scene().plan(At(6, 45));
    ASSERT_TRUE(std::holds_alternative<TReplayPlan>(earlier));
    EXPECT_FALSE(std::get<TReplayPlan>(earlier).archive.restore);
    EXPECT_EQ(std::get<TReplayPlan>(earlier).archive.name, QStringLiteral("c.zip"));
}

TEST(LogReplayPlan, ARestoreThatDidNotEndAsItsArchiveLeavesNothingToCarryOnPastIt) {
    Scene scene;
    // Without an archive name there is no known state to start from at 07:10, and the archives
    // before it cannot be carried past it.
    scene.places[0].name.clear();
    const auto planned = scene.plan(At(7, 45));
    ASSERT_TRUE(std::holds_alternative<TReplayRefusal>(planned));
    const TReplayRefusal& refusal = std::get<TReplayRefusal>(planned);
    // The log has no gap here; it is the database that was changed outside it.
    EXPECT_FALSE(refusal.gap);
    // The second range ends at the restore, 07:10, and not at the last event, 08:00, since moments
    // after it cannot be reached.
    EXPECT_EQ(refusal.text,
              QStringLiteral(
                  "Hata - selvira_db veri tabanı istenen ana geri yüklenemez: 05.03.2026 07:10:00 "
                  "anında veri tabanı ikili günlüğün dışında geri yüklendi; o andan sonrası için "
                  "ondan sonra alınmış bir yedek ya da o geri yüklemenin kendi arşivi gerekir."
                  "\r\nGeri yüklenebilecek zaman aralıkları: 05.03.2026 01:30:00 – 05.03.2026 "
                  "03:00:00; 05.03.2026 05:30:00 – 05.03.2026 07:10:00."));
}

}  // namespace
