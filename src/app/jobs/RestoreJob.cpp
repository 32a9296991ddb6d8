#include "app/jobs/RestoreJob.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QLocale>
#include <QThread>
#include <algorithm>
#include <optional>

#include "app/jobs/CloudCopy.h"
#include "app/jobs/JobLock.h"
#include "app/jobs/JobLog.h"
#include "app/jobs/JobReport.h"
#include "app/jobs/RowsReadBack.h"
#include "app/jobs/ScratchRedirect.h"
#include "app/jobs/TableWatch.h"
#include "dump/MyDump.h"
#include "platform/db/EDAError.h"
#include "platform/db/MyConnection.h"
#include "platform/db/MyQuery.h"
#include "platform/rtl/Config.h"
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

QSet<QString> SmallTables(const TContentRecord& record) {
    QSet<QString> small;
    const QLatin1StringView prefix("TABLE ");
    for (const QString& object : record.objects) {
        if (!object.startsWith(prefix)) continue;
        const QString table = object.mid(prefix.size());
        const auto rows = record.tables.find(table);  // none: it has no rows
        if (rows == record.tables.end() || rows->second.rows <= kFewRows) small.insert(table);
    }
    return small;
}

}  // namespace

TRestoreJob::TRestoreJob(TJobParts parts, TJobSettings settings, TJobReport& report)
    : TJob(parts, std::move(settings), report, true) {}

TRestoreJob::~TRestoreJob() = default;

int TRestoreJob::Sessions(QString& problem) {
    // One session a core: the sessions load one table's rows side by side,
    // and every further one still shortens the load on a machine with the
    // cores for it (measured on 15: 3.6 s with four, 3.0 s with six, 2.8 s
    // with eight); beyond eight the server spends more on their contention
    // than it gains.
    int sessions = std::clamp(QThread::idealThreadCount(), 1, kMostSessions);
    const std::optional<QString> setting =
        rtl::ConfigValue(QStringLiteral("restore"), QStringLiteral("Sessions"));
    if (setting && !setting->trimmed().isEmpty()) {
        bool ok = false;
        const int wanted = setting->trimmed().toInt(&ok);
        if (!ok || wanted < 1) {
            problem =
                QStringLiteral(
                    "Hata - arkavo.conf dosyasındaki [restore] Sessions değeri geçersiz: '%1'. "
                    "1 ya da daha büyük bir tam sayı olmalıdır.")
                    .arg(*setting);
            return 0;
        }
        sessions = std::min(sessions, wanted);
    }
    return sessions;
}

TRestoreOutcome TRestoreJob::Run(const QString& archive, const QString& database,
                                 const QString& shownName) {
    archive_ = archive;
    shownName_ = shownName;
    TRestoreOutcome outcome;
    auto notStarted = [&outcome](const QString& message) {
        outcome.message = message;
        return outcome;
    };
    try {
        if (scratch_.isEmpty())
            WriteRestoreLog(settings_.programFolder, archive);
        else
            AppendLogLine(settings_.programFolder + logFile_,
                          rtl::DateTimeToStr(rtl::Now()) + u'|' + archive);
    } catch (const Exception& e) {
        // Nothing runs that the log could not record.
        const QString logs = QString::fromUtf8(settings_.programFolder) + QStringLiteral("Logs");
        return notStarted(
            (QDir(logs).exists()
                 ? QStringLiteral("Hata - Geri yükleme günlüğü (%1/Restore.Log) yazılamadı; "
                                  "geri yükleme başlatılmadı. Klasörün yazma iznini "
                                  "denetleyin. (%2)")
                 : QStringLiteral("Hata - '%1' klasörü bulunamadı; geri yükleme günlüğü "
                                  "yazılamadığı için geri yükleme başlatılmadı. Programın "
                                  "klasöründe 'Logs' klasörünü oluşturun. (%2)"))
                .arg(logs, e.Message()));
    }

    TZipArchive& zip = parts_.zip;
    zip.SetZipFileName(archive);

    const QString legacyScript = settings_.backupFolder + QStringLiteral("/DB.sql");
    if (QFileInfo::exists(legacyScript)) QFile::remove(legacyScript);
    TZipArchive::RemoveLeftovers(settings_.backupFolder);

    if (archive.trimmed().isEmpty())
        return notStarted(
            QStringLiteral("Hata - Lütfen geri yüklemek istediğiniz yedekleme dosyasını seçiniz."));
    if (!QFileInfo::exists(archive))
        return notStarted(QStringLiteral("Hata - seçilen yedekleme dosyası bulunamadı: %1\r"
                                         "Lütfen yedekleme yaptığınız dosyalarından birini seçin")
                              .arg(QFileInfo(archive).fileName()));
    if (zip.Count() == 0)
        return notStarted(
            QStringLiteral("Hata - seçilen dosya '.zip' uzantılı değil.\r"
                           "Lütfen yedekleme yaptığınız dosyalarından birini seçin"));
    QString problem;
    const QString entry = scriptEntry(problem);
    if (entry.isEmpty()) return notStarted(problem);
    const int sessions = Sessions(problem);
    if (sessions == 0) return notStarted(problem);
    const std::optional<bool> check = Verify(problem);
    if (!check) return notStarted(problem);
    parts_.dump.SetRestoreSessions(sessions);
    sessions_ = sessions;
    // The database named on the command line is claimed at once; without
    // one the archive (its name only suggests a database): the databases
    // the script really writes are claimed as its statements reach them.
    const QString lockName = !database.isEmpty() ? database : QFileInfo(archive).fileName();
    auto lock = std::make_unique<TJobLock>(settings_.backupFolder, lockName);
    if (!lock->Taken()) return notStarted(QStringLiteral("Hata - ") + BusyMessage(lockName));
    claimed_.push_back(std::move(lock));
    claimedNames_ << lockName;

    // Nothing of a damaged archive may reach the server: its script is read
    // through once, to its real end, before the first statement runs.
    report_.Status(QStringLiteral("Yedekleme dosyası denetleniyor..."));
    if (!entryIsWhole(entry))
        return notStarted(
            QStringLiteral("Hata - Seçilen yedekleme dosyası bozuk: arşivdeki '%1' "
                           "dosyası denetimden geçmedi. Veri tabanında hiçbir değişiklik "
                           "yapılmadı.")
                .arg(TZipArchive::BareName(entry)));
    std::optional<TContentRecord> record = recordReader_.Record();
    parts_.dump.SetRestoreSmallTables(record ? SmallTables(*record) : QSet<QString>());
    if (!scratch_.isEmpty()) {
        if (!record)
            return notStarted(QStringLiteral(
                "Hata - Seçilen yedekleme dosyasında içeriğinin kaydı yok (bu sürümden önce ya "
                "da başka bir programla alınmış); doğrulanamaz."));
        realDatabase_ = record->database;
    }
    // The script is read from the archive as it is inflated: nothing is
    // extracted, so nothing in the backup folder can be overwritten and no
    // copy of the database is left behind however the restore ends.
    std::unique_ptr<QIODevice> script;
    try {
        script = zip.OpenEntry(entry);
    } catch (...) {
        return notStarted(QStringLiteral("Hata - Dll dosyasında hata tesbit edildi."));
    }
    if (!script)
        return notStarted(QStringLiteral("Hata - yedekleme dosyası açılamadı. ") +
                          zip.ErrMessage());

    report_.Status(QStringLiteral("Veritabanı yükleniyor..."));
    // The server's system database; its name is lower case on servers whose
    // database names are case-sensitive.
    connect(QStringLiteral("mysql"), true);
    report_.Progress(0);

    TMyConnection& connection = parts_.connection;
    connection.ExecSQL(QStringLiteral("SET NAMES utf8mb4"));
    connection.ExecSQL(QStringLiteral("SET character_set_client = utf8mb4"));
    connection.ExecSQL(QStringLiteral("SET character_set_results = utf8mb4"));
    connection.ExecSQL(QStringLiteral("SET character_set_connection = utf8mb4"));
    connection.ExecSQL(QStringLiteral("SET collation_connection = utf8mb4_turkish_ci"));

    const rtl::TScopeGuard forget([this] {
        early_.reset();
        watch_.reset();
    });
    readEarly_ = 0;
    if ((*check || !scratch_.isEmpty()) && record && sessions_ > 1)
        watchTables(scratch_.isEmpty() ? record->database : scratch_);
    if (!runScript(script.get())) return outcome;

    if (QFileInfo::exists(legacyScript)) QFile::remove(legacyScript);
    outcome.completed = true;
    outcome.failedStatements = failedStatements_;
    // What the archive says it holds is read back from the server; an
    // archive without the record (an older one, another tool's dump) has
    // nothing to compare with.
    QString difference;
    if ((*check || !scratch_.isEmpty()) && record) {
        report_.Status(QStringLiteral("Geri yüklenen veriler yedekle karşılaştırılıyor..."));
        // What a verification run could not load is not compared.
        for (const QString& object : std::as_const(uncheckable_)) {
            record->objects.removeAll(object);
            if (object.startsWith(QLatin1String("TABLE "))) record->tables.erase(object.mid(6));
        }
        const QStringList differences =
            compareWithServer(*record, scratch_.isEmpty() ? record->database : scratch_);
        outcome.checked = true;
        outcome.differences = static_cast<int>(differences.size());
        outcome.readEarly = readEarly_;
        if (differences.isEmpty()) {
            noteInRestoreLog(QStringLiteral("doğrulandı: %1 tablo ve %2 nesne yedekle aynı")
                                 .arg(record->tables.size())
                                 .arg(record->objects.size()));
        } else {
            noteInRestoreLog(QStringLiteral("DOĞRULANAMADI: ") + DifferenceSummary(differences));
            difference =
                QStringLiteral("Hata - Geri yüklenen %1 veri tabanı yedektekiyle aynı değil; %2.")
                    .arg(TMyConnection::TextForm(record->database), DifferenceSummary(differences));
        }
    }
    // A restore that lost statements is no success, in either mode: each
    // failure was shown as it happened; this says what it amounts to.
    if (failedStatements_ > 0) {
        // The log keeps what the boxes said, also of failures shown in none.
        noteInRestoreLog(QStringLiteral("%1 SQL komutu hata verdi").arg(failedStatements_));
        outcome.message = QStringLiteral(
                              "Hata - Geri yükleme sırasında %1 SQL komutu hata verdi. %2 veri "
                              "tabanı eksik yüklenmiş olabilir.")
                              .arg(failedStatements_)
                              .arg(shownName_);
        if (!difference.isEmpty()) outcome.message += QStringLiteral("\r\n") + difference;
    } else if (!difference.isEmpty()) {
        outcome.message = difference;
    } else {
        outcome.message =
            shownName_ + QStringLiteral(" veri tabanı geri yükleme işlemi tamamlanmıştır.");
    }
    return outcome;
}

std::optional<bool> TRestoreJob::Verify(QString& problem) {
    const std::optional<QString> setting =
        rtl::ConfigValue(QStringLiteral("restore"), QStringLiteral("Verify"));
    if (!setting || setting->trimmed().isEmpty() || setting->trimmed() == QLatin1String("1"))
        return true;
    if (setting->trimmed() == QLatin1String("0")) return false;
    problem = QStringLiteral(
                  "Hata - arkavo.conf dosyasındaki [restore] Verify değeri geçersiz: '%1'. "
                  "0 (denetim yok) ya da 1 (denetim var) olmalıdır.")
                  .arg(*setting);
    return std::nullopt;
}

namespace {

// A data section with fewer bytes of rows than this is read with the rest
// at the end: its reading would cost more in catalogue lookups than it
// saves.
constexpr qint64 kEarlyBytes = 1 << 20;

}  // namespace

void TRestoreJob::watchTables(const QString& database) {
    // An event the script creates may change any table at any time while
    // the server's scheduler runs.
    TMyQuery& query = parts_.query;
    query.Close();
    query.SetSQL(QStringLiteral("SELECT @@GLOBAL.event_scheduler"));
    query.Open();
    const QString scheduler = query.AsString(0).toUpper();
    query.Close();
    watch_ = std::make_unique<TTableWatch>(
        database, scheduler != QLatin1String("OFF") && scheduler != QLatin1String("DISABLED"),
        kEarlyBytes);
    TReadBackSettings settings;
    settings.main = &parts_.connection;
    settings.database = TMyConnection::EightBitForm(database);
    const TMyDumpOptions& options = parts_.dump.Options();
    settings.hexBlob = options.HexBlob();
    settings.fieldsAsString = options.FieldsAsString();
    settings.extendedSyntax = options.UseExtSyntax();
    early_ = std::make_unique<TRowsReader>(std::move(settings));
}

QStringList TRestoreJob::compareWithServer(const TContentRecord& record, const QString& database) {
    // Read as the backup read: a session in 8-bit mode, the dump's own
    // reading of every row, its values digested as the dump writes them.
    // The session starts on the server's system database, so a database the
    // script did not create shows as every object missing.
    TMyConnection& connection = parts_.connection;
    connection.Disconnect();
    connect(QStringLiteral("mysql"), false);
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
            settings.sizes[query.AsString(0)] =
                query.IsNull(1) ? 0.0 : query.AsString(1).toDouble();
        query.Close();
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
                        !watch_->Stands(table, got.stamp))
                        continue;
                    if (got.rows.rows > 0) tables[table] = got.rows;
                    have.insert(table);
                }
            };
            if (early_) {
                reading = early_->Close();
                const std::map<QString, TRowsReader::TReading> done = early_->Done();
                QSet<QString> finished;
                for (const auto& [table, got] : done)
                    if (!reading.contains(table)) finished.insert(table);
                take(done, finished);
                for (const QString& table : std::as_const(have)) settings.sizes.erase(table);
                for (const QString& table : std::as_const(reading)) settings.sizes.erase(table);
                settings.wanted = [&have, &reading](const QString& table) {
                    return !have.contains(table) && !reading.contains(table);
                };
                settings.sessions =
                    std::clamp(static_cast<int>(settings.sizes.size()), 1, std::max(1, sessions_));
            }
            if (!settings.sizes.empty()) tables.merge(ReadTableRows(settings, idle, stopping));
            if (!reading.isEmpty()) {
                take(early_->Wait(idle, stopping), reading);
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
    return CompareContent(record, objects, tables);
}

bool TRestoreJob::runScript(QIODevice* script) {
    // Every database the script writes is claimed before its first
    // statement on it runs (the archive's name need not tell which): a
    // backup of a half-restored database is refused, and so is a second
    // restore. The server's own databases are shared by every script.
    TMyDump& dump = parts_.dump;
    dump.OnDatabaseStatement = [this](const QString& database, bool& stop) {
        if (!claim(database)) {
            stopped_ = true;
            stop = true;
        }
    };
    const rtl::TScopeGuard unhooked([&dump] {
        dump.OnDatabaseStatement = nullptr;
        dump.OnStatement = nullptr;
        dump.OnStatementRun = nullptr;
        dump.OnSectionLoaded = nullptr;
    });
    if (watch_) {
        TMyConnection& connection = parts_.connection;
        dump.OnStatementRun = [this, &connection](const QString& text, const TStatementClass& kind,
                                                  bool unicode) {
            watch_->Statement(text, kind, unicode, connection.BackslashEscapes());
        };
        dump.OnSectionLoaded = [this](const QString& table) {
            if (const std::optional<quint64> stamp = watch_->SectionLoaded(table))
                early_->Add(watch_->SessionName(table), *stamp);
        };
    }
    if (!scratch_.isEmpty()) {
        dump.OnStatement = [this](QString& text, bool unicode) {
            const QString real =
                unicode ? realDatabase_ : TMyConnection::EightBitForm(realDatabase_);
            const TRedirect redirect = RedirectStatement(text, real, scratch_);
            // Kept in the record's form (the script's), shown as text.
            if (!redirect.run)
                uncheckable_ << (redirect.object.isEmpty()
                                     ? QStringLiteral("STATEMENT ") + text.simplified().left(60)
                                     : redirect.object);
            return redirect.run;
        };
    }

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
        report_.Failure(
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
    if (!scratch_.isEmpty() && database != scratch_) {
        // A verification run writes its scratch database and no other.
        report_.Failure(QStringLiteral("Hata - Yedekleme dosyasının betiği %1 veri tabanına da "
                                       "yazıyor; doğrulama gerçek veri tabanlarına dokunmadan "
                                       "yapılamaz, durduruldu.")
                            .arg(database));
        return false;
    }
    if (!claimedNames_.contains(database)) {
        auto lock = std::make_unique<TJobLock>(settings_.backupFolder, database);
        if (!lock->Taken()) {
            report_.Failure(QStringLiteral("Hata - ") + BusyMessage(database));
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
    if (parts_.zip.CheckEntryInPieces(entry, feed, [this] { poll(); }) &&
        (recordReader_.Record() || !recordReader_.EndsWithRecordEnd()))
        return true;
    // Else (another program's archive, an earlier one, a record that began
    // before the last piece, damage) the entry is read through once.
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

void TRestoreJob::noteInRestoreLog(const QString& note) {
    try {
        AppendLogLine(settings_.programFolder + logFile_,
                      rtl::DateTimeToStr(rtl::Now()) + u'|' + archive_ + u'|' + note);
    } catch (const Exception&) {
        // The attempt's own line was written at the start; the messages
        // still say what the note would have.
    }
}

bool TRestoreJob::mayReplace(const QString& database) {
    // What the server holds under the name now; the restore's own session,
    // with the name as a literal of its UTF-8 bytes.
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
    if (!exists) return true;
    if (!settings_.CanAsk()) {
        // Nobody to ask: the log says what was replaced.
        noteInRestoreLog(QStringLiteral("%1 veri tabanı değiştirildi (%2 tablo ya da görünüm)")
                             .arg(database, tables));
        return true;
    }
    const QString replaced =
        QStringLiteral(
            "%1 veri tabanı sunucuda zaten var (%2 tablo ya da görünüm); geri yükleme "
            "onu yedekteki haliyle değiştirir, içindeki veriler ve geri yükleme "
            "sırasında başka oturumların yazdıkları kaybolur.")
            .arg(database, tables);
    if (report_.Ask(replaced + QStringLiteral("\r\nDevam edilsin mi?"))) return true;
    report_.Failure(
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
    QString text = table.isEmpty()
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

void TRestoreJob::StatementFailed(const Exception& e, const QString& /*sql*/,
                                  const TStatementClass& kind, qint64 line, TErrorAction& action) {
    ++failedStatements_;
    report_.StatementFailed();
    const QString profileMessage = std::exchange(profileMessage_, QString());
    if (kind.SelectsDatabase()) {
        // Without its database every statement that follows would run in the
        // server's system database, or in another one.
        report_.Failure(QStringLiteral("Hata - Betiğin veri tabanı oluşturulamadı ya da "
                                       "seçilemedi, geri yükleme durduruldu: ") +
                        e.Message());
        stopped_ = true;
        action = eaAbort;
        return;
    }
    if (!profileMessage.isEmpty()) {
        // The profile's own words for it; the statement counts as failed.
        report_.Failure(profileMessage);
        action = eaContinue;
        return;
    }
    // Where the statement starts in the script, and the server's own words;
    // for a command of the stock client, which never reached the server,
    // why it was not carried out.
    const auto* command = dynamic_cast<const EClientCommand*>(&e);
    const QString failed =
        command
            ? ClientCommandMessage(*command)
            : (line > 0 ? QStringLiteral("Betiğin %1. satırında başlayan SQL komutu hata verdi.")
                              .arg(line)
                        : QStringLiteral("Betikteki bir SQL komutu hata verdi.")) +
                  QStringLiteral(" Sunucunun iletisi: ") + rtl::OneLine(e.Message());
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
    report_.Failure(QStringLiteral("Hata - Geri yükleme durduruldu. %1 veri tabanı "
                                   "eksik yüklenmiş olabilir.")
                        .arg(shownName_));
    stopped_ = true;
    action = eaAbort;
}

QString TRestoreJob::FetchFromCloud(const QString& database) {
    TCloudCopy cloud = cloudCopy();
    return cloud.DownloadNewest(settings_.backupFolder, database);
}
