#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

#include "app/notify/LogTail.h"
#include "app/notify/MailMessage.h"
#include "app/outcome/OutcomeListener.h"
#include "app/settings/Settings.h"

// What became of a mail alert.
struct TNotifyResult {
    bool due = false;   // the settings asked for a mail (or could not say: a bad one)
    bool sent = false;  // the sendmail program accepted it
    QString failure;    // why it was not sent (a bad setting included); empty when sent or not due
};

// The longest time the sendmail program may take.
constexpr int kSendmailTimeoutMs = 30000;

// Mails `alert` as `notify` (the [notify] settings, as ReadSettings(
// kMailAlert) read them) says: nothing when MailTo is not set, and a run that
// went well only with MailOn=always. The mail goes from the user running
// the program at this machine to MailTo, through the sendmail program
// (FindSendmail), with the account's password and its encoded form masked.
// A mail that was due leaves one line in Logs/Notify.Log of `programFolder`
// (with its trailing separator) and, when it could not be sent (a bad
// setting, no sendmail program, a program that refused it or took longer
// than `timeoutMs`), a line on standard error, which the journal keeps
// under the service manager. Throws nothing: the outcome of the run mailed
// about stays its own.
TNotifyResult SendAlert(const TAlert& alert, const TSettingsRead& notify,
                        const QByteArray& programFolder, int timeoutMs = kSendmailTimeoutMs);

// The line of Logs/Notify.Log of the mail of `alert` to `to` that failed
// for `failure` (empty: sent), its fields: the time, the service manager's
// invocation of the run it is about ("-" outside a unit), what ran
// ("yedekleme", "geri yükleme", "doğrulama", or "birim <unit>"), the
// databases ("-T": every product database), the recipients and the outcome
// ("gönderildi" or "HATA: <why>").
QString NotifyLogLine(const TAlert& alert, const QStringList& to, const QString& failure);

// Whether Logs/Notify.Log of `programFolder` holds a mail of the run of the
// service manager's invocation `invocation` that was sent.
bool RunMailed(const QByteArray& programFolder, const QString& invocation);

// The mail alert of an automatic run ("-E"), a listener of its jobs'
// outcomes: made as the run begins (the ends of the run's logs are noted),
// handed each outcome as the window and the journal are, and finished once
// the run has ended, however it ended, so that a run is mailed once. It
// renders what it was handed and changes nothing of it.
class TMailAlert final : public TOutcomeListener {
  public:
    // `job`: the run's task; `database`: the one database it names ("-D"),
    // empty for every product database; `notify`: the [notify] settings as
    // ReadSettings(kMailAlert) read them before the job began (a bad one is
    // the mail's failure, not the job's).
    TMailAlert(TJobKind job, QByteArray programFolder, QString database, TSettingsRead notify);

    // Keeps the outcome for the mail; answers nothing (a mail never changes
    // what the run comes to).
    QString Done(const TOutcome& outcome) override;

    // Mails what the run came to (SendAlert), with the lines it added to its
    // job's log and to Logs/Cloud.Log. Nothing when no outcome was handed,
    // and nothing the second time.
    TNotifyResult Finish(int timeoutMs = kSendmailTimeoutMs);

  private:
    TJobKind job_;
    QByteArray programFolder_;
    QString database_;
    TSettingsRead notify_;
    std::vector<TOutcome> outcomes_;
    std::vector<std::pair<QString, TLogTail>> logs_;  // the README's name, the log
    bool finished_ = false;
};
