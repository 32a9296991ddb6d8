#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "app/binlog/LogChain.h"
#include "app/jobs/Job.h"

class TLogUploads;
class TMyBinlogStream;
class TMyConnection;

// The log archiver: a job that runs until it is stopped, streaming the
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
// the run as TOutcomeKind::LogGap; the next run begins a new chain at the
// server's oldest file, usable from the next backup on. A lost connection
// or a server that is down is waited for, again and again, and said once.
//
// Closed files are copied to the cloud service of a "-C" run, on a thread
// of their own while the stream goes on, and checked as archives are; a
// copy that failed is tried again when the next file closes (and at the
// next start). The log files that no kept archive needs go, here and on
// the service (LogRetention.h), at the start, when a file closes and when
// the archives in the backup folder change. The password stays in the
// process: the stream is the client library's replication protocol. Runs
// on the calling thread; the report's Poll is asked at every event and
// heartbeat (four a second while the server is quiet), and a stop asked
// there ends the run normally (TOutcomeKind::Done: the archiver's way to
// end), everything received durable.
class TLogArchiver : public TJob {
  public:
    TLogArchiver(TJobParts parts, TJobSettings settings, TJobReport& report);
    ~TLogArchiver();

    // Runs until stopped or until a failure ends it; its outcome line in
    // Logs/Binlog.Log. The outcome's texts: why it failed, or (a stop) what
    // it received.
    TOutcome Run();

    // The number the archiver's stream is known by among the server's
    // replicas.
    static constexpr quint32 kReplicaId = 0x41524B56;  // "ARKV"

  private:
    struct TServer;
    // The steps of Run.
    bool takeFolder(TOutcome& outcome);
    // The archiver's work until a stop or a failure: the stream taken up
    // again after every break the server is worth waiting out.
    void archive(TOutcome& outcome);
    // One connection's work: finds the chain, streams until the connection
    // fails (throws EDAError) or the chain ends in a gap (returns).
    void streamOnce(TOutcome& outcome);
    TServer readServer(TMyConnection& control);
    // Sets writer_ to the chain to go on with (the latest, or a new one);
    // false when a gap ended the latest one or the server lists no file.
    bool chooseChain(const TServer& server, TOutcome& outcome);
    // Takes one event of the stream; false when a gap ended the chain.
    bool take(std::string_view event, TOutcome& outcome);
    void fileClosed(const TLogFile& file, TOutcome& outcome);
    void sync(TOutcome& outcome);
    void gap(const QString& why, TOutcome& outcome);
    // What the run leaves when it is stopped: everything durable, the
    // chain known to be whole up to when the server last said so.
    void stopped(TOutcome& outcome);
    // The log files no kept archive needs removed, here and on the service;
    // the closed files not yet copied there queued again.
    void keepTidy();
    // Every few seconds while the stream goes on: what the copies came to,
    // and keepTidy when the archives in the backup folder changed.
    void lookAround();
    // What the copies on the service came to since last asked: their
    // record and their lines in the log.
    void collectCopies();
    // Waits `milliseconds` while polling for a stop.
    void wait(int milliseconds);
    void status();
    // A line of Logs/Binlog.Log about the chain under way; a log that
    // cannot be written is said once, on standard error.
    void log(const QString& what);

    rtl::UniqueFd lock_;
    std::optional<TChainWriter> writer_;
    std::unique_ptr<TMyBinlogStream> stream_;
    std::unique_ptr<TLogUploads> uploads_;  // "-C": the copies on the service
    bool streamChecksum_ = false;           // the server's events carry a checksum
    bool connected_ = false;                // the stream under way has said where it stands
    qint64 unsyncedSince_ = 0;              // when the oldest event not yet durable came
    // When the server last said it had nothing more on this stream, and
    // when the position record last said so (steady milliseconds).
    qint64 caughtUp_ = 0;
    qint64 knownSaved_ = 0;
    qint64 lastStatus_ = 0;
    qint64 lookedAround_ = 0;
    QStringList archivesSeen_;  // the backup folder's archives when the log was last tidied
    bool logFailed_ = false;
    QString outage_;  // why the server cannot be reached, while it cannot
};
