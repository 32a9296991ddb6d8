#include "platform/zip/ZipStreamWriter.h"

#include <errno.h>
#include <zlib.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <vector>

#include "platform/zip/ArchiveIO.h"
#include "platform/zip/ParallelDeflate.h"

using zipio::Failure;

namespace {

// What the writer hands to the compression in one piece.
constexpr std::size_t kChunkSize = 1024 * 1024;
// Chunks that may wait for the compression: the memory the writer may be
// ahead of it.
constexpr std::size_t kMaxQueued = 8;
constexpr std::uint16_t kHostUnix = 3;

}  // namespace

struct TZipStreamWriter::Impl {
    QString archivePath;
    QString entryName;
    int level;

    // Between the writer and the compression thread.
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::vector<unsigned char>> queue;
    // Chunks the compression has taken in, for the writer to fill again:
    // a new one each time would be a megabyte's pages faulted in anew.
    std::vector<std::vector<unsigned char>> spare;
    bool inputEnded = false;
    bool failed = false;  // the compression thread has given up
    int errCode = 0;
    QString errMessage;

    // The writer's chunk being filled, and what it wrote in all.
    std::vector<unsigned char> current;
    // Touched only by the writing side, so they need no lock; Commit compares them with what the
    // compression thread counted.
    std::uint64_t written = 0;
    std::uint32_t crc = 0;

    // What the compression thread has done, for any thread to read.
    std::atomic<std::uint64_t> inputDone{0};
    std::atomic<std::uint64_t> outputWritten{0};

    // The compression thread's own: the archive, its entry and its result.
    // The entry's header is written with its first compressed block but one:
    // an entry that is all one block (a script smaller than a block) is
    // known to be small, and goes without the records of a large one (ZIP64,
    // the restart points' field), which would be a few per cent of its
    // archive.
    std::unique_ptr<zipio::ArchiveWriter> writer;
    zipio::NewEntry entry;
    bool begun = false;
    bool large = true;
    std::optional<std::vector<unsigned char>> first;  // the first block, held
    zipio::DeflateResult result;
    std::thread thread;
    bool committed = false;

    // The first failure wins: a later one, such as the destructor's, does not replace its code and
    // text. Waking the other side is essential, as it may be waiting for room or data that will
    // not come.
    void Fail(int code, const QString& message) {
        std::lock_guard lock(mutex);
        if (failed) return;
        failed = true;
        errCode = code;
        errMessage = message;
        changed.notify_all();
    }

    // Hands the chunk being filled to the compression; waits while enough
    // is queued already. False once the compression has failed.
    bool Hand() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return failed || queue.size() < kMaxQueued; });
        if (failed) return false;
        if (!current.empty()) queue.push_back(std::move(current));
        if (spare.empty()) {
            current = std::vector<unsigned char>();
            current.reserve(kChunkSize);
        } else {
            current = std::move(spare.back());
            spare.pop_back();
            current.clear();
        }
        changed.notify_all();
        return true;
    }

    // The compression thread: the entry's data as the writer queues it.
    void Compress() {
        try {
            zipio::ParallelDeflate deflater(level);
            std::vector<unsigned char> front;
            std::size_t used = 0;
            const auto read = [&](unsigned char* buffer, std::size_t capacity) -> std::size_t {
                std::size_t done = 0;
                while (done < capacity) {
                    if (used == front.size()) {
                        std::unique_lock lock(mutex);
                        changed.wait(lock,
                                     [this] { return !queue.empty() || inputEnded || failed; });
                        if (failed) throw Failure{errCode, errMessage};
                        if (queue.empty()) break;  // the end of the data
                        if (front.capacity() >= kChunkSize) spare.push_back(std::move(front));
                        front = std::move(queue.front());
                        queue.pop_front();
                        used = 0;
                        changed.notify_all();
                    }
                    const std::size_t n = std::min(capacity - done, front.size() - used);
                    std::memcpy(buffer + done, front.data() + used, n);
                    used += n;
                    done += n;
                }
                return done;
            };
            result = deflater.Run(
                read,
                [&](const unsigned char* data, std::size_t n) {
                    if (!begun && !first) {
                        first.emplace(data, data + n);
                        return;
                    }
                    if (!begun) Begin(true);
                    Put(data, n);
                },
                [&](std::uint64_t done) { inputDone.store(done, std::memory_order_relaxed); });
            if (!begun) Begin(false);
        } catch (const Failure& f) {
            Fail(f.code, f.message);
        } catch (const zipio::DeflateError& e) {
            Fail(zeCompression,
                 QStringLiteral("Cannot compress the entry '%1' of archive '%2': %3")
                     .arg(entryName, zipio::Shown(archivePath), QString::fromUtf8(e.what())));
        } catch (const std::bad_alloc&) {
            Fail(zeCompression, QStringLiteral("Cannot write archive '%1': out of memory")
                                    .arg(zipio::Shown(archivePath)));
        }
    }

    // Writes the entry's header, then the block held back.
    void Begin(bool isLarge) {
        large = isLarge;
        entry.zip64 = large;
        if (!large) entry.centralExtra.clear();
        writer->BeginEntry(entry);
        begun = true;
        if (first) Put(first->data(), first->size());
        first.reset();
    }
    void Put(const unsigned char* data, std::size_t n) {
        writer->Write(data, n);
        outputWritten.fetch_add(n, std::memory_order_relaxed);
    }

    void Join() {
        if (thread.joinable()) thread.join();
    }
};

TZipStreamWriter::TZipStreamWriter(const QString& archivePath, const QString& entryName, int level)
    : impl_(std::make_unique<Impl>()) {
    Impl& d = *impl_;
    d.archivePath = archivePath;
    d.entryName = entryName;
    d.level = level;
    d.current.reserve(kChunkSize);
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    try {
        d.writer = std::make_unique<zipio::ArchiveWriter>(archivePath);
        zipio::NewEntry& entry = d.entry;
        entry.name = entryName.toUtf8();
        entry.method = Z_DEFLATED;
        entry.level = level;
        entry.modified = std::time(nullptr);
        // The size is not known before the end: the entry may need ZIP64
        // (Begin decides).
        entry.zip64 = true;
        entry.versionMadeBy = static_cast<std::uint16_t>((kHostUnix << 8) | 45);
        entry.externalAttributes = static_cast<std::uint32_t>(0100600) << 16;
        // Room for the places a reader may start inflating from, so that
        // the whole entry can be checked on several cores.
        entry.centralExtra = zipio::ReservedRestartsField();
    } catch (const Failure& f) {
        d.writer.reset();
        d.Fail(f.code, f.message);
        return;
    }
    d.thread = std::thread([&d] { d.Compress(); });
}

TZipStreamWriter::~TZipStreamWriter() {
    Impl& d = *impl_;
    if (d.thread.joinable()) {
        // Not committed: the compression stops, the temporary archive goes.
        d.Fail(zeArchiveWrite, QStringLiteral("The archive was abandoned"));
        // The join must precede the reset below, since the thread may still be writing through the
        // writer.
        d.Join();
    }
    d.writer.reset();
}

qint64 TZipStreamWriter::readData(char*, qint64) {
    return -1;
}

qint64 TZipStreamWriter::writeData(const char* data, qint64 size) {
    Impl& d = *impl_;
    {
        std::lock_guard lock(d.mutex);
        if (d.failed) {
            setErrorString(d.errMessage);
            return -1;
        }
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    d.crc = zipio::Crc32(d.crc, bytes, static_cast<std::size_t>(size));
    d.written += static_cast<std::uint64_t>(size);
    qint64 left = size;
    // A full chunk is handed over at once, so room is never 0 here. Writing 2.5 MiB to an empty
    // chunk queues two and keeps 512 KiB for later writes or Commit.
    while (left > 0) {
        const std::size_t room = kChunkSize - d.current.size();
        const std::size_t n = std::min<std::size_t>(room, static_cast<std::size_t>(left));
        d.current.insert(d.current.end(), bytes, bytes + n);
        bytes += n;
        left -= static_cast<qint64>(n);
        if (d.current.size() == kChunkSize && !d.Hand()) {
            std::lock_guard lock(d.mutex);
            setErrorString(d.errMessage);
            return -1;
        }
    }
    return size;
}

bool TZipStreamWriter::Commit() {
    Impl& d = *impl_;
    if (d.committed) return d.errCode == 0;
    d.committed = true;
    if (d.writer && d.Hand()) {
        std::lock_guard lock(d.mutex);
        d.inputEnded = true;
        d.changed.notify_all();
    }
    d.Join();
    close();
    if (d.errCode != 0 || !d.writer) return false;
    try {
        if (d.result.inputSize != d.written || d.result.crc != d.crc)
            throw Failure{zeArchiveWrite,
                          QStringLiteral("Cannot write archive '%1': the compressed data does not "
                                         "match what was written")
                              .arg(zipio::Shown(d.archivePath))};
        d.writer->EndEntry(d.result.inputSize, d.result.crc);
        if (d.large) d.writer->FillCentralField(zipio::RestartsField(d.result.restarts));
        d.writer->Finish(QByteArray(), std::nullopt);
        // The directory of the finished archive, read with the other
        // library, must name the entry with the data that was written.
        {
            const zipio::ArchiveReader check(d.writer->TempPath());
            const zipio::EntryInfo info = check.Count() == 1 ? check.Entry(0) : zipio::EntryInfo{};
            if (check.Count() != 1 || info.dir.FileName != d.entryName ||
                info.dir.UncompressedSize != d.written || info.dir.Crc32 != d.crc)
                throw Failure{
                    zeArchiveWrite,
                    QStringLiteral("Cannot write archive '%1': it does not read back as written")
                        .arg(zipio::Shown(d.archivePath))};
        }
        d.writer->Publish();
    } catch (const Failure& f) {
        d.writer.reset();  // the temporary archive goes
        d.errCode = f.code;
        d.errMessage = f.message;
        return false;
    }
    return true;
}

// Locked because the compression thread can fail while the caller is still writing; 0 before
// Commit does not yet mean success.
int TZipStreamWriter::ErrCode() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->errCode;
}

QString TZipStreamWriter::ErrMessage() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->errMessage;
}

std::uint64_t TZipStreamWriter::Size() const {
    return impl_->written;
}

TZipStreamWriter::TCompressed TZipStreamWriter::Compressed() const {
    // Read one after the other, not together: their ratio is an estimate.
    TCompressed c;
    c.input = impl_->inputDone.load(std::memory_order_relaxed);
    c.output = impl_->outputWritten.load(std::memory_order_relaxed);
    return c;
}
