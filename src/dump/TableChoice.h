#pragma once

// A restore of only some tables of one of our own archives (DumpLayout.h):
// which of the archive's statements belong to the chosen tables, and what
// else of the archive depends on them, so that the restore can say what it
// left out rather than drop it silently.
//
// A chosen table brings its definition (DROP TABLE, CREATE TABLE or
// SEQUENCE), its rows (its data section LOCK TABLES ... UNLOCK TABLES, or
// rows outside one) and its triggers. The session's settings, the
// selection of the archive's database and the bare BEGIN and COMMIT run as
// well. Everything else is left out: other tables, views, routines, events,
// the database's DROP; the database's CREATE is the caller's to run where
// the target does not exist yet. Views, routines and events are never
// restored by a choice of tables, however they read the chosen ones; nor is
// what our backups do not write (grants, a TRUNCATE of rows without their
// table's definition), and a trigger's DROP (its table's DROP removes it).

#include <QString>
#include <QStringList>

#include <vector>

#include "script/NameReferences.h"
#include "script/StatementClass.h"

enum class TTableVerdict : unsigned char {
    Run,
    Skip,
    // The archive's CREATE DATABASE: to run only where the target database
    // does not exist yet (the rest of an existing one stays untouched).
    CreateDatabase,
};

// One thing of the archive that a choice of tables parts from what it
// depends on (or what depends on it).
struct TTableDependency {
    enum class TRelation : unsigned char {
        // Object, not restored (a view, routine, event, or a trigger of a
        // table not chosen), names the chosen Table.
        Names,
        // Object, a table not chosen, has a foreign key to the chosen Table.
        ForeignKeyFrom,
        // The chosen Table has a foreign key to Object, a table not chosen.
        ForeignKeyTo,
        // Object, a trigger restored with its chosen table, names Table,
        // which is not chosen.
        TriggerNames,
    };
    // "<TYPE> <name>" as the archive's record writes objects: TABLE, VIEW,
    // PROCEDURE, FUNCTION, PACKAGE, PACKAGE_BODY, TRIGGER, EVENT; the name
    // without quotes, in the statements' form.
    QString Object;
    TRelation Relation = TRelation::Names;
    QString Table;
    bool operator==(const TTableDependency&) const = default;
};

class TTableChoice {
  public:
    // `tables`: the chosen tables' names without quotes, in the form the
    // statements hold names (in an 8-bit script their bytes as characters,
    // `eightBit` true); `names`: how the server compares table names.
    explicit TTableChoice(QStringList tables, TNameCase names = TNameCase::Exact,
                          bool eightBit = false);

    // The verdict on the archive's next statement, offered in the
    // archive's order with what the splitter found it to be; `text` as the
    // restore would run it (renamed or not: the choice follows the
    // database the archive selects). `backslashEscapes` and `ansiQuotes`:
    // the session's quoting rules. The rows of a data section are decided
    // by the section's lock alone, unread.
    TTableVerdict Take(const QString& text, const TStatementClass& kind, bool backslashEscapes,
                       bool ansiQuotes);

    // After the archive's last statement: the chosen names of which the
    // archive holds no table, in the order given.
    QStringList Missing() const;
    // What the choice parts, each once, in the archive's order.
    const std::vector<TTableDependency>& Dependencies() const { return dependencies_; }

  private:
    bool Chosen(const QString& table) const;
    // Notes that the archive holds `table`; whether it is chosen.
    bool Holds(const QString& table);
    // Whether `reference` is to a table of the archive's database.
    bool OfTheArchive(const QString& text, const TNameReference& reference) const;
    TTableVerdict Definition(const QString& text, bool backslashEscapes, bool ansiQuotes);
    TTableVerdict Table(const QString& text, const TStatementClass& kind, bool backslashEscapes,
                        bool ansiQuotes);
    void Depend(QString object, TTableDependency::TRelation relation, const QString& table);

    QStringList tables_;
    TNameCase names_;
    bool eightBit_;
    std::vector<bool> held_;  // per chosen table: the archive holds it
    QString database_;        // the archive's, from its CREATE DATABASE
    bool inSection_ = false;
    TTableVerdict section_ = TTableVerdict::Skip;
    std::vector<TTableDependency> dependencies_;
    TNameReader reader_;
};
