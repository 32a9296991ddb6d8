#pragma once

#include <QIODevice>
#include <QString>

#include <cstdint>
#include <memory>

#include "platform/zip/ZipArchive.h"

// A new archive of one entry whose data is written to this device as it is
// made: it is compressed on all cores while the writer goes on (a bounded
// amount of it waits in memory), so no uncompressed copy is ever written to
// disk.
//
// The archive is written under a temporary name beside its final path (the
// owner's alone, locked while written, see TZipArchive::RemoveLeftovers).
// Commit finishes it, reads its directory back and checks the entry against
// the size and CRC-32 of every byte written, and only then renames it to its
// final name; every compressed block has already been inflated again and
// compared with its input. A writer destroyed without a successful Commit
// leaves nothing under either name.
//
// Writes fail (write() returns -1, with the reason in errorString()) once
// the archive cannot be written (a full disk): the writer learns of it at
// its next write. Used from one thread; the compression runs on threads of
// its own, joined by Commit or the destructor.
class TZipStreamWriter : public QIODevice {
  public:
    // Starts the archive `archivePath` with the entry `entryName`, deflated at
    // `level`. ErrCode() tells whether it could be created; writes then fail.
    TZipStreamWriter(const QString& archivePath, const QString& entryName,
                     int level = TZipArchive::kDefaultCompressionLevel);
    ~TZipStreamWriter() override;
    TZipStreamWriter(const TZipStreamWriter&) = delete;
    TZipStreamWriter& operator=(const TZipStreamWriter&) = delete;

    // Ends the entry and the archive and puts it in place as described
    // above. True on success; otherwise false with ErrCode and ErrMessage
    // (TZipErrorCode numbers) and nothing left under the final name.
    bool Commit();

    int ErrCode() const;
    QString ErrMessage() const;
    // What was written so far: size and CRC-32 of the entry's data.
    std::uint64_t Size() const;
    // How far the compression has come with what was written: the bytes
    // whose compressed form is in the archive file, and the bytes that form
    // takes there. Any thread may ask.
    struct TCompressed {
        std::uint64_t input = 0;
        std::uint64_t output = 0;
    };
    TCompressed Compressed() const;

    bool isSequential() const override { return true; }

  protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
