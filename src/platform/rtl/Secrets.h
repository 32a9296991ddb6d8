#pragma once

#include <QByteArray>

// Keeping a secret (the server account's password) out of places it could
// leak from once the process holds it.

namespace rtl {

// From now on the process cannot be dumped: no core file on a crash (the
// core size limit is 0 and the process is marked non-dumpable), and no
// other process of the same user may attach to it or read its memory.
// Idempotent; for the life of the process.
void KeepSecretsOutOfDumps();

// Overwrites the bytes of `secret` with zeros (in a way the compiler keeps)
// and empties it. Only this array's own buffer: copies shared with it are
// detached first and keep theirs.
void Wipe(QByteArray& secret);

}  // namespace rtl
