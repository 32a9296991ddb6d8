#pragma once

// The archived binary log on disk. The log archiver copies the server's log
// files byte for byte into chains under the backup folder:
//
//   Yedekler/binlog/<ddmmyyyy_hhnnss_zzz>/   one chain, named by its start
//       binlog.000012, binlog.000013 ...    the server's files, under their names
//       chain.txt                            the chain: its server, its closed
//                                            files with their times, why it ended
//       position.txt                         the current file and how much of it
//                                            is on the disk for good
//
// A chain holds the log without a gap: every event from the start of its
// first file to its last durable one. It ends where a gap opens (the server
// purged a file the archiver had not copied, another server answers); a new
// chain begins after it. Both records are rewritten whole, under a
// temporary name renamed over the old one, so a record is always a whole
// one; the current file may hold bytes past its record's position (written
// before a crash, never made durable), which the next writer cuts off.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "app/binlog/LogEvents.h"
#include "platform/rtl/UniqueFd.h"

// One file of a chain.
struct TLogFile {
    QString name;         // the server's own name of it ("binlog.000012")
    qint64 size = 0;      // bytes held for good (the current file: to its last durable event)
    qint64 first = 0;     // when its first event was written (seconds since 1970, UTC)
    qint64 last = 0;      // when its last event held was, the same way
    bool closed = false;  // the server went on to the next file
    bool present = true;  // on the disk (the retention removes files no archive needs)
};

// A chain as its records describe it.
struct TLogChain {
    QString folder;  // full path
    quint32 serverId = 0;
    // The server's GTID domain (gtid_domain_id) when the chain began; -1
    // when its record does not say.
    qint64 domain = -1;
    QDateTime started;
    std::vector<TLogFile> files;  // in the log's order; the last one is the current one
    // Why the chain ended, in Turkish; empty while it goes on.
    QString ended;
    QDateTime endedAt;
    // The GTID of the last event group begun in it ("0-1-345"); may be empty.
    QByteArray lastGtid;
    // Until when the chain is known to hold every event of the server's
    // log (seconds since 1970): the last time the archiver, up to date,
    // heard from the server that nothing more had come. 0: not known.
    qint64 knownUntil = 0;

    // The name of the chain (its folder's).
    QString Id() const;
    QString PathOf(const TLogFile& file) const { return folder + u'/' + file.name; }
    // When its first and last events held were (0 without a file).
    qint64 FirstEvent() const { return files.empty() ? 0 : files.front().first; }
    qint64 LastEvent() const;
    // Until when the chain holds the log: its last event, or later when the
    // archiver knew that nothing came after it.
    qint64 CoveredUntil() const { return std::max(LastEvent(), knownUntil); }
    // The file of that name, or nullptr.
    const TLogFile* Find(const QString& name) const;
};

namespace LogChains {

// The folder of the chains: `backupFolder`/binlog.
QString Root(const QString& backupFolder);

// Every chain under `backupFolder`, oldest first. A folder whose records
// cannot be read is passed over, with its name and why in `problems`.
std::vector<TLogChain> Read(const QString& backupFolder, QStringList* problems = nullptr);

// Whether `name` may be a log file's name of the server: printable ASCII
// without a folder ("/"), not "." or "..", at most 255 bytes.
bool PlainFileName(const QByteArray& name);

}  // namespace LogChains

// Writes one chain: appends the server's events to its current file and
// makes them durable. Throws Exception (naming the file and the system's
// reason) when a file cannot be written; what was durable stays durable.
// One writer per chain at a time (the archiver's folder lock sees to it).
class TChainWriter {
  public:
    // A new chain under `backupFolder`/binlog for the log of server
    // `serverId` in GTID domain `domain`, begun at `now`, whose first file is the server's `file`
    // read from its start. Makes the folders it needs.
    static TChainWriter Begin(const QString& backupFolder, quint32 serverId, quint32 domain,
                              const QDateTime& now, const QByteArray& file);
    // Goes on with `chain` (as LogChains::Read gave it, not ended): its
    // current file is cut back to its durable end. A file shorter than its
    // record says (the disk lost it) is left as it is and named by Damage.
    static TChainWriter Resume(const TLogChain& chain);

    TChainWriter(TChainWriter&&) = default;
    TChainWriter& operator=(TChainWriter&&) = default;
    ~TChainWriter() = default;

    const TLogChain& Chain() const { return chain_; }
    // The current file and the offset of its next event (what has been
    // appended, durable or not).
    QByteArray File() const { return chain_.files.back().name.toLatin1(); }
    qint64 Position() const { return written_; }
    // Events appended since the last Sync.
    int Pending() const { return pending_; }
    // The timestamp of the current file's format description (0 before it).
    quint32 FormatTime() const { return formatTime_; }
    // Whether the current file's events carry a checksum.
    bool Checksum() const { return checksum_; }
    // Why the chain cannot go on (its current file lost bytes on the disk),
    // in Turkish; empty when it can.
    const QString& Damage() const { return damage_; }

    // Appends `event`, whose header is `header`, to the current file; it
    // counts once Sync has made it durable.
    void Append(std::string_view event, const LogEvents::THeader& header);
    // Makes every appended event durable: the file's data on the disk, then
    // the position record. Nothing when nothing is pending.
    void Sync();
    // The server said, at `seconds` (since 1970), that it had nothing more:
    // the chain holds its log until then. Syncs first; the position record
    // says it.
    void Known(qint64 seconds);
    // The current file is whole (its last event a rotation or a stop): it
    // is recorded as closed, and the server's next file `file` begins,
    // empty but for its first four bytes. Syncs first.
    void NextFile(const QByteArray& file);
    // Ends the chain: `why` goes into its record. Syncs first. Nothing is
    // written to it afterwards.
    void End(const QString& why, const QDateTime& now);

  private:
    TChainWriter() = default;
    void openCurrent(bool create);
    void writeChainRecord();
    void writePositionRecord();
    // The chain's last GTID as its records write it, from the last one read.
    void takeGtid();

    TLogChain chain_;
    rtl::UniqueFd folder_;  // the chain's folder, for making renames durable
    rtl::UniqueFd file_;    // the current file
    qint64 written_ = 0;
    int pending_ = 0;
    quint32 formatTime_ = 0;
    bool checksum_ = false;
    QString damage_;
    std::optional<LogEvents::TGtid> lastGtid_;  // read since the last record
};
