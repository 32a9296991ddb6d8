#include "app/jobs/RestoreJob.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QLocale>
#include <QThread>
#include <algorithm>
#include <optional>

#include "app/check/RowsReadBack.h"
#include "app/check/TableWatch.h"
#include "app/housekeeping/JobLock.h"
#include "app/housekeeping/JobLog.h"
#include "app/jobs/BinaryLog.h"
#include "app/jobs/JobReport.h"
#include "app/jobs/ScratchRedirect.h"
#include "app/jobs/TargetStages.h"
#include "app/jobs/VerifySandbox.h"
#include "app/store/ArchiveName.h"
#include "app/store/CloudCopy.h"
#include "dump/MyDump.h"
#include "platform/db/EDAError.h"
#include "platform/db/MyConnection.h"
#include "platform/db/MyQuery.h"
#include "platform/rtl/Conversions.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/zip/ZipArchive.h"
#include "script/CRParser.h"
#include "script/DAScript.h"

namespace {

// A table of the record with at most this many rows is created where its
// rows load: they fill a statement or two, which cannot be dealt out over
// the sessions anyway, and creating many such tables side by side is what
// makes a large schema restore fast.
constexpr std::int64_t kFewRows = 5000;
// A table of the record with at least this many rows gets its unique and
// plain keys after its rows (TDADump::SetRestoreLargeTables). Measured on
// rows of text, numbers and dates with a unique and three plain keys, loaded
// in one transaction: 10,000 rows 16 % quicker that way, 100,000 rows 30 %;
// below, the ALTER TABLE and its lookup take about what the sorting saves.
constexpr std::int64_t kManyRows = 10000;

// The tables of the record whose number of rows `wanted` takes.
template <class Wanted>
QSet<QString> TablesOf(const TContentRecord& record, Wanted wanted) {
    QSet<QString> tables;
    for (const QString& object : record.objects) {
        const TObjectKey key = TObjectKey::Of(object);
        if (!key.IsTable()) continue;
        const QString& table = key.name;
        const auto rows = record.tables.find(table);  // none: it has no rows
        if (wanted(rows == record.tables.end() ? 0 : rows->second.rows)) tables.insert(table);
    }
    return tables;
}

// Why the file `archive` has no entries to restore. A ZIP file that was cut
// short (a copy or a download that stopped) or damaged keeps its first
// entry's header but loses the directory at its end, so it opens as no
// archive at all; an empty file is what a copy that failed at once leaves.
// Either is said to be damaged or cut short when its name says it is an
// archive; any other file is no archive of ours.
QString unreadableArchive(const QString& archive) {
    QFile file(archive);
    const bool opened = file.open(QIODevice::ReadOnly);
    const QByteArray start = opened ? file.read(4) : QByteArray();
    const bool zipStart = start == QByteArray("PK\x03\x04", 4) ||
                          start == QByteArray("PK\x05\x06", 4) ||
                          start == QByteArray("PK\x07\x08", 4);
    if (!opened || !archive.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive) ||
        (file.size() > 0 && !zipStart))
        return QStringLiteral(
            "Hata - seçilen dosya '.zip' uzantılı değil.\r"
            "Lütfen yedekleme yaptığınız dosyalarından birini seçin");
    return QStringLiteral(
               "Hata - Seçilen yedekleme dosyası bozuk ya da yarıda kesilmiş: %1 (%2 bayt) bir ZIP "
               "arşivi olarak okunamıyor. Veri tabanında hiçbir değişiklik yapılmadı.\r"
               "Yedeği yeniden kopyalayın ya da yedekleme yaptığınız dosyalarından başka birini "
               "seçin")
        .arg(QFileInfo(archive).fileName(), QLocale(QLocale::Turkish).toString(file.size()));
}

}  // namespace

namespace {

// A data section with fewer bytes of rows than this is read with the rest
// at the end: its reading would cost more in catalogue lookups than it
// saves.
constexpr qint64 kEarlyBytes = 1 << 20;

}  // namespace

// The stage "watch" (RestorePlan.h): while the script runs, the tables whose
// rows are in and that no later statement may change are read back on a
// session of its own, so that the check at the end reads only what is left.
class TRestoreJob::TEarlyReading final : public TStatementStage {
  public:
    // `database`: the one the check reads (as text), through `session`'s
    // server and account with the dump's options of `dump`;
    // `eventsMayRun`: the server's event scheduler runs.
    TEarlyReading(const QString& database, bool eventsMayRun, const TMyConnection& session,
                  const TMyDumpOptions& options)
        : watch(database, eventsMayRun, kEarlyBytes), session_(session) {
        TReadBackSettings settings;
        settings.main = &session;
        settings.database = TMyConnection::EightBitForm(database);
        settings.hexBlob = options.HexBlob();
        settings.fieldsAsString = options.FieldsAsString();
        settings.extendedSyntax = options.UseExtSyntax();
        reader = std::make_unique<TRowsReader>(std::move(settings));
    }

    void Runs(const QString& text, const TStatementClass& kind, bool unicode) override {
        watch.Statement(text, kind, unicode, session_.BackslashEscapes());
    }
    void SectionLoaded(const QString& table) override {
        if (const std::optional<quint64> stamp = watch.SectionLoaded(table))
            reader->Add(watch.SessionName(table), *stamp);
    }

    TTableWatch watch;
    std::unique_ptr<TRowsReader> reader;

  private:
    const TMyConnection& session_;
};

// The stage "claim" (RestorePlan.h): every database the script writes is
// claimed before its first statement on it runs (the archive's name need
// not tell which), so that a backup of a half-restored database is refused,
// and so is a second restore. The server's own databases are shared by
// every script.
class TRestoreJob::TClaim final : public TStatementStage {
  public:
    explicit TClaim(TRestoreJob& job) : job_(job) {}

    bool Claim(const QString& database, const TStatementClass& kind) override {
        if (!job_.claim(database)) return false;
        if (!job_.written_.contains(database)) job_.written_ << database;
        if (kind.Kind == TStatementKind::Use) job_.selected_ = true;
        return true;
    }

  private:
    TRestoreJob& job_;
};

TRestoreJob::TRestoreJob(TJobParts parts, TJobSettings settings, TJobReport& report)
    : TRestoreJob(parts, std::move(settings), report, TJobKind::Restore) {}

TRestoreJob::TRestoreJob(TJobParts parts, TJobSettings settings, TJobReport& report, TJobKind kind)
    : TJob(parts, std::move(settings), report, kind) {}

TRestoreJob::~TRestoreJob() = default;

int TRestoreJob::Sessions(const TSettings& settings) {
    // One session a core: the sessions load one table's rows side by side,
    // and every further one still shortens the load on a machine with the
    // cores for it (measured on 15: 3.6 s with four, 3.0 s with six, 2.8 s
    // with eight); beyond eight the server spends more on their contention
    // than it gains.
    const int sessions = std::clamp(QThread::idealThreadCount(), 1, kMostSessions);
    return settings.sessions ? std::min(sessions, *settings.sessions) : sessions;
}

TOutcome TRestoreJob::Run(const QString& archive, const QString& database,
                          const QString& shownName) {
    return Run(archive, TRestorePlan::TRequest{database, {}, {}}, shownName);
}

TOutcome TRestoreJob::Run(const QString& archive, const TRestorePlan::TRequest& request,
                          const QString& shownName) {
    return Run(archive, TRestorePlan::Of(settings_.conf, request), shownName);
}

TOutcome TRestoreJob::Run(const QString& archive, const TRestorePlan& plan,
                          const QString& shownName) {
    const bool another = plan.target == TRestorePlan::TTarget::AnotherName;
    const TOutcome outcome = attempt(archive, plan, another ? plan.database : shownName);
    logs_.Done(outcome);
    return outcome;
}

TOutcome TRestoreJob::attempt(const QString& archive, const TRestorePlan& plan,
                              const QString& shownName) {
    plan_ = plan;
    shownName_ = shownName;
    target_.clear();
    source_.clear();
    targetExisted_ = false;
    rename_.reset();
    tables_.reset();
    TOutcome outcome = begun();
    outcome.archive = archive;
    outcome.database = shownName;
    if (plan_.target == TRestorePlan::TTarget::AnotherName) outcome.restore.target = plan_.database;
    outcome.restore.chosenTables = plan_.tables;
    // A restore to a moment may leave the archive to the log: the attempt's
    // line names the one it restores.
    QString chosen = archive;
    if (!chooseArchive(chosen, outcome)) return outcome;
    // Nothing runs that the log could not record.
    const QString unrecorded = logs_.Attempt(chosen);
    if (!unrecorded.isEmpty()) {
        outcome.Fail(TOutcomeKind::Failed, unrecorded);
        return outcome;
    }
    keptOutOfLog_ = false;
    statements_ = 0;
    outcome = guarded(std::move(outcome), [&](TOutcome& outcome) {
        if (!checkTargetName(outcome)) return;
        const QString entry = openArchive(chosen, outcome);
        if (entry.isEmpty() || !claimFirst(chosen, outcome) || !proveWhole(entry, outcome)) return;
        std::optional<TContentRecord> record = recordReader_.Record();
        prepareDump(record);
        if (plan_.target == TRestorePlan::TTarget::Scratch && !prepareScratch(record, outcome))
            return;
        const std::unique_ptr<QIODevice> script = openScript(entry, outcome);
        if (!script) return;
        openSession();
        if (!decideTarget(record, outcome)) return;
        // The early reading lasts until the check has taken what it read.
        const rtl::TScopeGuard forget([this] { early_.reset(); });
        readEarly_ = 0;
        if (!runScript(script.get(), record)) {
            outcome.restore.failedStatements = failedStatements_;
            outcome.Fail(endKind_, endMessage_);
            return;
        }
        const QString legacyScript = settings_.backupFolder + QStringLiteral("/DB.sql");
        if (QFileInfo::exists(legacyScript)) QFile::remove(legacyScript);
        outcome.restore.completed = true;
        outcome.restore.failedStatements = failedStatements_;
        checkAndSay(std::move(record), outcome);
    });
    noteLogPlace(outcome.archive, outcome);
    outcome.notes = targetNotes() + notes_ + outcome.notes;
    return outcome;
}

bool TRestoreJob::chooseArchive(QString& archive, TOutcome& outcome) {
    if (!plan_.log || !plan_.log->Replays()) return true;
    report_.Status(QStringLiteral("Arşivlenmiş ikili günlük okunuyor..."));
    // The log carries on the whole database, not some of its tables.
    if (!plan_.tables.isEmpty()) {
        outcome.Fail(TOutcomeKind::BadInput,
                     QStringLiteral("Hata - Bir ana geri yükleme veri tabanının bütün "
                                    "tablolarıyla yapılır; tablo seçimiyle (-S) birlikte "
                                    "kullanılamaz."));
        return false;
    }
    // The log's events are of the archive's database, whatever name it is
    // restored under.
    const bool another = plan_.target == TRestorePlan::TTarget::AnotherName;
    QString database = another ? plan_.source : plan_.database;
    if (database.isEmpty() && !another) database = shownName_;
    const TLogStage::TChoice choice = plan_.log->Choose(archive, database);
    if (choice.archive.isEmpty()) {
        outcome.Fail(choice.refused, choice.refusal);
        return false;
    }
    archive = choice.archive;
    outcome.archive = archive;
    return true;
}

QString TRestoreJob::openArchive(const QString& archive, TOutcome& outcome) {
    TZipArchive& zip = parts_.zip;
    zip.SetZipFileName(archive);
    const QString legacyScript = settings_.backupFolder + QStringLiteral("/DB.sql");
    if (QFileInfo::exists(legacyScript)) QFile::remove(legacyScript);
    TZipArchive::RemoveLeftovers(settings_.backupFolder);

    if (archive.trimmed().isEmpty()) {
        outcome.Fail(
            TOutcomeKind::BadInput,
            QStringLiteral("Hata - Lütfen geri yüklemek istediğiniz yedekleme dosyasını seçiniz."));
        return {};
    }
    if (!QFileInfo::exists(archive)) {
        outcome.Fail(TOutcomeKind::Damaged,
                     QStringLiteral("Hata - seçilen yedekleme dosyası bulunamadı: %1\r"
                                    "Lütfen yedekleme yaptığınız dosyalarından birini seçin")
                         .arg(QFileInfo(archive).fileName()));
        return {};
    }
    // (An archive without entries that reads well goes on to say it holds no script.)
    if (zip.Count() == 0 && (zip.ErrCode() != zeOk || QFileInfo(archive).size() == 0)) {
        outcome.Fail(TOutcomeKind::Damaged, unreadableArchive(archive));
        return {};
    }
    QString problem;
    const QString entry = scriptEntry(problem);
    if (entry.isEmpty()) outcome.Fail(TOutcomeKind::Damaged, problem);
    return entry;
}

bool TRestoreJob::claimFirst(const QString& archive, TOutcome& outcome) {
    const QString& database = plan_.database;
    // The database named on the command line is claimed at once; without
    // one the archive (its name only suggests a database): the databases
    // the script really writes are claimed as its statements reach them.
    const QString fileName = QFileInfo(archive).fileName();
    const QString lockName = !database.isEmpty() ? database : fileName;
    auto lock = std::make_unique<TJobLock>(settings_.backupFolder, lockName, lockWord());
    if (!lock->Taken()) {
        // Another restore of this very archive holds its mark: it works on
        // the database the archive holds, which its name tells.
        QString busy = database;
        if (const std::optional<ArchiveName::TParts> parts = ArchiveName::Parse(fileName);
            busy.isEmpty() && parts)
            busy = parts->database;
        if (busy.isEmpty()) busy = shownName_;
        outcome.Fail(TOutcomeKind::Busy,
                     busy.isEmpty()
                         ? QStringLiteral("Hata - %1 yedekleme dosyası başka bir geri yükleme "
                                          "işinde kullanılıyor; o iş bitince tekrar deneyin.")
                               .arg(fileName)
                         : QStringLiteral("Hata - ") + BusyMessage(busy));
        return false;
    }
    claimed_.push_back(std::move(lock));
    claimedNames_ << lockName;
    return true;
}

bool TRestoreJob::proveWhole(const QString& entry, TOutcome& outcome) {
    report_.Status(QStringLiteral("Yedekleme dosyası denetleniyor..."));
    if (!entryIsWhole(entry)) {
        outcome.Fail(
            TOutcomeKind::Damaged,
            QStringLiteral("Hata - Seçilen yedekleme dosyası bozuk: arşivdeki '%1' dosyası "
                           "denetimden geçmedi. Veri tabanında hiçbir değişiklik "
                           "yapılmadı.")
                .arg(TZipArchive::BareName(entry)));
        return false;
    }
    // The replay starts where the archive's own record places it.
    if (plan_.log && plan_.log->Replays()) {
        const QString refusal = plan_.log->Refusal(recordReader_.Record());
        if (!refusal.isEmpty()) {
            outcome.Fail(TOutcomeKind::Damaged, refusal);
            return false;
        }
    }
    return true;
}

void TRestoreJob::prepareDump(const std::optional<TContentRecord>& record) {
    sessions_ = Sessions(settings_.conf);
    parts_.dump.SetRestoreSessions(sessions_);
    parts_.dump.SetRestoreSmallTables(
        record ? TablesOf(*record, [](std::int64_t rows) { return rows <= kFewRows; })
               : QSet<QString>());
    parts_.dump.SetRestoreLargeTables(
        record ? TablesOf(*record, [](std::int64_t rows) { return rows >= kManyRows; })
               : QSet<QString>());
}

bool TRestoreJob::prepareScratch(const std::optional<TContentRecord>& record, TOutcome& outcome) {
    if (!record) {
        const QString problem = recordReader_.Problem();
        if (problem.isEmpty())
            outcome.Fail(TOutcomeKind::Failed,
                         QStringLiteral("Hata - Seçilen yedekleme dosyasında içeriğinin kaydı yok "
                                        "(bu sürümden önce ya da başka bir programla alınmış); "
                                        "doğrulanamaz."));
        else
            outcome.Fail(TOutcomeKind::Damaged,
                         QStringLiteral("Hata - Seçilen yedekleme dosyasındaki içerik kaydı "
                                        "okunamadı (%1); doğrulanamaz.")
                             .arg(problem));
        return false;
    }
    realDatabase_ = record->database;
    // Every statement of the archive runs as an account that may write the
    // scratch database and nothing else. (What keeps it from being made
    // ends the job: EJobEnds.)
    sandbox_ = std::make_unique<TVerifySandbox>();
    scratch_ = sandbox_->Scratch();
    account_ = TSessionAccount{sandbox_->User(), sandbox_->Password()};
    startStatements_ = sandbox_->StartStatements();
    turn_ = std::make_unique<TScratchTurn>(scratch_, sandbox_->Definer(), parts_.connection);
    if (!sandbox_->Swept().isEmpty())
        notes_ << QStringLiteral("yarıda kalmış doğrulamalardan kalanlar silindi: ") +
                      sandbox_->Swept().join(QStringLiteral(", "));
    return true;
}

bool TRestoreJob::checkTargetName(TOutcome& outcome) {
    if (plan_.target != TRestorePlan::TTarget::AnotherName) return true;
    const QString problem = TargetNameProblem(plan_.database);
    if (problem.isEmpty()) return true;
    outcome.Fail(TOutcomeKind::BadInput,
                 QStringLiteral("Hata - Başka adla geri yükleme yapılamaz: %1. Hiçbir veri "
                                "tabanına dokunulmadı.")
                     .arg(problem));
    return false;
}

bool TRestoreJob::decideTarget(const std::optional<TContentRecord>& record, TOutcome& outcome) {
    TMyQuery& query = parts_.query;
    query.Close();
    query.SetSQL(QStringLiteral("SELECT @@lower_case_table_names"));
    query.Open();
    names_ = NameCaseFor(query.AsString(0).toInt());
    query.Close();
    const bool another = plan_.target == TRestorePlan::TTarget::AnotherName;
    source_ = record ? record->database : another ? plan_.source : plan_.database;
    if (plan_.target == TRestorePlan::TTarget::Scratch) {
        rename_ = std::make_unique<TRenameTurn>(realDatabase_, scratch_, names_, parts_.connection);
        return true;
    }
    if (!another && plan_.tables.isEmpty()) return true;
    if (!plan_.tables.isEmpty() && !tablesHeld(record, outcome)) return false;
    target_ = another ? plan_.database : record->database;
    // Decided here, before anything is written: the claim asks nothing again.
    checked_ << target_;
    if (!mayWriteTarget(outcome)) return false;
    if (another)
        rename_ = std::make_unique<TRenameTurn>(source_, target_, names_, parts_.connection);
    if (!plan_.tables.isEmpty())
        tables_ =
            std::make_unique<TTableTurn>(plan_.tables, names_, targetExisted_, parts_.connection);
    return true;
}

bool TRestoreJob::tablesHeld(const std::optional<TContentRecord>& record, TOutcome& outcome) {
    // Only the record says which tables an archive holds.
    if (!record) {
        const QString problem = recordReader_.Problem();
        outcome.Fail(problem.isEmpty() ? TOutcomeKind::BadInput : TOutcomeKind::Damaged,
                     (problem.isEmpty()
                          ? QStringLiteral("Hata - Seçilen yedekleme dosyasında içeriğinin kaydı "
                                           "yok (bu sürümden önce ya da başka bir programla "
                                           "alınmış); hangi tabloları tuttuğu bilinmediği için "
                                           "tabloları tek tek geri yüklenemez.")
                          : QStringLiteral("Hata - Seçilen yedekleme dosyasındaki içerik kaydı "
                                           "okunamadı (%1); tabloları tek tek geri yüklenemez.")
                                .arg(problem)) +
                         QStringLiteral(" Geri yükleme yapılmadı; hiçbir veri tabanına "
                                        "dokunulmadı."));
        return false;
    }
    QStringList missing;
    for (const QString& table : plan_.tables) {
        const QString name = TMyConnection::EightBitForm(table);
        const bool held = std::any_of(
            record->objects.cbegin(), record->objects.cend(), [&](const QString& object) {
                const TObjectKey key = TObjectKey::Of(object);
                return (key.IsTable() || key.type == QLatin1String("SEQUENCE")) &&
                       SameName(key.name, name, names_, true);
            });
        if (!held) missing << table;
    }
    if (missing.isEmpty()) return true;
    outcome.Fail(TOutcomeKind::BadInput,
                 QStringLiteral("Hata - Seçilen yedekte şu tablolar yok: %1. Geri yükleme "
                                "yapılmadı; hiçbir veri tabanına dokunulmadı.")
                     .arg(missing.join(QStringLiteral(", "))));
    return false;
}

bool TRestoreJob::mayWriteTarget(TOutcome& outcome) {
    const std::optional<QString> held = tablesOf(target_);
    targetExisted_ = held.has_value();
    if (!targetExisted_) return true;
    const QStringList& tables = plan_.tables;
    const QString archived = source_.isEmpty()
                                 ? QStringLiteral("yedekteki veri tabanının")
                                 : QStringLiteral("yedekteki %1 veri tabanının").arg(source_);
    const QString what =
        tables.isEmpty()
            ? QStringLiteral(
                  "%1 veri tabanı sunucuda zaten var (%2 tablo ya da görünüm); geri yükleme onu "
                  "%3 bir kopyasıyla değiştirir, içindeki veriler kaybolur.")
                  .arg(target_, *held, archived)
            : QStringLiteral(
                  "%1 veri tabanı sunucuda zaten var; %2 şu tabloları onun içine geri yüklenir: "
                  "%3. Bu adlarda tablolar varsa yedekteki halleriyle değiştirilir, içlerindeki "
                  "veriler kaybolur; veri tabanının diğer tablolarına ve nesnelerine "
                  "dokunulmaz.")
                  .arg(target_, archived, tables.join(QStringLiteral(", ")));
    const QString untouched =
        QStringLiteral("Geri yükleme yapılmadı; %1 veri tabanına dokunulmadı.").arg(target_);
    if (settings_.CanAsk()) {
        if (report_.Ask(what + QStringLiteral("\r\nDevam edilsin mi?"))) return true;
        outcome.Fail(TOutcomeKind::Declined, untouched);
        return false;
    }
    if (plan_.target == TRestorePlan::TTarget::AnotherName && !plan_.replaceTarget) {
        outcome.Fail(TOutcomeKind::Declined,
                     QStringLiteral("Hata - %1 Otomatik çalışmada başka adla geri yükleme var olan "
                                    "bir veri tabanının yerine ancak arkavo.conf dosyasında "
                                    "[restore] ReplaceTarget=1 iken yazar. %2")
                         .arg(what, untouched));
        return false;
    }
    // Nobody to ask: the log says what was replaced.
    notes_ << (tables.isEmpty()
                   ? QStringLiteral("%1 veri tabanı değiştirildi (%2 tablo ya da görünüm)")
                         .arg(target_, *held)
                   : QStringLiteral("%1 veri tabanına yalnızca şu tablolar yazıldı: %2")
                         .arg(target_, tables.join(QStringLiteral(", "))));
    return true;
}

QSet<QString> TRestoreJob::chosenObjects(TContentRecord& record) const {
    QSet<QString> chosen;
    const QStringList names = tables_->ScriptForms();
    const auto isChosen = [&](const QString& table) {
        return std::any_of(names.cbegin(), names.cend(), [&](const QString& name) {
            return SameName(name, table, names_, true);
        });
    };
    for (const QString& object : std::as_const(record.objects)) {
        const TObjectKey key = TObjectKey::Of(object);
        const bool table = key.IsTable() || key.type == QLatin1String("SEQUENCE");
        if ((table && isChosen(key.name)) ||
            (key.type == QLatin1String("TRIGGER") && tables_->Triggers().contains(key.name)))
            chosen.insert(object);
    }
    record.objects.removeIf([&chosen](const QString& object) { return !chosen.contains(object); });
    std::erase_if(record.tables, [&](const auto& table) { return !isChosen(table.first); });
    return chosen;
}

namespace {

// The first few of `items` joined, and how many there are when more.
QString someOf(const QStringList& items, qsizetype most = 8) {
    QString text = items.mid(0, most).join(QStringLiteral("; "));
    if (items.size() > most) text += QStringLiteral("; ... (%1 tane)").arg(items.size());
    return text;
}

}  // namespace

QString TRestoreJob::targetDetails() const {
    QString details;
    if (plan_.target == TRestorePlan::TTarget::AnotherName) {
        const QString from = rename_ && !rename_->From().isEmpty() ? rename_->From() : source_;
        details +=
            from.isEmpty()
                ? QStringLiteral("\r\nYedekteki veri tabanı %1 adıyla geri yüklendi.").arg(target_)
                : QStringLiteral(
                      "\r\nYedekteki %1 veri tabanı %2 adıyla geri yüklendi; "
                      "%1 veri tabanına dokunulmadı.")
                      .arg(from, target_);
        if (rename_ && !rename_->Elsewhere().isEmpty())
            details += QStringLiteral(
                           " Tanımlarda adı geçen başka veri tabanlarına dokunulmadı, adları "
                           "olduğu gibi kaldı: %1.")
                           .arg(rename_->Elsewhere().join(QStringLiteral(", ")));
    }
    if (tables_) {
        details += QStringLiteral(
                       "\r\nYalnızca şu tablolar geri yüklendi: %1; %2 veri tabanının diğer "
                       "tablolarına ve nesnelerine dokunulmadı.")
                       .arg(plan_.tables.join(QStringLiteral(", ")), target_);
        const QStringList dependencies = DependencyTexts(tables_->Dependencies());
        if (!dependencies.isEmpty())
            details += QStringLiteral("\r\nBu tablolarla bağı olup geri yüklenmeyenler (%1): %2.")
                           .arg(dependencies.size())
                           .arg(someOf(dependencies));
    }
    return details;
}

QStringList TRestoreJob::targetNotes() const {
    QStringList notes;
    if (plan_.target == TRestorePlan::TTarget::AnotherName) {
        const QString from = rename_ && !rename_->From().isEmpty() ? rename_->From() : source_;
        notes << (from.isEmpty() ? QStringLiteral("hedef: %1").arg(plan_.database)
                                 : QStringLiteral("hedef: %1 (yedekteki %2 başka adla)")
                                       .arg(plan_.database, from));
    }
    if (!plan_.tables.isEmpty()) {
        notes << QStringLiteral("tablolar: ") + plan_.tables.join(QStringLiteral(", "));
        if (tables_ && !tables_->Dependencies().empty()) {
            // What was left out: the object, or the table (or view) a
            // restored trigger names.
            QStringList objects;
            for (const TTableDependency& dependency : tables_->Dependencies()) {
                const QString left =
                    dependency.Relation == TTableDependency::TRelation::TriggerNames
                        ? dependency.Table
                        : dependency.Object;
                if (!objects.contains(left)) objects << left;
            }
            notes << QStringLiteral("bağlı olup geri yüklenmeyenler: ") +
                         objects.join(QStringLiteral(", "));
        }
    }
    return notes;
}

std::unique_ptr<QIODevice> TRestoreJob::openScript(const QString& entry, TOutcome& outcome) {
    // The script is read from the archive as it is inflated: nothing is
    // extracted, so nothing in the backup folder can be overwritten and no
    // copy of the database is left behind however the restore ends.
    TZipArchive& zip = parts_.zip;
    std::unique_ptr<QIODevice> script;
    try {
        script = zip.OpenEntry(entry);
    } catch (...) {
        outcome.Fail(TOutcomeKind::Failed,
                     QStringLiteral("Hata - Dll dosyasında hata tesbit edildi."));
        return nullptr;
    }
    if (!script)
        outcome.Fail(TOutcomeKind::Damaged,
                     QStringLiteral("Hata - yedekleme dosyası açılamadı. ") + zip.ErrMessage());
    return script;
}

void TRestoreJob::openSession() {
    report_.Status(QStringLiteral("Veritabanı yükleniyor..."));
    // No database: until the script selects one, nothing it does may land
    // in a database it did not name (the server's own above all). A session
    // an earlier job of the window left (a restore that stopped halfway,
    // in the database it had selected) is not this one's.
    parts_.connection.Disconnect();
    connectInUtf8();
    report_.Progress(0);
    chooseDatabase();
    keepOutOfBinaryLog();
}

void TRestoreJob::connectInUtf8() {
    connect(QString(), true);
    for (const char* sql :
         {"SET NAMES utf8mb4", "SET character_set_client = utf8mb4",
          "SET character_set_results = utf8mb4", "SET character_set_connection = utf8mb4",
          "SET collation_connection = utf8mb4_turkish_ci"})
        parts_.connection.ExecSQL(QString::fromLatin1(sql));
}

void TRestoreJob::checkAndSay(std::optional<TContentRecord> record, TOutcome& outcome) {
    TRestoreDetails& r = outcome.restore;
    const std::optional<TContentRecord> read = record;
    const QString difference = compare(std::move(record), outcome);
    // The log after the archive, onto what the check found to be the archive.
    QString replayed;
    if (plan_.log && plan_.log->Replays() && read && !replayLog(*read, difference, replayed)) {
        r.completed = false;
        r.failedStatements = failedStatements_;
        outcome.Fail(endKind_, endMessage_);
        return;
    }
    r.failedStatements = failedStatements_;
    // A restore that lost statements is no success, in either mode: each
    // failure was shown as it happened; this says what it amounts to.
    QString message;
    if (failedStatements_ > 0) {
        message = QStringLiteral(
                      "Hata - Geri yükleme sırasında %1 SQL komutu hata verdi. %2 veri tabanı "
                      "eksik yüklenmiş olabilir.")
                      .arg(failedStatements_)
                      .arg(shownName_);
        if (!difference.isEmpty()) message += QStringLiteral("\r\n") + difference;
        outcome.kind = TOutcomeKind::StatementsFailed;
    } else if (!difference.isEmpty()) {
        message = difference;
        outcome.kind = TOutcomeKind::Differs;
    } else {
        message = shownName_ + QStringLiteral(" veri tabanı geri yükleme işlemi tamamlanmıştır.");
    }
    if (!replayed.isEmpty()) message += QStringLiteral("\r\n") + replayed;
    if (plan_.compareWithRecord && !r.recordProblem.isEmpty())
        message += QStringLiteral(
                       "\r\nUyarı - Yedekteki içerik kaydı okunamadı (%1); geri yüklenen "
                       "veriler yedekle karşılaştırılamadı.")
                       .arg(r.recordProblem);
    message += targetDetails();
    outcome.texts << message;
}

QString TRestoreJob::compare(std::optional<TContentRecord> record, TOutcome& outcome) {
    TRestoreDetails& r = outcome.restore;
    const bool check = plan_.compareWithRecord;
    // What the archive says it holds is read back from the server; an
    // archive without the record (an older one, another tool's dump) has
    // nothing to compare with. Only a database the script wrote is read back.
    const QString target = record ? checkedDatabase(*record, r.recordProblem) : QString();
    if (!record) r.recordProblem = recordReader_.Problem();
    if (check && !r.recordProblem.isEmpty())
        notes_ << QStringLiteral("kayıt okunamadı: ") + r.recordProblem;
    if (!check || !record || target.isEmpty()) return {};
    report_.Status(QStringLiteral("Geri yüklenen veriler yedekle karşılaştırılıyor..."));
    // What a verification run could not load is not compared.
    for (const QString& object : turn_ ? turn_->NotChecked() : QStringList()) {
        record->objects.removeAll(object);
        if (const TObjectKey key = TObjectKey::Of(object); key.IsTable())
            record->tables.erase(key.name);
    }
    // Of a choice of tables, only they (the rest of the database is not the
    // archive's).
    const QSet<QString> only = tables_ ? chosenObjects(*record) : QSet<QString>();
    const QStringList differences = compareWithServer(*record, target, tables_ ? &only : nullptr);
    r.checked = true;
    r.tables = static_cast<int>(record->tables.size());
    r.objects = static_cast<int>(record->objects.size());
    r.differences = static_cast<int>(differences.size());
    r.readEarly = readEarly_;
    if (differences.isEmpty()) return {};
    r.differing = DifferenceSummary(differences);
    return QStringLiteral("Hata - Geri yüklenen %1 veri tabanı yedektekiyle aynı değil; %2.")
        .arg(plan_.target == TRestorePlan::TTarget::AnotherName
                 ? target_
                 : TMyConnection::TextForm(record->database),
             r.differing);
}

bool TRestoreJob::replayLog(const TContentRecord& record, const QString& difference,
                            QString& said) {
    if (!difference.isEmpty()) {
        // The log carries the archive's database on, not what differs from it.
        said = QStringLiteral(
            "Uyarı - Geri yüklenen veriler yedeğin kaydıyla aynı olmadığı için ikili "
            "günlükteki olaylar işlenmedi.");
        notes_ << QStringLiteral(
            "ikili günlük işlenmedi: geri yüklenen veriler yedekle aynı değil");
        return true;
    }
    // The events of the archive's database go where the script wrote it.
    QString problem;
    QString target = checkedDatabase(record, problem);
    if (target.isEmpty()) target = record.database;
    report_.Status(QStringLiteral("İkili günlükteki olaylar işleniyor..."));
    report_.Progress(0);
    // The session the check left in 8-bit mode goes back to the restore's
    // (and, as it, out of the server's log: its start statements say so).
    parts_.connection.Disconnect();
    connectInUtf8();
    TStatementStages stages;
    TReplayTurn turn(record.database, target, names_, parts_.connection);
    TClaim claims(*this);
    stages.Add(turn, TStatementStages::kTurn);
    stages.Add(claims, TStatementStages::kClaim);
    const TStatementStages::TInstalled installed = stages.InstallOn(parts_.dump);
    quietFailures_ = false;
    stopped_ = false;
    statementsRunning_ = true;
    replaying_ = true;
    const rtl::TScopeGuard running([this] {
        statementsRunning_ = false;
        replaying_ = false;
    });
    // The status line counts the replay's statements from its start.
    const qint64 scriptStatements = std::exchange(statements_, 0);
    shownAt_ = -1;
    clock_.start();
    const bool whole = plan_.log->Run(parts_.dump, record.database, target);
    const QStringList passedOver =
        whole ? plan_.log->PassedOver(record.database, names_) : QStringList();
    statements_ += scriptStatements;
    said = plan_.log->Summary();
    notes_ << QStringLiteral("ikili günlük: ") +
                  (whole ? said : QStringLiteral("yarıda kaldı; ") + said);
    // What the log holds of other databases is theirs: left out. What it
    // holds of this one run while another was selected, its filter passed
    // over. Either way the moment is not wholly restored, and says why.
    const auto unreplayed = [this, &said](const QStringList& statements, const QString& why,
                                          const QString& note) {
        if (statements.isEmpty()) return;
        failedStatements_ += static_cast<int>(statements.size());
        const QString which = statements.mid(0, 3).join(QStringLiteral(" / ")) +
                              (statements.size() > 3 ? QStringLiteral(" / ...") : QString());
        said += QStringLiteral("\r\nHata - İkili günlükteki %1 komut %2 için işlenmedi: %3")
                    .arg(statements.size())
                    .arg(why, which);
        notes_ << QStringLiteral("ikili günlükte işlenmeyen %1 komut (%2): %3")
                      .arg(statements.size())
                      .arg(note, which);
    };
    unreplayed(turn.LeftOut(), QStringLiteral("başka bir veri tabanını değiştireceği"),
               QStringLiteral("başka veri tabanı"));
    unreplayed(passedOver,
               QStringLiteral("başka bir veri tabanı seçiliyken bu veri tabanını değiştirdiği"),
               QStringLiteral("başka veri tabanı seçiliyken"));
    return whole && !stopped_;
}

void TRestoreJob::noteLogPlace(const QString& archive, const TOutcome& outcome) {
    // Nothing of the restore is in the log: from here on the log carries
    // the database on from what the restore made of it, and nothing older
    // past it.
    // A database restored under another name starts no line of its own:
    // the log after it is of that name, the archive's of another.
    if (!plan_.log || !keptOutOfLog_ || written_.isEmpty() || statements_ == 0 ||
        plan_.target != TRestorePlan::TTarget::ScriptsOwn)
        return;
    std::optional<TLogPosition> after;
    try {
        // On a session of its own: a replay leaves the log's clock
        // (SET TIMESTAMP) and settings on the restore's.
        TMyConnection& connection = parts_.connection;
        connection.Disconnect();
        connect(QString(), true);
        after = BinaryLog::CurrentPosition(connection);
    } catch (const Exception& e) {
        notes_ << QStringLiteral("ikili günlükteki yeri okunamadı: ") + rtl::OneLine(e.Message());
        return;
    }
    if (!after) return;
    const QString name = QFileInfo(archive).fileName();
    for (const QString& database : std::as_const(written_)) {
        if (IsServerDatabase(database)) continue;
        // Some of its tables alone leave nothing whole to carry on from.
        const QString note =
            plan_.log->Restored(database, name, *after, outcome.Ok() && plan_.tables.isEmpty());
        if (!note.isEmpty()) notes_ << note;
    }
}

void TRestoreJob::end(TOutcomeKind kind, const QString& message) {
    endKind_ = kind;
    endMessage_ = message;
    stopped_ = true;
}

QString TRestoreJob::checkedDatabase(const TContentRecord& record, QString& problem) const {
    const QString wanted = plan_.target == TRestorePlan::TTarget::Scratch       ? scratch_
                           : plan_.target == TRestorePlan::TTarget::AnotherName ? target_
                                                                                : record.database;
    if (written_.contains(wanted)) return wanted;
    problem = written_.isEmpty() ? QStringLiteral(
                                       "kayıt %1 veri tabanını adlandırıyor, betik hiçbir veri "
                                       "tabanına yazmadı")
                                       .arg(record.database)
                                 : QStringLiteral(
                                       "kayıt %1 veri tabanını adlandırıyor, betik ise %2 veri "
                                       "tabanına yazdı")
                                       .arg(record.database, written_.join(QStringLiteral(", ")));
    return QString();
}

QStringList TRestoreJob::compareWithServer(const TContentRecord& record, const QString& database,
                                           const QSet<QString>* only) {
    // Read as the backup read: a session in 8-bit mode, the dump's own
    // reading of every row, its values digested as the dump writes them.
    // The session starts on the server's system database, so a database the
    // script did not create shows as every object missing.
    TMyConnection& connection = parts_.connection;
    connection.Disconnect();
    connect(QString(), false);
    TMyQuery& query = parts_.query;
    query.Close();
    const QString hex = QString::fromLatin1(database.toUtf8().toHex());
    query.SetSQL(QStringLiteral("SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE "
                                "BINARY SCHEMA_NAME = X'%1'")
                     .arg(hex));
    query.Open();
    const bool exists = query.AsString(0) != QLatin1String("0");
    query.Close();
    TTableRowsMap tables;
    QStringList objects;
    if (exists) {
        const QString eightBit = TMyConnection::EightBitForm(database);
        connection.SetDatabase(eightBit);
        objects = ReadObjects(query);
        if (only) objects.removeIf([only](const QString& key) { return !only->contains(key); });
        const auto compared = [only](const QString& table) {
            return !only || only->contains(TObjectKey{QStringLiteral("TABLE"), table}.Text()) ||
                   only->contains(TObjectKey{QStringLiteral("SEQUENCE"), table}.Text());
        };
        // The rows are read on as many sessions as loaded them, the tables
        // dealt out by their size on the server.
        TReadBackSettings settings;
        settings.main = &connection;
        settings.database = eightBit;
        query.SetSQL(QStringLiteral(
            "SELECT TABLE_NAME, DATA_LENGTH FROM information_schema.TABLES WHERE TABLE_SCHEMA = "
            "DATABASE() AND BINARY TABLE_SCHEMA = BINARY DATABASE() AND TABLE_TYPE <> 'VIEW'"));
        query.Open();
        for (; !query.Eof(); query.Next())
            if (compared(query.AsString(0)))
                settings.sizes[query.AsString(0)] =
                    query.IsNull(1) ? 0.0 : query.AsString(1).toDouble();
        query.Close();
        if (only) settings.wanted = compared;
        settings.sessions =
            std::clamp(static_cast<int>(settings.sizes.size()), 1, std::max(1, sessions_));
        const TMyDumpOptions& options = parts_.dump.Options();
        settings.hexBlob = options.HexBlob();
        settings.fieldsAsString = options.FieldsAsString();
        settings.extendedSyntax = options.UseExtSyntax();
        const auto idle = [this] { poll(); };
        const auto stopping = [&connection](const std::vector<qint64>& sessions) {
            // A session in the middle of a long statement ends it now.
            for (const qint64 id : sessions) {
                try {
                    connection.ExecSQL(QStringLiteral("KILL QUERY %1").arg(id));
                } catch (const Exception&) {
                }
            }
        };
        try {
            // What was read while the script ran stands where no later
            // statement may have changed it (and none failed); the table
            // being read then is waited for, and the rest read now.
            QSet<QString> have;
            QSet<QString> reading;
            const auto take = [&](const std::map<QString, TRowsReader::TReading>& read,
                                  const QSet<QString>& among) {
                for (const auto& [table, got] : read) {
                    if (!among.contains(table) || have.contains(table) || failedStatements_ > 0 ||
                        !early_->watch.Stands(table, got.stamp))
                        continue;
                    if (got.rows.rows > 0) tables[table] = got.rows;
                    have.insert(table);
                }
            };
            if (early_) {
                reading = early_->reader->Close();
                const std::map<QString, TRowsReader::TReading> done = early_->reader->Done();
                QSet<QString> finished;
                for (const auto& [table, got] : done)
                    if (!reading.contains(table)) finished.insert(table);
                take(done, finished);
                for (const QString& table : std::as_const(have)) settings.sizes.erase(table);
                for (const QString& table : std::as_const(reading)) settings.sizes.erase(table);
                settings.wanted = [&have, &reading, compared](const QString& table) {
                    return compared(table) && !have.contains(table) && !reading.contains(table);
                };
                settings.sessions =
                    std::clamp(static_cast<int>(settings.sizes.size()), 1, std::max(1, sessions_));
            }
            if (!settings.sizes.empty()) tables.merge(ReadTableRows(settings, idle, stopping));
            if (!reading.isEmpty()) {
                take(early_->reader->Wait(idle, stopping), reading);
                QSet<QString> again;
                for (const QString& table : std::as_const(reading))
                    if (!have.contains(table)) again.insert(table);
                if (!again.isEmpty()) {
                    settings.wanted = [&again](const QString& table) {
                        return again.contains(table);
                    };
                    settings.sessions = 1;
                    tables.merge(ReadTableRows(settings, idle, stopping));
                }
            }
            readEarly_ = static_cast<int>(have.size());
        } catch (const EDAError& e) {
            // A reading session's failure counts as the job's own session's.
            bool fail = true;
            ConnectionError(e, fail);
            if (!fail) Abort();
            throw;
        }
    }
    if (only)
        std::erase_if(tables, [only](const auto& table) {
            return !only->contains(TObjectKey{QStringLiteral("TABLE"), table.first}.Text()) &&
                   !only->contains(TObjectKey{QStringLiteral("SEQUENCE"), table.first}.Text());
        });
    return CompareContent(record, objects, tables);
}

bool TRestoreJob::runScript(QIODevice* script, const std::optional<TContentRecord>& record) {
    // The job's stages of every statement, in their order (RestorePlan.h).
    TStatementStages stages;
    if (rename_) stages.Add(*rename_, TStatementStages::kTurn);
    if (turn_) stages.Add(*turn_, TStatementStages::kTurn);
    if (tables_) stages.Add(*tables_, TStatementStages::kTurn);
    TClaim claims(*this);
    stages.Add(claims, TStatementStages::kClaim);
    if (plan_.compareWithRecord && record && sessions_ > 1) {
        // An event the script creates may change any table at any time
        // while the server's scheduler runs.
        TMyQuery& query = parts_.query;
        query.Close();
        query.SetSQL(QStringLiteral("SELECT @@GLOBAL.event_scheduler"));
        query.Open();
        const QString scheduler = query.AsString(0).toUpper();
        query.Close();
        early_ = std::make_unique<TEarlyReading>(
            plan_.target == TRestorePlan::TTarget::Scratch       ? scratch_
            : plan_.target == TRestorePlan::TTarget::AnotherName ? target_
                                                                 : record->database,
            scheduler != QLatin1String("OFF") && scheduler != QLatin1String("DISABLED"),
            parts_.connection, parts_.dump.Options());
        stages.Add(*early_, TStatementStages::kRuns | TStatementStages::kSectionLoaded);
    }
    TMyDump& dump = parts_.dump;
    const TStatementStages::TInstalled installed = stages.InstallOn(dump);

    failedStatements_ = 0;
    quietFailures_ = false;
    stopped_ = false;
    statementsRunning_ = true;
    const rtl::TScopeGuard running([this] { statementsRunning_ = false; });
    statements_ = 0;
    shownAt_ = -1;
    clock_.start();
    try {
        dump.RestoreFromStream(script);
    } catch (const EStatementTooLarge& e) {
        end(TOutcomeKind::StatementsFailed,
            QStringLiteral(
                "Hata - Betikteki %1 baytlık bir SQL komutu, sunucunun tek seferde kabul ettiği "
                "en büyük boyutu (max_allowed_packet = %2 bayt) aşıyor. Geri yükleme durduruldu.")
                .arg(e.Length())
                .arg(e.Limit()));
        return false;
    }
    return !stopped_;
}

bool TRestoreJob::claim(const QString& database) {
    if (IsServerDatabase(database)) return true;
    if (plan_.target == TRestorePlan::TTarget::Scratch && database != scratch_) {
        // A verification run writes its scratch database and no other.
        end(TOutcomeKind::Failed, QStringLiteral("Hata - Yedekleme dosyasının betiği %1 veri "
                                                 "tabanına da yazıyor; doğrulama gerçek veri "
                                                 "tabanlarına dokunmadan yapılamaz, durduruldu.")
                                      .arg(database));
        return false;
    }
    if (plan_.target == TRestorePlan::TTarget::AnotherName && database != target_) {
        // Nor does a restore into another name: the archive's database (and
        // every other) stays as it is.
        end(TOutcomeKind::Failed,
            QStringLiteral("Hata - Yedekleme dosyasının betiği %1 veri tabanına da yazıyor; başka "
                           "adla geri yükleme yalnızca %2 veri tabanına yazar, durduruldu. %2 "
                           "veri tabanı eksik yüklenmiş olabilir.")
                .arg(database, target_));
        return false;
    }
    if (!claimedNames_.contains(database)) {
        auto lock = std::make_unique<TJobLock>(settings_.backupFolder, database, lockWord());
        if (!lock->Taken()) {
            end(TOutcomeKind::Busy, QStringLiteral("Hata - ") + BusyMessage(database));
            return false;
        }
        claimedNames_ << database;
        claimed_.push_back(std::move(lock));
    }
    if (checked_.contains(database)) return true;
    checked_ << database;
    return mayReplace(database);
}

QString TRestoreJob::scriptEntry(QString& problem) const {
    QStringList scripts;
    for (const TZipDirEntry& e : parts_.zip.Directory()) {
        // A name stored with folders, in either kind of separator, counts by
        // its last part.
        if (TZipArchive::BareName(e.FileName).endsWith(QLatin1String(".sql"), Qt::CaseInsensitive))
            scripts << e.FileName;
    }
    if (scripts.size() > 1) {
        problem = QStringLiteral(
            "Hata - Seçilen arşivde birden fazla '.sql' dosyası var; hangisinin geri "
            "yükleneceği belli değil.");
        return QString();
    }
    if (scripts.isEmpty()) {
        problem = QStringLiteral(
            "Hata - yedekleme dosyası açılamadı. Arşivde geri yüklenecek '.sql' dosyası yok.");
        return QString();
    }
    return scripts.front();
}

bool TRestoreJob::entryIsWhole(const QString& entry) {
    // Our own archives are proved on several cores; the record is at the
    // script's end, which the last piece holds.
    recordReader_ = TContentRecordReader();
    const auto feed = [this](const char* data, qint64 length) { recordReader_.Feed(data, length); };
    // A replay of the log needs the line of the archive's place, just
    // before the record, which the piece before may hold.
    const bool placeWanted = plan_.log && plan_.log->Replays();
    if (parts_.zip.CheckEntryInPieces(entry, feed, [this] { poll(); })) {
        const std::optional<TContentRecord> record = recordReader_.Record();
        if (record ? !placeWanted || record->logPosition || !recordReader_.RecordBeganFirst()
                   : !recordReader_.EndsWithRecordEnd())
            return true;
    }
    // Else (another program's archive, an earlier one, a record or its
    // place that began before the last piece, damage) the entry is read
    // through once.
    recordReader_ = TContentRecordReader();
    const std::unique_ptr<QIODevice> data = parts_.zip.OpenEntry(entry);
    if (!data) return false;
    // The device checks the entry's size and CRC-32 when it reaches the
    // entry's end, whatever size the directory claims.
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (;;) {
        poll();
        const qint64 n = data->read(chunk.data(), chunk.size());
        if (n < 0) return false;
        if (n == 0) return true;
        recordReader_.Feed(chunk.constData(), n);
    }
}

std::optional<QString> TRestoreJob::tablesOf(const QString& database) {
    // The restore's own session, with the name as a literal of its UTF-8
    // bytes.
    const QString hex = QString::fromLatin1(database.toUtf8().toHex());
    TMyQuery& query = parts_.query;
    query.Close();
    query.SetSQL(
        QStringLiteral("SELECT (SELECT COUNT(*) FROM information_schema.TABLES WHERE "
                       "TABLE_SCHEMA = CONVERT(X'%1' USING utf8mb4)), (SELECT COUNT(*) FROM "
                       "information_schema.SCHEMATA WHERE SCHEMA_NAME = CONVERT(X'%1' USING "
                       "utf8mb4) AND BINARY SCHEMA_NAME = X'%1')")
            .arg(hex));
    query.Open();
    const QString tables = query.AsString(0);
    const bool exists = query.AsString(1) != QLatin1String("0");
    query.Close();
    if (!exists) return std::nullopt;
    return tables;
}

void TRestoreJob::chooseDatabase() {
    selected_ = false;
    wantedDefault_.clear();
    written_.clear();
    if (plan_.target == TRestorePlan::TTarget::Scratch) {
        // A script that selects no database of its own goes into the
        // scratch one.
        wantedDefault_ = scratch_;
        return;
    }
    const QString& database = plan_.database;
    if (database.isEmpty() || IsServerDatabase(database)) return;
    if (tablesOf(database)) {
        parts_.connection.SetDatabase(database);
        selected_ = true;
        written_ << database;
    } else {
        wantedDefault_ = database;
    }
}

void TRestoreJob::keepOutOfBinaryLog() {
    // The sandbox's account keeps its sessions out of the log by its own
    // start statements.
    if (plan_.binaryLog || plan_.account == TRestorePlan::TAccount::Sandbox) return;
    TMyQuery& query = parts_.query;
    query.Close();
    query.SetSQL(QStringLiteral("SELECT @@GLOBAL.log_bin"));
    query.Open();
    const bool serverLogs = query.AsString(0) == QLatin1String("1");
    query.Close();
    if (!serverLogs) return;
    TMyConnection& connection = parts_.connection;
    try {
        connection.ExecSQL(BinaryLog::LeaveOutStatement());
        startStatements_ << BinaryLog::LeaveOutStatement();
        connection.SetStartStatements(startStatements_);
        keptOutOfLog_ = true;
    } catch (const EDAError& e) {
        profileMessage_.clear();
        notes_ << QStringLiteral(
                      "sunucunun ikili günlüğüne yazılıyor: hesap günlüğü kapatamadı (%1)")
                      .arg(rtl::OneLine(e.Message()));
    }
}

TErrorAction TRestoreJob::noDatabase(qint64 line) {
    TMyConnection& connection = parts_.connection;
    if (wantedDefault_.isEmpty()) {
        end(TOutcomeKind::StatementsFailed,
            QStringLiteral(
                "Hata - Betik, %1. satırında başlayan komuttan önce hiçbir veri tabanı seçmiyor "
                "(USE komutu yok). Tabloları sunucunun sistem veri tabanına ya da başka bir veri "
                "tabanına yazılmasın diye geri yükleme bu komutta durduruldu. Betiği bir veri "
                "tabanına geri yüklemek için onu -D<ad> ile belirtin.")
                .arg(line));
        return eaAbort;
    }
    const QString database = std::exchange(wantedDefault_, QString());
    // A scratch database is the run's own: nobody is asked, nothing noted;
    // another name was decided on before the script ran.
    const bool scratch = plan_.target == TRestorePlan::TTarget::Scratch;
    const bool decided = scratch || plan_.target == TRestorePlan::TTarget::AnotherName;
    if (!decided && settings_.CanAsk() &&
        !report_.Ask(QStringLiteral("%1 veri tabanı sunucuda yok. Betik kendi veri tabanını "
                                    "seçmediği için tablolarını bu veri tabanına yazacak.\r\n"
                                    "Veri tabanı oluşturulsun mu?")
                         .arg(database))) {
        end(TOutcomeKind::Declined,
            QStringLiteral("Geri yükleme yapılmadı; %1 veri tabanı oluşturulmadı.").arg(database));
        return eaAbort;
    }
    // In the session's text mode: an 8-bit script's session takes a name as
    // its UTF-8 bytes.
    QString name = connection.UnicodeTextMode() ? database : TMyConnection::EightBitForm(database);
    name = u'`' + name.replace(u'`', QStringLiteral("``")) + u'`';
    try {
        connection.ExecSQL(QStringLiteral("CREATE DATABASE IF NOT EXISTS ") + name);
        connection.ExecSQL(QStringLiteral("USE ") + name);
    } catch (const EDAError& e) {
        profileMessage_.clear();
        end(TOutcomeKind::StatementsFailed,
            QStringLiteral("Hata - %1 veri tabanı oluşturulamadı, geri yükleme durduruldu: %2")
                .arg(database, e.Message()));
        return eaAbort;
    }
    selected_ = true;
    written_ << database;
    checked_ << database;
    if (!scratch) notes_ << QStringLiteral("%1 veri tabanı oluşturuldu").arg(database);
    return eaRetry;
}

namespace {

// What the server answers a session that reaches beyond its privileges.
bool Refused(int code) {
    switch (code) {
        case 1044:  // no right on the database
        case 1045:  // the account refused
        case 1095:  // another account's session
        case 1132:  // another account's password
        case 1142:  // no right on the table
        case 1143:  // no right on the column
        case 1211:  // no right to make accounts
        case 1227:  // a privilege of the server (SUPER, FILE, ...)
        case 1370:  // no right on the routine
        case 1410:  // no right to grant
        case BinaryLog::kUnsafeRoutine:
        case BinaryLog::kRoutineNeedsSuper:
            return true;
        default:
            return false;
    }
}

constexpr int kNoDatabaseSelected = 1046;

}  // namespace

bool TRestoreJob::mend(const Exception& e, const QString& sql) {
    const auto* error = dynamic_cast<const EDAError*>(&e);
    if (!error) return false;
    const int code = error->ErrorCode();
    QString why;
    if (sandbox_ && (code == BinaryLog::kRoutineNeedsSuper || code == BinaryLog::kUnsafeRoutine))
        return sandbox_->DefineForAccount(sql, parts_.connection, why);
    if (code == BinaryLog::kUnsafeRoutine)
        return BinaryLog::CreateRefusedFunction(parts_.connection, sql, why);
    return false;
}

void TRestoreJob::refuse(const Exception& e, const QString& sql, qint64 line) {
    refusal_ = QStringLiteral(
                   "betiğin %1. satırındaki komut doğrulama hesabının yetkisi dışında kaldı (%2)")
                   .arg(line)
                   .arg(rtl::OneLine(sql).left(120));
    end(TOutcomeKind::Differs,
        QStringLiteral(
            "Hata - Doğrulama durduruldu: betiğin %1. satırında başlayan komut, doğrulama için "
            "açılan kısıtlı hesabın yetkisi dışında kalan bir şey yapmak istedi (gerçek ya da "
            "başka bir veri tabanına, sunucunun ayarlarına ya da hesaplarına dokunmak gibi); "
            "sunucu reddetti, hiçbir şey değiştirilmedi. Yedek dosyası değiştirilmiş olabilir. "
            "Komut: %2 Sunucunun iletisi: %3")
            .arg(line)
            .arg(rtl::OneLine(sql).left(200), rtl::OneLine(e.Message())));
}

bool TRestoreJob::mayReplace(const QString& database) {
    // What the server holds under the name now.
    const std::optional<QString> held = tablesOf(database);
    if (!held) return true;
    const QString& tables = *held;
    if (!settings_.CanAsk()) {
        // Nobody to ask: the log says what was replaced.
        notes_ << QStringLiteral("%1 veri tabanı değiştirildi (%2 tablo ya da görünüm)")
                      .arg(database, tables);
        return true;
    }
    const QString replaced =
        QStringLiteral(
            "%1 veri tabanı sunucuda zaten var (%2 tablo ya da görünüm); geri yükleme "
            "onu yedekteki haliyle değiştirir, içindeki veriler ve geri yükleme "
            "sırasında başka oturumların yazdıkları kaybolur.")
            .arg(database, tables);
    if (report_.Ask(replaced + QStringLiteral("\r\nDevam edilsin mi?"))) return true;
    end(TOutcomeKind::Declined,
        QStringLiteral("Geri yükleme yapılmadı; %1 veri tabanına dokunulmadı.").arg(database));
    return false;
}

namespace {

// A duration as the operator reads it: m:ss, or h:mm:ss from an hour on.
QString duration(qint64 ms) {
    const qint64 s = ms / 1000;
    if (s >= 3600)
        return QStringLiteral("%1:%2:%3")
            .arg(s / 3600)
            .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
            .arg(s % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

// Why a command of the stock client in the script was not carried out.
QString ClientCommandMessage(const EClientCommand& command) {
    const QString place = QStringLiteral("Betiğin %1. satırındaki \"%2\" ")
                              .arg(command.Line())
                              .arg(rtl::OneLine(command.Command()));
    switch (command.Reason()) {
        case EClientCommand::TReason::Unknown:
            return place + QStringLiteral("komutu, stok istemcinin bildiği bir komut değil.");
        case EClientCommand::TReason::Incomplete:
            return place + QStringLiteral("istemci komutunun değeri eksik; komut çalıştırılmadı.");
        case EClientCommand::TReason::Refused:
            break;
    }
    return place + QStringLiteral(
                       "istemci komutu çalıştırılmadı: geri yükleme bir program çalıştırmaz, "
                       "dosya okuyup yazmaz ve başka bir bağlantı açmaz.");
}

}  // namespace

void TRestoreJob::RestoreProgress(int percent) {
    poll();
    report_.Progress(percent);
    // The locks' files say how far the script is.
    for (const std::unique_ptr<TJobLock>& lock : claimed_) lock->Progress(percent);
    ++statements_;
    // The status line says how far the statements are and how long the rest
    // will take, about once a second: the event comes after every statement.
    const qint64 elapsed = clock_.elapsed();
    if (shownAt_ >= 0 && elapsed - shownAt_ < 1000) return;
    shownAt_ = elapsed;
    const QLocale turkish(QLocale::Turkish);
    // Short enough for the status line: "STOK: 768/~775 komut, geçen 0:01,
    // kalan ~0:00".
    const QString& table = parts_.dump.RestoringTable();
    QString text = replaying_ ? QStringLiteral("İkili günlük: ")
                   : table.isEmpty()
                       ? QStringLiteral("Yükleniyor: ")
                       : QStringLiteral("%1: ").arg(rtl::UpperCase(rtl::OneLine(table)));
    text += turkish.toString(statements_);
    // The script's share read so far gives the whole, and the time per share.
    if (percent > 0 && percent < 100 && elapsed >= 1000)
        text += QStringLiteral("/~%1 komut, geçen %2, kalan ~%3")
                    .arg(turkish.toString(statements_ * 100 / percent), duration(elapsed),
                         duration(elapsed * (100 - percent) / percent));
    else
        text += QStringLiteral(" komut, geçen %1").arg(duration(elapsed));
    report_.Status(text);
}

void TRestoreJob::StatementFailed(const Exception& e, const QString& sql,
                                  const TStatementClass& kind, qint64 line, TErrorAction& action) {
    const auto* error = dynamic_cast<const EDAError*>(&e);
    const int code = error ? error->ErrorCode() : 0;
    if (code == kNoDatabaseSelected && !selected_) {
        profileMessage_.clear();
        action = noDatabase(line);
        return;
    }
    if (mend(e, sql)) {
        profileMessage_.clear();
        action = eaContinue;
        return;
    }
    if (turn_ && Refused(code)) {
        profileMessage_.clear();
        // A view or routine that reaches another database by its name: it
        // could not be made, and nothing else was.
        const bool definition =
            kind.Object != TDefinedKind::None && kind.Object != TDefinedKind::Table &&
            kind.Object != TDefinedKind::Sequence && kind.Object != TDefinedKind::Other;
        if (definition && !kind.ObjectDropped) {
            turn_->NotLoaded(TObjectKey{DefinedKindName(kind.Object), kind.ObjectName}.Text());
            action = eaContinue;
            return;
        }
        ++failedStatements_;
        refuse(e, sql, line);
        action = eaAbort;
        return;
    }
    ++failedStatements_;
    report_.StatementFailed();
    const QString profileMessage = std::exchange(profileMessage_, QString());
    // Where the statement starts in the script, the connection profile's
    // own words for its code, where it has some, and the server's words
    // (the profile's text of some codes holds them already). Every failed
    // statement takes this form, whatever its code; a command of the stock
    // client, which never reached the server, says why it was not carried
    // out.
    const auto* command = dynamic_cast<const EClientCommand*>(&e);
    QString failed;
    if (command) {
        failed = ClientCommandMessage(*command);
    } else {
        // The replay's statements are the log's events, not lines of a script.
        failed =
            replaying_ ? QStringLiteral(
                             "İkili günlükteki olaylardan (%1) işlenen bir SQL komutu "
                             "hata verdi.")
                             .arg(plan_.log->Place())
            : line > 0
                ? QStringLiteral("Betiğin %1. satırında başlayan SQL komutu hata verdi.").arg(line)
                : QStringLiteral("Betikteki bir SQL komutu hata verdi.");
        const QString server = rtl::OneLine(e.Message());
        if (!profileMessage.isEmpty()) failed += u' ' + rtl::OneLine(profileMessage);
        if (!profileMessage.contains(server))
            failed += QStringLiteral(" Sunucunun iletisi: ") + server;
    }
    if (kind.SelectsDatabase()) {
        // Without its database every statement that follows would run in the
        // server's system database, or in another one.
        end(TOutcomeKind::StatementsFailed,
            QStringLiteral("Hata - ") + failed +
                QStringLiteral(" Betiğin veri tabanı oluşturulamadı ya da seçilemedi, geri "
                               "yükleme durduruldu."));
        action = eaAbort;
        return;
    }
    if (!settings_.CanAsk()) {
        // Nobody to ask: the failure is shown, and the restore goes on and
        // counts it.
        report_.Failure(QStringLiteral("Hata - ") + failed);
        action = eaContinue;
        return;
    }
    // An operator sees the first failure and chooses: go on without a box
    // for every further one (they are still counted and reported at the
    // end), or stop. One box per statement would bury the window.
    if (quietFailures_) {
        action = eaContinue;
        return;
    }
    const QString question =
        failed + QStringLiteral(
                     "\r\n\r\nGeri yükleme, bundan sonraki hatalar tek tek gösterilmeden "
                     "sürsün mü? Hatalar sayılır ve sonunda bildirilir. \"Hayır\" geri "
                     "yüklemeyi durdurur.");
    if (report_.Ask(question)) {
        quietFailures_ = true;
        action = eaContinue;
        return;
    }
    end(TOutcomeKind::Stopped,
        QStringLiteral("Hata - Geri yükleme durduruldu. %1 veri tabanı eksik yüklenmiş olabilir.")
            .arg(shownName_));
    action = eaAbort;
}

QString TRestoreJob::FetchFromCloud(const QString& database) {
    TCloudCopy cloud = cloudCopy();
    return cloud.DownloadNewest(settings_.backupFolder, database);
}
