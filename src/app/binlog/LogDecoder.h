#pragma once

#include <sys/types.h>
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <vector>

#include "platform/rtl/UniqueFd.h"

// The stock mariadb-binlog (of mariadb-client) run on archived log files,
// its output read as a stream: the SQL that replays their events, or with
// --base64-output=decode-rows a listing of them. It runs as a program with
// an argument list (no shell) and reads only files, so it needs no
// password; its time zone is UTC, so that every date it reads
// (--stop-datetime) or writes (the events' comments) is UTC. Its output
// comes through a pipe: the program waits while the reader is busy, so
// nothing piles up in memory however large the log is.
//
// Read on the thread that made it; reads block until the program writes.
class TLogDecoder : public QIODevice {
  public:
    // One file it reads: its path, and the bytes of it that count for the
    // progress (the part between where the reading starts and ends).
    struct TInput {
        QString path;
        qint64 from = 0;
        qint64 to = 0;
    };

    // Starts `program` with `arguments` and opens the stream. `inputs`, in
    // the order the arguments name them, serve Percent. Throws Exception
    // (Turkish, naming the program) when it cannot be started.
    TLogDecoder(const QString& program, const QStringList& arguments, std::vector<TInput> inputs);
    // Ends a program that still runs (its reader stopped early).
    ~TLogDecoder() override;

    bool isSequential() const override { return true; }
    // Unknown ahead: a size no reading reaches, so that readers that show
    // their progress by it keep asking (Percent tells the real one).
    qint64 size() const override;
    // Blocks until the program writes or ends; false once it has ended and
    // everything it wrote has been read.
    bool waitForReadyRead(int msecs) override;

    // Whether the output has been read to its end.
    bool Ended() const { return ended_; }
    // How much of the inputs the program has read, in percent (from the
    // event offsets its output names).
    int Percent() const;
    // The event the output is at, as a message names it: "binlog.000012,
    // konum 4567".
    QString Where() const;
    // After the output was read to its end: waits for the program and
    // throws Exception with what it wrote on its error output when it did
    // not end well.
    void Finish();

  protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 maxSize) override;

  private:
    // Follows the "# at <offset>" lines of what was read.
    void scan(const char* data, qint64 size);
    void reap(bool kill);

    QString program_;
    pid_t pid_ = -1;
    int status_ = 0;
    rtl::UniqueFd out_;     // the program's standard output
    rtl::UniqueFd errors_;  // a file that holds its error output
    bool ended_ = false;
    std::vector<TInput> inputs_;
    qint64 total_ = 0;
    // The file the program reads now, the offset it last named, and what
    // the files before it counted.
    std::size_t file_ = 0;
    qint64 offset_ = 0;
    qint64 done_ = 0;
    QByteArray line_;  // the start of a line not yet ended, while it may be "# at"
};
