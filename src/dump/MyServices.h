#pragma once

// The MySQL layer of the dump processor: the backquote identifier dialect,
// the catalogue lookups (tables and views, the view test, routines,
// triggers) and every section of the dump script (header, prologue and
// epilogue, database, users, routines, table and view structure, table
// data, triggers).

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <type_traits>
#include <variant>
#include <vector>

#include "dump/DADump.h"
#include "dump/DumpFormat.h"
#include "dump/DumpOutput.h"
#include "platform/db/MyQuery.h"
#include "platform/db/MyReader.h"

// Codes of the property channel between the component and its processor.
namespace MyDumpProp {
inline constexpr int FieldsAsString = 36;
inline constexpr int BackupTables = 104;
inline constexpr int BackupViews = 105;
inline constexpr int BackupData = 106;
inline constexpr int AddLock = 107;
inline constexpr int DisableKeys = 108;
inline constexpr int HexBlob = 109;
inline constexpr int UseExtSyntax = 110;
inline constexpr int UseDelayedIns = 111;
inline constexpr int CommitBatchSize = 112;
inline constexpr int InsertType = 113;
inline constexpr int BackupTriggers = 115;
inline constexpr int BackupStoredProcs = 116;
inline constexpr int BackupEvents = 117;
}  // namespace MyDumpProp

class TMyDumpOptions;

// The statement that writes a row.
enum TMyInsertType { itInsert = 0, itInsertIgnore = 1, itReplaceInto = 2 };

// The backquote dialect. Its reserved words cannot stand bare as a table or
// column name (INSERT INTO order VALUES is a syntax error), so a name that is
// one counts as needing quotes.
class TMyIdentifierRules : public TDAIdentifierRules {
  public:
    TMyIdentifierRules() : TDAIdentifierRules(u'`') {}
    bool IsReservedWord(const QString& word) const override;

    static const TMyIdentifierRules& Instance();
};

// "INSERT INTO ", "INSERT IGNORE INTO ", "REPLACE INTO " and their DELAYED
// forms. Throws Exception for a value outside the three types.
QString InsertVerb(int insertType, bool delayed);

namespace MyDumpProp {
// A value as the property channel carries it: flags and numbers as they
// are, the insert type by its ordinal.
template <class T>
QVariant ToChannel(T value) {
    if constexpr (std::is_enum_v<T>)
        return static_cast<int>(value);
    else
        return value;
}
// A value off the channel as the type of the field it sets. Throws
// Exception for an insert type outside the three.
template <class T>
T FromChannel(const QVariant& value) {
    if constexpr (std::is_same_v<T, bool>) {
        return value.toBool();
    } else {
        const int number = value.toInt();
        if constexpr (std::is_same_v<T, TMyInsertType>) InsertVerb(number, false);
        return static_cast<T>(number);
    }
}
}  // namespace MyDumpProp

// `text` as a single-quoted SQL string literal for a lookup statement:
// single quotes doubled, backslashes doubled when the server takes
// backslash escapes, so that a name can never change what the statement does.
QString LookupLiteral(const QString& text, bool backslashEscapes);
// `text` as a LIKE pattern that matches exactly it: "\", "%" and "_" escaped
// with a backslash (the server's default LIKE escape in every SQL mode).
QString ExactLikePattern(const QString& text);

// The MySQL dump processor. One backup at a time; see TDADumpProcessor.
class TCustomMyDumpProcessor : public TDADumpProcessor {
  public:
    explicit TCustomMyDumpProcessor(TDADump* owner);
    ~TCustomMyDumpProcessor() override;

    // Writes the line in the stream's encoding (TDumpEncoding).
    void WriteTextLine(const QString& text) override;
    // Reads the session's Unicode mode and character set, chooses the
    // stream's encoding and writes its byte-order mark, then runs the backup
    // inside a consistent-snapshot transaction of its own (a transaction
    // the session had open is committed first, as any START TRANSACTION
    // does).
    void ProcessBackup(const QString& query) override;
    std::unique_ptr<TMyReader> CreateReader() override;
    void WritePrologue() override;
    void WriteEpilogue() override;
    // Routines, tables with their rows and views, triggers, as selected.
    // The reading dataset is closed at the end, also on failure.
    void DumpObjects(const QString& query) override;
    const TDAIdentifierRules& IdentifierRules() const override;
    void SetProp(int prop, const QVariant& value) override;
    void GetProp(int prop, QVariant& value) const override;

    // The property channel, one row per code: the processor field the code
    // sets and the component's value it copies, either an option (a field
    // of TMyDumpOptions) or a member of TMyDump's Objects (its number).
    // SetProp and GetProp go by it, and so do the component's option
    // setters, Assign, SetObjects and PushAllProperties, so that a new
    // option of the channel is a row here, its code, its two fields and its
    // option's getter and setter.
    struct TPropEntry {
        int code;
        std::variant<bool TCustomMyDumpProcessor::*, int TCustomMyDumpProcessor::*,
                     TMyInsertType TCustomMyDumpProcessor::*>
            field;
        std::variant<bool TMyDumpOptions::*, int TMyDumpOptions::*, TMyInsertType TMyDumpOptions::*,
                     int>
            source;
    };
    using TPropTable = std::vector<TPropEntry>;
    static const TPropTable& PropTable();

    // --- Catalogue ---------------------------------------------------------------
    // Every lookup compares names exactly, with case: a table stok and a
    // view STOK are two objects, and so are two triggers or two databases
    // whose names differ only in case.
    //
    // The tables and views to dump, in output form: the table name list
    // normalised, or every table, view and sequence of the current database.
    QStringList TableList();
    // Whether `name` (output form) is a view, from the server's catalogue of
    // its database, read once per table pass. `objects` is the pass's list.
    bool IsView(const QString& name, const QStringList& objects);
    struct TRoutine {
        QString Name;  // output form
        QString
            Type;  // PROCEDURE, FUNCTION, PACKAGE or PACKAGE BODY; empty when still to be looked up
    };
    std::vector<TRoutine> RoutineList();
    // The trigger names to dump; `perTable` is set when triggers are looked
    // up per table name instead (the names returned are then table names).
    // Triggers come in their firing order, so that it comes back as it was.
    QStringList TriggerList(bool* perTable);
    // The events of the current database, by name.
    QStringList EventList();
    // The current database as a string literal for an exact comparison;
    // 'mysql' without a current database.
    QString DatabaseLiteral() const;

    // --- Sections ------------------------------------------------------------------
    void WriteDatabaseSection();
    void WriteUsersSection();
    void DumpRoutine(const QString& name, const QString& type);
    void DumpTable(const QString& query, const QString& name, bool isView, int objectNum,
                   int objectCount);
    void DumpTriggersFor(const QString& tableName, const QString& triggerName);
    void DumpEvent(const QString& name);

  protected:
    // A name the server reported, in output form: enclosed in backquotes
    // when QuoteNames is set or it needs quotes (also when it merely looks
    // quoted), bare otherwise.
    QString ServerName(const QString& name) const;
    void WriteCommentBlock(const char* title, const QString& name);
    // Runs a catalogue statement on the reading dataset with all rows
    // fetched, so the session stays free while they are walked.
    TMyReader& Lookup(const QString& sql);
    // Appends CR LF to the row and writes it (UTF-16LE in Unicode mode).
    void WriteByteLine(TRowBuilder& row);
    TMyConnection& Session() const { return *FIConnection; }

    bool FUseUnicode = false;
    QString FCharset;
    TMyConnection* FIConnection = nullptr;
    bool FBackupTables = false;
    bool FBackupViews = false;
    bool FBackupData = true;
    bool FBackupTriggers = false;
    bool FBackupStoredProcs = false;
    bool backupEvents_ = false;
    bool FAddLock = false;
    bool FDisableKeys = false;
    bool FHexBlob = false;
    bool FUseExtSyntax = false;
    bool FUseDelayedIns = false;
    int FCommitBatchSize = 0;
    TMyInsertType FInsertType = itInsert;
    bool FFieldsAsString = false;
    TDumpEncoding FEncoding = TDumpEncoding::Ansi;

  private:
    struct TDataColumn {
        int Index;
        TLiteralKind Kind;
    };
    // How a table's rows are read and written back.
    struct TTableShape {
        QString Select;            // the column list to read
        QString From;              // what follows FROM: the table, with its history
        QStringList Columns;       // the names of what Select reads, in output form
        bool NameColumns = false;  // the INSERT must list them
        bool History = false;      // system-versioned rows with their history
        bool Sequence = false;     // a sequence: its state, not rows
        bool ForeignRows = false;  // MERGE, FEDERATED, SPIDER, BLACKHOLE: no rows of its own
    };
    // What an object was created under: the server gives it with SHOW CREATE.
    struct TDefinitionContext {
        QString SqlMode;
        QString CharsetClient;
        QString Collation;
        QString TimeZone;  // events only
    };

    void DumpRoutines();
    void DumpTables(const QString& query);
    void DumpViews(const QStringList& objects, const std::vector<bool>& views);
    void DumpTriggers();
    void DumpEvents();
    void WriteStructure(const QString& name, const QString& pattern, bool isView, int objectNum,
                        int objectCount);
    void WriteView(const QString& name, int objectNum, int objectCount);
    void WriteData(const QString& query, const QString& name, int objectNum, int objectCount);
    void WriteSequence(const QString& name);
    // Reads the columns of the table `name` (output form) from the catalogue.
    TTableShape TableShape(const QString& name);
    // A column as the catalogue describes it.
    struct TColumnEntry {
        QString Name;
        QString DataType;  // lower case
        QString Extra;     // upper case
        bool Generated = false;
        QString Expression;  // the generation expression; empty when NULL
    };
    // The columns of `object` in `database` (both bare), in their order:
    // asked for the table alone while a pass has shaped few tables, then
    // (unless the dump's ColumnsAtOnce is off) read for the whole database
    // at once: a database of many tables would otherwise cost a catalogue
    // query per table.
    std::vector<TColumnEntry> ColumnEntries(const QString& database, const QString& object);
    std::vector<TDataColumn> DataColumns(bool fromQuery) const;
    QString InsertPrefix(const QString& name, const std::vector<TDataColumn>& columns,
                         bool withColumns) const;
    QString InsertPrefix(const QString& name, const QStringList& columns) const;
    void AppendRow(TRowBuilder& row, const std::vector<TDataColumn>& columns, bool escapes);
    // For a table's rows written to a byte stream: a row that grows past
    // kRowDrainLimit leaves row_ in pieces, each offered to OnRowRead (from
    // `literals` on, the offset of the row's first literal in row_) and
    // written before the row goes on. Undone by row_.SetDrain(0, {}).
    void DrainRows(const QString& name, std::size_t literals);
    // Offers OnRowRead the row's last piece of literals, in row_ now.
    void OfferRowEnd(const QString& name, std::size_t literals);
    static constexpr std::size_t kRowDrainLimit = std::size_t{4} << 20;
    bool rowOffered_ = false;  // the row in row_ has been offered whole
    void WriteRowsExtended(const QString& name, const QString& prefix,
                           const std::vector<TDataColumn>& columns, qint64 total, int objectNum,
                           int objectCount);
    void WriteRowsSingle(const QString& name, const QString& prefix,
                         const std::vector<TDataColumn>& columns, qint64 total, int objectNum,
                         int objectCount);
    // Runs a SHOW CREATE statement with the definition's bytes exactly as the
    // server keeps them (character_set_results binary, except in Unicode
    // mode, whose output is UTF-16 text).
    TMyReader& ShowCreate(const QString& sql);
    // A definition written between its own DELIMITER lines: the context it
    // was created under is set first and the script's own put back after
    // it. `drop` (may be empty) comes before the definition, which is
    // written as the server gives it, line breaks included.
    void WriteDefinition(const QString& drop, const QString& definition,
                         const TDefinitionContext& context);
    // The table and view names of the current database and their types
    // (BASE TABLE, VIEW, SEQUENCE, SYSTEM VERSIONED), read once per pass.
    void ReadCatalogue(const QString& database);
    // What the catalogue says of the table or view `name` (output form);
    // empty when it has no entry.
    struct TCatalogueEntry {
        QString Type;    // BASE TABLE, VIEW, SEQUENCE, SYSTEM VERSIONED
        QString Engine;  // empty for a view
        // The server's estimate of its rows (its statistics; 0 where it has
        // none): what a table's progress is told against.
        qint64 Rows = 0;
    };
    TCatalogueEntry CatalogueEntry(const QString& name);
    QString CatalogueType(const QString& name);
    bool IsSequence(const QString& name);
    void RestoreResultsCharset();

    TRowBuilder row_;
    QByteArray lineBuffer_;
    // The catalogue of this table pass: database -> (exact name -> entry).
    QHash<QString, QHash<QString, TCatalogueEntry>> catalogue_;
    // The columns of this pass, by database and exact table name, once read
    // at once; and how many tables the pass has shaped.
    QHash<QString, QHash<QString, std::vector<TColumnEntry>>> columns_;
    int shaped_ = 0;
    // Whether the server takes history rows of system-versioned tables
    // (system_versioning_insert_history); -1 until asked.
    int insertHistory_ = -1;
    // The limit of an extended INSERT statement, from the server's
    // max_allowed_packet when the backup starts.
    qint64 insertLimit_ = TExtendedInsertBudget::kSmallLimit;
    // The session's character_set_results before the backup (empty: NULL).
    QString resultsCharset_;
};
