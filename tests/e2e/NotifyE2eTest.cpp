// The mail alerts of the real executable: automatic runs against the real
// server, mailed through msmtp to the local SMTP server of the tests.
#include <QJsonArray>
#include <QSysInfo>

#include "support/E2e.h"
#include "support/MailRig.h"
#include "support/ProductDb.h"

namespace {

using e2e::Install;
using e2e::RunResult;

// Runs backups, a verification and the unit alert with a [notify] section in the configuration,
// then compares three records of each run: the mail that reached the test's SMTP server, the lines
// in Notify.Log and Backup.Log, and the exit status with standard error. Settings are appended to
// an Install before the run that should read them, and mails pile up in the rig, so counts and
// indexes cover the whole test. The service manager is played by environment variables set in this
// process for the program to inherit. Throughout, a mail that cannot be sent must leave the job's
// own result alone.
QStringList strings(const QJsonValue& value) {
    QStringList out;
    for (const QJsonValue& v : value.toArray()) out << v.toString();
    return out;
}

class MailAlerts : public testing::Test {
  protected:
    void SetUp() override { rig_.UseInThisProcess(); }
    // Clears what the unit test sets, even when an ASSERT ended it halfway. Left in place, the
    // variables would reach the programs started by later tests in this process.
    void TearDown() override {
        for (const char* variable :
             {"INVOCATION_ID", "MONITOR_UNIT", "MONITOR_INVOCATION_ID", "MONITOR_SERVICE_RESULT",
              "MONITOR_EXIT_CODE", "MONITOR_EXIT_STATUS"})
            qunsetenv(variable);
    }
    // A database the server does not have: its backup fails.
    static QString missingDb() {
        return QStringLiteral("selvira_e2e_yok_%1").arg(QCoreApplication::applicationPid());
    }
    // The extra text follows directly on the [notify] lines, so it belongs to that section and
    // must be whole lines, each with its line break. Call it before the run that is to send mail.
    static void notifyTo(const Install& install, const QString& more = QString()) {
        install.AppendConf(QStringLiteral("[notify]\nMailTo=bt@ornek.com.tr\n"
                                          "Sendmail=/usr/bin/msmtp\n") +
                           more);
    }
    // Gives the log's lines without their \r\n. A log that cannot be opened gives an empty list,
    // the same as an empty one, so tests check the size before they rely on an index where the
    // line may be missing.
    static QStringList lines(const Install& install, const char* log) {
        QFile f(install.Path() + QStringLiteral("/Logs/") + QLatin1String(log));
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }
    // What no mail may hold: the account's password and its encoded form.
    static QStringList secrets(const Install& install) {
        QFile conf(install.Path() + QStringLiteral("/arkavo.conf"));
        EXPECT_TRUE(conf.open(QIODevice::ReadOnly));
        QStringList found{testenv::Password()};
        // section(1) keeps everything after the first equals sign, so a value that holds one
        // itself stays whole: "EncodedPassword=a=b" gives "a=b".
        for (const QString& line : QString::fromUtf8(conf.readAll()).split(u'\n'))
            if (line.startsWith(QLatin1String("EncodedPassword=")))
                found << line.section(u'=', 1).trimmed();
        // The plain password and exactly one encoded one. If the configuration had no such line,
        // the search for secrets would pass without having looked for the encoded form.
        EXPECT_EQ(found.size(), 2);
        return found;
    }
    static QString subject(const QJsonObject& mail) {
        return mail[QLatin1String("subject")].toString();
    }

    e2e::ProductDbs dbs_;
    mail::Rig rig_;
};

TEST_F(MailAlerts, AFailedBackupSendsOneMailThatSaysWhatFailedAndNoPassword) {
    const QString db = missingDb();
    Install install;
    notifyTo(install);
    const RunResult r = install.Run({"-E", "-B", "-D" + db, "-Lx"});
    EXPECT_NE(r.status, 0);
    const QList<QJsonObject> received = rig_.Messages();
    ASSERT_EQ(received.size(), 1) << r.err.toStdString();
    EXPECT_EQ(subject(received[0]), QStringLiteral("[Arkavo] Yedekleme başarısız: %1 (%2)")
                                        .arg(db, QSysInfo::machineHostName()));
    EXPECT_EQ(strings(received[0][QLatin1String("envelope_to")]), QStringList{"bt@ornek.com.tr"});
    EXPECT_TRUE(strings(received[0][QLatin1String("defects")]).isEmpty());
    const QString body = mail::Body(received[0]);
    const QStringList backupLog = lines(install, "Backup.Log");
    // A fresh installation and one run, so one line; the mail must quote it word for word further
    // down.
    ASSERT_EQ(backupLog.size(), 1);
    const QString shown = QStringLiteral("'MySQL' sunucusu üzerinde veri tabanı bulunamadı.");
    // The text is first confirmed on standard error, so that the mail is compared with what the
    // run really said.
    ASSERT_TRUE(r.err.contains(shown)) << r.err.toStdString();
    // The mail says what the outcome's kind says, the exit status among it.
    for (const QString& part :
         {QStringLiteral("yedekleme BAŞARISIZ oldu."), QStringLiteral("Veri tabanı:  ") + db,
          QStringLiteral("Sonuç:        GEÇERSİZ (çıkış durumu %1)\n").arg(r.status),
          QStringLiteral("Yedeklenmedi: ") + db + u'\n', QStringLiteral("İletiler:\n  ") + shown,
          QStringLiteral("Logs/Backup.Log, bu çalışmanın satırları:\n  ") + backupLog[0] + u'\n'})
        EXPECT_TRUE(body.contains(part)) << part.toStdString() << "\n" << body.toStdString();
    // Searched in the message's text and again in the raw mail, which also covers the headers.
    for (const QString& secret : secrets(install)) {
        EXPECT_FALSE(body.contains(secret));
        EXPECT_FALSE(rig_.Raw()[0].contains(secret.toUtf8()));
    }
    const QStringList notifyLog = lines(install, "Notify.Log");
    // The attempt to send is logged apart from the backup, with the job, the database, the
    // recipient and the result as the last fields.
    ASSERT_EQ(notifyLog.size(), 1);
    EXPECT_TRUE(
        notifyLog[0].endsWith(QStringLiteral("|yedekleme|%1|bt@ornek.com.tr|gönderildi").arg(db)))
        << notifyLog[0].toStdString();
}

TEST_F(MailAlerts, ABackupThatWentWellIsMailedOnlyWithMailOnAlways) {
    const QString db = dbs_.Make("selvira_e2e_postaiyi");
    Install install;
    notifyTo(install);  // MailOn=failure, the default
    RunResult r = install.Run({"-E", "-B", "-D" + db, "-Lx"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(rig_.Messages().isEmpty());
    // A success under the default setting leaves no trace in the mail log either, not even a line
    // saying that nothing was sent.
    EXPECT_TRUE(lines(install, "Notify.Log").isEmpty());

    // [notify] is the last section of the file at this point, so the bare key falls into it.
    install.AppendConf(QStringLiteral("MailOn=always\n"));
    r = install.Run({"-E", "-B", "-D" + db, "-Lx"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();  // cron still mails only failures
    const QList<QJsonObject> received = rig_.Messages();
    // The first run sent nothing, so the one mail here comes from the second run.
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(subject(received[0]), QStringLiteral("[Arkavo] Yedekleme tamamlandı: %1 (%2)")
                                        .arg(db, QSysInfo::machineHostName()));
    const QString body = mail::Body(received[0]);
    EXPECT_TRUE(body.contains(db + QStringLiteral(" veri tabanı yedekleme işlemi tamamlanmıştır.")))
        << body.toStdString();
    // Two backups have been logged by now; the mail has to quote the line of the second, hence
    // last().
    EXPECT_TRUE(body.contains(lines(install, "Backup.Log").last())) << body.toStdString();
}

TEST_F(MailAlerts, AMailServerThatIsDownLeavesTheRunsResultAndLogLineAndSaysSo) {
    const QString good = dbs_.Make("selvira_e2e_postayok");
    const QString bad = missingDb();
    // The same runs without a mail: what they come to on their own.
    Install plain;
    // The baseline for both outcomes, from an installation without a [notify] section.
    const RunResult plainGood = plain.Run({"-E", "-B", "-D" + good, "-Lx"});
    const RunResult plainBad = plain.Run({"-E", "-B", "-D" + bad, "-Lx"});
    ASSERT_EQ(plainGood.status, 0) << plainGood.err.toStdString();
    ASSERT_NE(plainBad.status, 0);

    Install install;
    // With MailOn=always the good run tries to send as well, so both outcomes meet the dead
    // server.
    notifyTo(install, QStringLiteral("MailOn=always\n"));
    // Must come before the two runs below, which would otherwise deliver their mails.
    rig_.Stop();
    const RunResult withGood = install.Run({"-E", "-B", "-D" + good, "-Lx"});
    const RunResult withBad = install.Run({"-E", "-B", "-D" + bad, "-Lx"});
    EXPECT_EQ(withGood.status, plainGood.status) << withGood.err.toStdString();
    EXPECT_EQ(withBad.status, plainBad.status);
    // Each run's backup line says what it said without the mail, but for
    // its times and its archive's name.
    const QStringList before = lines(plain, "Backup.Log");
    const QStringList after = lines(install, "Backup.Log");
    // The good run comes first in both installations, so equal indexes compare equal jobs.
    ASSERT_EQ(before.size(), 2);
    ASSERT_EQ(after.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const QStringList b = before[i].split(u'|');
        const QStringList a = after[i].split(u'|');
        // Guards the indexes below and pins the number of fields in a backup line.
        ASSERT_EQ(a.size(), 10);
        EXPECT_EQ(a[3], b[3]);
        // Field 3 and fields 6 to 9 must agree. Fields 0 to 2, 4 and 5 are left out because times
        // and the archive's name differ between any two runs.
        EXPECT_EQ(a.mid(6), b.mid(6)) << after[i].toStdString();
    }
    // The mail's failure is a line of its own, in the log and on standard
    // error (the journal's under the service manager).
    const QStringList notifyLog = lines(install, "Notify.Log");
    ASSERT_EQ(notifyLog.size(), 2);
    for (const QString& line : notifyLog)
        EXPECT_TRUE(line.contains(
            QStringLiteral("|bt@ornek.com.tr|HATA: /usr/bin/msmtp programı postayı kabul etmedi")))
            << line.toStdString();
    // Walks over pointers, so the results are not copied. The warning must stand exactly once in
    // each run's standard error, whether the backup itself went well or not.
    for (const RunResult* r : {&withGood, &withBad})
        EXPECT_EQ(e2e::Count(r->err, QStringLiteral("Arkavo: uyarı postası gönderilemedi: "
                                                    "/usr/bin/msmtp programı postayı kabul "
                                                    "etmedi")),
                  1)
            << r->err.toStdString();
}

TEST_F(MailAlerts, ABadNotifySettingStopsTheMailNotTheBackup) {
    const QString db = dbs_.Make("selvira_e2e_postaayar");
    Install install;
    // Written out here instead of through notifyTo, with a value for MailOn that the program does
    // not accept.
    install.AppendConf(QStringLiteral("[notify]\nMailTo=bt@ornek.com.tr\nMailOn=never\n"));
    const RunResult r = install.Run({"-E", "-B", "-D" + db, "-Lx"});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(install.Backups().size(), 1);
    // value(0) gives an empty string when the log has no line, so a missing log fails the check
    // instead of reading past the end of the list.
    EXPECT_TRUE(lines(install, "Backup.Log").value(0).contains(QStringLiteral("|tamam|")));
    EXPECT_TRUE(rig_.Messages().isEmpty());
    const QString problem = QStringLiteral(
        "Hata - arkavo.conf dosyasındaki [notify] MailOn değeri geçersiz: 'never'. failure "
        "(yalnızca başarısız işler) ya da always (her iş) olmalıdır.");
    // Compared as a whole: the warning about the mail is all that a successful backup may print on
    // standard error.
    EXPECT_EQ(r.err, QStringLiteral("Arkavo: uyarı postası gönderilemedi: ") + problem + u'\n');
    const QStringList notifyLog = lines(install, "Notify.Log");
    ASSERT_EQ(notifyLog.size(), 1);
    // The recipient field holds "-" although MailTo is set: with a section that cannot be read in
    // full, no address is logged.
    EXPECT_TRUE(notifyLog[0].endsWith(QStringLiteral("|yedekleme|%1|-|HATA: %2").arg(db, problem)))
        << notifyLog[0].toStdString();
}

TEST_F(MailAlerts, ABackupStoppedBySIGTERMIsMailedWithTheStopsMessage) {
    const QString db = dbs_.Make("selvira_e2e_postadur");
    Install install;
    notifyTo(install);
    QProcess job;
    e2e::StartHeadless(job, install, {"-E", "-B", "-D" + db, "-Lx"});
    ::kill(static_cast<pid_t>(job.processId()), SIGTERM);
    // The exit code is only valid once the process has ended. The limit of 60 seconds turns a job
    // that ignores the signal into a failure instead of a hang.
    ASSERT_TRUE(job.waitForFinished(60000));
    EXPECT_NE(job.exitCode(), 0);
    const QList<QJsonObject> received = rig_.Messages();
    ASSERT_EQ(received.size(), 1) << job.readAllStandardError().toStdString();
    EXPECT_EQ(subject(received[0]), QStringLiteral("[Arkavo] Yedekleme başarısız: %1 (%2)")
                                        .arg(db, QSysInfo::machineHostName()));
    const QString body = mail::Body(received[0]);
    // The mail has to name the stop as the outcome, with the same exit status that the process
    // ended with, and say that the unfinished archive was deleted.
    for (const QString& part :
         {QStringLiteral("Sonuç:        DURDURULDU (çıkış durumu %1)\n").arg(job.exitCode()),
          QStringLiteral("  Yedekleme, sonlandırma isteği (SIGTERM) alındığı için yarıda "
                         "kesildi; yarım kalan yedek dosyası silindi.")})
        EXPECT_TRUE(body.contains(part)) << part.toStdString() << "\n" << body.toStdString();
}

TEST_F(MailAlerts, AVerificationThatFailsIsMailed) {
    const QString db = missingDb();
    Install install;
    notifyTo(install);
    // The installation is new and has made no backup, so its folder holds no archive to verify.
    const RunResult r = install.Run({"-E", "-V", "-D" + db, "-L"});
    EXPECT_NE(r.status, 0);
    const QList<QJsonObject> received = rig_.Messages();
    ASSERT_EQ(received.size(), 1) << r.err.toStdString();
    EXPECT_EQ(subject(received[0]), QStringLiteral("[Arkavo] Doğrulama başarısız: %1 (%2)")
                                        .arg(db, QSysInfo::machineHostName()));
    // The message names the installation's own backup folder, so the expected text is built from
    // its path.
    EXPECT_TRUE(mail::Body(received[0])
                    .contains(QStringLiteral("  Hata - '%1' klasöründe doğrulanacak yedekleme "
                                             "dosyası yok.")
                                  .arg(install.Yedekler())))
        << mail::Body(received[0]).toStdString();
}

TEST_F(MailAlerts, AFailedUnitIsMailedByTheAlertUnlessItsRunMailedItself) {
    const QString db = missingDb();
    Install install;
    notifyTo(install);
    // A run of the unit mails its own failure ...
    qputenv("INVOCATION_ID", "0f1e2d3c4b5a69788796a5b4c3d2e1f0");
    // The run is given an invocation id as a service manager would give it, and its failure is
    // mailed in the ordinary way.
    ASSERT_NE(install.Run({"-E", "-B", "-D" + db, "-Lx"}).status, 0);
    ASSERT_EQ(rig_.Messages().size(), 1);
    qunsetenv("INVOCATION_ID");
    // ... so the unit's alert sends nothing more for it,
    qputenv("MONITOR_UNIT", "arkavo-backup.service");
    // The same id as the run above had. This match tells the alert that the failure has already
    // been mailed.
    qputenv("MONITOR_INVOCATION_ID", "0f1e2d3c4b5a69788796a5b4c3d2e1f0");
    qputenv("MONITOR_SERVICE_RESULT", "exit-code");
    RunResult r = install.Run({"--alert", "arkavo-backup"});
    // Having nothing to send counts as success for the alert.
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("arkavo-backup.service: çalışma sonucunu kendisi postayla "
                                    "bildirmiş; yeni posta gönderilmedi.\n"));
    // Still the one mail of the run itself.
    EXPECT_EQ(rig_.Messages().size(), 1);
    // ... while a run that could not (killed here) is mailed by the alert.
    qputenv("MONITOR_INVOCATION_ID", "aaaabbbbccccddddeeeeffff00001111");
    // No run in this installation had the new id, as with a process killed before it could mail.
    // The three values set here come back in the mail's sentence about the result, the end and the
    // status.
    qputenv("MONITOR_SERVICE_RESULT", "signal");
    qputenv("MONITOR_EXIT_CODE", "killed");
    qputenv("MONITOR_EXIT_STATUS", "KILL");
    r = install.Run({"--alert", "arkavo-backup"});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(r.out,
              QStringLiteral("arkavo-backup.service başarısız oldu; uyarı postası gönderildi.\n"));
    const QList<QJsonObject> received = rig_.Messages();
    // The rig keeps earlier mails, so index 0 is the run's own mail and index 1 the alert's.
    ASSERT_EQ(received.size(), 2);
    EXPECT_EQ(subject(received[1]), QStringLiteral("[Arkavo] Birim başarısız: "
                                                   "arkavo-backup.service (%1)")
                                        .arg(QSysInfo::machineHostName()));
    const QString body = mail::Body(received[1]);
    // The alert has no messages of the killed run to show, so it points to the journal and quotes
    // the end of Backup.Log, here the single line of the earlier backup.
    for (const QString& part :
         {QStringLiteral("  arkavo-backup.service birimi başarısız oldu (sonuç: signal, bitiş: "
                         "killed, durum: KILL)."),
          QStringLiteral("journalctl -u arkavo-backup.service"),
          QStringLiteral("Logs/Backup.Log, son satırları:\n  ") + lines(install, "Backup.Log")[0]})
        EXPECT_TRUE(body.contains(part)) << part.toStdString() << "\n" << body.toStdString();
    // The alert logs its own mail under the id of the failed run, with the unit in place of the
    // job.
    EXPECT_TRUE(
        lines(install, "Notify.Log")
            .last()
            .contains(QStringLiteral("|aaaabbbbccccddddeeeeffff00001111|birim "
                                     "arkavo-backup.service|-T|bt@ornek.com.tr|gönderildi")));
}

}  // namespace
