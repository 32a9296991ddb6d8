#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <vector>

#include "app/outcome/Outcome.h"

// Lines of one of the program's logs.
struct TAlertLog {
    QString heading;  // what they are: "Logs/Backup.Log, bu çalışmanın satırları"
    QStringList lines;
};

// What a mail alert tells, as plain values: what a run of the program came
// to (its jobs' outcomes, as the window and the logs had them), where, and
// what it logged.
struct TAlert {
    TJobKind job = TJobKind::Backup;
    // The run's outcomes, in their order: one for a backup run, one per
    // archive for a verification of every product database. Their kinds,
    // texts (the messages the run showed or, without an operator, would
    // have shown) and details are what the mail says.
    std::vector<TOutcome> outcomes;
    // The database the run names ("-D"), for outcomes that name none (a run
    // that found no archive); empty for every product database ("-T").
    QString database;
    std::vector<TAlertLog> logs;
    QString host;    // the machine's name
    QDateTime time;  // when the run ended (local time)
    // The service manager's invocation of the run it is about ($INVOCATION_ID
    // of a unit's run); empty outside a unit.
    QString invocation;
    // A unit of the service manager whose failure this is ("arkavo-backup.service"),
    // for the alert of a run that could not mail its own outcome; empty for
    // the run's own mail.
    QString unit;

    // What the run came to, as its exit status takes it: the kind of its
    // first failure, or a stop; Done when every outcome is.
    TOutcomeKind Kind() const;
    bool Failed() const { return Kind() != TOutcomeKind::Done; }
    // The databases the run took on, each once in their order (`failedOnly`:
    // those it failed on); `database` when the outcomes name none.
    QStringList Databases(bool failedOnly) const;
};

// What ran, as the mail says it: "yedekleme", "geri yükleme", "doğrulama".
QString AlertJobName(TJobKind job);

// The mail's subject line, Turkish: what ran, how it ended, on which
// databases and machine.
QString AlertSubject(const TAlert& alert);

// The mail's text: what ran, on which machine and databases, when, how it
// ended (the outcome's kind as the logs word it, with the exit status), the
// archives it wrote or read, the notes, the messages and the logs' lines;
// lines end with "\n".
QString AlertBody(const TAlert& alert);

// The mail of `alert` from `from` to `to` (plain addresses, IsPlainAddress),
// as the sendmail interface reads it on its standard input: an Internet
// message (RFC 5322) with lines ending in "\n", ASCII only: the subject as
// UTF-8 encoded words (RFC 2047), the text as UTF-8 in quoted-printable;
// Date, Message-ID, MIME headers and "Auto-Submitted: auto-generated", so
// that no responder answers it. Every occurrence of a text of `secrets`
// (the account's password, its encoded form) in the subject and the text is
// replaced by "********" before anything is encoded: no password reaches a
// mail, whatever a message or a log line holds.
QByteArray RenderMail(const TAlert& alert, const QString& from, const QStringList& to,
                      const QStringList& secrets);

// The pieces of RenderMail, for its tests.
namespace MailEncoding {
// `text` as a header value: itself when it is printable ASCII, else UTF-8
// encoded words of at most 75 characters each, folded onto lines of their
// own (each after the first begins with a blank); `used` is what the line
// holds before the value ("Subject: ").
QByteArray HeaderValue(const QString& text, int used);
// `text` (lines ending in "\n") as quoted-printable UTF-8, lines of at
// most 76 characters, soft breaks where a line is longer.
QByteArray QuotedPrintable(const QString& text);
// `moment` as RFC 5322 writes a date: "Tue, 15 Dec 2026 02:30:04 +0300".
QByteArray Date(const QDateTime& moment);
}  // namespace MailEncoding
