#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "platform/zip/Codec.h"

namespace zipio {

// A place in a compressed stream where a block begins that refers to
// nothing before it (it was compressed without a dictionary): an inflater
// started there, with no history, gives back the input from `input` on.
struct RestartPoint {
    std::uint64_t output = 0;  // bytes of the compressed stream before the block
    std::uint64_t input = 0;   // bytes of the input before the block
    bool operator==(const RestartPoint& other) const {
        return output == other.output && input == other.input;
    }
};

// Totals of one compressed stream.
struct DeflateResult {
    std::uint64_t inputSize = 0;
    std::uint64_t outputSize = 0;
    std::uint32_t crc = 0;  // CRC-32 of the input
    // Restart points after the stream's start, in order: at most
    // kMostRestarts, spread over the stream about evenly.
    std::vector<RestartPoint> restarts;
};

// The codec failed inside a worker (out of memory).
class DeflateError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Compresses a byte stream into one raw deflate stream on several threads.
//
// The input is cut into blocks that workers compress independently: each
// block is primed with the 32 KiB before it as dictionary and ended with a
// sync flush (the last with finish), so the blocks joined in order form one
// valid deflate stream that any inflater reads. Every `restartInterval`
// bytes of input or so, a block is compressed without its dictionary, so
// that the stream can also be inflated in pieces side by side, each from a
// restart point (DeflateResult::restarts); the interval doubles whenever
// more than kMostRestarts would be made, which keeps the list short for any
// size of input. Each block is inflated again
// by its worker and compared with its input before it is handed on, so the
// stream is known to give back the input. Block CRCs are combined into
// the CRC of the whole. At most a fixed number of blocks is in flight, so
// memory does not depend on the input size.
//
// Internal to platform/zip. Run is called from one thread; the callbacks are
// called on that thread only, output in input order. The workers live as long
// as the object.
class ParallelDeflate {
  public:
    using ReadFn = std::function<std::size_t(unsigned char* buffer, std::size_t capacity)>;
    using WriteFn = std::function<void(const unsigned char* data, std::size_t length)>;
    using ProgressFn = std::function<void(std::uint64_t inputDone)>;

    static constexpr std::size_t kDefaultBlockSize = 256 * 1024;
    static constexpr unsigned kDefaultThreads = 4;
    static constexpr std::uint64_t kDefaultRestartInterval = 8 * 1024 * 1024;
    static constexpr std::size_t kMostRestarts = 32;

    // `level` is the archive's deflate level (1..9); `threads` <= 0 means one
    // per hardware thread, at most kDefaultThreads. `restartInterval` 0: no
    // restart points.
    ParallelDeflate(int level, int threads = 0, std::size_t blockSize = kDefaultBlockSize,
                    Codec codec = PreferredCodec(),
                    std::uint64_t restartInterval = kDefaultRestartInterval);
    ~ParallelDeflate();
    ParallelDeflate(const ParallelDeflate&) = delete;
    ParallelDeflate& operator=(const ParallelDeflate&) = delete;

    // Reads the input through `read` (which returns 0 at the end and throws on
    // error) and hands the compressed stream to `write`; `progress` follows
    // the input written so far. Exceptions of the callbacks propagate after
    // the workers have let go of every buffer. Throws DeflateError when the
    // codec fails.
    DeflateResult Run(const ReadFn& read, const WriteFn& write, const ProgressFn& progress);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zipio
