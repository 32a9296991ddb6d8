#include "platform/zip/Codec.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#ifdef ARKAVO_HAVE_ISAL
#include <isa-l.h>
#endif

namespace zipio {

namespace {

// Room a block's output starts with: deflate can grow incompressible data a
// little (stored blocks), never by this much.
std::size_t FirstOutputSize(std::size_t length) {
    // A block of 1 MiB starts with 1,048,576 + 131,072 + 1,024 = 1,180,672 bytes, and an empty one
    // with 1,024, so there is room for the end marker. Compress still grows the buffer if this
    // fills up.
    return length + length / 8 + 1024;
}

// Text that repeats itself closely (the statements of many small tables of
// one shape) is where the fast levels, with their short searches, fall far
// behind zlib's level 6: ISA-L's level 1 to twice its size, its level 3 and
// zlib's level 5 a tenth to a fifth more. A block that shrinks below a tenth
// of its size is such text; zlib's level 6 compresses it again, cheaply,
// since it is little data for its size. Every codec writes the same raw
// deflate, so the blocks join either way.
constexpr std::size_t kRepetitiveRatio = 10;
constexpr int kRepetitiveZlibLevel = 6;

// A block this small (a small script whole, the last piece of a large one)
// goes through zlib's most thorough level: it costs little there, and the
// archive of a small database is mostly such a block.
constexpr std::size_t kSmallBlock = 64 * 1024;
constexpr int kSmallBlockZlibLevel = 9;
// ISA-L's fast level also falls behind zlib's level 6 on rows of mostly
// short numbers (measured: 9 % larger on a million rows of order lines,
// 12 % on rows of a few short numbers and a date, 1 % on rows of long
// texts). Every kSampleEvery-th block of a worker, its first included, is
// also compressed by zlib at level 6 at least (the archive's level 5, the
// default, is 12 % larger than 6 on such rows), and the smaller of the two
// is kept; where zlib's comes out at least kZlibGainPercent smaller, the
// worker's next block is such a sample too, and so on while zlib pays.
// Where ISA-L keeps up, the samples cost a few per cent of its time; where
// zlib pays, ISA-L's try costs a tenth of zlib's, and a stretch where
// zlib's gain was a sample's chance (rows of texts, where the two are a per
// cent or two apart) goes back to ISA-L at its next block, not 63 blocks of
// zlib later (measured on the benchmark's script: 110 blocks through zlib
// instead of 18, in one backup of two). A block that shrinks by a markedly
// other ratio than the worker's block before it (by more than a
// kShiftDivisor-th: the script has come to another table, say) has the next
// one sampled, so that a stretch of such rows is not left to the codec
// chosen for what came before it.
constexpr unsigned kSampleEvery = 64;
constexpr std::size_t kZlibGainPercent = 2;
constexpr int kThoroughZlibLevel = 6;
constexpr double kShiftDivisor = 8.0;

// The codec for every level without ISA-L, and the second pass for repetitive blocks with it. It
// owns separate deflate and inflate streams, so Check can follow Compress without disturbing it.
class ZlibBlockCodec final : public BlockCodec {
  public:
    explicit ZlibBlockCodec(int level) : level_(level) {
        // Negative window bits select raw deflate, without header or trailer; either would end up
        // in the middle of the joined stream. A failed initialisation is only remembered here:
        // Compress then returns a reason and Check returns false.
        deflateOk_ =
            deflateInit2(&deflate_, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
        inflateOk_ = inflateInit2(&inflate_, -MAX_WBITS) == Z_OK;
    }
    ~ZlibBlockCodec() override {
        // Only a stream whose initialisation succeeded has state to free.
        if (deflateOk_) deflateEnd(&deflate_);
        if (inflateOk_) inflateEnd(&inflate_);
    }
    // zlib's internal state points back to its z_stream, and a copy would also free that state a
    // second time.
    ZlibBlockCodec(const ZlibBlockCodec&) = delete;
    ZlibBlockCodec& operator=(const ZlibBlockCodec&) = delete;

    const char* Compress(const unsigned char* dictionary, std::size_t dictionaryLength,
                         const unsigned char* input, std::size_t length, bool last,
                         std::vector<unsigned char>& out, std::size_t& outLength) override {
        if (!deflateOk_) return "deflate initialisation failed";
        // The reset keeps the level and the allocated memory but forgets the previous block. The
        // dictionary has to be set after it and before the first input.
        if (deflateReset(&deflate_) != Z_OK) return "deflate reset failed";
        if (dictionaryLength > 0 &&
            deflateSetDictionary(&deflate_, dictionary, static_cast<uInt>(dictionaryLength)) !=
                Z_OK)
            return "deflate dictionary failed";
        // A sync flush adds an empty stored block; the bound covers a
        // finished stream, so leave room for both.
        const std::size_t bound = deflateBound(&deflate_, static_cast<uLong>(length)) + 64;
        // The buffer is never shrunk, so out.size() is its capacity from here on; only outLength
        // tells how much of it is compressed data.
        if (out.size() < bound) out.resize(bound);
        deflate_.next_in = const_cast<Bytef*>(input);
        deflate_.avail_in = static_cast<uInt>(length);
        const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
        outLength = 0;
        for (;;) {
            // Recomputed on each pass, because growing the vector can move it. outLength is the
            // offset at which the output continues.
            deflate_.next_out = out.data() + outLength;
            deflate_.avail_out = static_cast<uInt>(out.size() - outLength);
            const int rc = deflate(&deflate_, flush);
            outLength = out.size() - deflate_.avail_out;
            if (rc == Z_STREAM_END) break;
            // Z_BUF_ERROR only means that no progress was possible. That happens after a sync
            // flush that exactly filled the buffer: the next pass, with more room, finds nothing
            // left to write.
            if (rc != Z_OK && rc != Z_BUF_ERROR) return "deflate failed";
            // A full buffer may hide pending output, so the flush counts as complete only once
            // space is left over. The repeated call must use the same flush value.
            if (deflate_.avail_out == 0) {
                out.resize(out.size() * 2);
                continue;
            }
            if (!last) break;  // sync flush complete
            // There is room left, yet the stream neither ended nor moved; another pass would loop
            // forever.
            if (rc == Z_BUF_ERROR) return "deflate failed";
        }
        // A block of 1,000,000 bytes compressed to 80,000 is done again, since 800,000 <
        // 1,000,000; at exactly 100,000 it is kept. An empty block never qualifies. The level test
        // also ends the recursion, as the nested codec runs at level 6 itself.
        if (level_ < kRepetitiveZlibLevel && outLength * kRepetitiveRatio < length) {
            if (!repetitive_) repetitive_ = std::make_unique<ZlibBlockCodec>(kRepetitiveZlibLevel);
            // Overwrites out and outLength from the start; the input and dictionary are still as
            // the caller passed them.
            return repetitive_->Compress(dictionary, dictionaryLength, input, length, last, out,
                                         outLength);
        }
        return nullptr;
    }

    bool Check(const unsigned char* dictionary, std::size_t dictionaryLength,
               const unsigned char* compressed, std::size_t compressedLength, bool last,
               const unsigned char* expected, std::size_t length) override {
        if (!inflateOk_ || inflateReset(&inflate_) != Z_OK ||
            (dictionaryLength > 0 &&
             inflateSetDictionary(&inflate_, dictionary, static_cast<uInt>(dictionaryLength)) !=
                 Z_OK))
            return false;
        // One byte more than expected, so that a block giving back too much
        // is seen.
        if (checkBuffer_.size() < length + 1) checkBuffer_.resize(length + 1);
        inflate_.next_in = const_cast<Bytef*>(compressed);
        inflate_.avail_in = static_cast<uInt>(compressedLength);
        inflate_.next_out = checkBuffer_.data();
        inflate_.avail_out = static_cast<uInt>(checkBuffer_.size());
        const int rc = inflate(&inflate_, Z_SYNC_FLUSH);
        const std::size_t produced = checkBuffer_.size() - inflate_.avail_out;
        // The last block must end the stream, and any other must leave it open: an end marker in
        // the middle would make a reader stop before the blocks that follow.
        const bool ended = last ? rc == Z_STREAM_END : (rc == Z_OK || rc == Z_BUF_ERROR);
        // Unused input counts as a failure too, since those bytes would be read as the start of
        // the next block.
        return ended && inflate_.avail_in == 0 && produced == length &&
               std::memcmp(checkBuffer_.data(), expected, length) == 0;
    }

  private:
    int level_;
    // Null until a block first turns out repetitive, and always null at level 6 and above.
    std::unique_ptr<ZlibBlockCodec> repetitive_;
    // Zeroed because zlib reads the allocator fields during initialisation; null there selects its
    // own allocator.
    z_stream deflate_{};
    bool deflateOk_ = false;
    z_stream inflate_{};
    bool inflateOk_ = false;
    std::vector<unsigned char> checkBuffer_;
};

class ZlibInflater final : public Inflater {
  public:
    ZlibInflater() {
        // Throwing from the constructor means the destructor doesn't run, so inflateEnd only sees
        // an initialised stream.
        if (inflateInit2(&z_, -MAX_WBITS) != Z_OK) throw std::bad_alloc();
    }
    ~ZlibInflater() override { inflateEnd(&z_); }
    ZlibInflater(const ZlibInflater&) = delete;
    ZlibInflater& operator=(const ZlibInflater&) = delete;

    Status Inflate(const unsigned char*& input, std::size_t& inputLength, unsigned char*& output,
                   std::size_t& outputLength) override {
        z_.next_in = const_cast<Bytef*>(input);
        z_.avail_in = static_cast<uInt>(std::min<std::size_t>(inputLength, 1u << 30));
        z_.next_out = output;
        z_.avail_out = static_cast<uInt>(std::min<std::size_t>(outputLength, 1u << 30));
        const uInt inBefore = z_.avail_in;
        const uInt outBefore = z_.avail_out;
        const int rc = inflate(&z_, Z_NO_FLUSH);
        input += inBefore - z_.avail_in;
        inputLength -= inBefore - z_.avail_in;
        output += outBefore - z_.avail_out;
        outputLength -= outBefore - z_.avail_out;
        if (rc == Z_STREAM_END) return Status::End;
        if (rc == Z_OK || rc == Z_BUF_ERROR) return Status::Ok;
        return Status::Damaged;
    }
    bool AtBlockStart() const override { return false; }

  private:
    z_stream z_{};
};

#ifdef ARKAVO_HAVE_ISAL

// ISA-L's levels for the archive's 1..9. Its level 1 already compresses SQL
// scripts of rows to within about 1 % of zlib's level 6 at five times its
// speed, so it serves every level up to 6; its level 3, slower, compresses a
// little better than zlib's level 6.
int IsalLevel(int level) {
    // Level 6 gives 1 and level 7 gives 3. The constructor sizes the level buffer for just these
    // two results.
    return level <= 6 ? 1 : 3;
}

class IsalBlockCodec final : public BlockCodec {
  public:
    explicit IsalBlockCodec(int level)
        : level_(IsalLevel(level)),
          archiveLevel_(level),
          levelBuffer_(level_ == 3 ? ISAL_DEF_LVL3_DEFAULT : ISAL_DEF_LVL1_DEFAULT),
          deflate_(std::make_unique<isal_zstream>()),
          inflate_(std::make_unique<inflate_state>()) {}

    const char* Compress(const unsigned char* dictionary, std::size_t dictionaryLength,
                         const unsigned char* input, std::size_t length, bool last,
                         std::vector<unsigned char>& out, std::size_t& outLength) override {
        if (length <= kSmallBlock)
            return Zlib(small_, kSmallBlockZlibLevel)
                .Compress(dictionary, dictionaryLength, input, length, last, out, outLength);
        const bool sample = blocks_++ % kSampleEvery == 0 || shifted_ || zlibPays_;
        shifted_ = false;
        BlockCodec& zlib = Zlib(thorough_, std::max(archiveLevel_, kThoroughZlibLevel));
        if (const char* failed =
                CompressIsal(dictionary, dictionaryLength, input, length, last, out, outLength))
            return failed;
        if (outLength * kRepetitiveRatio < length)
            return Repetitive().Compress(dictionary, dictionaryLength, input, length, last, out,
                                         outLength);
        if (!sample) {
            Follow(outLength, length);
            return nullptr;
        }
        std::size_t sampleLength = 0;
        if (const char* failed = zlib.Compress(dictionary, dictionaryLength, input, length, last,
                                               sample_, sampleLength))
            return failed;
        zlibPays_ = sampleLength * 100 <= outLength * (100 - kZlibGainPercent);
        // The next blocks are told against what their codec made of this one.
        lastRatio_ = Ratio(zlibPays_ ? sampleLength : outLength, length);
        if (sampleLength < outLength) {
            out.swap(sample_);
            outLength = sampleLength;
        }
        return nullptr;
    }

    bool Check(const unsigned char* dictionary, std::size_t dictionaryLength,
               const unsigned char* compressed, std::size_t compressedLength, bool last,
               const unsigned char* expected, std::size_t length) override {
        inflate_state& s = *inflate_;
        isal_inflate_init(&s);
        if (dictionaryLength > 0 &&
            isal_inflate_set_dict(&s, const_cast<unsigned char*>(dictionary),
                                  static_cast<std::uint32_t>(dictionaryLength)) != COMP_OK)
            return false;
        if (checkBuffer_.size() < length + 1) checkBuffer_.resize(length + 1);
        s.next_in = const_cast<unsigned char*>(compressed);
        s.avail_in = static_cast<std::uint32_t>(compressedLength);
        s.next_out = checkBuffer_.data();
        s.avail_out = static_cast<std::uint32_t>(checkBuffer_.size());
        if (isal_inflate(&s) != ISAL_DECOMP_OK) return false;
        const std::size_t produced = checkBuffer_.size() - s.avail_out;
        // One comparison covers both cases: finished is required for the last block and refused
        // for any other.
        const bool ended = (s.block_state == ISAL_BLOCK_FINISH) == last;
        return ended && s.avail_in == 0 && produced == length &&
               std::memcmp(checkBuffer_.data(), expected, length) == 0;
    }

  private:
    const char* CompressIsal(const unsigned char* dictionary, std::size_t dictionaryLength,
                             const unsigned char* input, std::size_t length, bool last,
                             std::vector<unsigned char>& out, std::size_t& outLength) {
        isal_zstream& s = *deflate_;
        isal_deflate_init(&s);
        s.level = static_cast<std::uint32_t>(level_);
        s.level_buf = levelBuffer_.data();
        s.level_buf_size = static_cast<std::uint32_t>(levelBuffer_.size());
        if (dictionaryLength > 0 &&
            isal_deflate_set_dict(&s, const_cast<unsigned char*>(dictionary),
                                  static_cast<std::uint32_t>(dictionaryLength)) != COMP_OK)
            return "deflate dictionary failed";
        if (out.size() < FirstOutputSize(length)) out.resize(FirstOutputSize(length));
        s.next_in = const_cast<unsigned char*>(input);
        s.avail_in = static_cast<std::uint32_t>(length);
        s.end_of_stream = last ? 1 : 0;
        s.flush = SYNC_FLUSH;
        outLength = 0;
        for (;;) {
            s.next_out = out.data() + outLength;
            s.avail_out = static_cast<std::uint32_t>(out.size() - outLength);
            const std::uint32_t inBefore = s.avail_in;
            const std::uint32_t outBefore = s.avail_out;
            if (isal_deflate(&s) != COMP_OK) return "deflate failed";
            outLength = out.size() - s.avail_out;
            // Everything is flushed once the input is used up and the output
            // was not filled; the last block must also have ended the stream.
            if (s.avail_in == 0 && s.avail_out > 0 &&
                (!last || s.internal_state.state == ZSTATE_END))
                return nullptr;
            if (s.avail_out == 0)
                out.resize(out.size() * 2);
            else if (s.avail_in == inBefore && s.avail_out == outBefore)
                return "deflate made no progress";
        }
    }

    static double Ratio(std::size_t compressed, std::size_t length) {
        return static_cast<double>(compressed) / static_cast<double>(length);
    }
    // Notes how much a block of the chosen codec shrank, and whether that
    // differs enough from the block before it to sample the next.
    void Follow(std::size_t compressed, std::size_t length) {
        const double ratio = Ratio(compressed, length);
        shifted_ = lastRatio_ > 0 && std::abs(ratio - lastRatio_) * kShiftDivisor > lastRatio_;
        lastRatio_ = ratio;
    }

    BlockCodec& Repetitive() { return Zlib(repetitive_, kRepetitiveZlibLevel); }
    static BlockCodec& Zlib(std::unique_ptr<BlockCodec>& codec, int level) {
        if (!codec) codec = std::make_unique<ZlibBlockCodec>(level);
        return *codec;
    }

    int level_;
    int archiveLevel_;
    std::unique_ptr<BlockCodec> repetitive_;
    std::unique_ptr<BlockCodec> small_;
    std::unique_ptr<BlockCodec> thorough_;
    unsigned blocks_ = 0;
    bool zlibPays_ = false;
    double lastRatio_ = 0;  // of the worker's last block, by the codec chosen for it
    bool shifted_ = false;  // the next block is sampled
    std::vector<unsigned char> sample_;
    // Working memory that ISA-L uses through a raw pointer while compressing, so it must not be
    // resized or freed during Compress.
    std::vector<std::uint8_t> levelBuffer_;
    std::unique_ptr<isal_zstream> deflate_;  // large: kept off the stack
    std::unique_ptr<inflate_state> inflate_;
    std::vector<unsigned char> checkBuffer_;
};

class IsalInflater final : public Inflater {
  public:
    IsalInflater() : state_(std::make_unique<inflate_state>()) { isal_inflate_init(state_.get()); }

    Status Inflate(const unsigned char*& input, std::size_t& inputLength, unsigned char*& output,
                   std::size_t& outputLength) override {
        inflate_state& s = *state_;
        if (s.block_state == ISAL_BLOCK_FINISH) return Status::End;
        s.next_in = const_cast<unsigned char*>(input);
        s.avail_in = static_cast<std::uint32_t>(std::min<std::size_t>(inputLength, 1u << 30));
        s.next_out = output;
        s.avail_out = static_cast<std::uint32_t>(std::min<std::size_t>(outputLength, 1u << 30));
        const std::uint32_t inBefore = s.avail_in;
        const std::uint32_t outBefore = s.avail_out;
        const int rc = isal_inflate(&s);
        input += inBefore - s.avail_in;
        inputLength -= inBefore - s.avail_in;
        output += outBefore - s.avail_out;
        outputLength -= outBefore - s.avail_out;
        if (rc != ISAL_DECOMP_OK) return Status::Damaged;
        return s.block_state == ISAL_BLOCK_FINISH ? Status::End : Status::Ok;
    }
    bool AtBlockStart() const override {
        // Out of input before a header, ISA-L waits in the header state and
        // keeps what it read of the header aside; with nothing kept and no
        // bit left over, the next byte begins the block.
        const inflate_state& s = *state_;
        return (s.block_state == ISAL_BLOCK_NEW_HDR || s.block_state == ISAL_BLOCK_HDR) &&
               s.read_in_length == 0 && s.tmp_in_size == 0 && s.avail_in == 0;
    }

  private:
    std::unique_ptr<inflate_state> state_;
};

#endif

}  // namespace

std::vector<Codec> BuiltCodecs() {
#ifdef ARKAVO_HAVE_ISAL
    // The order matters: PreferredCodec takes the first entry, and relies on the list never being
    // empty.
    return {Codec::Isal, Codec::Zlib};
#else
    return {Codec::Zlib};
#endif
}

Codec PreferredCodec() {
    return BuiltCodecs().front();
}

const char* CodecName(Codec codec) {
    return codec == Codec::Isal ? "isal" : "zlib";
}

std::uint32_t Crc32(std::uint32_t crc, const void* data, std::size_t length) {
#ifdef ARKAVO_HAVE_ISAL
    // Uses the same polynomial and inversions as zlib's crc32, so its values can be continued or
    // combined by either library.
    return crc32_gzip_refl(crc, static_cast<const unsigned char*>(data), length);
#else
    return static_cast<std::uint32_t>(crc32_z(crc, static_cast<const Bytef*>(data), length));
#endif
}

std::uint32_t Crc32Combine(std::uint32_t first, std::uint32_t second, std::uint64_t secondLength) {
    // secondLength counts the bytes the second CRC was computed over. Pieces are joined from left
    // to right: a with b first, then that result with c and the length of c.
    return static_cast<std::uint32_t>(
        crc32_combine(first, second, static_cast<z_off_t>(secondLength)));
}

std::unique_ptr<BlockCodec> BlockCodec::Make(Codec codec, int level) {
#ifdef ARKAVO_HAVE_ISAL
    if (codec == Codec::Isal) return std::make_unique<IsalBlockCodec>(level);
#endif
    (void)codec;
    // Also reached for Codec::Isal in a build without ISA-L, so a caller gets a working codec for
    // either value.
    return std::make_unique<ZlibBlockCodec>(level);
}

std::unique_ptr<Inflater> Inflater::Make(Codec codec) {
#ifdef ARKAVO_HAVE_ISAL
    if (codec == Codec::Isal) return std::make_unique<IsalInflater>();
#endif
    (void)codec;
    return std::make_unique<ZlibInflater>();
}

}  // namespace zipio
