#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>

#include "platform/zip/Codec.h"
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

// What the header of a new entry holds.
struct NewEntry {
    QByteArray name;  // UTF-8
    int method = 8;   // 0 stored, 8 deflated
    int level = 6;    // only for the header's level hint
    std::time_t modified = 0;
    std::uint16_t versionMadeBy = 0;  // host system << 8 | format version
    std::uint32_t externalAttributes = 0;
    bool zip64 = false;  // ZIP64 records; required when a size may reach 4 GiB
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

    struct Handle;
    QString finalPath_;
    TempFile file_;
    std::unique_ptr<Handle> handle_;  // destroyed before file_
    // The entry being written: where its local header starts, whether it
    // has ZIP64 records and how much data went in.
    std::uint64_t entryOffset_ = 0;
    bool entryZip64_ = false;
    std::uint64_t entryWritten_ = 0;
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

  private:
    struct Handle;
    QString path_;
    Codec codec_;
    std::unique_ptr<Handle> handle_;
};

}  // namespace zipio
