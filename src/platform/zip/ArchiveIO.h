#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <vector>

#include "platform/zip/Codec.h"
#include "platform/zip/ParallelDeflate.h"
#include "platform/zip/TempFile.h"
#include "platform/zip/ZipArchive.h"

// The archive's container on both sides, internal to platform/zip: writing
// through zlib's minizip (it accepts data compressed elsewhere), reading
// through libzip. Neither library's header leaves the .cpp files.
namespace zipio {

// A failure inside an operation; TZipArchive turns it into ErrCode and
// ErrMessage at the operation's boundary.
struct Failure {
    int code;
    QString message;
};

// The system's text for an errno value.
QString SystemReason(int errnoValue);

// A path for messages: as the user gave it, in native separators.
QString Shown(const QString& path);

// The unsigned number of `bytes` bytes (at most 8) stored least significant
// first at `p`, as ZIP stores its numbers.
inline std::uint64_t LittleEndian(const unsigned char* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

// A deflated entry's restart points (ParallelDeflate) ride in an extra field
// of its central-directory record, which other readers pass over: the
// field's ID, then one byte of version (1), one byte of count n and n pairs
// of little-endian 64-bit offsets from the start of the entry's data (in the
// compressed data, in the entry's own bytes). The field is reserved, all
// zeros, at its largest length when the entry begins and written in once
// its data is, as long as its points need (archives of earlier versions
// kept the reserved length, with zeros after the points).
constexpr std::uint16_t kRestartsFieldId = 0x4B41;
constexpr std::size_t kRestartsFieldLength = 2 + 16 * ParallelDeflate::kMostRestarts;
// The reservation (ID, length, zeros).
QByteArray ReservedRestartsField();
// The field whole (ID, length, data) with these points.
QByteArray RestartsField(const std::vector<RestartPoint>& points);
// The points the field's data holds; none when it is not such a field or
// its points do not rise strictly inside an entry of these sizes.
std::vector<RestartPoint> ParseRestartsField(const unsigned char* data, std::size_t length,
                                             std::uint64_t compressedSize,
                                             std::uint64_t uncompressedSize);

// What the header of a new entry holds.
struct NewEntry {
    QByteArray name;  // UTF-8
    int method = 8;   // 0 stored, 8 deflated
    int level = 6;    // only for the header's level hint
    std::time_t modified = 0;
    std::uint16_t versionMadeBy = 0;  // host system << 8 | format version
    std::uint32_t externalAttributes = 0;
    bool zip64 = false;  // ZIP64 records; required when a size may reach 4 GiB
    // Extra fields for the central directory (ID, length, data each).
    QByteArray centralExtra;
};

// Writes a new archive as a TempFile beside its final path. The temporary
// file (and the library's handle) is discarded unless Publish ran.
class ArchiveWriter {
  public:
    // Creates the temporary file. Throws Failure (zeArchiveCreate).
    explicit ArchiveWriter(const QString& finalPath);
    ~ArchiveWriter();
    ArchiveWriter(const ArchiveWriter&) = delete;
    ArchiveWriter& operator=(const ArchiveWriter&) = delete;

    // One entry: Begin, any number of Write (data already compressed by
    // the entry's method), End with the uncompressed size and CRC-32.
    // Throw Failure (zeArchiveWrite).
    void BeginEntry(const NewEntry& entry);
    void Write(const void* data, std::size_t length);
    void EndEntry(std::uint64_t uncompressedSize, std::uint32_t crc);
    // Gives the entry's central-directory extra field `field` (ID, length,
    // data), reserved in its NewEntry::centralExtra with the same ID and at
    // least its length, its final form; written by Finish (a shorter field
    // leaves no room behind). Only for an archive of one entry.
    void FillCentralField(const QByteArray& field) { centralField_ = field; }

    // Writes the central directory, gives the file `mode` (when given; else
    // it keeps the default mode of a new file) and syncs it to disk; the
    // archive is then complete under TempPath(). Throws Failure
    // (zeArchiveWrite).
    void Finish(const QByteArray& comment, std::optional<unsigned> mode);
    const QString& TempPath() const { return file_.Path(); }

    // Renames the finished archive to its final path. Throws Failure
    // (zeArchiveCreate).
    void Publish();

  private:
    void CompleteLocalZip64(std::uint64_t uncompressedSize);
    void WriteCentralField();

    struct Handle;
    QString finalPath_;
    TempFile file_;
    std::unique_ptr<Handle> handle_;  // destroyed before file_
    // The entry being written: where its local header starts, whether it
    // has ZIP64 records and how much data went in.
    std::uint64_t entryOffset_ = 0;
    bool entryZip64_ = false;
    std::uint64_t entryWritten_ = 0;
    QByteArray centralField_;
};

// An entry as the reader sees it.
struct EntryInfo {
    TZipDirEntry dir;
    std::time_t modified = 0;
    bool encrypted = false;
    bool hasUnixMode = false;
    unsigned unixMode = 0;  // type and permission bits when the host stored them
    std::uint8_t hostSystem = 0;
    std::uint32_t externalAttributes = 0;
};

// A read-only view of an archive on disk.
class ArchiveReader {
  public:
    // Opens the archive; its deflated entries are inflated with `codec`.
    // Throws Failure (zeNotZip) naming the file and the reason.
    explicit ArchiveReader(const QString& path, Codec codec = PreferredCodec());
    ~ArchiveReader();
    ArchiveReader(const ArchiveReader&) = delete;
    ArchiveReader& operator=(const ArchiveReader&) = delete;

    int Count() const;
    EntryInfo Entry(int index) const;
    QByteArray Comment() const;

    // The data of one entry: uncompressed (its CRC-32 checked at the end) or,
    // with `raw`, as stored. Read returns 0 at the end; throws Failure
    // (zeBadEntry) for damaged data.
    class Stream {
      public:
        virtual ~Stream() = default;
        virtual std::size_t Read(void* buffer, std::size_t capacity) = 0;
    };
    std::unique_ptr<Stream> Open(int index, bool raw) const;
    // The entry's data as stored, from `offset` bytes into it on. Throws
    // Failure (zeBadEntry).
    std::unique_ptr<Stream> OpenRawAt(int index, std::uint64_t offset) const;
    // The restart points of a deflated entry (see kRestartsFieldId); none
    // when it has no valid field.
    std::vector<RestartPoint> Restarts(int index) const;

  private:
    struct Handle;
    QString path_;
    Codec codec_;
    std::unique_ptr<Handle> handle_;
};

}  // namespace zipio
