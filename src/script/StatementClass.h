#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

// What a statement of a script is, as far as the restore needs to know: read
// once, from the lexer's tokens, by the splitter that cuts the statement out
// of the script (TStatementClassifier), and handed along with its text.
//
// The words outside executable comments decide. A statement that has none
// (all of it stands in "/*!40101 ... */" or "/*M!101100 ... */") is what the
// words inside them make it, with the first comment's version noted: the
// server runs them.

// The kind of object a statement creates, drops or defines, as a catalogue
// names it (DefinedKindName): TABLE, VIEW, ... PACKAGE_BODY. Other: a CREATE
// or DROP of anything else (an index, a user, a temporary table, ...).
enum class TDefinedKind : unsigned char {
    None,
    View,
    Procedure,
    Function,
    Trigger,
    Event,
    Package,
    PackageBody,
    Table,
    Sequence,
    Other
};

// The kind as a catalogue names it: "VIEW", "PROCEDURE", ..., "PACKAGE_BODY",
// "TABLE", "SEQUENCE"; empty for None and Other.
QString DefinedKindName(TDefinedKind kind);

enum class TStatementKind : unsigned char {
    Other,
    Use,             // USE name (also the client's \u name)
    CreateDatabase,  // CREATE DATABASE|SCHEMA ...
    DropDatabase,    // DROP DATABASE|SCHEMA ...
    CreateTable,     // CREATE TABLE ...
    DropTable,       // DROP TABLE ...
    AlterTable,      // ALTER TABLE ...
    CreateSequence,  // CREATE SEQUENCE ...
    SetSequence,     // SELECT SETVAL(...)
    Begin,           // BEGIN [WORK ...]: a transaction, not BEGIN NOT ATOMIC
    StartTransaction,
    Commit,
    Rollback,
    Xa,        // XA ...
    Lock,      // LOCK ...
    Unlock,    // UNLOCK TABLE|TABLES
    Flush,     // FLUSH ...
    Insert,    // INSERT ... or REPLACE ...
    Set,       // SET ...
    Compound,  // BEGIN NOT ATOMIC, IF, CASE, LOOP, WHILE, REPEAT or FOR outside a routine
    Truncate,  // TRUNCATE [TABLE] ...
};

struct TStatementClass {
    TStatementKind Kind = TStatementKind::Other;
    // Use, CreateDatabase, DropDatabase: the database, without its quotes,
    // in the form the statement holds it (in an 8-bit script: its bytes);
    // empty when the statement names none. Where its name (with its quotes)
    // stands in the statement's text; -1 when it names none.
    QString Database;
    qsizetype DatabaseFrom = -1;
    qsizetype DatabaseTo = -1;
    // Insert: the table after INTO. Lock: the table of "LOCK TABLE[S]
    // <table> WRITE" when that is the whole statement (as a dump writes
    // it). CreateTable: the table made, when no database qualifies it.
    // DropTable: the table of "DROP TABLE [IF EXISTS] <table>" when that is
    // the whole statement. Unquoted; empty otherwise.
    QString Table;
    // Insert of the form "INSERT [IGNORE] INTO <table> [(<column>, ...)]
    // VALUES" or "REPLACE INTO ...": where its head starts and where its rows
    // start (just after VALUES) in the statement's text; -1 for any other.
    qsizetype HeadFrom = -1;
    qsizetype RowsFrom = -1;
    // The version of the executable comment the statement's words stand in
    // ("/*!40000": 40000; "/*M!101100": 101100, MariaDbOnly); 0: none.
    int Version = 0;
    bool MariaDbOnly = false;
    // The statement is its kind's words alone: "BEGIN", "BEGIN WORK",
    // "COMMIT", "COMMIT WORK", "UNLOCK TABLES" (nothing else, no comment
    // after them).
    bool Bare = false;
    // Set: a setting of the session alone (no GLOBAL, PASSWORD, ROLE,
    // DEFAULT ROLE, STATEMENT or TRANSACTION).
    bool SessionSetting = false;
    // CreateTable: it reads another table (... LIKE, ... SELECT).
    bool ReadsTables = false;
    // After it the session may hold a transaction open into the statements
    // that follow: BEGIN, START TRANSACTION, XA, a SET of autocommit, a
    // compound statement (whose body may open one).
    bool OpensTransaction = false;
    // After it the session may hold locks: LOCK, FLUSH, a compound statement.
    bool OpensLock = false;

    // The object a CREATE or DROP of something other than a database names
    // (CREATE [OR REPLACE] [ALGORITHM = ...] [DEFINER = ...] [SQL SECURITY
    // ...] [AGGREGATE] <kind> [IF NOT EXISTS] [<db>.]<name>, DROP <kind> [IF
    // EXISTS] [<db>.]<name>), read with what executable comments hold as the
    // server reads it: its kind (None for any other statement), whether it
    // is dropped, its name and the database that qualifies it (empty: none),
    // without their quotes.
    TDefinedKind Object = TDefinedKind::None;
    bool ObjectDropped = false;
    QString ObjectName;
    QString ObjectDatabase;
    // DropTable: every table it names, in order, without quotes; and
    // whether a database qualifies one of them.
    QStringList DroppedTables;
    bool DropsQualified = false;
    // CreateTable: its definition refers to a table by a foreign key
    // (REFERENCES).
    bool ForeignKeys = false;

    // USE, CREATE DATABASE or CREATE SCHEMA: a restore whose such statement
    // failed would run the rest in the wrong database.
    bool SelectsDatabase() const {
        return Kind == TStatementKind::Use || Kind == TStatementKind::CreateDatabase;
    }
    // USE, CREATE or DROP of a database that the statement names.
    bool NamesDatabase() const { return !Database.isEmpty(); }
};

// Reads a statement's tokens as the splitter hands them over, one by one,
// and tells what the statement is. Only the first few tokens matter for most
// statements: once Decided, the rest need not be shown (the splitter reads
// the rows of an INSERT in runs). Allocates nothing for a statement of rows.
class TStatementClassifier {
  public:
    // Forgets the statement read so far.
    void Reset();
    // The next token other than a blank: its code and lexeme (as the MySQL
    // lexer reads them, executable comments as code) and where it starts in
    // the statement's text.
    void Take(int code, QStringView lexem, qsizetype at);
    // Whether no later token can change the class.
    bool Decided() const;
    // The class of the tokens taken.
    TStatementClass Result() const;

  private:
    // A first word whose kind the next word tells.
    enum class TPending : unsigned char {
        None,
        Create,
        Drop,
        Alter,
        Start,
        Unlock,
        Select,
        Setval
    };
    // The words of one side of the executable comments.
    struct TReader {
        TStatementClass Class;
        int Count = 0;  // significant tokens taken
        int Step = 0;   // where the kind's own grammar stands
        TPending Pending = TPending::None;
        bool Done = false;
        bool Commented = false;  // a comment after the first word
        bool Plainless = false;  // an INSERT head other than a dump's
        // Lexemes kept where a database's name may stand.
        QString Words[6];
        qsizetype WordsFrom[6] = {-1, -1, -1, -1, -1, -1};
        qsizetype WordsTo[6] = {-1, -1, -1, -1, -1, -1};
        // The lexer hands `a``b` over as two tokens, `a` and `b`, one right
        // after the other: the name last read from a quoted token, and
        // where that token ended, so that the next one can go on with it.
        enum class TName : unsigned char { None, Database, Table, Word } Name = TName::None;
        qsizetype NameEnd = -1;
        QChar NameQuote;
    };
    // Notes that the name `field` was read from `lexem` at `at`.
    static void NoteName(TReader& reader, TReader::TName field, QStringView lexem, qsizetype at);
    void Read(TReader& reader, int code, QStringView lexem, qsizetype at);
    void ReadFirst(TReader& reader, QStringView lexem);
    void ReadSecond(TReader& reader, int code, QStringView lexem);
    void ReadDefinedTable(TReader& reader, int code, QStringView lexem, qsizetype at);
    void ReadInsert(TReader& reader, int code, QStringView lexem, qsizetype at);
    void ReadLock(TReader& reader, int code, QStringView lexem, qsizetype at);

    // The object a CREATE or DROP names, read from every token but the
    // comments' markers (what executable comments hold counts).
    struct THead {
        enum class TStep : unsigned char {
            First,
            Clauses,    // after CREATE: OR REPLACE, ALGORITHM, DEFINER, SQL SECURITY, ...
            Replace,    // after OR
            Equals,     // after ALGORITHM or DEFINER: "="
            Value,      // ALGORITHM's value
            User,       // DEFINER's account
            AfterUser,  // "@" <host>, "()" or the next clause
            Host,
            Paren,      // CURRENT_USER(
            Security,   // after SQL
            Mode,       // SQL SECURITY's value
            Package,    // after PACKAGE: BODY or the name
            Name,       // [IF [NOT] EXISTS] <name>
            Exists,     // after IF (NOT)
            AfterName,  // "." <name>, "," <name> (DROP TABLE), or the rest
            Qualified,  // after "."
            Rest,       // a CREATE TABLE's definition: REFERENCES
            Done
        } Step = TStep::First;
        TStep AfterEquals = TStep::Value;
        TDefinedKind Kind = TDefinedKind::None;
        bool Drop = false;
        QString Name;
        QString Database;
        QStringList Tables;  // DROP TABLE's
        bool Qualified = false;
        bool ForeignKeys = false;
        // The end of the last quoted name, its quote, for `a``b`.
        qsizetype NameEnd = -1;
        QChar NameQuote;
    };
    void ReadHead(int code, QStringView lexem, qsizetype at);
    // The object word `lexem` (TABLE, VIEW, ...); false for none.
    bool ReadObjectWord(QStringView lexem);
    void TakeName(QStringView lexem, qsizetype at);

    TReader outside_;
    TReader inside_;
    THead head_;
    bool inComment_ = false;     // within an executable comment
    bool commentFirst_ = false;  // one came before any word
    int version_ = 0;            // of the first executable comment
    bool mariaDbOnly_ = false;
};

// The class of a statement's text read on its own (the MySQL lexer with
// its default quoting rules): what the splitter would have handed along
// with it. For callers that hold a text without its class.
TStatementClass ClassifyStatement(const QString& sql);
