/*
 * Tests of the mail sent about a finished job, from the settings to the message that arrives. Each
 * mail test writes a settings file, reads it with notify(), and then either calls SendAlert with a
 * ready alert or goes through TMailAlert, which gathers outcomes with Done and mails them in
 * Finish. Results are checked in up to three places: the returned TNotifyResult, the messages the
 * mail rig received, and the lines of Logs/Notify.Log. The rig and the log keep what earlier sends
 * in the same test left, so counts add up within a test. The last test covers TLogTail, which
 * finds the lines added to a log since it was made.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QSysInfo>
#include <QTemporaryDir>

#include "app/housekeeping/JobLog.h"
#include "app/jobs/encrypt_unit.h"
#include "app/notify/Notify.h"
#include "app/settings/Settings.h"
#include "support/MailRig.h"
#include "support/SettingsFile.h"

namespace {

// A program folder with its logs and settings, and the local mail server
// msmtp sends to.
class Alerts : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(QDir(dir_.path()).mkpath(QStringLiteral("Logs")));
        // Has to come before the first send, which runs a real msmtp.
        rig_.UseInThisProcess();
    }
    // Ends in a slash, so callers append "Logs/..." directly.
    QByteArray folder() const { return (dir_.path() + u'/').toUtf8(); }

    // The [notify] section stands last, so the text passed in becomes further keys of it. A second
    // Sendmail line given there wins over the msmtp one, which the cases with other programs rely
    // on. Both values go in through one arg call, so a percent sign in the first is not taken for
    // a place to fill.
    void conf(const QString& notify) {
        settings_.Write(QStringLiteral("[connection]\nEncodedPassword=%1\n[notify]\nSendmail=/usr/"
                                       "bin/msmtp\n%2\n")
                            .arg(QLatin1String(kEncoded), notify)
                            .toUtf8());
    }

    QStringList notifyLog() const { return LogLines(folder() + "Logs/Notify.Log"); }

    // An alert with a single backup outcome. The failed form lists the database under
    // failedDatabases and calls Fail for the kind and text; the other fills databases and texts
    // and leaves the kind at its default.
    static TAlert alert(bool failed) {
        TAlert a;
        a.job = TJobKind::Backup;
        TOutcome outcome;
        outcome.job = TJobKind::Backup;
        outcome.database = QStringLiteral("selvira_db");
        if (failed) {
            outcome.backup.failedDatabases << outcome.database;
            outcome.Fail(TOutcomeKind::CannotConnect,
                         QStringLiteral("Malesef yedekleme işlemi gerçekleştirilemedi."));
        } else {
            outcome.backup.databases << outcome.database;
            outcome.texts << QStringLiteral(
                "selvira_db veri tabanı yedekleme işlemi "
                "tamamlanmıştır.");
        }
        a.outcomes.push_back(outcome);
        a.host = QStringLiteral("muhasebe-pc");
        a.time = QDateTime::currentDateTime();
        return a;
    }
    // The [notify] settings as a run reads them before its job.
    static TSettingsRead notify() { return ReadSettings(kMailAlert); }

    // Must decode to something that is not empty, or the test on passwords stops at its assertion.
    static constexpr const char* kEncoded = "Xk3LmQ9pRt2w";
    QTemporaryDir dir_;
    testenv::SettingsFile settings_;
    mail::Rig rig_;
};

TEST_F(Alerts, AFailedRunIsMailedOnceToEveryRecipient) {
    conf(QStringLiteral("MailTo=bt@ornek.com.tr, ayse@ornek.com.tr"));
    const TNotifyResult result = SendAlert(alert(true), notify(), folder());
    EXPECT_TRUE(result.due);
    EXPECT_TRUE(result.sent) << result.failure.toStdString();
    const QList<QJsonObject> received = rig_.Messages();
    // One message with two envelope recipients, not one message for each. The assertion also
    // guards the index below.
    ASSERT_EQ(received.size(), 1);
    QStringList envelope;
    for (const QJsonValue& v : received[0][QLatin1String("envelope_to")].toArray())
        envelope << v.toString();
    EXPECT_EQ(envelope, (QStringList{"bt@ornek.com.tr", "ayse@ornek.com.tr"}));
    EXPECT_EQ(received[0][QLatin1String("subject")].toString(),
              QStringLiteral("[Arkavo] Yedekleme başarısız: selvira_db (muhasebe-pc)"));
    const QStringList log = notifyLog();
    ASSERT_EQ(log.size(), 1);
    const QStringList fields = LogFields(log[0]);
    ASSERT_EQ(fields.size(), 6) << log[0].toStdString();
    // The first two of the six fields are skipped; the remaining four are the job, the database,
    // the recipients and the result.
    EXPECT_EQ(fields.mid(2), (QStringList{"yedekleme", "selvira_db",
                                          "bt@ornek.com.tr, ayse@ornek.com.tr", "gönderildi"}));
}

TEST_F(Alerts, MailOnDecidesWhetherARunThatWentWellIsMailed) {
    struct Case {
        const char* mailOn;
        bool failed;
        int mails;
    };
    // A running total, because the rig and the log are not emptied between cases: after the five
    // cases it stands at 0, 0, 1, 2 and 3.
    int expected = 0;
    for (const Case& c :
         {Case{"", false, 0}, Case{"MailOn=failure", false, 0}, Case{"MailOn=failure", true, 1},
          Case{"MailOn=always", false, 1}, Case{"MailOn=always", true, 1}}) {
        conf(QStringLiteral("MailTo=bt@ornek.com.tr\n") + QString::fromUtf8(c.mailOn));
        const TNotifyResult result = SendAlert(alert(c.failed), notify(), folder());
        EXPECT_EQ(result.due, c.mails == 1) << c.mailOn << c.failed;
        EXPECT_EQ(result.sent, c.mails == 1) << c.mailOn << c.failed;
        expected += c.mails;
        EXPECT_EQ(rig_.Messages().size(), expected) << c.mailOn << c.failed;
    }
    // A mail that was not due leaves no line either.
    EXPECT_EQ(notifyLog().size(), expected);
    // The last case fails under MailOn=always, so the newest mail must still carry the subject of
    // a failure.
    EXPECT_TRUE(rig_.Messages().last()[QLatin1String("subject")].toString().contains(
        QStringLiteral("Yedekleme başarısız")));
}

TEST_F(Alerts, WithoutMailToNothingIsSentOrLogged) {
    // The section still names a sendmail program, so it is the missing MailTo alone that keeps the
    // mail from being due.
    conf(QString());
    const TNotifyResult result = SendAlert(alert(true), notify(), folder());
    EXPECT_FALSE(result.due);
    EXPECT_TRUE(rig_.Messages().isEmpty());
    EXPECT_TRUE(notifyLog().isEmpty());
}

TEST_F(Alerts, NoMailHoldsThePasswordOrItsEncodedForm) {
    conf(QStringLiteral("MailTo=bt@ornek.com.tr"));
    QByteArray password;
    DecodeString(kEncoded, password);
    ASSERT_FALSE(password.isEmpty());
    TAlert a = alert(true);
    // Puts both forms of the password into a text of the outcome, as a leaking error message
    // would. Each has to arrive as eight asterisks with the words around it intact.
    a.outcomes.front().texts << QStringLiteral("sızan: %1 / %2")
                                    .arg(QString::fromUtf8(password), QLatin1String(kEncoded));
    ASSERT_TRUE(SendAlert(a, notify(), folder()).sent);
    ASSERT_EQ(rig_.Raw().size(), 1);
    const QString body = mail::Body(rig_.Messages()[0]);
    EXPECT_TRUE(body.contains(QStringLiteral("sızan: ******** / ********"))) << body.toStdString();
    EXPECT_FALSE(body.contains(QString::fromUtf8(password)));
    // The encoded form is looked for in the raw message as well, which takes in the headers and
    // not just the body.
    EXPECT_FALSE(rig_.Raw()[0].contains(kEncoded));
}

TEST_F(Alerts, AMailThatCannotBeSentIsALineOfTheLogAndThrowsNothing) {
    struct Case {
        const char* name;
        const char* notify;
        bool serverDown;
        const char* failure;  // a part of it
    };
    QFile slow(dir_.path() + QStringLiteral("/slow-sendmail"));
    ASSERT_TRUE(slow.open(QIODevice::WriteOnly));
    // With exec, sleep takes the place of the shell, so stopping the started process stops the
    // sleep itself and leaves no child behind.
    slow.write("#!/bin/sh\nexec sleep 30\n");
    slow.close();
    slow.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
    const QString slowLine = QStringLiteral("Sendmail=") + slow.fileName();
    // The server stays down after the first case, since nothing starts it again. A new case that
    // needs a working server has to come before it.
    for (const Case& c : {
             Case{"server down", "MailTo=bt@ornek.com.tr", true,
                  "/usr/bin/msmtp programı postayı kabul etmedi (çıkış durumu "},
             Case{"no such program", "MailTo=bt@ornek.com.tr\nSendmail=/yok/sendmail", false,
                  "/yok/sendmail programı başlatılamadı"},
             Case{"bad setting", "MailTo=bt@ornek.com.tr\nMailOn=never", false,
                  "[notify] MailOn değeri geçersiz: 'never'"},
         }) {
        conf(QString::fromUtf8(c.notify));
        if (c.serverDown) rig_.Stop();
        const TNotifyResult result = SendAlert(alert(true), notify(), folder(), 10000);
        // Due and sent differ here: the mail should have gone, but did not. That holds for the bad
        // setting too, where no usable settings exist.
        EXPECT_TRUE(result.due) << c.name;
        EXPECT_FALSE(result.sent) << c.name;
        EXPECT_TRUE(result.failure.contains(QString::fromUtf8(c.failure)))
            << c.name << ": " << result.failure.toStdString();
        // The newest line is the one of this case. With an empty log the index is -1, and value()
        // then gives an empty string instead of reading out of range.
        const QStringList fields = LogFields(notifyLog().value(notifyLog().size() - 1));
        EXPECT_EQ(fields.value(5), QStringLiteral("HATA: ") + result.failure) << c.name;
    }
    // A program that does not end is stopped at the bound.
    conf(QStringLiteral("MailTo=bt@ornek.com.tr\n") + slowLine);
    QElapsedTimer clock;
    clock.start();
    const TNotifyResult result = SendAlert(alert(true), notify(), folder(), 1500);
    // The script sleeps for 30 seconds and the bound is 1.5, so staying under 15 shows that the
    // program was stopped and not waited for, with room for a slow machine.
    EXPECT_LT(clock.elapsed(), 15000);
    EXPECT_FALSE(result.sent);
    // The bound of 1500 milliseconds appears in the message as "1,5" seconds, with a decimal
    // comma.
    EXPECT_EQ(result.failure,
              slow.fileName() + QStringLiteral(" programı 1,5 saniyede bitmedi; durduruldu."));
    // One line for each of the three cases above and one for the program that was stopped.
    EXPECT_EQ(notifyLog().size(), 4);
}

TEST_F(Alerts, ARunIsMailedOnceWithItsOutcomesAndTheLinesItLogged) {
    conf(QStringLiteral("MailTo=bt@ornek.com.tr"));
    const QByteArray backupLog = folder() + "Logs/Backup.Log";
    // Logged before the TMailAlert is made, so it belongs to an earlier run and must not show up
    // in the mail.
    AppendLogLine(backupLog, QStringLiteral("14.12.2026 02:30:00|14.12.2026 02:30:04|4.2|"
                                            "selvira_a|selvira_a_14122026_023000_000.zip|10|-|-|"
                                            "tamam|-"));
    // The place of this line matters: what is appended to the log from here on counts as the run's
    // own. Made after the two lines below, it would find nothing to quote.
    TMailAlert run(TJobKind::Backup, folder(), QString(), notify());
    // What the run logs and comes to: selvira_a went well, selvira_b did not.
    const QString good = QStringLiteral(
        "15.12.2026 02:30:00|15.12.2026 02:30:04|4.2|selvira_a|"
        "selvira_a_15122026_023000_000.zip|10|-|-|tamam|-");
    const QString bad = QStringLiteral(
        "15.12.2026 02:30:04|15.12.2026 02:30:05|0.9|selvira_b|-|-|-|-|HATA: disk dolu|-");
    AppendLogLine(backupLog, good);
    AppendLogLine(backupLog, bad);
    TOutcome outcome;
    outcome.job = TJobKind::Backup;
    outcome.backup.databases << QStringLiteral("selvira_a");
    outcome.backup.failedDatabases << QStringLiteral("selvira_b");
    outcome.Fail(TOutcomeKind::Failed, QStringLiteral("Malesef yedekleme işlemi "
                                                      "gerçekleştirilemedi. \r\nselvira_b: disk "
                                                      "dolu"));
    // Done takes the outcome by a name the caller goes on using, so a copy is kept to show that
    // neither its kind nor its texts are changed.
    const TOutcome handed = outcome;
    EXPECT_TRUE(run.Done(outcome).isEmpty());  // a mail answers nothing
    EXPECT_EQ(outcome.kind, handed.kind);
    EXPECT_EQ(outcome.texts, handed.texts);
    EXPECT_TRUE(rig_.Messages().isEmpty());  // not before the run has ended
    ASSERT_TRUE(run.Finish().sent);
    // The first Finish uses up the alert; a second call must not send again or report a mail as
    // due.
    EXPECT_FALSE(run.Finish().due);  // once
    const QList<QJsonObject> received = rig_.Messages();
    ASSERT_EQ(received.size(), 1);
    EXPECT_TRUE(received[0][QLatin1String("subject")].toString().startsWith(
        QStringLiteral("[Arkavo] Yedekleme başarısız: selvira_b (")));
    const QString body = mail::Body(received[0]);
    // The log lines are expected in the order they were written, each indented by two blanks. The
    // database line joins the good and the failed ones, while "Yedeklenmedi" names just selvira_b.
    // The line break inside the failure text becomes a new indented line.
    for (const QString& part :
         {QStringLiteral("Logs/Backup.Log, bu çalışmanın satırları:\n  ") + good +
              QStringLiteral("\n  ") + bad + u'\n',
          QStringLiteral("Veri tabanı:  selvira_a, selvira_b\n"),
          QStringLiteral("Sonuç:        HATA (çıkış durumu 1)\n"),
          QStringLiteral("Yedeklenmedi: selvira_b\n"), QStringLiteral("  selvira_b: disk dolu")})
        EXPECT_TRUE(body.contains(part)) << part.toStdString() << "\n" << body.toStdString();
    EXPECT_FALSE(body.contains(QStringLiteral("14.12.2026")));      // an earlier run's line
    EXPECT_FALSE(body.contains(QStringLiteral("Logs/Cloud.Log")));  // the run sent no copy
}

TEST_F(Alerts, ARunOfSeveralVerificationsIsOneMailAndAStopIsItsFailure) {
    conf(QStringLiteral("MailTo=bt@ornek.com.tr\nMailOn=always"));
    TMailAlert run(TJobKind::Verify, folder(), QString(), notify());
    for (const char* database : {"selvira_a", "selvira_b"}) {
        TOutcome outcome;
        outcome.job = TJobKind::Verify;
        outcome.database = QString::fromUtf8(database);
        // Only the second database fails. One stopped outcome is enough to make the whole run a
        // failure, and the subject then names selvira_b and leaves out selvira_a.
        if (outcome.database == QLatin1String("selvira_b"))
            outcome.Fail(TOutcomeKind::Stopped, QStringLiteral("Doğrulama, sonlandırma isteği "
                                                               "(SIGTERM) alındığı için yarıda "
                                                               "kesildi."));
        run.Done(outcome);
    }
    ASSERT_TRUE(run.Finish().sent);
    ASSERT_EQ(rig_.Messages().size(), 1);
    // TMailAlert takes the host from the machine it runs on, unlike the alerts built by alert(),
    // which carry a fixed name.
    EXPECT_EQ(rig_.Messages()[0][QLatin1String("subject")].toString(),
              QStringLiteral("[Arkavo] Doğrulama başarısız: selvira_b (") +
                  QSysInfo::machineHostName() + u')');
    // A stop has its own word and exit status, 9, where the ordinary failure in the test above has
    // 1.
    EXPECT_TRUE(mail::Body(rig_.Messages()[0])
                    .contains(QStringLiteral("Sonuç:        DURDURULDU (çıkış durumu 9)\n")));
}

TEST_F(Alerts, ARunThatCameToNothingMailsNothingAndABadSettingIsTheMailsFailure) {
    conf(QStringLiteral("MailTo=bt@ornek.com.tr\nMailOn=always"));
    // Finish without a Done before it: there is no outcome to tell of, so even MailOn=always makes
    // no mail due.
    EXPECT_FALSE(TMailAlert(TJobKind::Backup, folder(), QString(), notify()).Finish().due);
    EXPECT_TRUE(notifyLog().isEmpty());
    // A bad value read before the job: the job went well, its mail cannot go.
    conf(QStringLiteral("MailTo=bt@ornek.com.tr;ayse@ornek.com.tr"));
    TMailAlert run(TJobKind::Backup, folder(), QStringLiteral("selvira_db"), notify());
    // The outcome is a good one, yet the result below is due: with settings that cannot be read,
    // the failure of the mail itself has to be reported.
    run.Done(alert(false).outcomes.front());
    const TNotifyResult result = run.Finish();
    EXPECT_TRUE(result.due);
    EXPECT_FALSE(result.sent);
    EXPECT_TRUE(result.failure.startsWith(
        QStringLiteral("Hata - arkavo.conf dosyasındaki [notify] MailTo değeri geçersiz: "
                       "'bt@ornek.com.tr;ayse@ornek.com.tr'.")))
        << result.failure.toStdString();
    EXPECT_TRUE(rig_.Messages().isEmpty());
    ASSERT_EQ(notifyLog().size(), 1);
    // The recipients field holds "-", since the refused MailTo gave no list to write there.
    EXPECT_EQ(
        LogFields(notifyLog()[0]).mid(2),
        (QStringList{"yedekleme", "selvira_db", "-", QStringLiteral("HATA: ") + result.failure}));
}

// A tail cannot go by the number of lines alone, because a full log keeps its size while its
// contents move on, nor by the text of a line, because lines may be alike.
TEST(LogTail, GivesTheLinesAddedSinceItWasMadeAlsoWhenTheLogDropsItsFirst) {
    QTemporaryDir dir;
    const QByteArray path = (dir.path() + QStringLiteral("/Backup.Log")).toUtf8();
    EXPECT_TRUE(TLogTail(path).NewLines().isEmpty());  // a log that is missing
    // Made while the file does not exist, so everything written later counts as new.
    const TLogTail fromNothing(path);
    // The texts repeat in threes, and 499 lines fill the log as far as it goes. The last one has i
    // = 498, and 498 % 3 is 0, so it reads "eski 0".
    for (int i = 0; i < 499; ++i) AppendLogLine(path, QStringLiteral("eski %1").arg(i % 3));
    EXPECT_EQ(fromNothing.NewLines().size(), 499);
    const TLogTail tail(path);
    // Each line now drops the oldest one; lines alike stay apart.
    for (int i = 0; i < 5; ++i) AppendLogLine(path, QStringLiteral("eski %1").arg(i % 3));
    // The first added line is "eski 0" again, the same as the last old one. Both have to be told
    // apart for all five to come back.
    EXPECT_EQ(tail.NewLines(), (QStringList{"eski 0", "eski 1", "eski 2", "eski 0", "eski 1"}));
    // Five lines went in and the size is still 499, so five old ones were dropped and the tail
    // above really worked on a log that had moved.
    EXPECT_EQ(LogLines(path).size(), 499);
}

}  // namespace
