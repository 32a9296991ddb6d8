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
}  // namespace MyDumpProp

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
    // stream's encoding and writes its byte-order mark, then runs the backup.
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

    // --- Catalogue ---------------------------------------------------------------
    // The tables and views to dump, in output form: the table name list
    // normalised, or every table and view of the current database.
    QStringList TableList();
    // Whether `name` (output form) is a view, from the status of the tables
    // of its database, read once per table pass. `objects` narrows the
    // status statement when the table name list is set.
    bool IsView(const QString& name, const QStringList& objects);
    struct TRoutine {
        QString Name;  // output form
        QString Type;  // PROCEDURE or FUNCTION; empty when still to be looked up
    };
    std::vector<TRoutine> RoutineList();
    // The trigger names to dump; `perTable` is set when triggers are looked
    // up per table name instead (the names returned are then table names).
    QStringList TriggerList(bool* perTable);
    // The current database, unquoted and lower-cased, as a string literal;
    // 'mysql' without a current database.
    QString DatabaseLiteral() const;

    // --- Sections ------------------------------------------------------------------
    void WriteDatabaseSection();
    void WriteUsersSection();
    void DumpRoutine(const QString& name, const QString& type);
    void DumpTable(const QString& query, const QString& name, bool isView, int objectNum,
                   int objectCount);
    void DumpTriggersFor(const QString& tableName, const QString& triggerName);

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
    std::unique_ptr<TMyQuery> FQueryView;
    bool FBackupTables = false;
    bool FBackupViews = false;
    bool FBackupData = true;
    bool FBackupTriggers = false;
    bool FBackupStoredProcs = false;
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

    void DumpRoutines();
    void DumpTables(const QString& query);
    void DumpTriggers();
    void WriteStructure(const QString& name, const QString& pattern, bool isView, int objectNum,
                        int objectCount);
    void WriteData(const QString& query, const QString& name, int objectNum, int objectCount);
    std::vector<TDataColumn> DataColumns(bool fromQuery) const;
    QString InsertPrefix(const QString& name, const std::vector<TDataColumn>& columns,
                         bool withColumns) const;
    void AppendRow(TRowBuilder& row, const std::vector<TDataColumn>& columns, bool escapes);
    void WriteRowsExtended(const QString& name, const QString& prefix,
                           const std::vector<TDataColumn>& columns, qint64 total, int objectNum,
                           int objectCount);
    void WriteRowsSingle(const QString& name, const QString& prefix,
                         const std::vector<TDataColumn>& columns, qint64 total, int objectNum,
                         int objectCount);
    // A key under which two spellings of one name meet: the name's bytes
    // read as text, case-folded.
    QString NameKey(const QString& name) const;

    TRowBuilder row_;
    QByteArray lineBuffer_;
    // The view test's status rows of this table pass: name key -> is a view.
    bool statusRead_ = false;
    QHash<QString, bool> status_;
};
