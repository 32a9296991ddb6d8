#pragma once

// Reads a database's tables back as a backup reads them, on several sessions
// at once, and digests their rows (TRowDigests): the figures one backup of
// the database on one session would give, in a fraction of its time.

#include <QString>
#include <QtGlobal>
#include <functional>
#include <map>
#include <vector>

#include "app/jobs/ContentRecord.h"

class TMyConnection;

struct TReadBackSettings {
    // Where the sessions connect: the server, port and account of `main`
    // (read on the calling thread), in 8-bit mode, each selecting
    // `database` (its name as the 8-bit session names it).
    const TMyConnection* main = nullptr;
    QString database;
    // How many sessions read at most (at least one).
    int sessions = 1;
    // The share of work each table is (its bytes on the server, say), by
    // its bare name as the 8-bit session names it: the larger ones are
    // dealt out first, each to the session with the least to read. A table
    // without an entry goes to whichever session reaches it first.
    std::map<QString, double> sizes;
    // The dump's options that decide how a value is read and written.
    bool hexBlob = false;
    bool fieldsAsString = false;
    bool extendedSyntax = true;
};

// Reads every table of the database (not views, routines or the like) and
// returns its rows' counts and digests. Each session is opened, used and
// closed on a thread of its own. `idle` runs on the calling thread about
// every 50 ms while they read; when it throws, `stopping` runs (it may end
// the sessions' running statements), every session stops at its next row
// and the exception passes on. A session's failure (the first one) passes on
// once every session has ended.
TTableRowsMap ReadTableRows(const TReadBackSettings& settings, const std::function<void()>& idle,
                            const std::function<void(const std::vector<qint64>&)>& stopping);
