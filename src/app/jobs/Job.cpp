/*
 * Holds the session, error and stop handling that backup, restore, verification and archiving jobs
 * share. A job opens its session through connect; while it runs, the connection's errors come to
 * ConnectionError, which either leaves a failure to the caller or records a final one through
 * endWithSession. A stop request surfaces in poll as an exception. Both ways out meet in ended,
 * which turns the exception, or the error recorded before a silent abort, into the job's outcome.
 */
#include "app/jobs/Job.h"

#include <csignal>
#include <optional>

#include "app/jobs/ConnectionProfile.h"
#include "app/jobs/JobReport.h"
#include "dump/MyDump.h"
#include "platform/db/MyConnection.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/zip/ZipArchive.h"

namespace {

// The server's "Unknown database".
constexpr int kUnknownDatabase = 1049;

// Signal 0 means the window was closed and gives one sentence whatever the kind; the kind matters
// only for a real signal, because what is left behind differs.
QString cancelText(int signal, TJobKind kind) {
    if (signal == 0) return QStringLiteral("İşlem, pencere kapatıldığı için yarıda kesildi.");
    const QString name = StopSignalName(signal);
    switch (kind) {
        case TJobKind::Restore:
            return QStringLiteral(
                       "Geri yükleme, sonlandırma isteği (%1) alındığı için yarıda kesildi. Geri "
                       "yüklenen veri tabanı eksik yüklenmiş olabilir; yedekten yeniden geri "
                       "yükleyin.")
                .arg(name);
        case TJobKind::Verify:
            return QStringLiteral(
                       "Doğrulama, sonlandırma isteği (%1) alındığı için yarıda kesildi; yedek "
                       "dosyası doğrulanmadı. Yalnız doğrulamanın geçici veri tabanı "
                       "kullanılmıştı, o da silindi; gerçek veri tabanına dokunulmadı.")
                .arg(name);
        case TJobKind::Archive:
            return QStringLiteral(
                       "İkili günlük arşivleyici, sonlandırma isteği (%1) alındığı için durdu; "
                       "alınan her olay diske yazılmıştı.")
                .arg(name);
        case TJobKind::Backup:
            break;
    }
    return QStringLiteral(
               "Yedekleme, sonlandırma isteği (%1) alındığı için yarıda kesildi; yarım kalan "
               "yedek dosyası silindi.")
        .arg(name);
}

}  // namespace

QString StopSignalName(int signal) {
    return signal == SIGTERM  ? QStringLiteral("SIGTERM")
           : signal == SIGINT ? QStringLiteral("SIGINT")
           : signal == SIGHUP ? QStringLiteral("SIGHUP")
                              : QStringLiteral("sinyal %1").arg(signal);
}

// The struct is passed by value, but its members are references, so the runner's own components
// are configured.
void PrepareJobParts(TJobParts parts) {
    parts.dump.SetConnection(&parts.connection);
    parts.dump.SetObjects(
        {doDatabase, doStoredProcs, doTables, doData, doViews, doTriggers, doEvents});
    parts.dump.Options().SetDisableKeys(true);
    parts.dump.Options().SetCommitBatchSize(50);
    parts.zip.Unattended = true;
    parts.zip.ConfirmErase = false;
    parts.zip.ExtrOptions = ExtrOverWrite;
}

// As an EJobEnds of kind Stopped it carries its finished text, which ended copies into the outcome
// like that of any other deliberate end.
EJobCancelled::EJobCancelled(int signal, TJobKind kind)
    : EJobEnds(TOutcomeKind::Stopped, cancelText(signal, kind)) {}

// logs_ reads the folder from settings_, since the parameter has been moved from by then;
// settings_ must therefore be declared before logs_, as members are initialised in declaration
// order.
TJob::TJob(TJobParts parts, TJobSettings settings, TJobReport& report, TJobKind kind)
    : parts_(parts),
      settings_(std::move(settings)),
      report_(report),
      logs_(settings_.programFolder, kind),
      kind_(kind) {}

TOutcome TJob::begun() const {
    TOutcome outcome;
    outcome.job = kind_;
    outcome.start = rtl::CurrentDateTime();
    outcome.backup.cloudAsked = settings_.cloud;
    return outcome;
}

void TJob::ended(TOutcome& outcome, const Exception& e) {
    // The flag is only ever added here: an outcome that already ends the program keeps doing so.
    outcome.endsProgram = outcome.endsProgram || endsProgram_;
    if (const auto* end = dynamic_cast<const EJobEnds*>(&e)) {
        outcome.Fail(end->Kind(), end->Message());
    } else if (dynamic_cast<const EAbort*>(&e)) {
        // The session's silent abort after its error event: what the event
        // found, when it found something.
        if (aborted_)
            outcome.Fail(aborted_->Kind(), aborted_->Message());
        else
            outcome.Fail(TOutcomeKind::Failed, QString());
    } else {
        outcome.Fail(TOutcomeKind::Failed, e.Message());
    }
    // Cleared so that a later run's silent abort cannot report this run's error.
    aborted_.reset();
}

// Compares whole names without regard to case: "MySQL" matches, "mysql_old" does not.
bool TJob::IsServerDatabase(const QString& database) {
    for (const char* own : {"mysql", "information_schema", "performance_schema", "sys"}) {
        if (database.compare(QLatin1String(own), Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

// Comes without the "Hata - " prefix, which the restore's callers put in front.
QString TJob::BusyMessage(const QString& database) {
    return QStringLiteral(
               "%1 veri tabanı üzerinde başka bir yedekleme ya da geri yükleme işi sürüyor; "
               "o iş bitince tekrar deneyin.")
        .arg(database);
}

bool TJob::SessionLost(int code) {
    switch (code) {
        case 1045:
        case 1053:
        case 2003:
        case 2006:
        case 2013:
            return true;
        default:
            return false;
    }
}

// Verify leaves the switch and shares the final return, so every path yields a word.
QString TJob::lockWord() const {
    switch (kind_) {
        case TJobKind::Backup:
            return QStringLiteral("backup");
        case TJobKind::Restore:
            return QStringLiteral("restore");
        case TJobKind::Archive:
            return QStringLiteral("archive");
        case TJobKind::Verify:
            break;
    }
    return QStringLiteral("verify");
}

void TJob::poll(bool force) {
    // The test is for a value being present, not for its being nonzero: 0 is the window's close
    // and must stop the job too.
    if (const std::optional<int> stop = report_.Poll(force)) throw EJobCancelled(*stop, kind_);
}

// The callback captures this job, so the returned object must not outlive it. Its poll may throw
// EJobCancelled out of the progress event, which is how a stop request reaches a running transfer.
TCloudCopy TJob::cloudCopy() {
    TCloudCopy cloud(settings_.cloudService, settings_.programFolder + "Logs/Cloud.Log",
                     settings_.conf.cloud);
    cloud.OnProgress = [this](const QString& status, int percent) {
        report_.Status(status);
        report_.Progress(percent);
        poll();
    };
    return cloud;
}

// Setting `fail` to false asks for a silent abort, whose message ended takes from what
// endWithSession stored. Leaving it untouched lets the original error go on to the caller, as
// compareWithServer shows when it rethrows.
void TJob::ConnectionError(const EDAError& e, bool& fail) {
    const int code = e.ErrorCode();
    if (code == 2006 || code == 2013) {
        // Every statement after it would fail the same way: one message, and
        // the job ends.
        endWithSession(
            TOutcomeKind::CannotConnect,
            kind_ == TJobKind::Restore
                ? QStringLiteral("Hata - 'MySQL' sunucusu ile bağlantı koptu; geri yükleme "
                                 "yarıda kaldı.")
            : kind_ == TJobKind::Verify
                ? QStringLiteral("Hata - 'MySQL' sunucusu ile bağlantı koptu; doğrulama yarıda "
                                 "kaldı.")
                : QStringLiteral("Hata - 'MySQL' sunucusu ile bağlantı koptu; yedekleme yarıda "
                                 "kaldı."));
        fail = false;
        return;
    }
    // A restricted account's statement refused for want of a right is the
    // statement's own failure (the job says what it means), not a session
    // whose account is wrong.
    if (account_ && !connecting_ && (code == 1044 || code == 1045)) return;
    // An empty text means the profile has no words for this code; the error then passes on
    // unchanged.
    const QString message = ConnectionProfile::ErrorMessage(e);
    if (message.isEmpty()) return;
    // During a connect every code that gets this far is final. From a statement only those of
    // SessionLost are: 1053 ends the job, while another code the profile knows is merely reported.
    if (!connecting_ && !SessionLost(code)) {
        // A statement's own failure in the middle of a job: the job goes on.
        // A restore's statements show the profile's words with the
        // statement's failure, which the restore counts.
        if (statementsRunning_)
            profileMessage_ = message;
        else
            report_.Failure(message);
        return;
    }
    // The database the command line names does not exist: a parameter the
    // server cannot take, rather than a server out of reach.
    endWithSession(connecting_ && code == kUnknownDatabase ? TOutcomeKind::BadInput
                                                           : TOutcomeKind::CannotConnect,
                   message);
    fail = false;
}

// Throws nothing itself: the caller must also set `fail` to false, or the stored message is not
// used for the error at hand.
void TJob::endWithSession(TOutcomeKind kind, const QString& message) {
    aborted_.emplace(kind, message);
    endsProgram_ = true;
}

void TJob::connect(const QString& database, bool unicode) {
    connecting_ = true;
    // Resets the flag even when Connect throws; left set, a later statement's ordinary failure
    // would be taken for a failed connect and end the program.
    const rtl::TScopeGuard connected([this] { connecting_ = false; });
    try {
        TMyConnection& connection = parts_.connection;
        ConnectionProfile::Setup(connection, database);
        // Must follow Setup, so that the job's own account replaces the profile's.
        if (account_) {
            connection.SetUsername(account_->user);
            connection.SetPassword(account_->password);
        }
        // Handed over on every connect, so a statement the restore added after its first connect,
        // such as the one keeping it out of the binary log, also applies to its later sessions.
        connection.SetStartStatements(startStatements_);
        connection.SetUseUnicode(unicode);
        connection.Connect();
    } catch (const EDAError& e) {
        // A code of the profile's table reached the error event, which ends
        // the job and the program with its message; any other ends the job
        // with the server's text.
        throw EJobEnds(TOutcomeKind::CannotConnect, ConnectionProfile::ConnectFailure(e));
    }
}
