/*
 * Reports a failed unit of the service manager by mail. Answer claims the command line and
 * prepares the program's formats, and Run does the work. Run settles the unit's name, stops early
 * when the failed run has mailed its own outcome, and otherwise fills an alert with one made-up
 * failed outcome and the end of the job's log for SendAlert. The MONITOR_ environment variables
 * feed both the name and the wording.
 */
#include "app/notify/AlertCommand.h"

#include <QCoreApplication>
#include <QSysInfo>
#include <cstdio>
#include <cstring>

#include "app/housekeeping/JobLog.h"
#include "app/notify/Notify.h"
#include "platform/rtl/Config.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/StandardStreams.h"

namespace {

constexpr int kLastLines = 10;

void print(std::FILE* stream, const QString& line) {
    rtl::WriteText(stream, line + u'\n');
}

// What the service manager tells of the unit's end.
QString monitorText() {
    // Variables that are unset or empty are left out. With "exit-code" and "1" for the first and
    // the last, the result is " (sonuç: exit-code, durum: 1)". The leading space lets it follow
    // the sentence directly.
    QStringList parts;
    const auto add = [&parts](const char* variable, const QString& word) {
        const QString value = qEnvironmentVariable(variable);
        if (!value.isEmpty()) parts << word + value;
    };
    add("MONITOR_SERVICE_RESULT", QStringLiteral("sonuç: "));
    add("MONITOR_EXIT_CODE", QStringLiteral("bitiş: "));
    add("MONITOR_EXIT_STATUS", QStringLiteral("durum: "));
    return parts.isEmpty() ? QString()
                           : QStringLiteral(" (%1)").arg(parts.join(QStringLiteral(", ")));
}

}  // namespace

namespace AlertCommand {

std::optional<int> Answer(int argc, char** argv) {
    // Returning nothing lets main go on, and no application object has been made by then that
    // could clash with main's own.
    if (argc < 2 || std::strcmp(argv[1], "--alert") != 0) return std::nullopt;
    const QCoreApplication core(argc, argv);
    rtl::SetProgramFormat();  // the log's times as every run writes them
    return Run(argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString(),
               (rtl::ExecutableFolder() + u'/').toUtf8());
}

int Run(const QString& unitArgument, const QByteArray& programFolder) {
    QString unit = qEnvironmentVariable("MONITOR_UNIT");
    if (unit.isEmpty()) unit = unitArgument.trimmed();
    if (unit.isEmpty()) {
        print(stderr, QStringLiteral("Kullanım: arkavo --alert <birim> (örneğin "
                                     "arkavo-backup.service)"));
        return 2;
    }
    // Comes after the test for an empty name, which would otherwise turn into ".service".
    // "arkavo-backup" gets the suffix, while a name with a dot anywhere stays as it is.
    if (!unit.contains(u'.')) unit += QStringLiteral(".service");
    // The unit's run mailed its own outcome: one mail of a failure is enough.
    if (RunMailed(programFolder, qEnvironmentVariable("MONITOR_INVOCATION_ID"))) {
        print(stdout, QStringLiteral("%1: çalışma sonucunu kendisi postayla bildirmiş; yeni "
                                     "posta gönderilmedi.")
                          .arg(unit));
        return 0;
    }

    TAlert alert;
    // Any unit without "verify" in its name counts as a backup. The choice also decides which log
    // is read below.
    alert.job = unit.contains(QLatin1String("verify")) ? TJobKind::Verify : TJobKind::Backup;
    alert.unit = unit;
    alert.host = QSysInfo::machineHostName();
    alert.time = rtl::CurrentDateTime();
    alert.invocation = qEnvironmentVariable("MONITOR_INVOCATION_ID");
    // What the service manager tells is all that is known of the run.
    TOutcome failed;
    failed.job = alert.job;
    failed.Fail(TOutcomeKind::Failed,
                QStringLiteral("%1 birimi başarısız oldu%2.").arg(unit, monitorText()));
    failed.texts << QStringLiteral(
                        "Program işin sonucunu postayla bildiremedi: çöktü, durduruldu, "
                        "süresi doldu, hiç başlamadı ya da kendi postası gönderilemedi. "
                        "Birimin iletileri: journalctl -u %1")
                        .arg(unit);
    // The outcome is copied here, so it has to be complete by now.
    alert.outcomes.push_back(failed);
    const QString log = alert.job == TJobKind::Verify ? QStringLiteral("Logs/Verify.Log")
                                                      : QStringLiteral("Logs/Backup.Log");
    // With 25 lines the last 10 are taken from index 15. With 4 lines the start is held at 0 and
    // all of them go in.
    const QStringList lines = LogLines(programFolder + log.toUtf8());
    alert.logs.push_back({log + QStringLiteral(", son satırları"),
                          lines.mid(std::max<qsizetype>(0, lines.size() - kLastLines))});

    const TNotifyResult result = SendAlert(alert, ReadSettings(kMailAlert), programFolder);
    // Asked before `sent`: a mail that was not due is no failure and ends with 0.
    if (!result.due) {
        print(stdout, QStringLiteral("%1 başarısız oldu; arkavo.conf dosyasında [notify] "
                                     "MailTo ayarlı olmadığından posta gönderilmedi.")
                          .arg(unit));
        return 0;
    }
    if (!result.sent) return 1;  // SendAlert has said why on standard error
    print(stdout, QStringLiteral("%1 başarısız oldu; uyarı postası gönderildi.").arg(unit));
    return 0;
}

}  // namespace AlertCommand
