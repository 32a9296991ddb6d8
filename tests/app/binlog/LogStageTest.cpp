/*
 * Runs a restore job whose plan carries an archived log stage and checks that requests the log
 * cannot serve are turned down. Each case builds a fresh folder tree and settings, attaches the
 * stage to the plan, runs the job through jobtest::Parts, then examines the outcome, the
 * connection and the restore log.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/binlog/LogStage.h"
#include "support/Jobs.h"

namespace {

// What a restore to a moment refuses before it opens an archive or reaches
// the server: each with its message and kind, and the restore log's line.
TEST(LogStageInARestore, RefusesWhatTheLogCannotCarryOnBeforeAnythingRuns) {
    struct Case {
        const char* name;
        TRestorePlan::TRequest request;
        TOutcomeKind kind;
        const char* says;
    };
    // No case has an archive on disk, so the expected texts also fix the order of the checks: a
    // choice of tables is refused before the search for a usable archive, and so is a missing
    // database.
    const Case cases[] = {
        {"a choice of tables",
         {QStringLiteral("selvira_db"), {}, {QStringLiteral("stok")}},
         TOutcomeKind::BadInput,
         "Hata - Bir ana geri yükleme veri tabanının bütün tablolarıyla yapılır; tablo "
         "seçimiyle (-S) birlikte kullanılamaz."},
        {"no database and no archive",
         {},
         TOutcomeKind::BadInput,
         "Hata - Bir ana geri yükleme için veri tabanı belli değil: -D<ad> ile veri tabanını "
         "ya da -L<dosya> ile onun bir yedeğini belirtin."},
        {"a database without an archive whose place the log holds",
         {QStringLiteral("selvira_db"), {}, {}},
         TOutcomeKind::BadInput,
         "Hata - selvira_db veri tabanı istenen ana geri yüklenemez: arşivlenmiş ikili günlük "
         "bu veri tabanının hiçbir yedeğine ulaşmıyor. Arşivlenmiş ikili günlükte yeri bilinen "
         "bir yedeği yok."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case keeps an earlier case's archives or log lines from satisfying
        // the checks below.
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("Yedekler")));
        ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("Logs")));
        TJobSettings settings;
        settings.backupFolder = folder.path() + QStringLiteral("/Yedekler");
        settings.programFolder = QFile::encodeName(folder.path()) + '/';
        settings.automatic = true;
        settings.operatorPresent = false;
        jobtest::RecordingReport report;
        jobtest::Parts parts;
        TRestorePlan plan = TRestorePlan::Of(settings.conf, c.request);
        // The stage is attached after Of, which sees only the configuration and the request; it
        // reads the same backup folder as the job.
        plan.log = std::make_shared<TArchivedLogStage>(settings.backupFolder, TReplayTarget{});
        const TOutcome outcome = parts.Restore(settings, report, [&](TRestoreJob& job) {
            return job.Run(QString(), plan, c.request.database);
        });
        EXPECT_EQ(outcome.kind, c.kind);
        // value(0) gives an empty string when there is no text, so a silent refusal fails the
        // comparison instead of indexing out of range.
        EXPECT_EQ(outcome.texts.value(0), QString::fromUtf8(c.says));
        EXPECT_FALSE(outcome.restore.completed);
        EXPECT_FALSE(parts.connection.Connected());
        // Its line in the restore log says why.
        QFile log(folder.path() + QStringLiteral("/Logs/Restore.Log"));
        // The folder began empty, so this file exists only if the refused run wrote it.
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains(QStringLiteral("|GEÇERSİZ: ")));
    }
}

}  // namespace
