#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include "script/DAScript.h"

class TMyConnection;
class EDAError;

// The statements of a dump's row units (BEGIN; INSERT ...; COMMIT;) that a
// joined INSERT stands for, as the bytes they go to the server as. When the
// joined statement fails, these run instead, one unit at a time, so that
// every row goes in or fails exactly as the script's own statements would
// have it.
struct TJoinedInsert {
    struct TUnit {
        QByteArray Begin;
        QByteArray Insert;
        QByteArray Commit;
        TDAScript::TPlace Place;  // where the unit's INSERT stands in the script
    };
    std::vector<TUnit> Units;
    // What the units' statements are (the same for every unit).
    TStatementClass BeginClass;
    TStatementClass InsertClass;
    TStatementClass CommitClass;

    // The bytes the units hold, for a queue's bound.
    qsizetype Bytes() const;
};

// Runs the joined statement `joined` (whose BEGIN ran just before on
// `session`) and, when it fails, rolls its transaction back and runs
// `units`' statements one after the other on `session` instead; `failed` is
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
// commits.
//
// It sits in front of the script's Dispatch hook and sees every statement
// before it runs. Only a dump's own layout is joined (the script's first
// statement carries the dump's header), and only inside the data section of
// an InnoDB table ("LOCK TABLES <table> WRITE" ... "UNLOCK TABLES"): there a
// unit is "BEGIN", one "INSERT [IGNORE] INTO <table> ... VALUES" or
// "REPLACE INTO ..." of plain literal rows, and "COMMIT". Consecutive units
// with the same INSERT head are held back and sent as one unit whose INSERT
// carries all their rows in the same order, on the same session, under the
// same settings, up to a size well below the session's max_allowed_packet.
//
// A joined INSERT is all or nothing (InnoDB rolls a failing statement back
// whole). When it fails, its transaction is rolled back and the units it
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
    // Dispatch hook answers); `joined` is set for a joined INSERT, whose
    // taker must run it with RunJoinedInsert.
    using TDownstream =
        std::function<bool(const QString& text, const TStatementClass& kind, bool& stop,
                           const std::shared_ptr<const TJoinedInsert>& joined)>;

    // `script` runs the dump (its session answers the lookups and runs what
    // the downstream does not take). `unicode`: statement text is sent as
    // UTF-8, else as 8-bit bytes. `downstream` may be empty.
    TInsertJoiner(TDAScript& script, bool unicode, TDownstream downstream);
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
    // How many joined INSERTs were sent (for tests and benchmarks).
    qint64 JoinedCount() const { return joinedCount_; }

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

    // Whether the rows of `table` (exact name) may be joined: an InnoDB base
    // table, whose failing statement leaves no row behind.
    bool Joinable(const QString& table);
    // Takes a statement of a unit; false when it is none (what was held is
    // then sent first).
    bool Hold(const QString& text, const TStatementClass& kind, bool& stop);
    // Sends the units held so far (joined when there are several).
    void SendGroup(bool& stop);
    // Sends held statements one by one, as the script has them.
    void SendHeld(const THeld& held, bool& stop);
    // Sends whatever is held, complete units and a unit half read.
    void SendAll(bool& stop);
    // Runs a joined INSERT on the script's session: true when it went in;
    // else the units it stands for ran instead, whole, one by one.
    bool RunJoinedHere(const QString& joined, const std::vector<TUnit>& group, bool& stop);
    // Runs a held statement on the script's session, at its place.
    void RunHere(const THeld& held, bool& stop);
    bool Send(const QString& text, const TStatementClass& kind, bool& stop,
              const std::shared_ptr<const TJoinedInsert>& joined = {});

    TDAScript& script_;
    bool unicode_;
    TDownstream downstream_;
    qint64 target_;
    bool decided_ = false;
    bool enabled_ = false;
    QString sectionTable_;  // the table of the section being read; empty: none
    // Whether that table's rows may be joined: asked only once a second unit
    // could join the first, since the question costs a catalogue query and
    // most sections of a database of many small tables hold one unit.
    enum class TJoinable { Unknown, Yes, No };
    TJoinable joinable_ = TJoinable::Unknown;
    std::vector<TUnit> group_;
    qint64 groupBytes_ = 0;
    QString groupHead_;  // the INSERT head (up to VALUES) the group's units share
    TUnit partial_;      // a unit being read: its BEGIN, then its INSERT
    int partialParts_ = 0;
    QString partialHead_;
    qint64 joinedCount_ = 0;
};
