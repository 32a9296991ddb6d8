#pragma once

// Reads a database's tables back as a backup reads them, on several sessions
// at once, and digests their rows (TRowDigests): the figures one backup of
// the database on one session would give, in a fraction of its time.

#include <QSet>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "app/check/ContentRecord.h"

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
    // Which tables to read, by bare name as the 8-bit session names them;
    // empty: every table.
    std::function<bool(const QString& table)> wanted;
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

// Reads tables back one after the other on a session of its own while the
// caller goes on (a restore's script, say): each table as it is handed
// over, one at a time. The session is opened
// for the first table and closed when the reader goes, which stops a
// reading under way (a statement of its that runs on is ended).
class TRowsReader {
  public:
    // `settings`: the server, account, database and options to read with
    // (`sessions`, `sizes` and `wanted` are not used).
    explicit TRowsReader(TReadBackSettings settings);
    ~TRowsReader();
    TRowsReader(const TRowsReader&) = delete;
    TRowsReader& operator=(const TRowsReader&) = delete;

    // Queues `table` (its bare name as the 8-bit session names it), with
    // the caller's `stamp` for what it was when handed over.
    void Add(const QString& table, quint64 stamp);

    struct TReading {
        quint64 stamp = 0;  // the latest the reading began after
        TTableRows rows;    // no rows: count 0
    };
    // No more tables: those still queued are dropped. The tables being
    // read now.
    QSet<QString> Close();
    // What has been read so far, by table (the latest reading of each). A
    // table whose reading failed is not in it.
    std::map<QString, TReading> Done() const;
    // Waits until the tables being read are read, calling `idle` on the
    // calling thread about every 50 ms (when it throws, `stopping` gets the
    // session's id, the reading stops and the exception passes on); then
    // Done().
    std::map<QString, TReading> Wait(
        const std::function<void()>& idle,
        const std::function<void(const std::vector<qint64>&)>& stopping);

  private:
    struct TState;
    void Run() noexcept;

    TReadBackSettings settings_;
    std::unique_ptr<TState> state_;
    std::thread thread_;  // last: starts once the rest is ready
};
