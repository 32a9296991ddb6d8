#pragma once

// The generic layer of the dump component: what is independent of the server
// kind. TDADump holds the settings, name lists and events and starts a
// backup; TDADumpProcessor does the work of one backup and owns the output
// sink; TDADumpOptions holds the options every server kind shares. The MySQL
// layer (MyServices.h, MyDump.h) derives from all three.

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <string_view>
#include <typeinfo>

#include "dump/DumpOutput.h"
#include "dump/RowStream.h"
#include "platform/db/MyConnection.h"
#include "platform/db/MyReader.h"
#include "platform/rtl/Exception.h"
#include "script/ScriptTypes.h"

class QIODevice;
class TDADump;
class TDAScript;
class TDADumpProcessor;

// --- Events ----------------------------------------------------------------------

// Raised before each object and as a table's rows are written (see
// TDADumpProcessor::NotifyProgress). `Sender` is the dump component. The
// handler runs inside the backup, between two writes; it cannot cancel it
// and must not start another backup or a restore on the same component or
// session.
using TDABackupProgressEvent = std::function<void(QObject* Sender, const QString& ObjectName,
                                                  int ObjectNum, int ObjectCount, int Percent)>;

// Progress of a restore in whole percent; `Sender` is the dump component.
using TDARestoreProgressEvent = std::function<void(QObject* Sender, int Percent)>;

// TErrorAction and TOnErrorEvent (the restore's error event, handed on to the
// script component unchanged) come from script/ScriptTypes.h.

// --- Identifier rules --------------------------------------------------------------

// An identifier dialect: how names are quoted, unquoted and normalised. A
// name counts as quoted when it is enclosed in a matching pair of backquotes,
// double quotes or single quotes; quoting uses the dialect's quote character
// and doubles it inside the name.
class TDAIdentifierRules {
  public:
    explicit TDAIdentifierRules(QChar quote) : quote_(quote) {}
    virtual ~TDAIdentifierRules() = default;

    QChar QuoteChar() const { return quote_; }

    // At least two characters, beginning and ending with the same one of
    // backquote, double quote or single quote.
    static bool IsQuoted(const QString& name);
    // A quoted name unchanged; otherwise the name enclosed in quote
    // characters with every quote character inside doubled.
    QString Quote(const QString& name) const;
    // Always encloses (for names that are known to be bare, such as names
    // the server reports, which may themselves look quoted).
    QString Enclose(const QString& name) const;
    // A quoted name without its enclosing quotes, doubled quote characters
    // inside made single; any other name unchanged.
    static QString Unquote(const QString& name);
    // The first character is not an ASCII letter, a later one is not an
    // ASCII letter, digit, "_" or "$", or the name is a reserved word of the
    // dialect. An empty name never needs quotes.
    bool NeedsQuotes(const QString& name) const;
    // Whether `word` (any letter case) is reserved and so cannot stand bare
    // where a name is expected. None in the generic dialect.
    virtual bool IsReservedWord(const QString& word) const;

    // A list entry in canonical form: split at the first "." (for a name
    // beginning with the quote character, at the first quote character that
    // is directly followed by "."), each part unquoted and then quoted when
    // `quote` is asked for or it needs quotes; parts joined with ".".
    QString Normalize(const QString& name, bool quote) const;
    // The same with every part left unquoted.
    QString NormalizeUnquoted(const QString& name) const;
    // Splits like Normalize; false when the name has no database part.
    bool SplitQualified(const QString& name, QString* database, QString* object) const;

  private:
    QChar quote_;
};

// --- Options -------------------------------------------------------------------

// Options shared by every server kind. Owned by the component (FOwner).
class TDADumpOptions {
  public:
    explicit TDADumpOptions(TDADump* owner) : FOwner(owner) {}
    virtual ~TDADumpOptions() = default;
    TDADumpOptions(const TDADumpOptions&) = delete;
    TDADumpOptions& operator=(const TDADumpOptions&) = delete;

    // Copies every option `source` has in common with this object (through
    // the setters, so a running processor learns the changes).
    virtual void Assign(const TDADumpOptions& source);

    // The header comment block and the comment block of every section.
    bool GenerateHeader() const { return generateHeader_; }
    void SetGenerateHeader(bool value) { generateHeader_ = value; }
    // DROP ... IF EXISTS before every CREATE (and USE mysql before the
    // database's drop), TRUNCATE TABLE before data without structure.
    bool AddDrop() const { return addDrop_; }
    void SetAddDrop(bool value) { addDrop_ = value; }
    // Every name in backquotes, not only those that need them.
    bool QuoteNames() const { return quoteNames_; }
    void SetQuoteNames(bool value) { quoteNames_ = value; }
    // INSERT statements list their columns.
    bool CompleteInsert() const { return completeInsert_; }
    void SetCompleteInsert(bool value) { completeInsert_ = value; }

  protected:
    TDADump* FOwner;

  private:
    bool generateHeader_ = true;
    bool addDrop_ = true;
    bool quoteNames_ = false;
    bool completeInsert_ = false;
};

// --- Processor -------------------------------------------------------------------

// Does the work of one backup for its component: reads the session, writes
// the script through the output sink. Created by the component on its first
// backup and kept; one backup at a time, on the calling thread.
class TDADumpProcessor {
  public:
    explicit TDADumpProcessor(TDADump* owner);
    virtual ~TDADumpProcessor();
    TDADumpProcessor(const TDADumpProcessor&) = delete;
    TDADumpProcessor& operator=(const TDADumpProcessor&) = delete;

    // Writes one text line: with a stream, the line and CR LF in the
    // system ANSI code page; without one, the next item of the SQL list.
    virtual void WriteTextLine(const QString& text);
    // Runs one backup (the sequence after the component's checks): header,
    // prologue, the objects, epilogue. Session, stream and file errors pass
    // to the caller; what was written stays.
    virtual void ProcessBackup(const QString& query);
    // Throws when a query backup is asked for while the table name list
    // holds more than one name.
    virtual void CheckQueryTarget(const QString& query);
    // A new reading dataset on the component's session.
    virtual std::unique_ptr<TMyReader> CreateReader();
    std::unique_ptr<TMyReader> NewReader() { return CreateReader(); }
    // Session-setting lines before the objects, and the lines that restore
    // them at the end; none in the generic layer.
    virtual void WritePrologue() {}
    virtual void WriteEpilogue() {}
    // Writes the selected objects. The generic layer only makes sure the
    // reading dataset exists and is bound to the component's session.
    virtual void DumpObjects(const QString& query);
    // The identifier dialect and the output form of a name (quoted when
    // QuoteNames is set or the name needs quotes, bare otherwise; empty
    // stays empty).
    virtual const TDAIdentifierRules& IdentifierRules() const;
    virtual QString OutputName(const QString& name) const;
    // The property channel (codes in MyServices.h). Any code the processor
    // does not know is an internal error (Exception).
    virtual void SetProp(int prop, const QVariant& value);
    virtual void GetProp(int prop, QVariant& value) const;

    // Writes every line of a multi-line text (dumpout::SplitLines).
    void WriteText(const QString& text);
    // Writes a text line with no characters.
    void WriteEmptyLine() { WriteTextLine(QString()); }
    // Calls the component's OnBackupProgress, when assigned.
    void NotifyProgress(const QString& objectName, int objectNum, int objectCount, int percent);

    TDADump* Owner() const { return FOwner; }

  protected:
    // The output stream of the backup in progress; nullptr when the backup
    // collects its lines in the component's SQL list.
    QIODevice* Stream() const;
    QStringList& SQLList() const;
    // The component's name lists (stored without quotes).
    const QStringList& TableNameList() const;
    const QStringList& StoredProcNameList() const;
    const QStringList& TriggerNameList() const;
    // Writes `bytes` to the stream, checked (dumpout::WriteAll).
    void WriteBytes(const char* data, qint64 size);
    // The header comment block (dump, server and client versions, date,
    // host, database).
    virtual void WriteHeader();

    TDADump* FOwner;
    std::unique_ptr<TMyReader> FQuery;

  private:
    QByteArray lineBuffer_;  // reused for the encoded text lines
};

// How a component makes the processor its class calls for.
struct TDumpProcessorClass {
    const std::type_info* Type;
    std::unique_ptr<TDADumpProcessor> (*Create)(TDADump* owner);
};

// --- Component -------------------------------------------------------------------

// The dump component: settings, name lists, events and the backup entry
// points. Owns its options, lists and processor; the session (Connection) is
// not owned and is forgotten when it is destroyed. One thread: the caller's.
//
// The restore entry points (Restore, RestoreFromStream, RestoreFromFile) run
// a script statement by statement on the session through a script component
// made for the call (MakeScript); OnRestoreProgress, OnError and Debug serve
// them.
class TDADump : public QObject {
  public:
    // `owner`, when given, frees the component with itself.
    explicit TDADump(QObject* owner = nullptr);
    ~TDADump() override;
    TDADump(const TDADump&) = delete;
    TDADump& operator=(const TDADump&) = delete;

    // The session; nullptr when none is set or it was destroyed. Must
    // outlive any backup in progress.
    TMyConnection* Connection() const { return FConnection.Connection(); }
    void SetConnection(TMyConnection* connection) { FConnection.SetConnection(connection); }

    TDADumpOptions& Options() { return *FOptions; }
    const TDADumpOptions& Options() const { return *FOptions; }

    // The script lines of the last backup without a stream (Backup,
    // BackupQuery), and the source of Restore. Setting a text equal to the
    // current one changes nothing.
    QStringList& SQL() { return FSQL; }
    const QStringList& SQL() const { return FSQL; }
    void SetSQL(const QStringList& lines);

    bool Debug() const { return FDebug; }
    void SetDebug(bool value) { FDebug = value; }

    // The table name list as one text: setting splits at every "," and ";",
    // trims the parts and keeps the non-empty ones without quotes; reading
    // joins the entries with "," (names that need quotes come back quoted).
    // Empty means every table and view of the current database.
    QString TableNames() const { return ListText(FTables); }
    void SetTableNames(const QString& text) { SetListText(FTables, text); }

    // --- Backup ------------------------------------------------------------------
    // Each throws EDAError "Connection is not defined" when no session is
    // set, before anything is written; opens a closed session (it stays
    // open); and passes session, stream and file errors on unchanged.
    // Output written before a failure stays.

    // Backs up into the SQL list.
    void Backup();
    // Backs up into `stream` from its current position. A `query` that is
    // not blank dumps that query's rows instead of the tables (query
    // backup); it then throws "To execute BackupQuery TableNames must have
    // not more than one table" when the table name list holds two or more
    // names. The stream is not owned and must stay open for the call.
    void BackupToStream(QIODevice* stream, const QString& query = QString());
    // Creates `fileName` (truncating it) and backs up into it like
    // BackupToStream; the file is closed when the call returns, also after
    // a failure, and keeps what was written. Throws Exception when the file
    // cannot be created or written.
    void BackupToFile(const QString& fileName, const QString& query = QString());
    // Query backup into the SQL list. A query blank after trimming throws
    // EDAError "No SQL statement provided" before the session is touched.
    // The table name list is empty during the call and restored afterwards.
    void BackupQuery(const QString& query);

    // --- Restore -----------------------------------------------------------------
    // Each runs the script statement by statement on the session, which
    // must be set and is neither opened (a closed one is connected by the
    // first statement) nor closed, committed or rolled back. Throws EDAError
    // "Connection is not defined" when no session is set, before anything
    // runs. A failing statement goes to OnError and its action (Sender: the
    // script component; default eaException: the central exception handler
    // shows it and the restore goes on; eaAbort: the restore ends quietly;
    // eaFail: the error leaves the call). A silent abort of the session's
    // error event and a lexer error (a control character outside quotes)
    // leave the call at once; statements before have run.

    // Runs the script file `fileName`, opened read-only. Throws Exception
    // "Cannot open file "<name>". <reason>" before anything runs when it
    // cannot be opened. The file is closed when the call returns.
    void RestoreFromFile(const QString& fileName);
    // Runs the script in `stream` (open for reading, not owned), read from
    // position 0 whatever its position: FF FE starts UTF-16LE, EF BB (and
    // any third byte) UTF-8, anything else is read byte for byte (8-bit
    // text, sent to the server as the bytes in the file). Calls
    // OnRestoreProgress after every statement with the percentage of the
    // text read, and with 100 at the end when the text was read whole and
    // the last call did not already say 100. The stream stays open.
    void RestoreFromStream(QIODevice* stream);
    // Runs the text of the SQL lines, with one progress call per statement
    // and no closing 100.
    void Restore();

    // How many sessions RestoreFromStream may load a dump's rows on (1, the
    // default: the restore session alone). Above 1, a script written by
    // this dump has its tables' rows loaded on up to that many extra
    // sessions opened with the restore session's settings, while the
    // restore session runs everything else in order (see TParallelRestore);
    // the result is the same as on one session. Other scripts run on the
    // restore session alone.
    int RestoreSessions() const { return restoreSessions_; }
    void SetRestoreSessions(int sessions) { restoreSessions_ = sessions; }
    // Tables the script is known to hold few rows of (exact names, as the
    // script writes them): on several sessions, each is created where its
    // rows then load (TParallelRestore::SetSmallTables). Kept until changed.
    void SetRestoreSmallTables(QSet<QString> tables) { restoreSmallTables_ = std::move(tables); }
    // Tables the script is known to hold many rows of (exact names, as the
    // script writes them): in a script written by this dump, an InnoDB
    // table among them whose keys allow it is created without its unique
    // and plain keys, which are added once its rows are in (see
    // SplitKeysAfterRows),
    // unless a foreign key of a table made before it refers to it (a table
    // made after it that refers to it waits for its keys). Kept until
    // changed.
    void SetRestoreLargeTables(QSet<QString> tables) { restoreLargeTables_ = std::move(tables); }
    // Which row units of a script written by this dump RestoreFromStream
    // sends to the server as LOAD DATA streams (see TInsertJoiner): by
    // default those of a table's section of more than one unit. Any other
    // script's rows go as its INSERTs.
    TRowStreams RestoreRowStreams() const { return restoreRowStreams_; }
    void SetRestoreRowStreams(TRowStreams streams) { restoreRowStreams_ = streams; }
    // What the last RestoreFromStream sent differently from the script's
    // own statements: row streams, and tables whose keys came after their
    // rows (for tests and benchmarks).
    qint64 RestoredStreams() const { return restoredStreams_; }
    qint64 RestoredKeysLater() const { return restoredKeysLater_; }

    // Copies TableNames, Connection, the SQL text, Debug and Options.
    virtual void Assign(const TDADump& source);

    // The processor, once a backup created it.
    TDADumpProcessor* Processor() const { return FProcessor.get(); }

    // --- Events --------------------------------------------------------------------
    TDABackupProgressEvent OnBackupProgress;
    TDARestoreProgressEvent OnRestoreProgress;
    TOnErrorEvent OnError;
    // When set, called instead of OnError, with what the splitter found the
    // failing statement to be (TStatementClass::SelectsDatabase, say): the
    // handler need not read the statement's text again.
    TOnStatementErrorEvent OnStatementError;
    // RestoreFromStream calls it before a statement that selects, creates or
    // drops a database runs, with the database's name as text (whatever the
    // script's encoding), so that the caller can claim the database first.
    // Setting `stop` ends the run before that statement, as eaAbort does.
    // `kind` says which of the three it is.
    std::function<void(const QString& database, const TStatementClass& kind, bool& stop)>
        OnDatabaseStatement;
    // During RestoreFromStream: the table whose rows the statements read last
    // fill (an INSERT's, or a dump's LOCK TABLES'), as text; empty before the
    // first one. For the status line of a restore.
    const QString& RestoringTable() const { return restoringTable_; }
    // RestoreFromStream offers it every statement before it runs (and before
    // OnDatabaseStatement), with what the splitter found it to be and
    // `unicode` false when the text holds the script's 8-bit bytes as
    // characters. It may change the text (the statement's class is then read
    // again); returning false skips the statement.
    std::function<bool(QString& text, const TStatementClass& kind, bool unicode)> OnStatement;
    // RestoreFromStream offers it every statement just before it runs (after
    // OnStatement and OnDatabaseStatement), with what the splitter found it
    // to be; `unicode` as for OnStatement.
    std::function<void(const QString& text, const TStatementClass& kind, bool unicode)>
        OnStatementRun;
    // RestoreFromStream calls it, on its own thread, once the rows of a
    // dump's data section ("LOCK TABLES <table> WRITE" ... "UNLOCK TABLES")
    // are in: every statement of the section has run, on whichever session
    // it ran (the keys a restore adds after a large table's rows may still
    // be building on one of them: they change no row). `table` as the
    // section's lock names it, without quotes (in an 8-bit script: its bytes
    // as characters).
    std::function<void(const QString& table)> OnSectionLoaded;
    // A backup calls it for every row of a table it writes, before the row
    // is written, with the table's name as the script writes it and the
    // row's values as read: their literals in column order, joined by ","
    // (no line break can occur in them). A huge row comes in several pieces,
    // in order, each before it is written; `rowEnds` is true for the last
    // piece of a row (the only one for most rows), which may be empty.
    std::function<void(const QString& table, std::string_view literals, bool rowEnds)> OnRowRead;
    // A backup of a server kind that reads from one consistent snapshot
    // calls it once that snapshot's transaction has begun, before anything
    // is read: statements the handler runs on the session see what the
    // backup will read (where it stands in the server's binary log, say).
    std::function<void()> OnSnapshot;
    // When set, a backup's table pass takes only the tables (named as the
    // script names them) for which it returns true, and passes the others
    // over; views and the other sections do not ask it. Several sessions can
    // so read one database's tables between them.
    std::function<bool(const QString& table)> TableFilter;
    // True: a table pass past its first few tables reads the columns of the
    // whole database in one query rather than one query a table (a query
    // costs about a millisecond however few tables it names), holding them
    // until the pass ends. False for readers that share a database's tables
    // between several sessions, each of which would hold them all.
    bool ColumnsAtOnce = true;

  protected:
    // The processor class this component calls for.
    virtual TDumpProcessorClass ProcessorClass() const;
    // The script component one restore runs through (freed at its end). The
    // generic one has no lexer of its own: its first statement throws.
    virtual std::unique_ptr<TDAScript> MakeScript();
    // Pushes every property of the property channel into a new processor.
    virtual void PushAllProperties(TDADumpProcessor& processor);
    // The dialect of the name lists.
    virtual const TDAIdentifierRules& IdentifierRules() const;
    // Gives one changed property to the processor, if one exists.
    void PushProp(int prop, const QVariant& value);
    // Replaces the options object (a derived component's own options).
    void SetOptionsObject(std::unique_ptr<TDADumpOptions> options);

    QString ListText(const QStringList& list) const;
    void SetListText(QStringList& list, const QString& text) const;

    QStringList FTables;
    QStringList FTriggers;
    QStringList FStoredProcs;

  private:
    friend class TDADumpProcessor;

    // Knows when the session goes away, so the component never holds a
    // dangling pointer.
    class TConnectionLink : public TMySessionUser {
      public:
        TConnectionLink() : TMySessionUser(nullptr) {}

      protected:
        void SessionClosing() noexcept override {}
    };

    // The common sequence of every entry point (checks, processor, run).
    void RunBackup(const QString& query);
    void CheckConnection() const;
    // A script for one restore, with Connection, Debug and OnError.
    std::unique_ptr<TDAScript> PrepareScript();
    TDADumpProcessor& ReadyProcessor();

    std::unique_ptr<TDADumpProcessor> FProcessor;
    TConnectionLink FConnection;
    QStringList FSQL;
    QIODevice* FStream = nullptr;
    std::unique_ptr<TDADumpOptions> FOptions;
    bool FDebug = false;
    int restoreSessions_ = 1;
    QSet<QString> restoreSmallTables_;
    QSet<QString> restoreLargeTables_;
    TRowStreams restoreRowStreams_ = TRowStreams::Tables;
    qint64 restoredStreams_ = 0;
    qint64 restoredKeysLater_ = 0;
    QString restoringTable_;
};
