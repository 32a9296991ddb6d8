#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include "platform/db/MyConnection.h"

// Where a verification run's statements run: a throw-away account of the
// server that holds every privilege on the run's scratch database and on
// nothing else (nothing server-wide, no other database, no GRANT OPTION),
// so that the server itself keeps an archive, however it was edited, away
// from the real database, every other database, the server's settings and
// its accounts. Text filters cannot promise that; the server's privilege
// checks can.
//
// The run's own session (the program's account) makes the account and
// holds a lock of the server named after it while the run lives. Names say
// what they are and when they were made: arkavo_dogrulama_<yyyyMMddhhmmss>_
// <8 letters and digits> for the scratch database and the account, the same
// with "_k" for a small database that serves the account where the server
// writes a binary log. A run killed before it could clean up leaves them;
// the next run removes those whose lock nobody holds, and nothing else.
//
// On a server that writes a binary log the account's sessions keep their
// statements out of it (a start statement calls a procedure of the program's
// account that switches the log off for the session), and the triggers and
// stored functions the account may not create there (the server asks for
// SUPER) are created on the run's own session, as the account's own.
//
// Thread: the thread that made it.
class TVerifySandbox {
  public:
    // Connects the run's own session with the connection profile, removes
    // what killed runs left, takes the run's lock and makes the account.
    // Throws Exception with a Turkish message when the server refuses any of
    // it (the program's account may not create accounts, say), EJobEnds
    // (CannotConnect) when the session cannot connect; nothing is left on
    // the server then.
    explicit TVerifySandbox(const QDateTime& now = QDateTime::currentDateTime());
    // Remove(), its failures passed over.
    ~TVerifySandbox();
    TVerifySandbox(const TVerifySandbox&) = delete;
    TVerifySandbox& operator=(const TVerifySandbox&) = delete;

    // The scratch database's name; the account has the same.
    const QString& Scratch() const { return name_; }
    const QString& User() const { return name_; }
    const QString& Password() const { return password_; }
    // What every session of the account runs first (see the class comment).
    const QStringList& StartStatements() const { return startStatements_; }
    // The account as a DEFINER clause names it: `<user>`@`<host>`, with the
    // host the server matched for the account's sessions.
    const QString& Definer() const { return definer_; }
    // Whether the server writes a binary log.
    bool ServerLogs() const { return logs_; }
    // The scratch databases and accounts of killed runs removed on the way.
    const QStringList& Swept() const { return swept_; }

    // Creates, on the run's own session, a trigger or a stored function that
    // the account was refused (see the class comment). `text` is the
    // statement as the account's session ran it (its DEFINER the account's,
    // see Definer()), `like` that session: its SQL mode, character sets and
    // text mode are taken over. Only a statement that defines a trigger or a
    // stored function within the scratch database, as the account's, is run;
    // the object made must then belong to the account, or it is dropped
    // again. False, with the reason in `why`, when the statement is none such
    // or the server refuses it.
    bool DefineForAccount(const QString& text, TMyConnection& like, QString& why);

    // Drops the account, the scratch database and the small database, ends
    // every session of the account still open and releases the lock; once
    // only. Returns what could not be removed, in Turkish (empty: all went).
    QString Remove();

    // A name of the form above for a run started at `now`.
    static QString NewName(const QDateTime& now);
    // Whether `name` is a scratch database's, an account's or a small
    // database's name of that form.
    static bool IsRunName(const QString& name);
    // `database` as a pattern of a GRANT's database part, matching that
    // database alone ("_" and "%" are wildcards there).
    static QString GrantPattern(const QString& database);

  private:
    void open();
    void sweep();
    void createAccount();
    void serveBinaryLog();
    QString scalar(const QString& sql);

    TMyConnection own_;
    QString name_;
    QString password_;
    QString account_;  // as CURRENT_USER() gives it: <user>@<host>
    QString definer_;
    QStringList startStatements_;
    QStringList swept_;
    bool logs_ = false;
    bool removed_ = false;
};
