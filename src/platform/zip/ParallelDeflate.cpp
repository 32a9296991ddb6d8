#include "platform/zip/ParallelDeflate.h"

#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace zipio {

namespace {

constexpr std::size_t kWindow = 32 * 1024;  // deflate's window: the most a dictionary can use

enum class JobState { Free, Queued, Done };

struct Job {
    std::vector<unsigned char> in;  // dictionary, then the block
    std::size_t dictLength = 0;
    std::size_t length = 0;
    bool last = false;
    std::vector<unsigned char> out;
    std::size_t outLength = 0;
    std::uint32_t crc = 0;
    std::string error;  // set by the worker when zlib failed
    JobState state = JobState::Free;
};

// One raw deflate stream per worker, reset for every block. Every block is
// inflated again right after it was compressed and compared with its input,
// so a stream that would not give back the input never reaches an archive.
class BlockCompressor {
  public:
    explicit BlockCompressor(int level) {
        std::memset(&zs_, 0, sizeof zs_);
        std::memset(&check_, 0, sizeof check_);
        ok_ = deflateInit2(&zs_, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
        checkOk_ = inflateInit2(&check_, -MAX_WBITS) == Z_OK;
    }
    ~BlockCompressor() {
        if (ok_) deflateEnd(&zs_);
        if (checkOk_) inflateEnd(&check_);
    }
    BlockCompressor(const BlockCompressor&) = delete;
    BlockCompressor& operator=(const BlockCompressor&) = delete;

    void Compress(Job& job) {
        job.crc =
            static_cast<std::uint32_t>(crc32_z(0, job.in.data() + job.dictLength, job.length));
        if (!ok_) {
            job.error = "deflate initialisation failed";
            return;
        }
        if (deflateReset(&zs_) != Z_OK) {
            job.error = "deflate reset failed";
            return;
        }
        if (job.dictLength > 0 &&
            deflateSetDictionary(&zs_, job.in.data(), static_cast<uInt>(job.dictLength)) != Z_OK) {
            job.error = "deflate dictionary failed";
            return;
        }
        // A sync flush adds an empty stored block; the bound covers a finished
        // stream, so leave room for both.
        const std::size_t bound = deflateBound(&zs_, static_cast<uLong>(job.length)) + 64;
        if (job.out.size() < bound) job.out.resize(bound);
        zs_.next_in = job.in.data() + job.dictLength;
        zs_.avail_in = static_cast<uInt>(job.length);
        const int flush = job.last ? Z_FINISH : Z_SYNC_FLUSH;
        job.outLength = 0;
        for (;;) {
            zs_.next_out = job.out.data() + job.outLength;
            zs_.avail_out = static_cast<uInt>(job.out.size() - job.outLength);
            const int rc = deflate(&zs_, flush);
            job.outLength = job.out.size() - zs_.avail_out;
            if (rc == Z_STREAM_END) return Verify(job);
            if (rc != Z_OK && rc != Z_BUF_ERROR) break;
            if (zs_.avail_out == 0) {
                job.out.resize(job.out.size() * 2);
                continue;
            }
            if (!job.last) return Verify(job);  // sync flush complete
            if (rc == Z_BUF_ERROR) break;
        }
        job.error = "deflate failed";
    }

  private:
    // Inflates the block's output, primed with the same dictionary, and
    // compares it with the block's input.
    void Verify(Job& job) {
        if (!checkOk_ || inflateReset(&check_) != Z_OK ||
            (job.dictLength > 0 &&
             inflateSetDictionary(&check_, job.in.data(), static_cast<uInt>(job.dictLength)) !=
                 Z_OK)) {
            job.error = "inflate check could not start";
            return;
        }
        if (checkBuffer_.size() < job.length + 1) checkBuffer_.resize(job.length + 1);
        check_.next_in = job.out.data();
        check_.avail_in = static_cast<uInt>(job.outLength);
        check_.next_out = checkBuffer_.data();
        check_.avail_out = static_cast<uInt>(checkBuffer_.size());
        const int rc = inflate(&check_, Z_SYNC_FLUSH);
        const std::size_t produced = checkBuffer_.size() - check_.avail_out;
        const bool ended = job.last ? rc == Z_STREAM_END : (rc == Z_OK || rc == Z_BUF_ERROR);
        if (!ended || check_.avail_in != 0 || produced != job.length ||
            std::memcmp(checkBuffer_.data(), job.in.data() + job.dictLength, job.length) != 0)
            job.error = "compressed block does not inflate to its input";
    }

    z_stream zs_;
    bool ok_ = false;
    z_stream check_;
    bool checkOk_ = false;
    std::vector<unsigned char> checkBuffer_;
};

}  // namespace

struct ParallelDeflate::Impl {
    int level;
    std::size_t blockSize;
    std::vector<Job> jobs;
    std::mutex mutex;
    std::condition_variable workReady;
    std::condition_variable jobDone;
    std::deque<Job*> queue;
    int busy = 0;  // jobs taken by workers and not yet done
    bool stop = false;
    std::vector<std::thread> workers;

    void WorkerLoop() {
        BlockCompressor compressor(level);
        std::unique_lock lock(mutex);
        for (;;) {
            workReady.wait(lock, [this] { return stop || !queue.empty(); });
            if (stop) return;
            Job* job = queue.front();
            queue.pop_front();
            ++busy;
            lock.unlock();
            try {
                compressor.Compress(*job);
            } catch (const std::bad_alloc&) {
                job->error = "out of memory";
            }
            lock.lock();
            --busy;
            job->state = JobState::Done;
            jobDone.notify_all();
        }
    }

    // Takes every queued job back and waits for the running ones, so that no
    // worker touches a buffer once Run has left.
    void Drain() {
        std::unique_lock lock(mutex);
        queue.clear();
        jobDone.wait(lock, [this] { return busy == 0; });
        for (Job& job : jobs) job.state = JobState::Free;
    }
};

ParallelDeflate::ParallelDeflate(int level, int threads, std::size_t blockSize)
    : impl_(std::make_unique<Impl>()) {
    if (threads <= 0) threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    threads = std::min(threads, 64);
    impl_->level = level;
    impl_->blockSize = std::max(blockSize, kWindow);
    // Enough blocks in flight to keep every worker fed while the caller reads
    // the next block and writes the finished ones.
    impl_->jobs.resize(static_cast<std::size_t>(threads) * 2 + 2);
    for (Job& job : impl_->jobs) job.in.resize(kWindow + impl_->blockSize);
    impl_->workers.reserve(static_cast<std::size_t>(threads));
    for (int i = 0; i < threads; ++i) impl_->workers.emplace_back([this] { impl_->WorkerLoop(); });
}

ParallelDeflate::~ParallelDeflate() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stop = true;
    }
    impl_->workReady.notify_all();
    for (std::thread& worker : impl_->workers) worker.join();
}

DeflateResult ParallelDeflate::Run(const ReadFn& read, const WriteFn& write,
                                   const ProgressFn& progress) {
    Impl& d = *impl_;
    const std::size_t slots = d.jobs.size();
    std::vector<unsigned char> tail(kWindow);
    std::size_t tailLength = 0;
    std::uint64_t readIndex = 0;
    std::uint64_t writeIndex = 0;
    bool inputEnded = false;
    DeflateResult result;

    // Not rtl::TScopeGuard, which swallows a failing clean-up: should Drain
    // ever fail, the process must end (noexcept) rather than leave workers
    // writing into buffers that are about to be freed.
    struct DrainOnExit {
        Impl& d;
        ~DrainOnExit() { d.Drain(); }
    } drainOnExit{d};

    for (;;) {
        // Read ahead into every free slot.
        while (!inputEnded) {
            Job& job = d.jobs[readIndex % slots];
            {
                std::lock_guard lock(d.mutex);
                if (job.state != JobState::Free) break;
            }
            std::memcpy(job.in.data(), tail.data(), tailLength);
            job.dictLength = tailLength;
            std::size_t filled = 0;
            while (filled < d.blockSize) {
                const std::size_t n =
                    read(job.in.data() + job.dictLength + filled, d.blockSize - filled);
                if (n == 0) break;
                filled += n;
            }
            job.length = filled;
            job.error.clear();
            job.last = filled < d.blockSize;
            if (filled >= kWindow) {
                tailLength = kWindow;
                std::memcpy(tail.data(), job.in.data() + job.dictLength + filled - kWindow,
                            kWindow);
            }
            inputEnded = job.last;
            ++readIndex;
            {
                std::lock_guard lock(d.mutex);
                job.state = JobState::Queued;
                d.queue.push_back(&job);
            }
            d.workReady.notify_one();
        }

        // Wait for the oldest block and hand it on.
        Job& job = d.jobs[writeIndex % slots];
        {
            std::unique_lock lock(d.mutex);
            d.jobDone.wait(lock, [&job] { return job.state == JobState::Done; });
        }
        if (!job.error.empty()) throw DeflateError(job.error);
        write(job.out.data(), job.outLength);
        result.crc = static_cast<std::uint32_t>(
            crc32_combine(result.crc, job.crc, static_cast<z_off_t>(job.length)));
        result.inputSize += job.length;
        result.outputSize += job.outLength;
        const bool last = job.last;
        {
            std::lock_guard lock(d.mutex);
            job.state = JobState::Free;
        }
        ++writeIndex;
        progress(result.inputSize);
        if (last) return result;
    }
}

}  // namespace zipio
