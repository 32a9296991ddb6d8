/*
 * Runs statement text or bytes on a session, connecting it before encoding, since Connect() resets
 * the text mode.
 */
#include "platform/db/MyCommand.h"

#include "platform/db/MyClient.h"

TMyCommand::TMyCommand(TMyConnection* connection) : TMySessionUser(connection) {}

TMyCommand::~TMyCommand() = default;

void TMyCommand::Execute() {
    TMyConnection& session = ReadySession();
    ExecuteBytes(session.EncodeText(sql_));
}

void TMyCommand::ExecuteBytes(const QByteArray& sql) {
    rowsAffected_ = 0;
    TMyConnection& session = ReadySession();
    const qint64 affected = session.Run(sql);
    // Run() has drained every result, so the commit cannot fall out of sync.
    if (autoCommit_ && (session.Handle()->server_status & SERVER_STATUS_IN_TRANS) != 0 &&
        mysql_commit(session.Handle()) != 0)
        session.RaiseLastError();
    rowsAffected_ = affected;
}
