#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include "script/StatementClass.h"

class TDAScript;
struct TJoinedInsert;

// Loads the rows of a dump's tables on several sessions at once while the
// script's own session goes on reading and running the rest.
//
// It follows the dump's own layout (dump/DumpLayout.h) and nothing else, and
// reads each statement through the class the splitter handed along with it:
// a script whose first statement does not carry the dump's header runs
// wholly on the script's session. In a dump, a data section is the run of
// statements from "LOCK TABLES <table> WRITE" to "UNLOCK TABLES". The
// rows of an InnoDB table with a primary key (and no full-text index or
// trigger) come out the same whatever order they go in, so such a section's
// transactions (BEGIN ... COMMIT, or a statement of its own) are dealt out
// to whichever extra session has the least to do, without the lock, which
// would keep the others out; any other section goes whole, in order, to one
// extra session. Either way a table's sections load one after the other.
// A table known to be small (SetSmallTables) is dropped and created on the
// extra session its section then loads on. While sections load, the
// script's session may go on with DROP TABLE, CREATE TABLE (not one built
// from another table), CREATE SEQUENCE and SELECT SETVAL of tables no
// loading section names; any other statement first waits until every
// section has loaded, so a table's rows are in before anything that could
// read them (views, triggers, events, the epilogue) and the result is the
// sequential restore's. Session settings (SET, USE) run where they stand and
// are replayed on every extra session, in order, before its next section; an
// extra session starts with the script session's character sets, SQL mode
// and time zone.
//
// An explicit lock or transaction on the script's session outside a section
// (LOCK, BEGIN, START TRANSACTION, XA, FLUSH, a change of autocommit) is no
// dump's either: once the sections queued before it have loaded, the rest of
// the script runs on the script's session alone, so that no section waits
// for a lock the script's session holds while it waits for the section.
// When a section holds a statement of a kind the dump never writes there,
// everything from that statement on runs on that section's session, one
// statement at a time, so nothing overtakes it. When no extra session can be
// opened, the sections run on the script's session.
//
// Failures of the extra sessions are handed to the script's failure path
// (TDAScript::ReportFailure) on the caller's thread, in the order they
// happened, at the next statement or while waiting; a stop or an exception
// there ends the run. Statements queued for the extra sessions are bounded
// (a few megabytes each), so memory stays flat whatever the dump's size.
//
// Thread: made, used and destroyed on the thread that runs the script; the
// extra sessions each run on a thread of their own.
class TParallelRestore {
  public:
    // `script` runs the dump on its session (the extra sessions copy its
    // server, port, account and character-set settings). At most `sessions`
    // extra sessions are opened, when needed. `unicode`: statement text is
    // sent as UTF-8, else as 8-bit bytes (as the script's session sends it).
    // `idle` is called about every 50 ms while waiting (it may throw, which
    // ends the wait and the run).
    TParallelRestore(TDAScript& script, int sessions, bool unicode, std::function<void()> idle);
    // Stops the extra sessions: what they still hold queued is dropped, the
    // statement each is running is waited for, and the sessions are closed.
    ~TParallelRestore();
    TParallelRestore(const TParallelRestore&) = delete;
    TParallelRestore& operator=(const TParallelRestore&) = delete;

    // The script's Dispatch hook: true when the statement was handed to an
    // extra session (or a reported failure set `stop`). `kind`: what the
    // splitter found `text` to be. `joined`: the text is a joined INSERT
    // that stands for these units (see TInsertJoiner).
    bool Dispatch(const QString& text, const TStatementClass& kind, bool& stop,
                  const std::shared_ptr<const TJoinedInsert>& joined = {});
    // Waits until the extra sessions have run everything, reporting their
    // failures. `stop` is set when the failure path asked to stop.
    void Finish(bool& stop);

    // Queues `text`, a statement that completes the table `table` (its exact
    // name) once every row of it is in (the keys a restore adds after the
    // rows), to run on an extra session after the table's rows, wherever
    // they load, and before anything that waits for the table (Loading
    // holds until it has run). Its failure is reported at the place the
    // script is at now; `otherwise` (when not empty) then runs in its
    // place. False when the extra sessions do not load this script (the
    // caller runs it then: every row is in already).
    bool QueueAfterRows(const QString& table, const QString& text, const TStatementClass& kind,
                        bool& stop, const QString& otherwise = {});

    // Tables of the script known to hold few rows (exact names): each is
    // created and filled on one extra session, in order, while the others
    // are created side by side with it, rather than created here with its
    // rows dealt out. In a database of many small tables, creating them is
    // most of a restore's time, and the server creates tables on several
    // sessions at once about twice as fast. A definition with a foreign key
    // (which names another table) is still created here, and so is every
    // small table while the database holds a foreign key.
    void SetSmallTables(const QSet<QString>& tables);

    // How many extra sessions were opened (for tests and benchmarks).
    int SessionsOpened() const;
    // Whether statements of a data section of `table` (its exact name), or
    // its definition, are still queued or running on an extra session.
    bool Loading(const QString& table) const;
    // Whether rows of `table` (its exact name) are still queued or running
    // on an extra session: Loading, but for the statement queued to complete
    // the table once its rows are in (QueueAfterRows), which changes no row.
    bool RowsLoading(const QString& table) const;

  private:
    struct TShared;
    class TWorker;

    // A statement of a section whose rows are spread over the sessions.
    bool DispatchSpread(const QString& text, const TStatementClass& kind, bool ends, bool& stop);
    // Dispatch for the statement at hand once the joined INSERT it may
    // stand for is noted.
    bool DispatchStatement(const QString& text, const TStatementClass& kind, bool& stop);
    // DROP TABLE or CREATE TABLE of a small table: queued for an extra
    // session, where its section will load, unless it could wait there for
    // a table another session defines or loads; false when it runs here as
    // any definition.
    bool DefineElsewhere(const QString& text, const TStatementClass& kind, bool& stop);
    // Whether the current database holds no foreign key (asked once, then
    // followed through the script's statements).
    bool NoForeignKeys();
    // The worker a new section goes to: the one its table is loading on, else
    // LeastBusyWorker().
    int PickWorker(const QString& table);
    // An idle worker, else a new one, else the one with the least queued;
    // -1 when none can be had.
    int LeastBusyWorker();
    // From `text` on, the script runs on `worker` alone, one statement at a
    // time (its session holds what the rest depends on); `text` ends the
    // section of `table` it belonged to.
    bool PinTo(int worker, const QString& text, const TStatementClass& kind, bool& stop,
               const QString& table);
    // Whether the rows of `table` (its exact name) may load on several
    // sessions at once and come out as one session would leave them: an
    // InnoDB table (rows kept in primary-key order whatever the order they
    // came in) with a primary key, no full-text index (its document ids
    // follow the order) and no trigger, not system-versioned.
    bool Spreadable(const QString& table);
    int OpenWorker();
    // Queues `bytes` for a worker, after the settings it has not seen yet,
    // once the worker has room for it (`stop`: a failure reported while
    // waiting asked to stop; nothing was queued).
    // What a queued statement is besides a statement of a section.
    enum class TRole : unsigned char {
        Plain,
        Definition,  // a small table's DROP TABLE or CREATE TABLE
        AfterRows,   // waits until the table's other statements have run
    };
    void Queue(int worker, QByteArray bytes, const TStatementClass& kind, bool endsSection,
               const QString& table, bool& stop, TRole role = TRole::Plain,
               QByteArray otherwise = {});
    // The joined INSERT being dispatched, handed to its queue item.
    std::shared_ptr<const TJoinedInsert> joined_;
    // Whether no worker holds or runs anything (under the shared lock).
    bool AllIdle() const;
    // Waits until `done` holds (checked under the lock), reporting failures
    // and calling idle meanwhile.
    template <class Pred>
    void WaitUntil(Pred done, bool& stop);
    void ReportFailures(bool& stop);
    // Whether `text` may name a table whose statements are queued or
    // loading elsewhere, `except` (lower case) aside. A plain search of the
    // text, wider on purpose than the names the statement holds (a body,
    // a prepared string, a name built at run time): a false match only
    // makes the statement wait for the other sessions.
    bool Overlaps(const QString& text, const QString& except = {}) const;
    QByteArray Encode(const QString& text) const;

    TDAScript& script_;
    int maxSessions_;
    bool unicode_;
    std::function<void()> idle_;
    std::unique_ptr<TShared> shared_;
    std::vector<std::unique_ptr<TWorker>> workers_;
    QSet<QString> small_;  // lower case
    enum class TForeignKeys : unsigned char { Unknown, None, Some };
    TForeignKeys foreignKeys_ = TForeignKeys::Unknown;
    // Session settings run so far, in order, as sent.
    std::vector<QByteArray> settings_;
    bool decided_ = false;  // the first statement was seen
    bool enabled_ = false;  // the script is a dump and sessions may be opened
    bool openFailed_ = false;
    // The worker of the section being read; -2: on the script's session;
    // kSpread: its rows are spread over the sessions.
    static constexpr int kSpread = -3;
    int section_ = -1;
    int unit_ = -1;          // in a spread section, the worker of the open BEGIN ... COMMIT
    bool unitOpen_ = false;  // in a section on one worker, a BEGIN without its COMMIT yet
    QString sectionTable_;
    int pinned_ = -1;  // everything runs on this worker, one statement at a time
};
