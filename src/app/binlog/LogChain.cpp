/*
 * Keeps a chain of binary log files in a folder of its own, with two small text records that say
 * how much of it counts. chain.txt holds the chain's identity, its closed files and its end;
 * position.txt holds the file being written and its durable length. Reading merges the two into
 * one chain. A writer, got by beginning a chain or resuming one, appends events to the last file
 * and counts them only at a sync, which flushes the data before it moves the recorded position.
 * Changing file or ending the chain syncs first, so neither record names events that are not yet
 * on the disk.
 */
#include "app/binlog/LogChain.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

#include "platform/rtl/Exception.h"

namespace {

// A record is read only when its first line equals its head exactly, so a change of the format
// number makes older records unreadable to this code.
const QByteArray kChainHead = QByteArrayLiteral("arkavo-binlog-chain 1");
const QByteArray kPositionHead = QByteArrayLiteral("arkavo-binlog-position 1");
// The split keeps the frequent write small: position.txt is replaced at each sync that has events,
// chain.txt only when the chain begins, a file closes or the chain ends.
const QString kChainRecord = QStringLiteral("chain.txt");
const QString kPositionRecord = QStringLiteral("position.txt");

QString SystemReason() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Call it right after the call that failed: the reason comes from errno, which a later library
// call may overwrite.
[[noreturn]] void Fail(const QString& what, const QString& path) {
    throw Exception(QStringLiteral("%1 (%2): %3").arg(what, path, SystemReason()));
}

QByteArray Native(const QString& path) {
    return QFile::encodeName(path);
}

// Writes all of `bytes` at `offset` of `fd`.
bool WriteAt(int fd, const char* data, qint64 size, qint64 offset) {
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, static_cast<size_t>(size), offset);
        if (n < 0) {
            // A signal before any byte was written: the same range is tried again.
            if (errno == EINTR) continue;
            return false;
        }
        // pwrite may write less than asked. With 10000 bytes for offset 4 and 6000 written, the
        // next round writes the remaining 4000 at 6004.
        data += n;
        size -= n;
        offset += n;
    }
    return true;
}

// `bytes` as the file `name` of the folder `folderFd` (path `folder`), whole
// or not at all: written under a temporary name, on the disk, then renamed
// over the old one, and the rename on the disk too.
void ReplaceDurably(int folderFd, const QString& folder, const QString& name,
                    const QByteArray& bytes) {
    // The temporary name is fixed (".chain.txt.tmp" for chain.txt), so one left by a crash is
    // truncated and used again instead of piling up.
    const QByteArray temporary = Native(u'.' + name + QStringLiteral(".tmp"));
    const QString path = folder + u'/' + name;
    rtl::UniqueFd fd(
        ::openat(folderFd, temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!fd) Fail(QStringLiteral("Kayıt yazılamadı"), path);
    // The bytes must be on the disk before the rename. Otherwise a crash could keep the new name
    // and lose the contents, with the old record already gone.
    if (!WriteAt(fd.get(), bytes.constData(), bytes.size(), 0) || ::fsync(fd.get()) != 0)
        Fail(QStringLiteral("Kayıt yazılamadı"), path);
    fd.reset();
    // Both names are in the same folder, so the rename swaps the record in one step and a reader
    // sees either the old one or the new one. The folder's fsync makes that swap outlast a crash.
    if (::renameat(folderFd, temporary.constData(), folderFd, Native(name).constData()) != 0 ||
        ::fsync(folderFd) != 0)
        Fail(QStringLiteral("Kayıt yazılamadı"), path);
}

// The record's lines after its head, split at blanks; nothing when the
// file is missing or has another head.
std::optional<QList<QList<QByteArray>>> ReadRecord(const QString& path, const QByteArray& head) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    const QList<QByteArray> lines = f.readAll().split('\n');
    if (lines.isEmpty() || lines.front() != head) return std::nullopt;
    QList<QList<QByteArray>> fields;
    // The newline that ends the last line leaves an empty piece after it, which is skipped. So
    // each line kept has at least one field, and callers may look at f[0] unchecked.
    for (qsizetype i = 1; i < lines.size(); ++i)
        if (!lines[i].isEmpty()) fields << lines[i].split(' ');
    return fields;
}

// Only ever lowers `ok`: one bad number among several leaves it false, so the caller can check
// once after the last field.
qint64 Number(const QByteArray& text, bool& ok) {
    bool good = false;
    const qint64 n = text.toLongLong(&good);
    ok = ok && good;
    return n;
}

// What position.txt says.
struct TPosition {
    // The size in here is the durable end of the file, which may be less than what lies on the
    // disk.
    TLogFile file;
    QByteArray gtid;
    qint64 known = 0;
};

std::optional<TPosition> ReadPosition(const QString& folder) {
    const auto record = ReadRecord(folder + u'/' + kPositionRecord, kPositionHead);
    if (!record) return std::nullopt;
    TPosition p;
    bool ok = true;
    for (const QList<QByteArray>& f : *record) {
        // Stricter than the chain's reader about shape and looser about words: a line without
        // exactly two fields refuses the record, while an unknown word with one value is passed
        // over.
        if (f.size() != 2) return std::nullopt;
        if (f[0] == "file") p.file.name = QString::fromLatin1(f[1]);
        if (f[0] == "position") p.file.size = Number(f[1], ok);
        if (f[0] == "first") p.file.first = Number(f[1], ok);
        if (f[0] == "last") p.file.last = Number(f[1], ok);
        if (f[0] == "gtid") p.gtid = f[1];
        if (f[0] == "known") p.known = Number(f[1], ok);
    }
    // A record without a "file" line is refused here too, as its name stays empty. A position
    // before the first event cannot be a durable end, since the file's magic always comes first.
    if (!ok || !LogChains::PlainFileName(p.file.name.toLatin1()) ||
        p.file.size < LogEvents::kFirstEventOffset)
        return std::nullopt;
    return p;
}

// Returns nothing, with the reason in `why`, unless both records can be read. An unknown line or a
// bad number refuses the whole chain rather than giving part of it.
std::optional<TLogChain> ReadChain(const QString& folder, QString& why) {
    const auto record = ReadRecord(folder + u'/' + kChainRecord, kChainHead);
    if (!record) {
        why = QStringLiteral("zincir kaydı (chain.txt) okunamadı");
        return std::nullopt;
    }
    TLogChain chain;
    chain.folder = folder;
    bool ok = true;
    for (const QList<QByteArray>& f : *record) {
        if (f[0] == "server" && f.size() == 2) {
            chain.serverId = static_cast<quint32>(Number(f[1], ok));
        } else if (f[0] == "domain" && f.size() == 2) {
            chain.domain = Number(f[1], ok);
        } else if (f[0] == "started" && f.size() == 2) {
            chain.started = QDateTime::fromMSecsSinceEpoch(Number(f[1], ok));
        } else if (f[0] == "file" && f.size() == 5 && LogChains::PlainFileName(f[1])) {
            TLogFile file{QString::fromLatin1(f[1]), Number(f[2], ok), Number(f[3], ok),
                          Number(f[4], ok), true};
            chain.files.push_back(file);
        } else if (f[0] == "ended" && f.size() == 3) {
            chain.endedAt = QDateTime::fromMSecsSinceEpoch(Number(f[1], ok));
            // The reason is free text with blanks, so it is stored as hex to stay one field.
            chain.ended = QString::fromUtf8(QByteArray::fromHex(f[2]));
        } else if (f[0] == "gtid" && f.size() == 2) {
            chain.lastGtid = f[1];
        } else {
            ok = false;
        }
    }
    if (!ok || !chain.started.isValid()) {
        why = QStringLiteral("zincir kaydı (chain.txt) bozuk");
        return std::nullopt;
    }
    // The current file; after a crash between the two records it may
    // already stand closed in the chain's.
    const std::optional<TPosition> position = ReadPosition(folder);
    if (!position) {
        why = QStringLiteral("konum kaydı (position.txt) okunamadı");
        return std::nullopt;
    }
    // With 000001 and 000002 closed in chain.txt, a position in 000003 adds a third file. A
    // position still in 000002 adds nothing, which keeps that file from being listed twice.
    if (chain.files.empty() || chain.files.back().name != position->file.name)
        chain.files.push_back(position->file);
    // The position record is written more often than the chain's, so its GTID wins when it has
    // one.
    if (!position->gtid.isEmpty()) chain.lastGtid = position->gtid;
    chain.knownUntil = position->known;
    // A recorded file may have been removed from the folder; it stays in the list, marked as not
    // present.
    for (TLogFile& file : chain.files) file.present = QFileInfo::exists(chain.PathOf(file));
    return chain;
}

}  // namespace

// --- TLogChain -------------------------------------------------------------------

QString TLogChain::Id() const {
    return QDir(folder).dirName();
}

// Looks at every file, not just the newest, which holds no event yet right after a change of file.
// 0 means the chain has no event with a time.
qint64 TLogChain::LastEvent() const {
    qint64 last = 0;
    for (const TLogFile& f : files) last = std::max(last, f.last);
    return last;
}

// The pointer goes into `files`, so it is good only until that list changes. Null when no file has
// the name.
const TLogFile* TLogChain::Find(const QString& name) const {
    for (const TLogFile& f : files)
        if (f.name == name) return &f;
    return nullptr;
}

// --- LogChains -------------------------------------------------------------------

namespace LogChains {

QString Root(const QString& backupFolder) {
    return backupFolder + QStringLiteral("/binlog");
}

// The server's file name becomes both a path inside the chain's folder and one blank-separated
// field of a record. So only printable ASCII without blanks or slashes passes: "mysql-bin.000001"
// does, "../x" does not.
bool PlainFileName(const QByteArray& name) {
    if (name.isEmpty() || name.size() > 255 || name == "." || name == "..") return false;
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return c > ' ' && c <= '~' && c != '/' && c != '\\'; });
}

// One unreadable chain does not stop the others: it is left out and named in `problems` when the
// caller gave a list. Without a binlog folder the result is empty.
std::vector<TLogChain> Read(const QString& backupFolder, QStringList* problems) {
    std::vector<TLogChain> chains;
    const QDir root(Root(backupFolder));
    for (const QString& name : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        QString why;
        if (std::optional<TLogChain> chain = ReadChain(root.filePath(name), why))
            chains.push_back(std::move(*chain));
        else if (problems)
            *problems << QStringLiteral("%1: %2").arg(root.filePath(name), why);
    }
    // Folder names begin with the day, so their order is not that of time: "01022024_..." (1
    // February) sorts before "31012024_..." (31 January). The recorded start decides, and equal
    // starts keep the order of names.
    std::stable_sort(chains.begin(), chains.end(),
                     [](const TLogChain& a, const TLogChain& b) { return a.started < b.started; });
    return chains;
}

}  // namespace LogChains

// --- TChainWriter ------------------------------------------------------------------

TChainWriter TChainWriter::Begin(const QString& backupFolder, quint32 serverId, quint32 domain,
                                 const QDateTime& now, const QByteArray& file) {
    // Checked before anything is created, so a refused name leaves no folder behind.
    if (!LogChains::PlainFileName(file))
        throw Exception(QStringLiteral("Sunucunun günlük dosyasının adı kullanılamaz: %1")
                            .arg(QString::fromLatin1(file)));
    const QString root = LogChains::Root(backupFolder);
    if (!QDir().mkpath(root)) Fail(QStringLiteral("Klasör oluşturulamadı"), root);
    // Named by its start, made unique within the millisecond.
    QString folder = root + u'/' + now.toString(QStringLiteral("ddMMyyyy_HHmmss_zzz"));
    // A second chain within the same millisecond gets "_2", the next "_3".
    for (int n = 2; QFileInfo::exists(folder); ++n)
        folder = root + u'/' + now.toString(QStringLiteral("ddMMyyyy_HHmmss_zzz")) + u'_' +
                 QString::number(n);
    // mkdir fails on a folder that already exists, so one that appeared since the check above is
    // never taken over.
    if (::mkdir(Native(folder).constData(), 0700) != 0)
        Fail(QStringLiteral("Klasör oluşturulamadı"), folder);
    TChainWriter w;
    w.chain_.folder = folder;
    w.chain_.serverId = serverId;
    w.chain_.domain = domain;
    w.chain_.started = now;
    w.chain_.files.push_back(TLogFile{QString::fromLatin1(file), LogEvents::kFirstEventOffset});
    // Opened before the first file, because creating that file syncs this folder and the records
    // are written relative to it.
    w.folder_ =
        rtl::UniqueFd(::open(Native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!w.folder_) Fail(QStringLiteral("Klasör açılamadı"), folder);
    w.openCurrent(true);
    // The position first: a folder without its chain record is no chain.
    w.writePositionRecord();
    w.writeChainRecord();
    // The chain's folder itself, in the root's listing for good.
    rtl::UniqueFd rootFd(::open(Native(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!rootFd || ::fsync(rootFd.get()) != 0) Fail(QStringLiteral("Klasör yazılamadı"), root);
    return w;
}

// Goes on in the chain's last file, so the chain must have at least one. The writer works on its
// own copy of the chain.
TChainWriter TChainWriter::Resume(const TLogChain& chain) {
    TChainWriter w;
    w.chain_ = chain;
    w.folder_ =
        rtl::UniqueFd(::open(Native(chain.folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!w.folder_) Fail(QStringLiteral("Klasör açılamadı"), chain.folder);
    w.openCurrent(false);
    return w;
}

// Opens the last file of the chain for writing. What is known of the format description belongs to
// one file, so it is reset here, then read back from a resumed file or learned from the first
// events of a new one.
void TChainWriter::openCurrent(bool create) {
    TLogFile& current = chain_.files.back();
    const QString path = chain_.PathOf(current);
    // Reading is needed as well as writing, for the format description below. O_TRUNC on a new
    // file clears what an interrupted change to the same file may have left.
    const int flags = O_RDWR | O_CREAT | O_CLOEXEC | (create ? O_TRUNC : 0);
    file_ = rtl::UniqueFd(::open(Native(path).constData(), flags, 0600));
    if (!file_) Fail(QStringLiteral("Günlük dosyası açılamadı"), path);
    formatTime_ = 0;
    checksum_ = false;
    pending_ = 0;
    if (create) {
        // The magic and the folder's entry for the file are both on the disk before any record
        // names the file.
        if (!WriteAt(file_.get(), LogEvents::kMagic.data(), LogEvents::kMagic.size(), 0) ||
            ::fsync(file_.get()) != 0 || ::fsync(folder_.get()) != 0)
            Fail(QStringLiteral("Günlük dosyası yazılamadı"), path);
        written_ = LogEvents::kFirstEventOffset;
        current.size = written_;
        return;
    }
    // What a crash left past the durable end was never counted: it goes.
    struct stat st {};
    if (::fstat(file_.get(), &st) != 0) Fail(QStringLiteral("Günlük dosyası okunamadı"), path);
    // O_CREAT makes a missing file an empty one, so it ends up here as well when its record counts
    // bytes. The damage is noted in damage_ instead of thrown, and the file is left as it is.
    if (st.st_size < current.size) {
        damage_ = QStringLiteral(
                      "arşivdeki %1 dosyası kaydının söylediğinden kısa (%2 bayt, kayıtta %3): "
                      "diskteki dosya bozulmuş")
                      .arg(path, QString::number(st.st_size), QString::number(current.size));
        written_ = current.size;
        return;
    }
    // With 5000 bytes recorded and 5300 on the disk, the last 300 are cut off, and the next event
    // is written at 5000.
    if (st.st_size > current.size &&
        (::ftruncate(file_.get(), current.size) != 0 || ::fsync(file_.get()) != 0))
        Fail(QStringLiteral("Günlük dosyası kısaltılamadı"), path);
    written_ = current.size;
    // The file's format description: its time tells the file apart from
    // another server's of the same name, its last bytes whether events
    // carry a checksum.
    char head[LogEvents::kHeaderSize];
    // Only a file whose durable part reaches past the first event's header is looked at. A new one
    // holding just the magic keeps a format time of 0.
    if (written_ >= LogEvents::kFirstEventOffset + LogEvents::kHeaderSize &&
        ::pread(file_.get(), head, sizeof head, LogEvents::kFirstEventOffset) ==
            static_cast<ssize_t>(sizeof head)) {
        const quint32 length = LogEvents::EventLength(std::string_view(head, sizeof head));
        QByteArray description(static_cast<qsizetype>(length), Qt::Uninitialized);
        // A length below a header's or from 1 MiB up, or a short read, leaves the format time 0
        // and the checksum off, as does a first event of another type.
        if (length >= LogEvents::kHeaderSize && length < (1u << 20) &&
            ::pread(file_.get(), description.data(), length, LogEvents::kFirstEventOffset) ==
                static_cast<ssize_t>(length)) {
            const std::string_view event(description.constData(), length);
            if (const auto header = LogEvents::ReadHeader(event);
                header && header->type == LogEvents::kFormatDescription) {
                formatTime_ = header->timestamp;
                checksum_ = LogEvents::ChecksumOn(event);
            }
        }
    }
}

// Writes at written_ and does not flush. The recorded size stays behind until Sync: after 300
// bytes on a durable 5000, written_ is 5300 and the size still 5000. A failed write throws before
// any count moves, so written_ still marks the end of the last whole event.
void TChainWriter::Append(std::string_view event, const LogEvents::THeader& header) {
    TLogFile& current = chain_.files.back();
    if (!WriteAt(file_.get(), event.data(), static_cast<qint64>(event.size()), written_))
        Fail(QStringLiteral("Günlük dosyası yazılamadı"), chain_.PathOf(current));
    written_ += static_cast<qint64>(event.size());
    ++pending_;
    // 0 stands for "no event yet", so an event without a time leaves `first` open for the next
    // one.
    if (current.first == 0) current.first = header.timestamp;
    // Event times need not rise from one event to the next; the maximum keeps a late, older one
    // from moving `last` back.
    current.last = std::max<qint64>(current.last, header.timestamp);
    if (header.type == LogEvents::kFormatDescription) {
        formatTime_ = header.timestamp;
        checksum_ = LogEvents::ChecksumOn(event);
    } else if (header.type == LogEvents::kGtid) {
        // Kept as numbers: the text is made only when a record is written.
        if (const auto gtid = LogEvents::ReadGtid(event)) lastGtid_ = gtid;
    }
}

void TChainWriter::Sync() {
    if (pending_ == 0) return;
    TLogFile& current = chain_.files.back();
    // The data goes first: a crash before the record is replaced leaves the old position, and
    // Resume cuts off the extra bytes. The other order could record bytes that never reached the
    // disk.
    if (::fdatasync(file_.get()) != 0)
        Fail(QStringLiteral("Günlük dosyası diske yazılamadı"), chain_.PathOf(current));
    current.size = written_;
    writePositionRecord();
    // Cleared last, so when the flush or the record throws, the next Sync does the work again.
    pending_ = 0;
}

// Syncs first, so the record never claims to be complete up to a time whose events are not yet
// durable. The time only moves forward; an equal or earlier one writes nothing more.
void TChainWriter::Known(qint64 seconds) {
    Sync();
    if (seconds <= chain_.knownUntil) return;
    chain_.knownUntil = seconds;
    writePositionRecord();
}

void TChainWriter::NextFile(const QByteArray& file) {
    if (!LogChains::PlainFileName(file))
        throw Exception(QStringLiteral("Sunucunun günlük dosyasının adı kullanılamaz: %1")
                            .arg(QString::fromLatin1(file)));
    // Must come before the new file joins the list, since Sync and Append work on the last one.
    Sync();
    chain_.files.back().closed = true;
    chain_.files.push_back(TLogFile{QString::fromLatin1(file), LogEvents::kFirstEventOffset});
    // A crash after this and before the chain record leaves both records at the old file. The new
    // one is then unlisted, and is truncated when the change is made again.
    openCurrent(true);
    // The closed file first: a crash before the position moves finds it
    // closed and the position still at its end.
    writeChainRecord();
    writePositionRecord();
}

// Closes the file for good: nothing can be appended through this writer afterwards. `why` must not
// be empty, as the record marks an end only by its reason.
void TChainWriter::End(const QString& why, const QDateTime& now) {
    Sync();
    chain_.ended = why;
    chain_.endedAt = now;
    writeChainRecord();
    file_.reset();
}

// Turns the last GTID seen into text and forgets the numbers, so a record written without a newer
// one repeats the text it had. Both record writers call it after the events are synced, so the
// GTID never runs ahead of the durable data.
void TChainWriter::takeGtid() {
    if (!lastGtid_) return;
    chain_.lastGtid = lastGtid_->Text();
    lastGtid_.reset();
}

void TChainWriter::writeChainRecord() {
    QByteArray out = kChainHead + '\n';
    out += "server " + QByteArray::number(chain_.serverId) + '\n';
    // A negative domain means none is known; the line is then left out.
    if (chain_.domain >= 0) out += "domain " + QByteArray::number(chain_.domain) + '\n';
    out += "started " + QByteArray::number(chain_.started.toMSecsSinceEpoch()) + '\n';
    for (const TLogFile& f : chain_.files) {
        // The open file is left out because its size still changes; position.txt speaks for it.
        if (!f.closed) continue;
        out += "file " + f.name.toLatin1() + ' ' + QByteArray::number(f.size) + ' ' +
               QByteArray::number(f.first) + ' ' + QByteArray::number(f.last) + '\n';
    }
    takeGtid();
    if (!chain_.lastGtid.isEmpty()) out += "gtid " + chain_.lastGtid + '\n';
    if (!chain_.ended.isEmpty())
        out += "ended " + QByteArray::number(chain_.endedAt.toMSecsSinceEpoch()) + ' ' +
               chain_.ended.toUtf8().toHex() + '\n';
    ReplaceDurably(folder_.get(), chain_.folder, kChainRecord, out);
}

void TChainWriter::writePositionRecord() {
    const TLogFile& current = chain_.files.back();
    QByteArray out = kPositionHead + '\n';
    out += "file " + current.name.toLatin1() + '\n';
    // Writes the size set by the last Sync, not written_, which may already count bytes that are
    // not flushed.
    out += "position " + QByteArray::number(current.size) + '\n';
    out += "first " + QByteArray::number(current.first) + '\n';
    out += "last " + QByteArray::number(current.last) + '\n';
    takeGtid();
    if (!chain_.lastGtid.isEmpty()) out += "gtid " + chain_.lastGtid + '\n';
    if (chain_.knownUntil > 0) out += "known " + QByteArray::number(chain_.knownUntil) + '\n';
    ReplaceDurably(folder_.get(), chain_.folder, kPositionRecord, out);
}
