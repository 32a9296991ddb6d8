#pragma once

// Which tables a restore may read back while its script still runs: a
// table whose rows are in can be read at once, and that reading stands for
// what the table holds at the end as long as no later statement of the
// script can have changed it. The watch follows every statement the script
// runs and decides, from what the statement is, which tables it may change:
//
// - the rows of a dump's data section change its own table, and a reading
//   taken once the section is in stands for them;
// - rows outside a section and DROP TABLE change the tables they name (they
//   run on the script's own session, so they are done when the next
//   statement comes); session settings, locks, CREATE TABLE (of a new
//   table), the keys' switch, stored procedures and the dropping of
//   routines, views, triggers and events change none;
// - rows of another table inside a section, rows after a trigger or view
//   was created, REPLACE, rows that are not plain literals (a stored
//   function may write anywhere), a transaction outside a section or a
//   unit left open (its rows come in whenever it ends), ALTER, RENAME,
//   CALL, UPDATE, DELETE, a function, an event the server may run, a
//   setting of the server and anything else: their effect cannot be known,
//   so nothing read so far stands and nothing is read early any more.
//
// A table is read early only after the script dropped the database it
// fills (so that no trigger, view or routine of before can act unseen), in
// that database, and when its section holds enough rows to be worth a
// reading of its own. Pure logic: the caller reads, and asks at the end
// whether what it read stands.
//
// Names are compared without regard to case (a server may hold them so).

#include <QHash>
#include <QString>
#include <QtGlobal>
#include <optional>
#include <vector>

#include "script/StatementClass.h"

class TTableWatch {
  public:
    // `database`: the database the check reads, its name as text.
    // `eventsMayRun`: the server's event scheduler runs (an event created
    // by the script may then change any table at any time). `minimumBytes`:
    // a section with fewer bytes of rows statements is left to the end.
    TTableWatch(QString database, bool eventsMayRun, qint64 minimumBytes);

    // Every statement the script runs, in its order, before it runs (or,
    // for the rows of a data section, before they are handed on). `unicode`:
    // names are text, else the script's 8-bit bytes as characters;
    // `backslashEscapes`: the session's string escapes.
    void Statement(const QString& text, const TStatementClass& kind, bool unicode,
                   bool backslashEscapes);
    // The rows of a data section of `table` (as the section's lock names
    // it) are in. A stamp when the table is to be read now: the reading
    // stands if Stands says so at the end.
    std::optional<quint64> SectionLoaded(const QString& table);
    // Whether a reading of `table` (its name as the 8-bit session reads it)
    // begun after SectionLoaded gave `stamp` stands for what it holds now.
    bool Stands(const QString& table, quint64 stamp) const;

    // The 8-bit session's form of a table the script names.
    QString SessionName(const QString& table) const;
    // No early reading any more; nothing read so far stands.
    void GiveUp() { gaveUp_ = true; }
    bool GaveUp() const { return gaveUp_; }

  private:
    void Changes(const QString& table);
    void ChangesAll();
    // What a statement of the kind the splitter calls Other does.
    void Other(const TStatementClass& kind);
    void DropTables(const TStatementClass& kind);
    QString DatabaseText(const QString& name) const;

    QString database_;
    bool eventsMayRun_;
    qint64 minimumBytes_;
    bool unicode_ = false;
    bool gaveUp_ = false;
    bool clean_ = false;     // the script dropped the database: all in it is its own
    bool inTarget_ = false;  // the script's current database is the checked one
    bool triggers_ = false;  // a trigger or view exists: rows may write elsewhere
    bool unitOpen_ = false;  // a section's unit began and has not ended
    // The data section being read: its table (lower case), whether it may
    // be read early, and its rows' bytes.
    QString section_;
    QString sectionName_;
    bool sectionEligible_ = false;
    qint64 sectionBytes_ = 0;
    // Sections read to their end: table (lower case) and whether read early.
    std::vector<std::pair<QString, bool>> ended_;
    // A clock that ticks with every change; when each table (lower case)
    // last changed, and when all did.
    quint64 clock_ = 0;
    QHash<QString, quint64> changed_;
    quint64 allChanged_ = 0;
};
