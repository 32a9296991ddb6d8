/*
 * Checks how LogReplay::Plan turns archives, chains and a target into a plan or a refusal, and how
 * Summary and Arguments put a plan into words and into a command line. A plan takes the newest
 * archive before the target and the log files from that archive's place up to the target.
 * Everything is made in memory: the chain "eski" covers 01:00 to 03:00 and "yeni" 05:00 to 08:00,
 * with a gap between them, and the tests pick targets within, between and after these.
 */
#include <gtest/gtest.h>

#include "app/binlog/LogReplay.h"

#include "LogCoverageFixture.h"

namespace {

using namespace coverage;

// TwoChains, and archives at 01:30, 05:30 and 06:30.
struct Scene {
    std::vector<TLogChain> chains = TwoChains();
    // Newest first, as ArchivePlaces gives them.
    std::vector<TArchivePlace> places = {Place("c.zip", "binlog.000006", 120, At(6, 30)),
                                         Place("b.zip", "binlog.000005", 200, At(5, 30)),
                                         Place("a.zip", "binlog.000001", 100, At(1, 30))};

    std::variant<TReplayPlan, TReplayRefusal> plan(const TReplayTarget& target) const {
        // The name has to be the one Place() gives its archives, since a plan is made for one
        // database.
        return LogReplay::Plan(QStringLiteral("selvira_db"), places, chains, target);
    }
};

TReplayTarget Moment(qint64 seconds) {
    // Chain, file and offset stay unset, which makes this a target by time and not by place.
    TReplayTarget t;
    t.moment = QDateTime::fromSecsSinceEpoch(seconds);
    return t;
}

// The names the cases give: the last part of each path.
QStringList Names(const QStringList& paths) {
    // The qualification is needed: this one-argument function hides the fixture's, and an
    // unqualified call with two arguments would not compile.
    return coverage::Names(paths, 1);
}

TEST(LogReplayPlan, TakesTheNewestArchiveBeforeTheMomentAndTheFilesUpToIt) {
    struct Case {
        const char* name;
        qint64 moment;
        const char* archive;
        QStringList files;
        // The archive's own offset, which applies to the first of the files.
        qint64 start;
        // The size of the last file, as the end of what may be read; where to stop inside it is
        // left to stopMoment.
        qint64 stop;
    };
    // In the second case, 07:15 comes after c.zip (06:30), which stands at 120 in binlog.000006.
    // That file ends at 07:00, so binlog.000007 is needed too, up to its size of 300. At 07:00
    // sharp, binlog.000007 has nothing earlier than the moment, and the plan ends with
    // binlog.000006 at 600.
    const Case cases[] = {
        {"within the archive's own file", At(5, 45), "b.zip", {"binlog.000005"}, 200, 700},
        {"two files on", At(7, 15), "c.zip", {"binlog.000006", "binlog.000007"}, 120, 300},
        {"a file that begins at the moment is not read",
         At(7),
         "c.zip",
         {"binlog.000006"},
         120,
         600},
        {"in the old chain, before its gap",
         At(2, 30),
         "a.zip",
         {"binlog.000001", "binlog.000002"},
         100,
         800},
    };
    const Scene scene;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto planned = scene.plan(Moment(c.moment));
        // The message may ask for the refusal because it is evaluated only when the check fails,
        // and then the variant holds one.
        ASSERT_TRUE(std::holds_alternative<TReplayPlan>(planned))
            << std::get<TReplayRefusal>(planned).text.toStdString();
        const TReplayPlan& plan = std::get<TReplayPlan>(planned);
        EXPECT_EQ(plan.archive.name, QString::fromLatin1(c.archive));
        EXPECT_EQ(Names(plan.files), c.files);
        EXPECT_EQ(plan.startOffset, c.start);
        EXPECT_EQ(plan.stopOffset, c.stop);
        ASSERT_TRUE(plan.stopMoment);
        EXPECT_EQ(plan.stopMoment->toSecsSinceEpoch(), c.moment);
        EXPECT_FALSE(plan.beyondEnd);
        EXPECT_EQ(plan.ranges.size(), static_cast<std::size_t>(plan.files.size()));
    }
}

TEST(LogReplayPlan, AMomentAfterTheLastEventRestoresToItAndSaysSo) {
    // 09:00 is an hour after the last event. The plan goes to the end of the log without a stop
    // moment, and beyondEnd tells the caller that the wish was not met exactly.
    const auto planned = Scene().plan(Moment(At(9)));
    ASSERT_TRUE(std::holds_alternative<TReplayPlan>(planned));
    const TReplayPlan& plan = std::get<TReplayPlan>(planned);
    EXPECT_TRUE(plan.beyondEnd);
    EXPECT_FALSE(plan.stopMoment);
    EXPECT_EQ(Names(plan.files), (QStringList{"binlog.000006", "binlog.000007"}));
    EXPECT_EQ(plan.lastEvent.toSecsSinceEpoch(), At(8));
    EXPECT_EQ(LogReplay::Summary(plan),
              QStringLiteral("c.zip yedeğinin üzerine ikili günlükteki olaylar günlükteki son "
                             "olaya (05.03.2026 08:00:00) kadar işlendi: istenen an (05.03.2026 "
                             "09:00:00), arşivlenmiş günlüğün son olayından sonra."));
}

TEST(LogReplayPlan, RefusesWhatTheLogCannotGiveAndNamesWhatItCan) {
    struct Case {
        const char* name;
        qint64 moment;
        const char* says;
        bool gap;
    };
    // 04:00 lies between the chains, so the log itself is missing and gap is set. At 01:10 the log
    // is there, but the oldest archive, a.zip, was taken at 01:30 and there is nothing to replay
    // onto.
    const Case cases[] = {
        {"inside the gap", At(4), "boşluğa düşüyor", true},
        {"before the oldest archive", At(1, 10), "en eski yedekten önce", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto planned = Scene().plan(Moment(c.moment));
        ASSERT_TRUE(std::holds_alternative<TReplayRefusal>(planned));
        const QString refusal = std::get<TReplayRefusal>(planned).text;
        EXPECT_EQ(std::get<TReplayRefusal>(planned).gap, c.gap);
        EXPECT_TRUE(refusal.startsWith(
            QStringLiteral("Hata - selvira_db veri tabanı istenen ana geri yüklenemez: ")))
            << refusal.toStdString();
        EXPECT_TRUE(refusal.contains(QString::fromUtf8(c.says))) << refusal.toStdString();
        // What is available: from each chain's oldest archive to its last event.
        EXPECT_TRUE(refusal.contains(
            QStringLiteral("Geri yüklenebilecek zaman aralıkları: 05.03.2026 01:30:00 – 05.03.2026 "
                           "03:00:00; 05.03.2026 05:30:00 – 05.03.2026 08:00:00.")))
            << refusal.toStdString();
    }
}

TEST(LogReplayPlan, RefusesAFileThatIsNoLongerOnTheDisk) {
    Scene scene;
    // This is binlog.000006, where c.zip stands, so a plan for 07:15 would have to begin with it.
    scene.chains[1].files[1].present = false;
    const auto planned = scene.plan(Moment(At(7, 15)));
    ASSERT_TRUE(std::holds_alternative<TReplayRefusal>(planned));
    EXPECT_TRUE(std::get<TReplayRefusal>(planned).text.contains(
        QStringLiteral("binlog.000006 günlük dosyası arşivde yok")));
}

TEST(LogReplayPlan, JustBeforeAnEventGroupStopsAtItsPlace) {
    // A target by place: the replay stops before the event at this offset, so the byte position
    // alone ends it and no stop moment is set.
    TReplayTarget target;
    target.chain = QStringLiteral("yeni");
    target.file = QStringLiteral("binlog.000006");
    target.offset = 400;
    const auto planned = Scene().plan(target);
    ASSERT_TRUE(std::holds_alternative<TReplayPlan>(planned));
    const TReplayPlan& plan = std::get<TReplayPlan>(planned);
    EXPECT_EQ(plan.archive.name, QStringLiteral("c.zip"));
    EXPECT_EQ(Names(plan.files), QStringList{"binlog.000006"});
    EXPECT_EQ(plan.startOffset, 120);
    EXPECT_EQ(plan.stopOffset, 400);
    EXPECT_FALSE(plan.stopMoment);

    // Before the newest archive's place: the one before it.
    target.offset = 100;
    // c.zip stands at 120, already past offset 100 in the same file, and a replay cannot go
    // backwards. b.zip in binlog.000005 is the newest one before it.
    const auto earlier = Scene().plan(target);
    ASSERT_TRUE(std::holds_alternative<TReplayPlan>(earlier));
    EXPECT_EQ(std::get<TReplayPlan>(earlier).archive.name, QStringLiteral("b.zip"));
    EXPECT_EQ(Names(std::get<TReplayPlan>(earlier).files),
              (QStringList{"binlog.000005", "binlog.000006"}));
}

TEST(LogReplayPlan, AnArchiveNewerThanWhatTheLogHoldsReplaysNothing) {
    Scene scene;
    // Its offset, 900, lies past the 300 bytes the log holds of that file, and it was taken 30
    // seconds after the last event.
    scene.places.insert(scene.places.begin(), Place("d.zip", "binlog.000007", 900, At(8, 0, 30)));
    // An empty target asks for the end of the log. There is nothing after the archive's place, so
    // the plan has no files, and that is not a refusal.
    const auto planned = scene.plan(TReplayTarget{});
    ASSERT_TRUE(std::holds_alternative<TReplayPlan>(planned));
    const TReplayPlan& plan = std::get<TReplayPlan>(planned);
    EXPECT_EQ(plan.archive.name, QStringLiteral("d.zip"));
    EXPECT_TRUE(plan.files.isEmpty());
}

TEST(LogReplayPlan, ArgumentsNameThePositionsTheMomentInUtcAndTheDatabase) {
    TReplayPlan plan;
    // The order matters: the start position applies to the first file named and the stop position
    // to the last.
    plan.files = QStringList{"/y/binlog/yeni/binlog.000006", "/y/binlog/yeni/binlog.000007"};
    plan.startOffset = 120;
    plan.stopOffset = 300;
    // Given in UTC, so the expected text does not depend on the zone of the machine. The argument
    // carries no zone of its own, and the decoder runs its program in UTC.
    plan.stopMoment = QDateTime(QDate(2026, 3, 5), QTime(14, 0, 0), Qt::UTC);
    EXPECT_EQ(LogReplay::Arguments(plan, QStringLiteral("selvira_db"), QString()),
              (QStringList{"--no-defaults", "--start-position=120", "--stop-position=300",
                           "--stop-datetime=2026-03-05 14:00:00", "--database=selvira_db",
                           "/y/binlog/yeni/binlog.000006", "/y/binlog/yeni/binlog.000007"}));
    plan.stopMoment.reset();
    // With a target name, the filter still names the source database and the rewriting is added
    // after it. Without a stop moment, its argument is left out altogether.
    EXPECT_EQ(
        LogReplay::Arguments(plan, QStringLiteral("selvira_db"), QStringLiteral("selvira_kopya")),
        (QStringList{"--no-defaults", "--start-position=120", "--stop-position=300",
                     "--database=selvira_db", "--rewrite-db=selvira_db->selvira_kopya",
                     "/y/binlog/yeni/binlog.000006", "/y/binlog/yeni/binlog.000007"}));
}

}  // namespace
