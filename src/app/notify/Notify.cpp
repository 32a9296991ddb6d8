#include "app/notify/Notify.h"

#include <pwd.h>
#include <unistd.h>

#include <QFileInfo>
#include <QSysInfo>
#include <cstdio>
#include <optional>

#include "app/housekeeping/JobLog.h"
#include "app/jobs/ConnectionProfile.h"
#include "app/notify/Sendmail.h"
#include "app/outcome/JournalLine.h"
#include "app/settings/MailAddresses.h"
#include "app/settings/Settings.h"
#include "app/store/ArchiveName.h"
#include "platform/rtl/Config.h"
#include "platform/rtl/Conversions.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/StandardStreams.h"

namespace {

// The texts no mail may hold: the account's password and its encoded form.
QStringList secrets() {
    QStringList texts;
    if (const std::optional<QString> encoded =
            rtl::ConfigValue(QStringLiteral("connection"), QStringLiteral("EncodedPassword")))
        texts << encoded->trimmed();
    try {
        texts << ConnectionProfile::Password();
    } catch (const Exception&) {
        // No password to hold back: the settings file has none.
    }
    return texts;
}

// The user running the program at this machine, as the sender's address.
QString sender(const QString& host) {
    const passwd* user = ::getpwuid(::geteuid());
    const QString address = QString::fromLocal8Bit(user ? user->pw_name : "arkavo") + u'@' +
                            (host.isEmpty() ? QStringLiteral("localhost") : host);
    return IsPlainAddress(address) ? address : QStringLiteral("arkavo@localhost");
}

// The attempt's line in Logs/Notify.Log, and a failure's on standard error.
void record(const TAlert& alert, const QStringList& to, const QString& failure,
            const QByteArray& programFolder) {
    QString logProblem;
    try {
        AppendLogLine(programFolder + "Logs/Notify.Log", NotifyLogLine(alert, to, failure));
    } catch (const Exception& e) {
        logProblem = QStringLiteral(" (Logs/Notify.Log yazılamadı: %1)").arg(e.Message());
    }
    if (!failure.isEmpty())
        rtl::WriteText(
            stderr, rtl::OneLine(QStringLiteral("Arkavo: uyarı postası gönderilemedi: ") + failure +
                                 logProblem) +
                        u'\n');
    else
        WriteJournalLine(QStringLiteral("Uyarı postası gönderildi: ") +
                         to.join(QStringLiteral(", ")));
}

}  // namespace

QString NotifyLogLine(const TAlert& alert, const QStringList& to, const QString& failure) {
    const QString job = !alert.unit.isEmpty()            ? QStringLiteral("birim ") + alert.unit
                        : alert.job == TAlertJob::Verify ? QStringLiteral("doğrulama")
                                                         : QStringLiteral("yedekleme");
    return LogLine(
        {rtl::DateTimeToStr(rtl::FromQDateTime(rtl::CurrentDateTime())),
         alert.invocation.isEmpty() ? QStringLiteral("-") : alert.invocation, job,
         alert.databases.isEmpty() ? QStringLiteral("-T")
                                   : alert.databases.join(QStringLiteral(", ")),
         to.isEmpty() ? QStringLiteral("-") : to.join(QStringLiteral(", ")),
         failure.isEmpty() ? QStringLiteral("gönderildi") : QStringLiteral("HATA: ") + failure});
}

bool RunMailed(const QByteArray& programFolder, const QString& invocation) {
    if (invocation.isEmpty() || invocation == QLatin1String("-")) return false;
    for (const QString& line : LogLines(programFolder + "Logs/Notify.Log")) {
        const QStringList fields = LogFields(line);
        if (fields.value(1) == invocation && fields.value(5) == QStringLiteral("gönderildi"))
            return true;
    }
    return false;
}

QStringList LoggedDatabases(TAlertJob job, const QStringList& lines, bool failedOnly) {
    QStringList databases;
    for (const QString& line : lines) {
        const QStringList fields = LogFields(line);
        QString database;
        bool failed = false;
        if (job == TAlertJob::Backup) {
            database = fields.value(3);
            failed = IsFailureField(fields.value(8));
            if (database == QLatin1String("-T") || database == QLatin1String("-")) continue;
        } else {
            const std::optional<ArchiveName::TParts> parts =
                ArchiveName::Parse(QFileInfo(fields.value(1)).fileName());
            if (!parts) continue;
            database = parts->database;
            failed = fields.size() > 2 && IsFailureField(fields.value(2));
        }
        if ((failed || !failedOnly) && !databases.contains(database)) databases << database;
    }
    return databases;
}

TNotifyResult Notify(const TAlert& alert, const QByteArray& programFolder, int timeoutMs) {
    TNotifyResult result;
    const TSettingsRead read = ReadSettings(kMailAlert);
    if (!read.Ok()) {
        // Nobody can be mailed while a setting is wrong: the log and the
        // journal say so.
        result.due = true;
        result.failure = read.problems.join(u' ');
        record(alert, {}, result.failure, programFolder);
        return result;
    }
    const TNotifySettings* settings = &read.values.notify;
    if (!settings->Mails(alert.failed)) return result;
    result.due = true;
    const QString program = FindSendmail(settings->sendmail);
    if (program.isEmpty()) {
        result.failure = QStringLiteral(
            "sendmail programı bulunamadı (PATH, /usr/sbin/sendmail, /usr/lib/sendmail). Bir "
            "posta aktarıcısı kurun (örneğin msmtp-mta) ya da yolunu arkavo.conf dosyasındaki "
            "[notify] Sendmail ile verin.");
    } else {
        result.failure = Sendmail(
            program, RenderMail(alert, sender(alert.host), settings->mailTo, secrets()), timeoutMs);
    }
    result.sent = result.failure.isEmpty();
    record(alert, settings->mailTo, result.failure, programFolder);
    return result;
}

TRunAlert::TRunAlert(TAlertJob job, QByteArray programFolder, QString database)
    : job_(job), programFolder_(std::move(programFolder)), database_(std::move(database)) {
    const QString own = job_ == TAlertJob::Verify ? QStringLiteral("Logs/Verify.Log")
                                                  : QStringLiteral("Logs/Backup.Log");
    for (const QString& name : {own, QStringLiteral("Logs/Cloud.Log")})
        logs_.emplace_back(name, TLogTail(programFolder_ + name.toUtf8()));
}

void TRunAlert::Shown(const QString& message, bool failure) {
    if (!message.trimmed().isEmpty()) messages_ << message;
    failed_ = failed_ || failure;
}

TNotifyResult TRunAlert::Finish(bool stopped) {
    TAlert alert;
    alert.job = job_;
    alert.failed = failed_ || stopped;
    alert.messages = messages_;
    alert.host = QSysInfo::machineHostName();
    alert.time = rtl::CurrentDateTime();
    alert.invocation = qEnvironmentVariable("INVOCATION_ID");
    for (const auto& [name, tail] : logs_) {
        const QStringList lines = tail.NewLines();
        // The job's own log always, the cloud's when the run wrote to it.
        if (!lines.isEmpty() || alert.logs.empty())
            alert.logs.push_back({name + QStringLiteral(", bu çalışmanın satırları"), lines});
    }
    const QStringList& own = alert.logs.front().lines;
    if (!database_.isEmpty()) {
        alert.databases << database_;
    } else {
        alert.databases = LoggedDatabases(job_, own, alert.failed);
        if (alert.databases.isEmpty()) alert.databases = LoggedDatabases(job_, own, false);
    }
    return Notify(alert, programFolder_);
}
