/*
 * Turns a finished run into a mail alert, hands it to the sendmail program and records the
 * attempt. TMailAlert does the collecting: its constructor sets up the log tails, Done gathers
 * outcomes, and Finish packs both into a TAlert for SendAlert. SendAlert checks the settings,
 * renders the message with the secrets masked, runs the program and passes the result to record.
 * The line that record appends through NotifyLogLine is what RunMailed reads back, so those two
 * must agree on the order of the fields.
 */
#include "app/notify/Notify.h"

#include <pwd.h>
#include <unistd.h>

#include <QSysInfo>
#include <cstdio>
#include <optional>

#include "app/housekeeping/JobLog.h"
#include "app/jobs/ConnectionProfile.h"
#include "app/notify/Sendmail.h"
#include "app/outcome/JournalLine.h"
#include "app/settings/MailAddresses.h"
#include "app/settings/Settings.h"
#include "platform/rtl/Config.h"
#include "platform/rtl/Conversions.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/StandardStreams.h"

namespace {

// The texts no mail may hold: the account's password and its encoded form.
QStringList secrets() {
    // RenderMail masks the occurrences of these texts, so the encoded form is trimmed: a blank
    // kept from the settings file would stop it from matching the same text inside a log line.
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
    // The result is null for a user id without a passwd entry, which is why a fixed name stands
    // ready below.
    const passwd* user = ::getpwuid(::geteuid());
    const QString address = QString::fromLocal8Bit(user ? user->pw_name : "arkavo") + u'@' +
                            (host.isEmpty() ? QStringLiteral("localhost") : host);
    // User "yedek" on host "sunucu1" gives "yedek@sunucu1". A host such as "db_1" holds a
    // character IsPlainAddress refuses in a domain, so the whole address is replaced by one that
    // passes.
    return IsPlainAddress(address) ? address : QStringLiteral("arkavo@localhost");
}

// The attempt's line in Logs/Notify.Log, and a failure's on standard error.
void record(const TAlert& alert, const QStringList& to, const QString& failure,
            const QByteArray& programFolder) {
    QString logProblem;
    // A log that cannot be written must not hide why the mail failed, so the exception is caught
    // and its text joins the failure on standard error.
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
    const QStringList databases = alert.Databases(false);
    // Counting the time as field 0, RunMailed looks for the invocation at 1 and the result at 5. A
    // field added or moved here has to be followed there.
    return LogLine(
        {rtl::DateTimeToStr(rtl::FromQDateTime(rtl::CurrentDateTime())),
         alert.invocation.isEmpty() ? QStringLiteral("-") : alert.invocation,
         alert.unit.isEmpty() ? AlertJobName(alert.job) : QStringLiteral("birim ") + alert.unit,
         databases.isEmpty() ? QStringLiteral("-T") : databases.join(QStringLiteral(", ")),
         to.isEmpty() ? QStringLiteral("-") : to.join(QStringLiteral(", ")),
         failure.isEmpty() ? QStringLiteral("gönderildi") : QStringLiteral("HATA: ") + failure});
}

bool RunMailed(const QByteArray& programFolder, const QString& invocation) {
    // Runs outside a unit are all logged with "-", so a match on it could take one run's mail for
    // another's.
    if (invocation.isEmpty() || invocation == QLatin1String("-")) return false;
    for (const QString& line : LogLines(programFolder + "Logs/Notify.Log")) {
        const QStringList fields = LogFields(line);
        // value() gives an empty string for a line with too few fields, so a cut line simply does
        // not match. A failed attempt ("HATA: ...") does not count either, and the search goes on
        // to later lines.
        if (fields.value(1) == invocation && fields.value(5) == QStringLiteral("gönderildi"))
            return true;
    }
    return false;
}

TNotifyResult SendAlert(const TAlert& alert, const TSettingsRead& notify,
                        const QByteArray& programFolder, int timeoutMs) {
    TNotifyResult result;
    if (!notify.Ok()) {
        // Nobody can be mailed while a setting is wrong: the log and the
        // journal say so.
        result.due = true;
        result.failure = notify.problems.join(u' ');
        record(alert, {}, result.failure, programFolder);
        return result;
    }
    const TNotifySettings& settings = notify.values.notify;
    // A mail that is not due returns with `due` false and leaves no line in the log or the
    // journal.
    if (!settings.Mails(alert.Failed())) return result;
    result.due = true;
    const QString program = FindSendmail(settings.sendmail);
    if (program.isEmpty()) {
        result.failure = QStringLiteral(
            "sendmail programı bulunamadı (PATH, /usr/sbin/sendmail, /usr/lib/sendmail). Bir "
            "posta aktarıcısı kurun (örneğin msmtp-mta) ya da yolunu arkavo.conf dosyasındaki "
            "[notify] Sendmail ile verin.");
    } else {
        result.failure = Sendmail(
            program, RenderMail(alert, sender(alert.host), settings.mailTo, secrets()), timeoutMs);
    }
    // Sendmail answers with an empty text on success, so the failure text alone decides.
    result.sent = result.failure.isEmpty();
    record(alert, settings.mailTo, result.failure, programFolder);
    return result;
}

TMailAlert::TMailAlert(TJobKind job, QByteArray programFolder, QString database,
                       TSettingsRead notify)
    : job_(job),
      programFolder_(std::move(programFolder)),
      database_(std::move(database)),
      notify_(std::move(notify)) {
    const QString own = job_ == TJobKind::Verify    ? QStringLiteral("Logs/Verify.Log")
                        : job_ == TJobKind::Restore ? QStringLiteral("Logs/Restore.Log")
                                                    : QStringLiteral("Logs/Backup.Log");
    // The job's own log has to come first, because Finish recognises it by its place. The path is
    // built from the member, since the parameter of that name has been moved from.
    for (const QString& name : {own, QStringLiteral("Logs/Cloud.Log")})
        logs_.emplace_back(name, TLogTail(programFolder_ + name.toUtf8()));
}

QString TMailAlert::Done(const TOutcome& outcome) {
    if (!finished_) outcomes_.push_back(outcome);
    return {};
}

TNotifyResult TMailAlert::Finish(int timeoutMs) {
    if (finished_ || outcomes_.empty()) return {};
    // Set before the sending, so a mail that fails is not tried again and Done ignores outcomes
    // that come later. The return above leaves it unset, so a call without outcomes does not use
    // up the one mail.
    finished_ = true;
    TAlert alert;
    alert.job = job_;
    alert.outcomes = std::move(outcomes_);
    alert.database = database_;
    alert.host = QSysInfo::machineHostName();
    alert.time = rtl::CurrentDateTime();
    alert.invocation = qEnvironmentVariable("INVOCATION_ID");
    // alert.logs is empty only on the first pass, which keeps the job's own log in the mail even
    // without new lines.
    for (const auto& [name, tail] : logs_) {
        const QStringList lines = tail.NewLines();
        // The job's own log always, the cloud's when the run wrote to it.
        if (!lines.isEmpty() || alert.logs.empty())
            alert.logs.push_back({name + QStringLiteral(", bu çalışmanın satırları"), lines});
    }
    return SendAlert(alert, notify_, programFolder_, timeoutMs);
}
