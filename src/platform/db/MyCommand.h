#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include "platform/db/MyConnection.h"

// Runs statement text on a session and counts the rows it changed. The text
// is sent as written: no parameter substitution, markers such as ":name" or
// "?" reach the server unchanged. Every result of the statement is read and
// dropped.
//
// The command's own auto-commit is off by default: it never commits by
// itself, so the session's transactions are the script's. With AutoCommit()
// on, a statement that leaves the session inside a transaction is committed
// right after it.
//
// The session must outlive the command or be destroyed first (the command
// then forgets it). One thread.
class TMyCommand : public TMySessionUser {
  public:
    explicit TMyCommand(TMyConnection* connection = nullptr);
    ~TMyCommand() override;

    QString SQL() const { return sql_; }
    void SetSQL(const QString& sql) { sql_ = sql; }

    bool AutoCommit() const noexcept { return autoCommit_; }
    void SetAutoCommit(bool on) noexcept { autoCommit_ = on; }

    // Runs SQL(), encoded with the session's Unicode text mode as it stands
    // now (the script runner sets it per statement). Connects a closed
    // session. Raises a session error for the statement, any of its results
    // or the commit. RowsAffected() is 0 after a failure.
    void Execute();
    // Runs statement bytes as they are, like Execute().
    void ExecuteBytes(const QByteArray& sql);

    // Rows changed by the last Execute(): the sum of the counts the server
    // reported for its results (each statement of a batch; a CALL as the
    // server counts it, a MariaDB server giving the procedure's total); row
    // sets count 0.
    qint64 RowsAffected() const noexcept { return rowsAffected_; }

  protected:
    void SessionClosing() noexcept override {}

  private:
    QString sql_;
    bool autoCommit_ = false;
    qint64 rowsAffected_ = 0;
};
