#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

#include "app/check/ContentRecord.h"
#include "app/outcome/Outcome.h"
#include "app/settings/Settings.h"
#include "script/NameReferences.h"
#include "script/StatementClass.h"

class TDADump;

// The server's binary log in a restore, the plan's last stage: after the
// script and its check, the log replayed onto the restored database up to
// a moment (a restore to a moment); and after any restore kept out of the
// log, where the log carries the database on from. Whoever plans the
// restore puts the binary-log room's stage (src/app/binlog/LogStage.h) in
// the plan; the job calls it in this order: Choose before anything else of
// the attempt, Refusal once the archive's record has been read (before the
// script runs), Run after the check, Restored once the attempt has ended.
class TLogStage {
  public:
    virtual ~TLogStage() = default;

    // Whether the restore replays the log.
    virtual bool Replays() const = 0;

    struct TChoice {
        QString archive;  // the archive to restore (its path); empty when refused
        TOutcomeKind refused = TOutcomeKind::Done;
        QString refusal;  // why, in Turkish, naming what the log can give
    };
    // The archive the replay starts from: `archive` when it is not empty,
    // else the one the log chooses for `database`.
    virtual TChoice Choose(const QString& archive, const QString& database) = 0;
    // Why the replay cannot start from the archive whose record is `record`
    // (none: the archive has none): the Turkish message; empty when it can.
    virtual QString Refusal(const std::optional<TContentRecord>& record) const = 0;
    // Runs the replay on `dump`'s session (with the handlers the job gave
    // it: progress, the failure policy), the events of `database` written
    // into `target` (another name than `database` when the archive's
    // database was restored under one). False when the failure policy
    // stopped it. Throws Exception (Turkish) when the log cannot be read.
    virtual bool Run(TDADump& dump, const QString& database, const QString& target) = 0;
    // The statements of the log Run passes over though they name
    // `database`: those run while another database, or none, was selected
    // (the log's filter goes by the database selected). `names`: how the
    // server compares names. Throws Exception (Turkish) when the log cannot
    // be read.
    virtual QStringList PassedOver(const QString& database, TNameCase names) const = 0;
    // While Run runs: the event it is at, as a failure message names it.
    virtual QString Place() const = 0;
    // What the closing message says of the replay (one sentence).
    virtual QString Summary() const = 0;
    // A restore of `database` kept out of the log has ended, with the log's
    // place `after` it; `archive`: the archive it restored, `whole` when it
    // ended as that archive (and its replay): what the log carries the
    // database on from. What the restore log notes of it, in Turkish
    // (empty: nothing, as where no log is kept beside the archives).
    virtual QString Restored(const QString& database, const QString& archive,
                             const TLogPosition& after, bool whole) = 0;
};

// What a restore is, decided before it begins: where the script writes,
// which tables, its checks and the account it runs as. A restore and a
// verification are the same job with two plans.
struct TRestorePlan {
    // Where the script's statements write.
    enum class TTarget : unsigned char {
        // The databases the script itself selects, creates and drops; a
        // script that selects none goes into `database` (made when it is
        // missing), else it stops at its first statement that needs one.
        ScriptsOwn,
        // A scratch database of the run's own, dropped at its end: the
        // statements that name the archive's database are turned to it.
        Scratch,
        // The archive's database written under the name `database`: every
        // reference to it turned there (TDatabaseRename), so that it stays
        // exactly as it is. A script that selects no database goes there
        // too; one that writes any other database stops before it does.
        AnotherName,
    };
    TTarget target = TTarget::ScriptsOwn;
    // ScriptsOwn: the database "-D" names (empty: none); AnotherName: the
    // new name.
    QString database;
    // AnotherName: the archive's database as "-D" names it, for an archive
    // without a record, which would say it (empty: the first database the
    // script creates or selects).
    QString source;
    // Which tables (their names as text): empty, every one. Else the
    // archive's statements of the chosen tables alone run (TTableChoice),
    // the rest of the target stays as it is, and the check compares only
    // them; an archive without a record, which would show that it holds
    // them, is refused.
    QStringList tables;
    // After the script, what the server holds compared with the archive's
    // record, when the archive has one.
    bool compareWithRecord = true;
    // The account the statements run as: the program's own, or a
    // throw-away one that may write the scratch database and nothing else.
    enum class TAccount : unsigned char { Program, Sandbox };
    TAccount account = TAccount::Program;
    // The statements reach the server's binary log.
    bool binaryLog = false;
    // The server's binary log after the script (the replay to a moment), and
    // where the log carries a restore kept out of it on from; null: neither.
    std::shared_ptr<TLogStage> log;
    // AnotherName: a database of that name that exists may be replaced
    // without an operator's word ([restore] ReplaceTarget); else an
    // automatic run is refused and an operator is asked.
    bool replaceTarget = false;

    // A restore as `settings` say ([restore] Verify, BinaryLog), with "-D"
    // naming `database` (empty: none).
    static TRestorePlan Restore(const TSettings& settings, const QString& database);
    // A restore of the archive's database (as "-D" names it: `source`)
    // under the name `target`.
    static TRestorePlan RestoreAs(const TSettings& settings, const QString& target,
                                  const QString& source);
    // The restore an operator asked for: what "-D", "-A" and "-S" (or the
    // window's boxes) say.
    struct TRequest {
        QString database;    // "-D": the database named (empty: none)
        QString target;      // "-A": another name to restore the archive's database as
        QStringList tables;  // "-S": only these tables (empty: every one)
    };
    static TRestorePlan Of(const TSettings& settings, const TRequest& request);
    // A verification: into a scratch database, as a throw-away account,
    // always compared, never in the binary log.
    static TRestorePlan Verification();
};

// Why a restore cannot write its archive's database under the name `name`
// (Turkish, one sentence, without "Hata - "): empty when it can. The
// server's own databases, the verification's scratch ones
// (arkavo_dogrulama_...) and names the server refuses (empty, longer than
// 64 characters, ending with a blank, holding a character it cannot store)
// are refused.
QString TargetNameProblem(const QString& name);

// A list of tables as the command line ("-S") and the window write it:
// names separated by ",", the blanks around each not part of it, "%2C"
// standing for a "," and "%25" for a "%" inside a name (a "%" followed by
// anything else is itself). Each name once, in the order given; empty
// entries are passed over.
QStringList ParseTableList(const QString& text);
// The list as ParseTableList reads it back, names separated by ", ".
QString TableListText(const QStringList& tables);

// The stages a statement of the script passes on its way to the server, in
// their order:
//   1. read           the archive's script, as it inflates (TZipArchive::OpenEntry)
//   2. long literals  a value of 16 MiB or more leaves the text, to reach
//                     the server as long data (TLongLiteralFilter)
//   3. split          the statements, each with what it is (the statement class)
//   4. the job's      in the order TStatementStages holds them (TRestoreJob):
//      stages          rename a Scratch or AnotherName target: every
//                             reference to the archive's database turned to
//                             the target (TargetStages.h)
//                      sandbox a Scratch target: a definition made the
//                             account's (ScratchRedirect.h)
//                      tables the plan's tables: the statements of the
//                             others left out (TargetStages.h)
//                      claim  a database the statement selects, creates or
//                             drops claimed, its replacement asked or noted
//                      watch  the check on several sessions: what the
//                             statement may change, so that a table read
//                             back early still stands (TTableWatch)
//   5. joiner         a dump's row units joined into larger statements, or
//                     into a LOAD DATA LOCAL stream served from memory
//                     (TInsertJoiner, RowStream.h); a large table's keys
//                     held back until its rows are in (KeysAfterRows.h)
//   6. sessions       a dump's rows dealt out over the parallel sessions
//                     (TParallelRestore)
// and after the script the check, then the plan's log stage (TLogStage):
// the server's binary log replayed onto the restored database, statement
// by statement through the same stages. Stages 1 to 3, 5 and 6 are the dump
// component's (TDADump::RestoreFromStream); 4 reaches the statements through
// the dump's statement hooks.

// A stage of the job in the statements' way, at the dump's hooks it needs.
class TStatementStage {
  public:
    virtual ~TStatementStage() = default;

    // The statement's text before it runs (its 8-bit bytes as characters
    // unless `unicode`), with what it is (`kind`, read again after a stage
    // before changed the text); the stage may change it. False leaves the
    // statement out, and no later stage sees it.
    virtual bool Turn(QString& /*text*/, const TStatementClass& /*kind*/, bool /*unicode*/) {
        return true;
    }
    // The statement selects, creates or drops `database` (as text), as
    // `kind` says; false stops the restore before it runs.
    virtual bool Claim(const QString& /*database*/, const TStatementClass& /*kind*/) {
        return true;
    }
    // The statement runs now (every Turn and Claim passed).
    virtual void Runs(const QString& /*text*/, const TStatementClass& /*kind*/, bool /*unicode*/) {}
    // The rows of a dump's data section of `table` are in (on the thread
    // that read the script).
    virtual void SectionLoaded(const QString& /*table*/) {}
};

// The job's stages, in their order, on a dump's statement hooks.
class TStatementStages {
  public:
    // The hooks a stage takes part in (a hook no stage takes stays off the
    // dump, which then does nothing for it).
    enum THook : unsigned { kTurn = 1, kClaim = 2, kRuns = 4, kSectionLoaded = 8 };

    // Adds `stage`, at the hooks `hooks`, after the stages added before; it
    // must outlive the stages' installation.
    void Add(TStatementStage& stage, unsigned hooks) { stages_.push_back({&stage, hooks}); }

    // The stages on the hooks of a dump, for as long as it lives.
    class TInstalled {
      public:
        TInstalled(const TInstalled&) = delete;
        TInstalled& operator=(const TInstalled&) = delete;
        ~TInstalled();

      private:
        friend class TStatementStages;
        explicit TInstalled(TDADump& dump) : dump_(dump) {}
        TDADump& dump_;
    };
    // Puts the stages on `dump`'s hooks (OnStatement, OnDatabaseStatement,
    // OnStatementRun, OnSectionLoaded); they come off when the result goes.
    [[nodiscard]] TInstalled InstallOn(TDADump& dump) const;

  private:
    struct TEntry {
        TStatementStage* stage;
        unsigned hooks;
    };
    // The stages at `hook`, in their order.
    std::vector<TStatementStage*> at(THook hook) const;

    std::vector<TEntry> stages_;
};
