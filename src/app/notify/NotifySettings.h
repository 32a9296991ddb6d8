#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// When a run's outcome is mailed.
enum class TMailOn { Failure, Always };

// The [notify] section of arkavo.conf: who gets the mail alerts of the
// automatic runs, when, and through which program.
struct TNotifySettings {
    QStringList mailTo;  // the recipients' addresses, in their order; empty: no mail at all
    TMailOn mailOn = TMailOn::Failure;
    QString sendmail;  // the sendmail program's path; empty: looked for (FindSendmail)

    bool Enabled() const { return !mailTo.isEmpty(); }
    // Whether a run that went well (`failed` false) or not is mailed.
    bool Mails(bool failed) const { return Enabled() && (failed || mailOn == TMailOn::Always); }

    // Reads MailTo, MailOn and Sendmail. Nothing, with `problem` set to the
    // Turkish message naming the setting, when a value is bad (a MailTo that
    // ParseRecipients refuses, a MailOn other than failure or always, a
    // Sendmail that is no absolute path). A missing or empty value keeps its
    // default: no recipient, failure, looked for.
    static std::optional<TNotifySettings> Read(QString& problem);
};

// The addresses of a MailTo value: plain addresses (local@domain, ASCII,
// no name, no angle brackets, no quotes, no comment), separated by commas,
// with blanks around them. A value that holds anything else (a control
// character such as CR or LF, an empty place between two commas, a second
// address hidden in one place) is refused whole: nothing, with `problem` set
// to the Turkish message naming what is wrong. An empty value gives no
// address. Each address reaches the mail's To header as it stands, so
// nothing in it can add a header or a recipient.
std::optional<QStringList> ParseRecipients(const QString& value, QString& problem);

// Whether `address` is one address as ParseRecipients takes it.
bool IsPlainAddress(const QString& address);

// The sendmail program to run: `setting` when it is given; else "sendmail"
// found on PATH, then /usr/sbin/sendmail and /usr/lib/sendmail, the places
// every mail transfer agent puts its sendmail interface. Empty when none is
// an executable file.
QString FindSendmail(const QString& setting);
