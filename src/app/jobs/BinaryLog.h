#pragma once

#include <QString>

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

// The server's code of that refusal, and of the SUPER privilege it asks of
// an account that creates a trigger or function while it logs.
constexpr int kUnsafeRoutine = 1418;
constexpr int kRoutineNeedsSuper = 1419;

}  // namespace BinaryLog
