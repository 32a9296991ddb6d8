#include "platform/zip/ParallelDeflate.h"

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
    std::string error;  // set by the worker when the codec failed
    JobState state = JobState::Free;
};

// Compresses one block, then inflates it again and compares it with its
// input, so that a stream that would not give back the input never reaches
// an archive.
void CompressBlock(BlockCodec& codec, Job& job) {
    const unsigned char* dictionary = job.in.data();
    const unsigned char* input = job.in.data() + job.dictLength;
    job.crc = Crc32(0, input, job.length);
    if (const char* error = codec.Compress(dictionary, job.dictLength, input, job.length, job.last,
                                           job.out, job.outLength)) {
        job.error = error;
        return;
    }
    if (!codec.Check(dictionary, job.dictLength, job.out.data(), job.outLength, job.last, input,
                     job.length))
        job.error = "compressed block does not inflate to its input";
}

}  // namespace

struct ParallelDeflate::Impl {
    int level;
    Codec codec;
    std::size_t blockSize;
    std::uint64_t restartInterval = 0;
    std::vector<Job> jobs;
    std::mutex mutex;
    std::condition_variable workReady;
    std::condition_variable jobDone;
    std::deque<Job*> queue;
    int busy = 0;  // jobs taken by workers and not yet done
    bool stop = false;
    std::vector<std::thread> workers;

    void WorkerLoop() {
        // Without its codec (out of memory) the worker fails every block it
        // takes, so that Run reports it.
        std::unique_ptr<BlockCodec> blockCodec;
        try {
            blockCodec = BlockCodec::Make(codec, level);
        } catch (const std::bad_alloc&) {
            blockCodec.reset();
        }
        std::unique_lock lock(mutex);
        for (;;) {
            workReady.wait(lock, [this] { return stop || !queue.empty(); });
            if (stop) return;
            Job* job = queue.front();
            queue.pop_front();
            ++busy;
            lock.unlock();
            try {
                if (blockCodec)
                    CompressBlock(*blockCodec, *job);
                else
                    job->error = "out of memory";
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

ParallelDeflate::ParallelDeflate(int level, int threads, std::size_t blockSize, Codec codec,
                                 std::uint64_t restartInterval)
    : impl_(std::make_unique<Impl>()) {
    impl_->restartInterval = restartInterval;
    // Four workers deflate faster than a backup's server hands rows over
    // (measured: two already keep up on a 330 MB script); every further one
    // only adds its blocks in flight to the memory, about 2 MB each.
    if (threads <= 0)
        threads = static_cast<int>(
            std::min(kDefaultThreads, std::max(1u, std::thread::hardware_concurrency())));
    threads = std::min(threads, 64);
    impl_->level = level;
    impl_->codec = codec;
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
    // Where the next block without a dictionary may start, and the blocks
    // made so (by index) whose place in the output is not known yet.
    std::uint64_t interval = d.restartInterval;
    std::uint64_t nextRestart = interval;
    std::uint64_t inputRead = 0;
    std::deque<std::uint64_t> restartBlocks;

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
            if (interval > 0 && inputRead >= nextRestart && tailLength > 0) {
                tailLength = 0;
                restartBlocks.push_back(readIndex);
                nextRestart = inputRead + interval;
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
            inputRead += filled;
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
        if (!restartBlocks.empty() && restartBlocks.front() == writeIndex) {
            restartBlocks.pop_front();
            // An empty last block is no place to start from.
            if (job.length > 0) result.restarts.push_back({result.outputSize, result.inputSize});
            if (result.restarts.size() > kMostRestarts) {
                // Every second one stays, and they come half as often.
                std::vector<RestartPoint> kept;
                for (std::size_t i = 1; i < result.restarts.size(); i += 2)
                    kept.push_back(result.restarts[i]);
                result.restarts = std::move(kept);
                interval *= 2;
            }
        }
        write(job.out.data(), job.outLength);
        result.crc = Crc32Combine(result.crc, job.crc, job.length);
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
