#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "app/binlog/LogChain.h"
#include "app/jobs/Job.h"

class TJobReport;
class TMyBinlogStream;
class TMyConnection;

// What a run of the log archiver came to.
struct TArchiverOutcome {
    // A gap in the log (the server dropped a file not yet copied, another
    // server answers): the chain it ended; the run ends with a failure.
    bool gap = false;
    // Why the run ended with a failure, in Turkish; empty after a stop.
    QString message;
    // Events made durable in this run, and the files that closed.
    qint64 events = 0;
    QStringList closedFiles;
    // The chain written last, and where it stood at the end.
    QString chain;
    QString file;
    qint64 position = 0;

    bool Ok() const { return message.isEmpty(); }
};

// The log archiver: a task that runs until it is stopped, streaming the
// binary log of the server of the connection profile into chains of files
// under the backup folder (LogChain.h) as the server writes it.
//
// Each event is written to its file and counts as received only once the
// file's data and then the position record are on the disk. A restart (of
// the archiver, of the server, a lost connection) goes on where the
// durable record stands: bytes past it are cut off, and the server is
// asked for the log from there, so no event is lost or held twice. A gap
// (the server no longer holds the file under way, or holds it shorter;
// another server answers: another server id, another file of that name;
// the stream skips bytes) ends the chain with its reason, is said loudly
// (Logs/Binlog.Log, the failure message, which the journal keeps) and ends
// the run with a failure; the next run begins a new chain at the server's
// oldest file, usable from the next backup on. A lost connection or a
// server that is down is waited for, again and again, and said once.
//
// Closed files are copied to the cloud service of a "-C" run; the log
// files that no kept archive needs go (LogRetention.h). The password stays
// in the process: the stream is the client library's replication protocol.
// Runs on the calling thread; the report's Poll is asked at every event
// and heartbeat (four a second while the server is quiet), and a stop asked
// there ends the run normally, everything received durable.
class TLogArchiver {
  public:
    TLogArchiver(TJobSettings settings, TJobReport& report);
    ~TLogArchiver();
    TLogArchiver(const TLogArchiver&) = delete;
    TLogArchiver& operator=(const TLogArchiver&) = delete;

    // Runs until stopped or until a failure ends it.
    TArchiverOutcome Run();

    // The number the archiver's stream is known by among the server's
    // replicas.
    static constexpr quint32 kReplicaId = 0x41524B56;  // "ARKV"

  private:
    struct TServer;
    // The steps of Run.
    bool takeFolder(TArchiverOutcome& outcome);
    // One connection's work: finds the chain, streams until the connection
    // fails (throws EDAError) or the chain ends in a gap (returns).
    void streamOnce(TArchiverOutcome& outcome);
    TServer readServer(TMyConnection& control);
    // Sets writer_ to the chain to go on with (the latest, or a new one);
    // false when a gap ended the latest one or the server lists no file.
    bool chooseChain(const TServer& server, TArchiverOutcome& outcome);
    // Takes one event of the stream; false when a gap ended the chain.
    bool take(std::string_view event, TArchiverOutcome& outcome);
    void fileClosed(const TLogFile& file, TArchiverOutcome& outcome);
    void sync(TArchiverOutcome& outcome);
    void gap(const QString& why, TArchiverOutcome& outcome);
    // Waits `milliseconds` while polling for a stop.
    void wait(int milliseconds);
    void poll(bool force = false);
    void status();
    // A line of Logs/Binlog.Log about the chain under way; a log that
    // cannot be written is said once, on standard error.
    void log(const QString& what);

    TJobSettings settings_;
    TJobReport& report_;
    rtl::UniqueFd lock_;
    std::optional<TChainWriter> writer_;
    std::unique_ptr<TMyBinlogStream> stream_;
    bool streamChecksum_ = false;  // the server's events carry a checksum
    bool connected_ = false;       // the stream under way has said where it stands
    qint64 unsyncedSince_ = 0;     // when the oldest event not yet durable came
    // When the server last said it had nothing more on this stream, and
    // when the position record last said so (steady milliseconds).
    qint64 caughtUp_ = 0;
    qint64 knownSaved_ = 0;
    qint64 lastStatus_ = 0;
    bool logFailed_ = false;
    QString outage_;  // why the server cannot be reached, while it cannot
};
