/*
 * Inflates a deflated archive entry as separate pieces, cut at its restart points, to show that it
 * gives back the size and CRC-32 in its directory record. Worker threads take pieces from a shared
 * counter while the calling thread waits and runs the idle callback. After the join, the piece
 * CRCs are combined in stream order and compared with the record. The last piece's output also
 * goes to the tail callback, which a second function can feed without inflating the rest.
 */
#include "platform/zip/PieceCheck.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "platform/zip/ArchiveIO.h"

namespace zipio {

namespace {

constexpr std::size_t kChunk = 1 << 20;
constexpr auto kIdleInterval = std::chrono::milliseconds(50);

struct Piece {
    RestartPoint from;
    RestartPoint to;
    bool last = false;
    bool whole = false;  // set by the worker that inflated it
    std::uint32_t crc = 0;
};

// Gives the bytes after the first line break on to `tail`.
class LineStartFilter {
  public:
    explicit LineStartFilter(const std::function<void(const char*, std::size_t)>& tail)
        : tail_(tail) {}
    void operator()(const unsigned char* data, std::size_t length) {
        const char* p = reinterpret_cast<const char*>(data);
        if (!started_) {
            const auto* nl = static_cast<const char*>(std::memchr(p, '\n', length));
            if (!nl) return;
            started_ = true;
            length -= static_cast<std::size_t>(nl + 1 - p);
            p = nl + 1;
        }
        if (length > 0) tail_(p, length);
    }

  private:
    const std::function<void(const char*, std::size_t)>& tail_;
    bool started_ = false;
};

// Inflates one piece with no history; true when it gives exactly its bytes
// and ends where it must.
bool InflatePiece(const ArchiveReader& reader, int index, Codec codec, Piece& piece,
                  const std::atomic<bool>& stop,
                  const std::function<void(const char*, std::size_t)>& tail) {
    const std::unique_ptr<Inflater> inflater = Inflater::Make(codec);
    const std::unique_ptr<ArchiveReader::Stream> raw = reader.OpenRawAt(index, piece.from.output);
    const std::uint64_t expected = piece.to.input - piece.from.input;
    std::uint64_t leftIn = piece.to.output - piece.from.output;
    std::uint64_t produced = 0;
    std::vector<unsigned char> in(kChunk);
    std::vector<unsigned char> out(kChunk);
    const unsigned char* next = nullptr;
    std::size_t available = 0;
    LineStartFilter filter(tail);
    Inflater::Status status = Inflater::Status::Ok;
    for (;;) {
        // Relaxed order is enough: the flag only cuts work short, and no other data is read on the
        // strength of it.
        if (stop.load(std::memory_order_relaxed)) return false;
        if (available == 0 && leftIn > 0) {
            const std::size_t n = raw->Read(
                in.data(), static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, leftIn)));
            if (n == 0) return false;  // the data ends before the piece does
            leftIn -= n;
            next = in.data();
            available = n;
        }
        unsigned char* o = out.data();
        std::size_t room = out.size();
        status = inflater->Inflate(next, available, o, room);
        const std::size_t got = out.size() - room;
        if (got > 0) {
            produced += got;
            // Tested before the filter runs, so a chunk that overshoots the piece never reaches
            // `tail`.
            if (produced > expected) return false;
            piece.crc = Crc32(piece.crc, out.data(), got);
            if (piece.last) filter(out.data(), got);
        }
        if (status == Inflater::Status::Damaged) return false;
        if (status == Inflater::Status::End) break;
        // Spent input alone does not end the loop: output that did not fit the buffer may still be
        // waiting in the inflater, so it goes on until a call yields nothing.
        if (available == 0 && leftIn == 0 && got == 0) break;
    }
    if (produced != expected || available != 0 || leftIn != 0) return false;
    // A middle piece must stop at a block start with the stream still open. Only then does the
    // next piece, begun at that byte by a new inflater, continue the stream as a single inflater
    // would.
    return piece.last ? status == Inflater::Status::End
                      : status == Inflater::Status::Ok && inflater->AtBlockStart();
}

}  // namespace

// False means unproved, not necessarily damaged: an entry without restart points gets it too.
// `tail` runs on a worker thread and may have received data before a false result; `idle` runs on
// the caller's thread.
bool CheckInPieces(const QString& archive, int index, Codec codec, int threads,
                   const std::function<void(const char* data, std::size_t length)>& tail,
                   const std::function<void()>& idle) {
    std::vector<Piece> pieces;
    EntryInfo info;
    try {
        const ArchiveReader reader(archive, codec);
        if (index < 0 || index >= reader.Count()) return false;
        info = reader.Entry(index);
        if (info.encrypted || info.dir.CompressionMethod != 8) return false;
        // A codec that cannot tell where a block ends cannot show that the
        // pieces meet.
        if (!Inflater::Make(codec)->AtBlockStart()) return false;
        const std::vector<RestartPoint> restarts = reader.Restarts(index);
        if (restarts.empty()) return false;
        RestartPoint from;
        // Each point ends one piece and begins the next, so points at output 100 and 200 in a
        // 260-byte stream give 0-100, 100-200 and 200-260.
        for (const RestartPoint& point : restarts) {
            pieces.push_back({from, point});
            from = point;
        }
        pieces.push_back({from, {info.dir.CompressedSize, info.dir.UncompressedSize}, true});
    } catch (const Failure&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }

    std::mutex mutex;
    std::condition_variable ended;
    std::atomic<bool> stop{false};
    std::atomic<std::size_t> nextPiece{0};
    int running = 0;
    const int workers = std::clamp(threads, 1, static_cast<int>(pieces.size()));
    std::vector<std::thread> pool;
    const auto work = [&] {
        try {
            // The library's handle is not shared between threads.
            const ArchiveReader reader(archive, codec);
            for (;;) {
                // Each index goes to one worker, so pieces are written without the lock.
                const std::size_t k = nextPiece.fetch_add(1);
                if (k >= pieces.size() || stop) break;
                pieces[k].whole = InflatePiece(reader, index, codec, pieces[k], stop, tail);
                if (!pieces[k].whole) stop = true;  // no proof then; the rest need not run
            }
        } catch (...) {
            stop = true;  // left unproved
        }
        const std::lock_guard lock(mutex);
        --running;
        ended.notify_all();
    };
    // Set before any thread starts, since a worker may finish and lower it at once.
    running = workers;
    try {
        for (int i = 0; i < workers; ++i) pool.emplace_back(work);
    } catch (...) {
        stop = true;
        const std::lock_guard lock(mutex);
        // Takes off the workers that never started: with 4 wanted and 2 in the pool, 2 go, and the
        // wait below can still reach zero.
        running -= workers - static_cast<int>(pool.size());
    }
    const auto joinAll = [&] {
        for (std::thread& t : pool) t.join();
    };
    try {
        std::unique_lock lock(mutex);
        while (running > 0) {
            if (ended.wait_for(lock, kIdleInterval, [&] { return running == 0; })) break;
            // `idle` runs unlocked, so that workers can finish meanwhile and a throw from it
            // leaves the mutex free for the join.
            lock.unlock();
            idle();
            lock.lock();
        }
    } catch (...) {
        stop = true;
        // The workers use this function's locals by reference, and destroying a joinable thread
        // would end the process, so they are joined before the exception leaves.
        joinAll();
        throw;
    }
    joinAll();

    std::uint32_t crc = 0;
    for (const Piece& piece : pieces) {
        if (!piece.whole) return false;
        crc = Crc32Combine(crc, piece.crc, piece.to.input - piece.from.input);
    }
    return crc == info.dir.Crc32;
}

// Runs on the calling thread and checks the piece's length and the stream's end, but no CRC, as
// the directory's covers the whole entry.
bool ReadLastPiece(const QString& archive, int index, Codec codec,
                   const std::function<void(const char* data, std::size_t length)>& tail) {
    try {
        const ArchiveReader reader(archive, codec);
        if (index < 0 || index >= reader.Count()) return false;
        const EntryInfo info = reader.Entry(index);
        if (info.encrypted || info.dir.CompressionMethod != 8) return false;
        const std::vector<RestartPoint> restarts = reader.Restarts(index);
        if (restarts.empty()) return false;
        Piece last{restarts.back(), {info.dir.CompressedSize, info.dir.UncompressedSize}, true};
        const std::atomic<bool> stop{false};
        return InflatePiece(reader, index, codec, last, stop, tail);
    } catch (const Failure&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace zipio
