#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

#include "app/notify/LogTail.h"
#include "app/notify/MailMessage.h"

// What became of a mail alert.
struct TNotifyResult {
    bool due = false;   // the settings asked for a mail
    bool sent = false;  // the sendmail program accepted it
    QString failure;    // why it was not sent (a bad setting included); empty when sent or not due
};

// The longest time the sendmail program may take.
constexpr int kSendmailTimeoutMs = 30000;

// Mails `alert` as the [notify] settings of arkavo.conf say: nothing when
// MailTo is not set, and a run that went well only with MailOn=always. The
// mail goes from the user running the program at this machine to MailTo,
// through the sendmail program (FindSendmail), with the account's password
// and its encoded form masked. A mail that was due leaves one line in
// Logs/Notify.Log of `programFolder` (with its trailing separator) and,
// when it could not be sent (a bad setting, no sendmail program, a program
// that refused it or took longer than `timeoutMs`), a line on standard
// error, which the journal keeps under the service manager. Throws nothing:
// the outcome of the job mailed about stays its own.
TNotifyResult Notify(const TAlert& alert, const QByteArray& programFolder,
                     int timeoutMs = kSendmailTimeoutMs);

// The line of Logs/Notify.Log of the mail of `alert` to `to` that failed
// for `failure` (empty: sent), its fields: the time, the service manager's
// invocation of the run it is about ("-" outside a unit), what ran
// ("yedekleme", "doğrulama", or "birim <unit>"), the databases ("-T": every
// product database), the recipients and the outcome ("gönderildi" or
// "HATA: <why>").
QString NotifyLogLine(const TAlert& alert, const QStringList& to, const QString& failure);

// Whether Logs/Notify.Log of `programFolder` holds a mail of the run of the
// service manager's invocation `invocation` that was sent.
bool RunMailed(const QByteArray& programFolder, const QString& invocation);

// The databases that the lines `lines` of the log of `job` name
// (Logs/Backup.Log's database field, or the archives of Logs/Verify.Log),
// in their order, each once; with `failedOnly`, only those of lines that
// say the job failed.
QStringList LoggedDatabases(TAlertJob job, const QStringList& lines, bool failedOnly);

// An automatic run whose outcome may be mailed: made as the run begins (the
// ends of its logs are noted), told what the run shows, and finished as it
// ends, however it ends.
class TRunAlert {
  public:
    // `database`: the one database the run names ("-D"); empty for every
    // product database ("-T"), whose names the run's log lines give.
    TRunAlert(TAlertJob job, QByteArray programFolder, QString database);

    // A message the run showed; `failure`: an error message.
    void Shown(const QString& message, bool failure);

    // Builds the alert (failed when an error message was shown or
    // `stopped`: the run ended before its end) and mails it as Notify does.
    TNotifyResult Finish(bool stopped);

    // Whether the run has shown an error message so far.
    bool Failed() const { return failed_; }

  private:
    TAlertJob job_;
    QByteArray programFolder_;
    QString database_;
    QStringList messages_;
    bool failed_ = false;
    std::vector<std::pair<QString, TLogTail>> logs_;  // the README's name, the log
};
