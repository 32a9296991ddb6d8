#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

#include "app/jobs/CloudCopy.h"
#include "platform/rtl/Exception.h"

class EDAError;
class TJobReport;
class TMyConnection;
class TMyDump;
class TMyQuery;
class TZipArchive;

// The components a job works with: the runner's own (the window's session,
// query, dump and archive components), so that the runner's event handlers
// see the job's events. The runner routes the connection's error event and
// the dump's events to the running job (ConnectionError, and the backup's
// and restore's own handlers).
struct TJobParts {
    TMyConnection& connection;
    TMyQuery& query;  // on `connection`
    TMyDump& dump;    // on `connection`
    TZipArchive& zip;
};

// Sets the components up as every job uses them: the dump on the session,
// with every object DROP DATABASE destroys and a restore must bring back,
// and the archive component without questions.
void PrepareJobParts(TJobParts parts);

// What a run of the program says about its jobs.
struct TJobSettings {
    QString backupFolder;         // the program's Yedekler
    QByteArray programFolder;     // with its trailing separator; the logs are in its Logs
    bool automatic = false;       // "-E": nobody started the job by hand
    bool operatorPresent = true;  // someone could answer a question ("-H" with a display)
    bool cloud = false;           // "-C<service>": the archives' copies are on a cloud service
    QString cloudService;         // the service after "-C", lower case

    // Whether a question can be put to an operator.
    bool CanAsk() const { return !automatic && operatorPresent; }
};

// What a job does, for the words of its messages.
enum class TJobKind : unsigned char { Backup, Restore, Verify, Archive };

// A stop signal as messages name it: "SIGTERM", "SIGINT", "SIGHUP", else
// "sinyal <n>".
QString StopSignalName(int signal);

// The end of a job asked for by closing the window while it ran, or by a
// stop signal (`signal`, 0 for none).
class EJobCancelled : public Exception {
  public:
    EJobCancelled(int signal, TJobKind kind);
};

// An account other than the connection profile's that a job's sessions use
// (a verification run's restricted one).
struct TSessionAccount {
    QString user;
    QString password;
};

// What the two jobs share: the session they connect, the connection's error
// policy while they run, and the stop check.
class TJob {
  public:
    TJob(const TJob&) = delete;
    TJob& operator=(const TJob&) = delete;

    // The connection's error event while this job runs. A lost connection
    // (2006, 2013) ends the job and the application with one message; a code
    // the connection profile knows ends the application with its message
    // when it comes from the connect; from a statement the job goes on (a
    // restore counts the statement, an all-schemas backup goes to the next
    // database). Any other code goes on to the caller.
    void ConnectionError(const EDAError& e, bool& fail);

    // The server's own databases (mysql, the schemas of its tables of
    // facts), which every script may select and no job claims.
    static bool IsServerDatabase(const QString& database);
    // The message of a job refused because another one works on `database`.
    static QString BusyMessage(const QString& database);
    // Codes after which the session is of no use to the rest of a job.
    static bool SessionLost(int code);

  protected:
    TJob(TJobParts parts, TJobSettings settings, TJobReport& report, TJobKind kind);
    ~TJob() = default;

    // Sets the session up with the connection profile (the account of
    // `account_` instead, when set), `database` and the start statements of
    // `startStatements_`, and connects. A failed connect shows the server's
    // text (unless the error event has already shown the profile's) and
    // abandons the job with a silent abort.
    void connect(const QString& database, bool unicode);
    // The run's cloud service, its transfer shown on the status line and the
    // bar, stoppable as the job is.
    TCloudCopy cloudCopy();
    // Lets the runner process its events; throws EJobCancelled when a stop
    // was asked for, so the job ends at its next row or statement.
    void poll(bool force = false);

    TJobParts parts_;
    TJobSettings settings_;
    TJobReport& report_;
    // A restore's statements run: the profile's message of a failing one
    // waits in `profileMessage_` for the dump's error event, which shows it
    // with the failure.
    bool statementsRunning_ = false;
    QString profileMessage_;
    std::optional<TSessionAccount> account_;
    QStringList startStatements_;
    TJobKind kind_;

  private:
    bool connecting_ = false;
};
