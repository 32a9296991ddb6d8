// The restore side of the dump component: runs a dump script statement by
// statement through a script component and reports progress in percent.

#include <QDir>
#include <QFile>

#include <optional>
#include <utility>

#include "dump/DADump.h"
#include "dump/DumpLayout.h"
#include "dump/InsertJoiner.h"
#include "dump/KeysAfterRows.h"
#include "dump/ParallelRestore.h"
#include "platform/db/EDAError.h"
#include "platform/db/LongValues.h"
#include "platform/db/MyConnection.h"
#include "platform/db/MyReader.h"
#include "platform/rtl/ScopeGuard.h"
#include "script/DAScript.h"
#include "script/LongLiteralFilter.h"

namespace {

// Detaches the stream from the script when the restore ends, also on failure.
class TStreamAttachment {
  public:
    TStreamAttachment(TDAScript* script, QIODevice* stream) : script_(script) {
        TDAScriptUtils::Open(script, stream);
    }
    ~TStreamAttachment() { TDAScriptUtils::Close(script_); }
    TStreamAttachment(const TStreamAttachment&) = delete;
    TStreamAttachment& operator=(const TStreamAttachment&) = delete;

  private:
    TDAScript* script_;
};

int Percent(qint64 position, qint64 total) {
    return static_cast<int>(static_cast<double>(position) / static_cast<double>(total) * 100.0);
}

// The keys of a dump's large tables, added once their rows are in (see
// SplitKeysAfterRows): a table's keys wait from its CREATE TABLE to the end
// of its data section, and are added before any other statement should the
// section not follow at once. Thread: the script's.
class TKeysLater {
  public:
    // `failures` counts the failures reported so far.
    TKeysLater(TDAScript& script, const QSet<QString>& tables, bool unicode, const qint64& failures)
        : script_(script), tables_(tables), unicode_(unicode), failures_(failures) {}

    // The definition to run in place of the CREATE TABLE `text`, its keys
    // then waiting; empty when it runs as written.
    QString Definition(const QString& text, const TStatementClass& kind) {
        if (kind.Kind != TStatementKind::CreateTable || kind.ReadsTables || kind.Table.isEmpty() ||
            !tables_.contains(kind.Table))
            return {};
        std::optional<TKeysAfterRows> split = SplitKeysAfterRows(text);
        if (!split || Referenced(kind.Table)) return {};
        pending_ = TPending{kind.Table, std::move(*split), script_.Place()};
        awaiting_ = true;
        return std::move(pending_->keys.Create);
    }
    // The CREATE TABLE that Definition gave did not run: nothing waits.
    void Forget() { pending_.reset(); }

    // Before the statement `text` of class `kind` runs: keys whose section
    // does not follow are added now. Returns the unique keys to add first,
    // here and now, before a row that they decide on (an INSERT IGNORE or a
    // REPLACE of the table); empty when none.
    QString Before(const QString& text, const TStatementClass& kind, TParallelRestore* parallel,
                   bool& stop) {
        if (!pending_) return {};
        if (awaiting_) {
            awaiting_ = false;
            if (!dumplayout::OpensSection(kind) || kind.Table != pending_->table)
                Add(parallel, stop);
            return {};
        }
        TKeysAfterRows& keys = pending_->keys;
        if (keys.Unique.isEmpty() || !dumplayout::IsRows(kind) || kind.Table != pending_->table)
            return {};
        const std::optional<TInsertHead> head =
            kind.RowsFrom < 0
                ? std::nullopt
                : ReadInsertHead(
                      QStringView(text).mid(kind.HeadFrom, kind.RowsFrom - kind.HeadFrom),
                      script_.Connection() && script_.Connection()->AnsiQuotes());
        if (head && head->Verb == TInsertHead::TVerb::Insert) return {};
        keys.Alter = std::move(keys.Plain);
        keys.Plain.clear();
        return std::exchange(keys.Unique, {});
    }
    // Whether `kind` ends the section the keys wait for: once it has run
    // (or been handed on), After adds them.
    bool Closes(const TStatementClass& kind) const {
        return pending_ && !awaiting_ && dumplayout::ClosesSection(kind);
    }
    void After(TParallelRestore* parallel, bool& stop) { Add(parallel, stop); }
    // At the script's end, after its rows.
    void Finish(TParallelRestore* parallel, bool& stop) {
        if (pending_) Add(parallel, stop);
    }
    // How many tables had their keys added after their rows.
    qint64 Added() const { return added_; }

  private:
    struct TPending {
        QString table;
        TKeysAfterRows keys;
        TDAScript::TPlace place;  // the CREATE TABLE's: where a failure is reported
    };

    // Whether a foreign key of any table refers to `table` (its keys then
    // stay: one of them may serve it).
    bool Referenced(const QString& table) {
        TMyConnection* session = script_.Connection();
        if (!session || !session->Connected()) return true;
        const QString hex = QString::fromLatin1(TMyConnection::EncodeText(table, unicode_).toHex());
        try {
            TMyReader reader(session);
            reader.SetFetchAll(true);
            reader.SetSQL(
                QStringLiteral("SELECT COUNT(*) FROM information_schema.REFERENTIAL_CONSTRAINTS "
                               "WHERE UNIQUE_CONSTRAINT_SCHEMA = DATABASE() AND "
                               "BINARY REFERENCED_TABLE_NAME = X'%1'")
                    .arg(hex));
            reader.Open();
            const bool none = !reader.Eof() && reader.AsString(0) == u"0";
            reader.Close();
            return !none;
        } catch (const Exception&) {
            return true;
        }
    }

    void Add(TParallelRestore* parallel, bool& stop) {
        const TPending pending = std::move(*pending_);
        pending_.reset();
        awaiting_ = false;
        if (pending.keys.Alter.isEmpty()) return;
        ++added_;
        // Reported, should it fail, where the table is defined.
        const rtl::TScopeGuard back(
            [this, reading = script_.Place()] { script_.SetPlace(reading); });
        script_.SetPlace(pending.place);
        const TStatementClass kind = ClassifyStatement(pending.keys.Alter);
        if (parallel && parallel->QueueAfterRows(pending.table, pending.keys.Alter, kind, stop,
                                                 pending.keys.Plain))
            return;
        if (stop) return;
        const qint64 before = failures_;
        script_.RunText(pending.keys.Alter, kind, stop);
        if (!stop && failures_ != before && !pending.keys.Plain.isEmpty())
            script_.RunText(pending.keys.Plain, ClassifyStatement(pending.keys.Plain), stop);
    }

    TDAScript& script_;
    const QSet<QString>& tables_;
    bool unicode_;
    const qint64& failures_;
    std::optional<TPending> pending_;
    bool awaiting_ = false;  // the keys wait for the next statement to open their section
    qint64 added_ = 0;
};

}  // namespace

std::unique_ptr<TDAScript> TDADump::MakeScript() {
    return std::make_unique<TDAScript>();
}

std::unique_ptr<TDAScript> TDADump::PrepareScript() {
    CheckConnection();
    std::unique_ptr<TDAScript> script = MakeScript();
    script->SetConnection(Connection());
    script->SetDebug(FDebug);
    script->OnError = OnError;
    script->OnStatementError = OnStatementError;
    return script;
}

void TDADump::RestoreFromFile(const QString& fileName) {
    // Linux has no share modes: others may still write the file; it is only
    // read here.
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        throw Exception(QStringLiteral("Cannot open file \"%1\". %2")
                            .arg(QDir::toNativeSeparators(fileName), file.errorString()));
    }
    RestoreFromStream(&file);
}

void TDADump::RestoreFromStream(QIODevice* source) {
    // A file or buffer is read from its start.
    if (!source->isSequential()) source->seek(0);
    const qint64 sourceStart = source->pos();
    // Huge hexadecimal values reach the server as long data, not as
    // statement text. Declared first: the values outlive every session.
    TLongValues longValues;
    TLongLiteralFilter filter(*source, longValues);
    QIODevice* stream = &filter;
    const std::unique_ptr<TDAScript> script = PrepareScript();
    const TStreamAttachment attachment(script.get(), stream);
    script->CheckProcessor();
    TDAScriptProcessor* processor = script->Processor();
    // Known once the reader is set up (the server's limit).
    filter.SetValueLimit([processor] { return processor->MaxStatementLength(); });
    processor->Init(stream);

    // The text after the byte-order mark, in the unit StartPos counts: UTF-16
    // characters, or bytes for UTF-8 and 8-bit text.
    const TTextEncoding encoding = processor->GetEncoding();
    const int mark = encoding == TTextEncoding::Utf16LE ? 2
                     : encoding == TTextEncoding::Utf8  ? 3
                                                        : 0;
    qint64 total = source->size() - sourceStart - mark;
    if (encoding == TTextEncoding::Utf16LE) total /= 2;

    int lastPercent = 0;
    const bool unicode = processor->GetEncoding() != TTextEncoding::Ansi;
    restoredStreams_ = 0;
    restoredKeysLater_ = 0;
    restoringTable_.clear();
    // Declared after the script: its sessions stop before the script goes.
    std::optional<TParallelRestore> parallel;
    // Data sections whose end was read and whose rows may still be loading
    // elsewhere, and the section being read. A table whose rows are in is
    // told so while the keys added after them may still be building (they
    // change no row), and also while the script waits for room on the
    // sessions, not only at its next statement.
    std::vector<QString> sectionsEnded;
    QString section;
    const auto noteLoaded = [this, &parallel, &sectionsEnded] {
        for (auto it = sectionsEnded.begin(); it != sectionsEnded.end();) {
            if (parallel && parallel->RowsLoading(*it)) {
                ++it;
                continue;
            }
            const QString table = *it;
            it = sectionsEnded.erase(it);
            OnSectionLoaded(table);
        }
    };
    TInsertJoiner::TDownstream downstream;
    if (restoreSessions_ > 1) {
        parallel.emplace(*script, restoreSessions_, unicode, [this, &lastPercent, &noteLoaded] {
            if (OnSectionLoaded) noteLoaded();
            if (OnRestoreProgress) OnRestoreProgress(this, lastPercent);
        });
        parallel->SetSmallTables(restoreSmallTables_);
        downstream = [&parallel](const QString& text, const TStatementClass& kind, bool& stop,
                                 const std::shared_ptr<const TJoinedInsert>& joined) {
            return parallel->Dispatch(text, kind, stop, joined);
        };
    }
    // Row units written in small statements reach the server joined.
    TInsertJoiner joiner(*script, unicode, std::move(downstream), restoreRowStreams_);
    if (OnStatement) {
        script->Turn = [this, unicode](QString& text, const TStatementClass& kind) {
            return OnStatement(text, kind, unicode);
        };
    }
    // Whether the script is one of this dump's (its first statement tells).
    std::optional<bool> ownScript;
    // Failures reported so far, here or for another session.
    qint64 failures = 0;
    TKeysLater keys(*script, restoreLargeTables_, unicode, failures);
    script->Dispatch = [this, &joiner, unicode, &sectionsEnded, &section, &ownScript, &keys,
                        &parallel, &failures,
                        &script](const QString& text, const TStatementClass& kind, bool& stop) {
        if (!ownScript) ownScript = dumplayout::IsDumpScript(text);
        if (!kind.Table.isEmpty() &&
            (kind.Kind == TStatementKind::Insert || kind.Kind == TStatementKind::Lock) &&
            kind.Table != restoringTable_)
            restoringTable_ = unicode ? kind.Table : TMyConnection::TextForm(kind.Table);
        if (OnDatabaseStatement && kind.NamesDatabase()) {
            OnDatabaseStatement(unicode ? kind.Database : TMyConnection::TextForm(kind.Database),
                                kind, stop);
            if (stop) return true;
        }
        if (OnStatementRun) OnStatementRun(text, kind, unicode);
        if (OnSectionLoaded) {
            if (dumplayout::OpensSection(kind)) {
                section = kind.Table;
            } else if (dumplayout::ClosesSection(kind) && !section.isEmpty()) {
                sectionsEnded.push_back(section);
                section.clear();
            }
        }
        TParallelRestore* sessions = parallel ? &*parallel : nullptr;
        const QString uniqueNow = keys.Before(text, kind, sessions, stop);
        if (stop) return true;
        if (!uniqueNow.isEmpty()) {
            // In the section's order, on whichever session runs it.
            const TStatementClass alter = ClassifyStatement(uniqueNow);
            if (!joiner.Dispatch(uniqueNow, alter, stop) && !stop)
                script->RunText(uniqueNow, alter, stop);
            if (stop) return true;
        }
        if (*ownScript) {
            const QString definition = keys.Definition(text, kind);
            if (!definition.isEmpty()) {
                // Run here (a large table is defined on the script's
                // session), so that a failure counted meanwhile is its own.
                if (!joiner.Dispatch(definition, kind, stop) && !stop) {
                    const qint64 before = failures;
                    script->RunText(definition, kind, stop);
                    if (failures != before) keys.Forget();
                }
                return true;
            }
        }
        if (!keys.Closes(kind)) return joiner.Dispatch(text, kind, stop);
        // The section's end runs first, here unless handed on, then the keys.
        if (!joiner.Dispatch(text, kind, stop) && !stop) script->RunText(text, kind, stop);
        if (!stop) keys.After(sessions, stop);
        return true;
    };
    // Whether the error policy ended the run (eaAbort), here or for a
    // statement that failed on another session.
    bool stopped = false;
    script->OnError = nullptr;
    script->OnStatementError = [this, &stopped, &failures](
                                   QObject* sender, const Exception& e, const QString& sql,
                                   const TStatementClass& kind, TErrorAction& action) {
        ++failures;
        if (OnStatementError)
            OnStatementError(sender, e, sql, kind, action);
        else if (OnError)
            OnError(sender, e, sql, action);
        if (action == eaAbort) stopped = true;
    };
    // Where the script's reading is, in the source's bytes.
    const auto position = [&script, &filter] { return script->StartPos() + filter.Removed(); };
    while (script->ExecuteNext()) {
        if (!sectionsEnded.empty()) noteLoaded();
        if (OnRestoreProgress && total > 0) {
            lastPercent = Percent(position(), total);
            OnRestoreProgress(this, lastPercent);
        }
    }
    // The rows still held or loading elsewhere belong to the restore unless
    // it was stopped: then they are dropped, as the statements after a stop
    // are.
    if (!stopped) joiner.Finish(stopped);
    if (!stopped) keys.Finish(parallel ? &*parallel : nullptr, stopped);
    if (parallel && !stopped) parallel->Finish(stopped);
    if (!stopped && !sectionsEnded.empty()) noteLoaded();
    restoredStreams_ = joiner.StreamCount();
    restoredKeysLater_ = keys.Added();
    if (OnRestoreProgress && total > 0 && lastPercent != 100 && position() == total) {
        OnRestoreProgress(this, 100);
    }
}

void TDADump::Restore() {
    const std::unique_ptr<TDAScript> script = PrepareScript();
    script->SetSQL(FSQL);
    // The lines' text as a whole, each line with its line break.
    qint64 total = 0;
    for (const QString& line : FSQL) total += line.size() + 2;
    // Every statement runs, also without a progress handler.
    while (script->ExecuteNext()) {
        if (OnRestoreProgress && total > 0)
            OnRestoreProgress(this, Percent(script->StartPos(), total));
    }
}
