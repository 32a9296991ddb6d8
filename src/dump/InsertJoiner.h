#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "dump/RowStream.h"
#include "script/DAScript.h"

class TMyConnection;
class EDAError;
struct TRowStreamPlan;

// The statements of a dump's row units (BEGIN; INSERT ...; COMMIT;) that a
// joined INSERT, or a stream of their rows, stands for, as the bytes they go
// to the server as. When the joined statement fails, these run instead, one
// unit at a time, so that every row goes in or fails exactly as the script's
// own statements would have it.
struct TJoinedInsert {
    struct TUnit {
        QByteArray Begin;
        QByteArray Insert;
        QByteArray Commit;
        TDAScript::TPlace Place;  // where the unit's INSERT stands in the script
        qsizetype RowsFrom = 0;   // where the INSERT's rows start in its bytes
    };
    std::vector<TUnit> Units;
    // What the units' statements are (the same for every unit).
    TStatementClass BeginClass;
    TStatementClass InsertClass;
    TStatementClass CommitClass;
    // Set when the joined statement is a LOAD DATA LOCAL INFILE that the
    // units' rows are streamed to (see RowStream.h); empty for a joined
    // INSERT. A stream counts as gone in only when the server counted no
    // warning for it (LOCAL turns every error of a row into one).
    std::shared_ptr<const TRowStreamPlan> Stream;
    // The restore's own: set once the server refused a stream (local_infile
    // off), so that no other is tried.
    std::shared_ptr<std::atomic<bool>> StreamsRefused;

    // The bytes the units hold, for a queue's bound.
    qsizetype Bytes() const;
};

// Runs the joined statement `joined` (whose BEGIN ran just before on
// `session`; a joined INSERT, or the statement of `units`' stream) and,
// when it fails, rolls its transaction back and runs `units`' statements
// one after the other on `session` instead; `failed` is
// called for each of those that fails, with its bytes, class, place in the
// script (its unit's) and error, and the
// next one runs all the same (the failures are reported later, elsewhere).
// The joined statement's own failure is reported by nobody. Throws nothing.
void RunJoinedInsert(
    TMyConnection& session, const QByteArray& joined, const TJoinedInsert& units,
    const std::function<void(const QByteArray& statement, const TStatementClass& kind,
                             const TDAScript::TPlace& place, const EDAError& error)>&
        failed) noexcept;

// Whether `text` from `i` on is nothing but rows of plain literals: "(v,
// ...)" separated by commas, each v NULL, a number, a quoted string or a
// hexadecimal literal. Such rows mean the same in one statement as in
// several; an expression might not (a subquery reads the table, a stored
// function may write any). `backslashEscapes`: a backslash in a string
// escapes the next character (the session's SQL mode).
bool PlainRows(QStringView text, qsizetype i, bool backslashEscapes);

// Joins consecutive row units of one table of a dump into larger ones: a
// dump written with small statements (16 KB, as earlier versions wrote them)
// then reaches the server in statements of the size a dump is written with
// now (InsertBudget), with a fourth of the statements, round trips and
// commits. Where the rows can travel exactly as a LOAD DATA stream (see
// RowStream.h; the server's local_infile on, every column of a kind the
// stream carries), the units of a table go instead as streams of about
// kStreamBytes each, one statement and one commit for many units, which the
// server loads in about half the time it needs for the INSERTs.
//
// It sits in front of the script's Dispatch hook and sees every statement
// before it runs. Only a dump's own layout is joined (the script's first
// statement carries the dump's header), and only inside the data section of
// an InnoDB table ("LOCK TABLES <table> WRITE" ... "UNLOCK TABLES"): there a
// unit is "BEGIN", one "INSERT [IGNORE] INTO <table> ... VALUES" or
// "REPLACE INTO ..." of plain literal rows, and "COMMIT". Consecutive units
// with the same INSERT head are held back and sent as one unit whose INSERT
// (or stream) carries all their rows in the same order, on the same session,
// under the same settings, up to a size well below the session's
// max_allowed_packet.
//
// A joined INSERT is all or nothing (InnoDB rolls a failing statement back
// whole); a stream counts as gone in only when the server counted no warning
// for it. When either fails, its transaction is rolled back and the units it
// stands for run one by one as the script has them, so the failure is
// reported for the script's own statement, at its place in the script (its
// line and offsets), and no row is doubled or lost. A unit that cannot join
// (another table, a statement of another form, a unit that is large
// already) runs as the script has it.
//
// Thread: made, used and destroyed on the thread that runs the script.
class TInsertJoiner {
  public:
    // Where held statements go: true when taken over (as the script's
    // Dispatch hook answers); `joined` is set for a joined INSERT or a
    // stream, whose taker must run it with RunJoinedInsert.
    using TDownstream =
        std::function<bool(const QString& text, const TStatementClass& kind, bool& stop,
                           const std::shared_ptr<const TJoinedInsert>& joined)>;

    // The rows of one stream, at most (a unit more may go with it): large
    // enough that a statement and a commit are a small share of the rows'
    // time, small enough that the queues of the parallel sessions hold a
    // few of them. Measured on four tables of 300,000 rows, 2 and 4 cores:
    // 256 KB to 1 MB load as fast, 4 MB slower; 1 MB holds 2 MB more at
    // the peak than 512 KB.
    static constexpr qint64 kStreamBytes = 512 * 1024;

    // `script` runs the dump (its session answers the lookups and runs what
    // the downstream does not take). `unicode`: statement text is sent as
    // UTF-8, else as 8-bit bytes (only such a script streams rows).
    // `downstream` may be empty. `streams`: which units may become streams.
    TInsertJoiner(TDAScript& script, bool unicode, TDownstream downstream,
                  TRowStreams streams = TRowStreams::Tables);
    TInsertJoiner(const TInsertJoiner&) = delete;
    TInsertJoiner& operator=(const TInsertJoiner&) = delete;

    // The script's Dispatch hook: `kind` is what the splitter found `text`
    // to be.
    bool Dispatch(const QString& text, const TStatementClass& kind, bool& stop);
    // Sends what is still held, at the end of the script. `stop` is set when
    // the error policy asked to stop.
    void Finish(bool& stop);

    // The largest joined INSERT, in bytes (for tests and benchmarks).
    qint64 Target() const { return target_; }
    // How many joined INSERTs and streams were sent (for tests and
    // benchmarks).
    qint64 JoinedCount() const { return joinedCount_; }
    qint64 StreamCount() const { return streamCount_; }

  private:
    struct THeld {
        QString Text;
        TStatementClass Class;
        TDAScript::TPlace Place;
    };
    struct TUnit {
        THeld Begin;
        THeld Insert;
        THeld Commit;
        qsizetype RowsFrom = 0;  // where the INSERT's rows start, just after VALUES
    };
    // A column of the section's table as the catalogue has it.
    struct TColumnFacts {
        QString Name;
        std::optional<TStreamColumn> Stream;  // how its values travel; none: they cannot
        bool Hidden = false;                  // generated or invisible
    };

    // Whether the rows of the section's table may be joined (an InnoDB base
    // table, whose failing statement leaves no row behind) and, when
    // streams are wanted, its columns: asked of the catalogue.
    void LookUpTable();
    // The stream of `unit`'s head, or null when its rows cannot travel as
    // one.
    std::shared_ptr<const TRowStreamPlan> StreamPlan(const TUnit& unit);
    // The bytes at which a group is sent: a stream's or a joined INSERT's.
    qint64 Limit() const { return groupPlan_ ? kStreamBytes : target_; }
    // Takes a statement of a unit; false when it is none (what was held is
    // then sent first).
    bool Hold(const QString& text, const TStatementClass& kind, bool& stop);
    // Takes the unit just completed into the group (or sends it as it is).
    void HoldUnit(TUnit unit, bool& stop);
    // Sends the units held so far (joined when there are several, as a
    // stream when the group has a plan).
    void SendGroup(bool& stop);
    // Sends held statements one by one, as the script has them.
    void SendHeld(const THeld& held, bool& stop);
    // Sends a unit's statements one by one.
    void SendUnit(const TUnit& unit, bool& stop);
    // Sends whatever is held, complete units and a unit half read.
    void SendAll(bool& stop);
    // Runs a joined INSERT or a stream (`statement`, standing for `group`,
    // whose bytes `units` holds when built) on the script's session: true
    // when it went in; else the units it stands for ran instead, whole, one
    // by one.
    bool RunJoinedHere(const QString& statement, const std::vector<TUnit>& group,
                       const TJoinedInsert* units, bool& stop);
    // Runs a held statement on the script's session, at its place.
    void RunHere(const THeld& held, bool& stop);
    bool Send(const QString& text, const TStatementClass& kind, bool& stop,
              const std::shared_ptr<const TJoinedInsert>& joined = {});

    TDAScript& script_;
    bool unicode_;
    TDownstream downstream_;
    TRowStreams streams_;
    qint64 target_;
    std::shared_ptr<std::atomic<bool>> streamsRefused_;
    bool decided_ = false;
    bool enabled_ = false;
    QString sectionTable_;  // the table of the section being read; empty: none
    // Whether that table's rows may be joined: asked only once a second unit
    // could join the first (or a unit could stream), since the question
    // costs a catalogue query and most sections of a database of many small
    // tables hold one unit.
    enum class TJoinable { Unknown, Yes, No };
    TJoinable joinable_ = TJoinable::Unknown;
    // The columns of the section's table, when asked and its rows may stream
    // (the server takes LOAD DATA LOCAL, the session's character set
    // allows it).
    std::vector<TColumnFacts> columns_;
    // The stream plan of the section's last head, and that head.
    std::shared_ptr<const TRowStreamPlan> plan_;
    QString planHead_;
    std::vector<TUnit> group_;
    std::shared_ptr<const TRowStreamPlan> groupPlan_;  // the group goes as this stream
    qint64 groupBytes_ = 0;
    QString groupHead_;  // the INSERT head (up to VALUES) the group's units share
    TUnit partial_;      // a unit being read: its BEGIN, then its INSERT
    int partialParts_ = 0;
    QString partialHead_;
    qint64 joinedCount_ = 0;
    qint64 streamCount_ = 0;
};
