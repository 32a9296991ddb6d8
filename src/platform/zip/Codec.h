#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// The deflate, inflate and CRC-32 behind the archives, internal to
// platform/zip. Two implementations of the same formats: Intel's storage
// library (ISA-L) where the build found it, several times faster than zlib at
// about the size of zlib's level 6, and zlib, which every build has. ISA-L
// picks the code for the processor at run time and has plain C versions for
// processors without its vector instructions, so a build with it runs
// everywhere. Neither library's header leaves Codec.cpp.
namespace zipio {

enum class Codec { Zlib, Isal };

// The codecs this build has, the preferred one first.
std::vector<Codec> BuiltCodecs();
// The fastest codec this build has; what archives are written and read with.
Codec PreferredCodec();
const char* CodecName(Codec codec);

// CRC-32 as ZIP and zlib define it, with the faster implementation this
// build has. Start with 0.
std::uint32_t Crc32(std::uint32_t crc, const void* data, std::size_t length);
// The CRC-32 of two pieces joined, from the CRC-32 of each.
std::uint32_t Crc32Combine(std::uint32_t first, std::uint32_t second, std::uint64_t secondLength);

// Compresses blocks that, joined in order, make one raw deflate stream, and
// checks each by inflating it again. One per thread; it keeps its buffers
// from block to block.
class BlockCodec {
  public:
    // `level` is the archive's deflate level, 1..9, mapped onto the codec's
    // own levels. Throws std::bad_alloc.
    static std::unique_ptr<BlockCodec> Make(Codec codec, int level);
    virtual ~BlockCodec() = default;

    // Compresses `input`, primed with the `dictionary` before it (at most the
    // 32 KiB a deflate window reaches), into `out` (grown as needed), its
    // length in `outLength`. A block that is not `last` ends on a byte
    // boundary with the stream open (a sync flush); the last ends the
    // stream. Returns nullptr, or the reason it failed.
    virtual const char* Compress(const unsigned char* dictionary, std::size_t dictionaryLength,
                                 const unsigned char* input, std::size_t length, bool last,
                                 std::vector<unsigned char>& out, std::size_t& outLength) = 0;

    // Inflates a block made by Compress, primed with the same dictionary;
    // true when it gives back exactly `expected` (and, when `last`, ends the
    // stream).
    virtual bool Check(const unsigned char* dictionary, std::size_t dictionaryLength,
                       const unsigned char* compressed, std::size_t compressedLength, bool last,
                       const unsigned char* expected, std::size_t length) = 0;
};

// A raw deflate stream inflated piece by piece.
class Inflater {
  public:
    enum class Status { Ok, End, Damaged };

    // Throws std::bad_alloc.
    static std::unique_ptr<Inflater> Make(Codec codec);
    virtual ~Inflater() = default;

    // Inflates from `input` into `output`, advancing both pointers and
    // lowering both lengths by what was used. Ok: more input or room is
    // needed; End: the stream has ended; Damaged: it is not valid deflate
    // data.
    virtual Status Inflate(const unsigned char*& input, std::size_t& inputLength,
                           unsigned char*& output, std::size_t& outputLength) = 0;
    // Whether the input so far ended exactly where a block ended, with no
    // bit of it left over: the stream's next byte begins a block. False
    // where the codec cannot tell (zlib here).
    virtual bool AtBlockStart() const = 0;
};

}  // namespace zipio
