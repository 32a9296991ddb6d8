#pragma once

#include <QString>
#include <optional>

#include "app/check/ContentRecord.h"

class TMyConnection;

// What a restore does on a server that writes a binary log (for a replica,
// or for a recovery to a moment).
namespace BinaryLog {

// A restore's own statements go into the server's binary log only with
// [restore] BinaryLog=1 (TSettings::binaryLog): a recovery to a moment that
// replays the log onto a restored archive would otherwise replay the restore
// on top of itself; a replica then does not see the restore (restore it
// there too).

// The statement that keeps a session's statements out of the binary log
// (it needs the SUPER or BINLOG ADMIN privilege).
QString LeaveOutStatement();

// A stored function the server refused to create because it writes a binary
// log and the function says none of DETERMINISTIC, NO SQL and READS SQL DATA
// (error 1418, which no session setting avoids): creates it on `session`
// with DETERMINISTIC added after its characteristics, then marks it not
// deterministic again in the server's catalogue, so that its definition is
// exactly the script's. `text` is the
// statement as it failed. Returns false, creating nothing, when `text` is
// no such function or the session may not do it (the reason in `why`).
bool CreateRefusedFunction(TMyConnection& session, const QString& text, QString& why);

// Where the snapshot of the transaction open on `session` stands in the
// server's binary log: the log file and offset consistent with it (what
// the server reports for a transaction begun WITH CONSISTENT SNAPSHOT), the
// GTID position there, the server's id and its clock now. Call it inside
// that transaction, before it reads anything. Nothing when the server
// writes no binary log. Raises the session's errors.
std::optional<TLogPosition> SnapshotPosition(TMyConnection& session);

// Where the binary log of the server of `session` stands now (the same
// fields; `taken` its clock now): the place a restore kept out of the log
// reached, from which the log carries its database on. Nothing when the
// server writes no binary log. Raises the session's errors.
std::optional<TLogPosition> CurrentPosition(TMyConnection& session);

// A place in the log as messages name it: "binlog.000012, konum 1234,
// GTID 0-1-345" (without the GTID when there is none).
QString PositionText(const TLogPosition& position);

// What a server needs in its configuration before the backups can name
// their place in its log, as the backup log's note says it when it writes
// none.
QString NotLoggingNote();

// The server's code of that refusal, and of the SUPER privilege it asks of
// an account that creates a trigger or function while it logs.
constexpr int kUnsafeRoutine = 1418;
constexpr int kRoutineNeedsSuper = 1419;

}  // namespace BinaryLog
