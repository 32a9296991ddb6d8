#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <memory>
#include <string_view>

class TMyConnection;

// What a binary-log stream asks of the server.
struct TMyBinlogStreamOptions {
    // Where the stream starts: a log file of the server's and a byte offset
    // in it at which an event begins (4: the file's first event).
    QByteArray file;
    quint64 position = 4;
    // The number the stream is known by among the server's replicas. The
    // server ends an older stream of the same number when a new one opens.
    quint32 replicaId = 1;
    // While the server has nothing to send it sends a heartbeat this often,
    // so that Next returns and the caller can look up (stop, say). A
    // connection that stays silent several times as long is taken as lost.
    int heartbeatMilliseconds = 250;
};

// The server's binary log read as a replica reads it (the replication
// protocol of the client library), event by event, as the server writes it.
// The stream has a session of its own, opened with the account of a given
// session's settings; no password leaves the process.
//
// Each event comes exactly as the log file holds it (header, body and
// checksum), with three kinds the server adds on the way and that no file
// holds: an event marked artificial (a rotation that names where the stream
// stands, a format description with no place in the file), and heartbeats.
// The format description of a file read from its start comes without the
// "in use" flag of the server's open file: as the server leaves the file
// once it is closed.
//
// Errors: every failure (the connect, a log the server no longer has
// (1236), a lost connection (2013)) is raised as EDAError with the server's
// or library's number and text; the stream is of no use afterwards. Not
// thread-safe: one thread at a time.
class TMyBinlogStream {
  public:
    // Opens the session with the server, port, account and password of
    // `settings` (its database and start statements are not used) and asks
    // for the log from `options.file` at `options.position`. The server's
    // refusal of a position (a file it no longer has) may come at once or
    // with the first Next.
    TMyBinlogStream(const TMyConnection& settings, const TMyBinlogStreamOptions& options);
    ~TMyBinlogStream();
    TMyBinlogStream(const TMyBinlogStream&) = delete;
    TMyBinlogStream& operator=(const TMyBinlogStream&) = delete;

    // Waits for the server's next event and returns its bytes, valid until
    // the next call or the stream's end. Raises EDAError as above.
    std::string_view Next();
    // Whether the server has already sent more than the events read so far
    // (so that the caller may take them before it makes what it holds
    // durable). False tells nothing for certain: some may wait in the
    // library's buffer.
    bool MoreWaiting() const;

  private:
    struct Handles;
    std::unique_ptr<Handles> handles_;
};
