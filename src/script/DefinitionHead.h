#pragma once

#include <QString>
#include <utility>
#include <vector>

#include "script/StatementClass.h"

// What the head of a statement that defines a stored object says: which kind
// of object, its name, who it runs as (the DEFINER clause) and, for the
// kinds that need it, the table a trigger belongs to, the return type of a
// function and the status of an event. Read from the MySQL lexer's tokens
// (executable comments count as code, as the server runs them), with the
// places in the statement's text where a caller may change it.
//
// Covered: CREATE [OR REPLACE] [ALGORITHM = ...] [DEFINER = ...] [SQL
// SECURITY ...] VIEW | [AGGREGATE] FUNCTION | PROCEDURE | TRIGGER | EVENT |
// PACKAGE [BODY] [IF NOT EXISTS] name, and ALTER [ALGORITHM = ...] [DEFINER = ...] [SQL
// SECURITY ...] VIEW | EVENT name. Any other statement reads as kind None.

// The kinds are those of the statement class (TDefinedKind): the head of a
// definition reads as one of View to PackageBody, or None.

struct TDefinitionHead {
    TDefinedKind Kind = TDefinedKind::None;
    bool Alter = false;  // ALTER VIEW / ALTER EVENT rather than CREATE
    // The object's name without quotes, and the database that qualifies it
    // (empty when none does).
    QString Database;
    QString Name;
    // The clause "DEFINER = <user>[@<host>]" (CURRENT_USER and CURRENT_USER()
    // included): from the word DEFINER to the end of the account, in the
    // statement's text; -1 when the statement has none.
    qsizetype DefinerFrom = -1;
    qsizetype DefinerTo = -1;
    // Where a DEFINER clause could stand in a statement that has none: the
    // first word of what is defined (AGGREGATE, FUNCTION, TRIGGER, ...).
    qsizetype DefinerAt = -1;
    // Trigger: its table and the database that qualifies it (empty: none).
    QString TableDatabase;
    QString Table;
    // Function: a loadable one ("RETURNS <type> SONAME <library>"): code of
    // a shared library, not a stored routine.
    bool Loadable = false;
    // Function: the places just after each of the first tokens that follow
    // RETURNS; the return type ends at one of them.
    std::vector<qsizetype> ReturnsEnds;
    // Event: the span of its ENABLE, DISABLE or DISABLE ON SLAVE (-1 when
    // not stated), where its COMMENT clause starts (-1: none) and where the
    // word DO starts (-1: no body).
    qsizetype StatusFrom = -1;
    qsizetype StatusTo = -1;
    qsizetype CommentAt = -1;
    qsizetype BodyAt = -1;
};

// Reads the head of `sql` (one statement). `backslashEscapes` and
// `ansiQuotes` are the session's SQL mode as far as quotes go. Text that
// cannot be lexed reads as kind None.
TDefinitionHead ReadDefinitionHead(const QString& sql, bool backslashEscapes = true,
                                   bool ansiQuotes = false);

// Where a function's characteristics that start at `from` (just after its
// return type) end: the place of its body's first word, after any of
// LANGUAGE SQL, [NOT] DETERMINISTIC, CONTAINS SQL, NO SQL, READS SQL DATA,
// MODIFIES SQL DATA, SQL SECURITY ... and COMMENT '...'; `from` when there
// are none.
qsizetype CharacteristicsEnd(const QString& sql, qsizetype from, bool backslashEscapes = true,
                             bool ansiQuotes = false);

// The foreign keys of a CREATE TABLE statement that refer to a table of
// another database than `database` (a qualified REFERENCES): the spans of
// text that remove each of them with its separating comma, in order. Empty
// for any other statement.
std::vector<std::pair<qsizetype, qsizetype>> ForeignKeysElsewhere(const QString& sql,
                                                                  const QString& database,
                                                                  bool backslashEscapes = true,
                                                                  bool ansiQuotes = false);
