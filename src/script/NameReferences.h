#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <vector>

// Which names of a statement refer to a database, a table or a routine,
// told from the MySQL lexer's tokens (executable comments count as code, as
// the server runs them; strings and plain comments hold no names) and from
// where each name stands. The rule, for a chain of names joined by dots
// (blanks and comments may stand around the dots, as the server allows):
//
//  - Where a statement expects an object (after FROM, JOIN, INTO, UPDATE,
//    DELETE, USING, TABLE[S], VIEW, SEQUENCE, PROCEDURE, FUNCTION, PACKAGE,
//    TRIGGER, EVENT, CALL, REFERENCES, CREATE TABLE ... LIKE, ON of a
//    trigger, index or grant, RENAME ... TO, NEXT VALUE FOR, the argument of
//    NEXTVAL, LASTVAL and SETVAL, a MERGE table's UNION=(...), ROW TYPE OF,
//    and the first word DESCRIBE, EXPLAIN, HANDLER or TRUNCATE), `a` is an
//    object and `a.b` object b of database a; `a.*` is every object of
//    database a (GRANT ... ON a.*). The lists such places start (FROM a, b;
//    DROP TABLE a, b; LOCK TABLES a WRITE, b READ) are objects too.
//  - Anywhere else (expressions: columns, a select list, conditions, SET,
//    a trigger's NEW.col and OLD.col, a record's fields), `a.b` is column b
//    of table (or alias, or record) a, never a database: there the server
//    itself reads nothing else into it. Only `a.b.c` (database, table,
//    column), `a.b.*`, `a.b(...)` (a routine of database a) and Oracle's
//    `a.b%ROWTYPE` name database a.
//  - A database alone stands after USE (as the first word), CREATE, DROP
//    and ALTER DATABASE or SCHEMA (IF [NOT] EXISTS passed over), and after
//    FROM or IN of a SHOW statement (SHOW TABLES FROM a; for SHOW COLUMNS
//    and SHOW INDEX the second such word).
//  - A user variable (@a.b), a system variable (@@session.a) and an
//    account's host (`u`@`h`) are no names.
//
// Known limits: a package routine called as `pkg.f()` reads as routine f of
// database pkg (the server itself decides by what the database holds); text
// of a statement inside a string (PREPARE ... FROM '...') is a string.

// How the server compares the names of databases and tables: as written
// (lower_case_table_names = 0, the Linux default), or lower-cased first
// (lower_case_table_names = 1 or 2, as Windows and macOS servers run).
enum class TNameCase : unsigned char { Exact, Folded };

// The comparison of a server whose lower_case_table_names is `setting`.
constexpr TNameCase NameCaseFor(int setting) {
    return setting == 0 ? TNameCase::Exact : TNameCase::Folded;
}

// Whether `a` and `b`, names without quotes, name the same database (or
// table) on such a server. Folded compares each character lower-cased as
// the server lower-cases names (İ as i). `eightBit`: both hold a script's
// 8-bit bytes as characters (UTF-8 bytes), compared as the text they
// encode. Pure; any thread may call it.
bool SameName(QStringView a, QStringView b, TNameCase names, bool eightBit = false);

// One name as a statement writes it: its span in the text, quotes included,
// and the quote it stands in (0 for a bare name, '`', or '"' where
// ANSI_QUOTES makes double quotes name identifiers).
struct TNameSpan {
    qsizetype From = -1;  // -1: not written
    qsizetype To = -1;
    char16_t Quote = 0;
    bool Written() const { return From >= 0; }
};

// The name a span holds, without its quotes (a doubled quote inside stands
// for one); empty for a span not written.
QString NameOf(const QString& text, const TNameSpan& span);

// What a reference refers to.
enum class TReferred : unsigned char {
    Database,  // a database alone (USE a, CREATE DATABASE a, GRANT ... ON a.*)
    Table,     // a table, view or sequence (a column's table for a.b.c)
    Routine,   // a procedure, function or package
    Other,     // a trigger, an event, a grant's object
};

struct TNameReference {
    TReferred What = TReferred::Other;
    // The database: for What == Database the database itself, else the
    // qualifier (not written when none qualifies the object).
    TNameSpan Database;
    // The object; not written for What == Database.
    TNameSpan Object;
};

// Reads statements for their references. Keeps its buffers from statement
// to statement, so a reader that reads many allocates little; one thread at
// a time.
class TNameReader {
  public:
    // The references of `text` (one statement as the restore runs it) in
    // the order of the text: every database, and every object standing
    // where an object is expected or qualified by a database (a table's
    // columns by their table alone are not listed). `backslashEscapes` and
    // `ansiQuotes` are the session's quoting rules (NO_BACKSLASH_ESCAPES,
    // ANSI_QUOTES). Text that cannot be lexed holds none. Valid until the
    // next call; `text` must outlive the use of the spans.
    const std::vector<TNameReference>& Read(const QString& text, bool backslashEscapes = true,
                                            bool ansiQuotes = false);

  private:
    // The significant tokens of a statement: names (bare, or quoted with
    // the pieces of a doubled quote joined), strings, numbers, symbols.
    struct TItem {
        enum class TType : unsigned char { Name, String, Number, Symbol } Type;
        char16_t Quote = 0;   // Name: 0 (bare), '`' or '"'
        char16_t Symbol = 0;  // Symbol: its character
        uint16_t Word = 0;    // a bare name: the word of the grammar it is (0: none)
        qsizetype From = 0;
        qsizetype To = 0;
    };
    // How the names at the current bracket level are read.
    enum class TMode : unsigned char { Expression, Object, AfterObject, DatabaseName };
    struct TLevel {
        TMode Mode = TMode::Expression;
        TReferred What = TReferred::Table;  // of the objects Object mode reads
        bool List = false;                  // a comma after an object starts another
        bool Join = false;                  // the objects of a FROM clause: ON starts a condition
        bool Condition = false;             // in a join's ON: a comma starts another table
        bool Function = false;              // a function's arguments (TRIM(x FROM y): no table)
        bool Query = false;                 // a SELECT at this level
        bool ObjectOnClose = false;         // opened where an object was due: it is what it holds
        qsizetype Start = 0;                // its first item
    };
    // A chain of names joined by dots, with a closing ".*".
    struct TChain {
        std::size_t Parts[3] = {};
        int Count = 0;
        bool Star = false;
        std::size_t Next = 0;  // the item after it
    };

    bool Collect(const QString& text, bool backslashEscapes, bool ansiQuotes);
    void ReadItems();
    std::size_t Step(std::size_t i);
    std::size_t StepSymbol(std::size_t i);
    // A bare word that is not the start of a chain: whether it was taken as
    // a word of the grammar (and `next` the item after it).
    bool StepWord(std::size_t i, std::size_t& next);
    std::size_t StepChain(std::size_t i);
    TChain ReadChain(std::size_t i) const;
    std::size_t SkipVariable(std::size_t i) const;
    void ExpectObject(TReferred what, bool list, bool join);
    void ExpressionChain(const TChain& chain);
    void Note(TReferred what, std::size_t database, std::size_t object);
    void StartStatement(std::size_t at);
    uint16_t WordAt(std::size_t i) const;
    bool IsSymbolAt(std::size_t i, char16_t symbol) const;
    TNameSpan SpanOf(std::size_t i) const;

    const QString* text_ = nullptr;
    std::vector<TItem> items_;
    std::vector<TLevel> levels_;
    std::vector<TNameReference> references_;
    // The statement being read (a body holds several, ended by ";").
    std::size_t statementStart_ = 0;
    bool show_ = false;            // a SHOW statement
    bool showTableFirst_ = false;  // SHOW COLUMNS | INDEX: its first FROM names a table
    bool showTableRead_ = false;
    // A GRANT or REVOKE: its privileges, its object, then its accounts.
    enum class TGrant : unsigned char { None, Privileges, Object, Done } grant_ = TGrant::None;
    bool headOpen_ = false;                 // a definition whose object is still to come
    std::size_t objectParenAt_ = SIZE_MAX;  // where "(" opens a list of objects
    bool functionParen_ = false;            // the next "(" opens a function's arguments
};
