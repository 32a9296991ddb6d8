// Writing side of the container: minizip in raw mode, so that data deflated
// by our own workers goes in unchanged with the CRC-32 we computed.
#include <errno.h>
#include <fcntl.h>
#include <minizip/zip.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/zip/ArchiveIO.h"

namespace zipio {

QString SystemReason(int errnoValue) {
    if (errnoValue == 0) return QStringLiteral("unknown error");
    return QString::fromLocal8Bit(std::strerror(errnoValue));
}

QString Shown(const QString& path) {
    return QDir::toNativeSeparators(path);
}

namespace {

// The file behind minizip: a descriptor we opened ourselves, so that the
// errno of a failed write (disk full) is kept for the message.
struct FdStream {
    int fd = -1;
    int lastErrno = 0;
    std::uint64_t unflushed = 0;  // bytes written since writeback was last started
};

// The archive is synced to disk before it counts. Left to the end, that
// sync waits for all of a large archive at once; started every few
// megabytes while the data comes, it finds little left to wait for.
constexpr std::uint64_t kWritebackEvery = 8 * 1024 * 1024;

void StartWriteback(FdStream& s, std::uint64_t written) {
    s.unflushed += written;
    if (s.unflushed < kWritebackEvery) return;
    s.unflushed = 0;
#ifdef SYNC_FILE_RANGE_WRITE
    // Only a hint to the kernel; Finish's fsync is what makes it durable.
    (void)::sync_file_range(s.fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}

voidpf ZCALLBACK OpenStream(voidpf opaque, const void*, int) {
    return opaque;
}

uLong ZCALLBACK ReadStream(voidpf, voidpf stream, void* buffer, uLong size) {
    auto* s = static_cast<FdStream*>(stream);
    uLong done = 0;
    while (done < size) {
        const ssize_t n = ::read(s->fd, static_cast<char*>(buffer) + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) s->lastErrno = errno;
        if (n <= 0) break;
        done += static_cast<uLong>(n);
    }
    return done;
}

uLong ZCALLBACK WriteStream(voidpf, voidpf stream, const void* buffer, uLong size) {
    auto* s = static_cast<FdStream*>(stream);
    uLong done = 0;
    while (done < size) {
        const ssize_t n = ::write(s->fd, static_cast<const char*>(buffer) + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            s->lastErrno = errno;
            break;
        }
        if (n == 0) {
            s->lastErrno = ENOSPC;
            break;
        }
        done += static_cast<uLong>(n);
    }
    StartWriteback(*s, done);
    return done;
}

ZPOS64_T ZCALLBACK TellStream(voidpf, voidpf stream) {
    auto* s = static_cast<FdStream*>(stream);
    const off_t pos = ::lseek(s->fd, 0, SEEK_CUR);
    if (pos < 0) {
        s->lastErrno = errno;
        return static_cast<ZPOS64_T>(-1);
    }
    return static_cast<ZPOS64_T>(pos);
}

long ZCALLBACK SeekStream(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* s = static_cast<FdStream*>(stream);
    int whence = SEEK_SET;
    if (origin == ZLIB_FILEFUNC_SEEK_CUR) whence = SEEK_CUR;
    if (origin == ZLIB_FILEFUNC_SEEK_END) whence = SEEK_END;
    if (::lseek(s->fd, static_cast<off_t>(offset), whence) < 0) {
        s->lastErrno = errno;
        return -1;
    }
    return 0;
}

// The descriptor is closed by the writer, which checks the result.
int ZCALLBACK CloseStream(voidpf, voidpf) {
    return 0;
}

int ZCALLBACK ErrorStream(voidpf, voidpf stream) {
    return static_cast<FdStream*>(stream)->lastErrno != 0 ? 1 : 0;
}

bool IsAscii(const QByteArray& bytes) {
    return std::all_of(bytes.begin(), bytes.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

tm_zip DosTime(std::time_t modified) {
    std::tm local{};
    if (modified <= 0 || !localtime_r(&modified, &local) || local.tm_year < 80) {
        local = std::tm{};
        local.tm_year = 80;  // the earliest time a ZIP header can hold
        local.tm_mday = 1;
    }
    tm_zip t{};
    t.tm_sec = static_cast<uInt>(local.tm_sec);
    t.tm_min = static_cast<uInt>(local.tm_min);
    t.tm_hour = static_cast<uInt>(local.tm_hour);
    t.tm_mday = static_cast<uInt>(local.tm_mday);
    t.tm_mon = static_cast<uInt>(local.tm_mon);
    t.tm_year = static_cast<uInt>(std::min(local.tm_year + 1900, 2107));
    return t;
}

}  // namespace

struct ArchiveWriter::Handle {
    FdStream stream;  // the descriptor is the temporary file's
    zipFile zip = nullptr;

    ~Handle() {
        // Discarding: the library frees its state; the half-written file is
        // removed with the temporary file.
        if (zip) zipClose(zip, nullptr);
    }
};

ArchiveWriter::ArchiveWriter(const QString& finalPath)
    // Owner only: an archive holds the whole database.
    : finalPath_(finalPath),
      file_(QFileInfo(finalPath).path(), QFileInfo(finalPath).fileName(), 0600),
      handle_(std::make_unique<Handle>()) {
    if (file_.Fd() < 0)
        throw Failure{zeArchiveCreate, QStringLiteral("Cannot create archive '%1': %2")
                                           .arg(Shown(finalPath), SystemReason(file_.Error()))};
    handle_->stream.fd = file_.Fd();
    zlib_filefunc64_def io{};
    io.zopen64_file = OpenStream;
    io.zread_file = ReadStream;
    io.zwrite_file = WriteStream;
    io.ztell64_file = TellStream;
    io.zseek64_file = SeekStream;
    io.zclose_file = CloseStream;
    io.zerror_file = ErrorStream;
    io.opaque = &handle_->stream;
    handle_->zip = zipOpen2_64(QFile::encodeName(file_.Path()).constData(), APPEND_STATUS_CREATE,
                               nullptr, &io);
    if (!handle_->zip)
        throw Failure{zeArchiveCreate,
                      QStringLiteral("Cannot create archive '%1': %2")
                          .arg(Shown(finalPath), SystemReason(handle_->stream.lastErrno))};
}

// The library's handle goes first: discarding it still writes to the file.
ArchiveWriter::~ArchiveWriter() = default;

namespace {
[[noreturn]] void ThrowWrite(const QString& finalPath, int err) {
    throw Failure{
        zeArchiveWrite,
        QStringLiteral("Cannot write archive '%1': %2").arg(Shown(finalPath), SystemReason(err))};
}
}  // namespace

void ArchiveWriter::BeginEntry(const NewEntry& entry) {
    // The library writes the local header where the file stands now.
    const off_t offset = ::lseek(handle_->stream.fd, 0, SEEK_CUR);
    if (offset < 0) ThrowWrite(finalPath_, errno);
    entryOffset_ = static_cast<std::uint64_t>(offset);
    entryZip64_ = entry.zip64;
    entryWritten_ = 0;
    zip_fileinfo info{};
    info.tmz_date = DosTime(entry.modified);
    info.external_fa = entry.externalAttributes;
    const uLong flags = IsAscii(entry.name) ? 0 : 0x800;  // names in UTF-8
    const int rc = zipOpenNewFileInZip4_64(
        handle_->zip, entry.name.constData(), &info, nullptr, 0,
        entry.centralExtra.isEmpty() ? nullptr : entry.centralExtra.constData(),
        static_cast<uInt>(entry.centralExtra.size()), nullptr, entry.method, entry.level,
        1 /* raw */, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0, entry.versionMadeBy, flags,
        entry.zip64 ? 1 : 0);
    if (rc != ZIP_OK) ThrowWrite(finalPath_, handle_->stream.lastErrno);
}

void ArchiveWriter::Write(const void* data, std::size_t length) {
    const auto* bytes = static_cast<const char*>(data);
    while (length > 0) {
        const unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(length, 1u << 30));
        if (zipWriteInFileInZip(handle_->zip, bytes, chunk) != ZIP_OK)
            ThrowWrite(finalPath_, handle_->stream.lastErrno);
        entryWritten_ += chunk;
        bytes += chunk;
        length -= chunk;
    }
}

void ArchiveWriter::EndEntry(std::uint64_t uncompressedSize, std::uint32_t crc) {
    if (zipCloseFileInZipRaw64(handle_->zip, uncompressedSize, crc) != ZIP_OK)
        ThrowWrite(finalPath_, handle_->stream.lastErrno);
    if (entryZip64_) CompleteLocalZip64(uncompressedSize);
}

// The library leaves the sizes in the local header's ZIP64 record at zero
// when they fit the plain fields, so that the header contradicts itself and
// the central directory (7-Zip reports a header error). The record gets both
// sizes, and the plain fields the mark that sends a reader to it.
void ArchiveWriter::CompleteLocalZip64(std::uint64_t uncompressedSize) {
    const int fd = handle_->stream.fd;
    const auto at = static_cast<off_t>(entryOffset_);
    unsigned char header[30];
    if (::pread(fd, header, sizeof header, at) != static_cast<ssize_t>(sizeof header))
        ThrowWrite(finalPath_, errno != 0 ? errno : EIO);
    const auto le16 = [](const unsigned char* p) {
        return static_cast<unsigned>(LittleEndian(p, 2));
    };
    const unsigned nameLength = le16(header + 26);
    const unsigned extraLength = le16(header + 28);
    std::vector<unsigned char> extra(extraLength);
    if (std::memcmp(header, "PK\x03\x04", 4) != 0 ||
        ::pread(fd, extra.data(), extra.size(), at + 30 + nameLength) !=
            static_cast<ssize_t>(extra.size()))
        ThrowWrite(finalPath_, EIO);
    for (std::size_t i = 0; i + 4 <= extra.size();) {
        const unsigned id = le16(extra.data() + i);
        const unsigned length = le16(extra.data() + i + 2);
        if (id == 0x0001 && length >= 16 && i + 4 + length <= extra.size()) {
            unsigned char sizes[16];
            for (int b = 0; b < 8; ++b) {
                sizes[b] = static_cast<unsigned char>(uncompressedSize >> (8 * b));
                sizes[8 + b] = static_cast<unsigned char>(entryWritten_ >> (8 * b));
            }
            const unsigned char mark[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
            if (::pwrite(fd, sizes, sizeof sizes, at + 30 + nameLength + i + 4) !=
                    static_cast<ssize_t>(sizeof sizes) ||
                ::pwrite(fd, mark, sizeof mark, at + 18) != static_cast<ssize_t>(sizeof mark))
                ThrowWrite(finalPath_, errno != 0 ? errno : EIO);
            return;
        }
        i += 4 + length;
    }
    ThrowWrite(finalPath_, EIO);  // no ZIP64 record where the library writes one
}

void ArchiveWriter::Finish(const QByteArray& comment, std::optional<unsigned> mode) {
    zipFile zip = handle_->zip;
    handle_->zip = nullptr;
    if (zipClose(zip, comment.isEmpty() ? nullptr : comment.constData()) != ZIP_OK)
        ThrowWrite(finalPath_, handle_->stream.lastErrno);
    if (!centralField_.isEmpty()) WriteCentralField();
    const int fd = handle_->stream.fd;
    if (mode && ::fchmod(fd, *mode) != 0) ThrowWrite(finalPath_, errno);
    if (::fsync(fd) != 0) ThrowWrite(finalPath_, errno);
    handle_->stream.fd = -1;
    if (file_.Close() != 0) ThrowWrite(finalPath_, errno);
}

// The library writes the central directory once the archive closes; the
// reserved field is found there, through the end records, and overwritten
// in place. A shorter field takes less room: what follows it (the rest of
// the directory, the end records) moves up, and the lengths and offsets
// that count it are lowered.
void ArchiveWriter::WriteCentralField() {
    const int fd = handle_->stream.fd;
    const auto fail = [this] { ThrowWrite(finalPath_, errno != 0 ? errno : EIO); };
    const auto readAt = [fd](void* into, std::size_t length, std::uint64_t at) {
        return ::pread(fd, into, length, static_cast<off_t>(at)) == static_cast<ssize_t>(length);
    };
    const auto writeAt = [fd](const void* from, std::size_t length, std::uint64_t at) {
        return ::pwrite(fd, from, length, static_cast<off_t>(at)) == static_cast<ssize_t>(length);
    };
    const auto put = [](unsigned char* p, std::uint64_t v, int bytes) {
        for (int b = 0; b < bytes; ++b) p[b] = static_cast<unsigned char>(v >> (8 * b));
    };
    struct stat st {};
    if (::fstat(fd, &st) != 0) fail();
    const auto size = static_cast<std::uint64_t>(st.st_size);
    // The end record, before a comment of at most 65535 bytes.
    const std::uint64_t span = std::min<std::uint64_t>(size, 22 + 65535 + 20);
    if (span < 22) fail();
    std::vector<unsigned char> end(span);
    if (!readAt(end.data(), end.size(), size - span)) fail();
    std::size_t eocd = span;
    for (std::size_t i = span - 22 + 1; i-- > 0;) {
        if (std::memcmp(end.data() + i, "PK\x05\x06", 4) == 0) {
            eocd = i;
            break;
        }
    }
    if (eocd == span) fail();
    const std::uint64_t eocdAt = size - span + eocd;
    std::uint64_t directory = LittleEndian(end.data() + eocd + 16, 4);
    std::optional<std::uint64_t> zip64EndAt;
    if (directory == 0xFFFFFFFFu) {
        // ZIP64: the locator before the end record names the ZIP64 end
        // record, which holds the directory's offset.
        if (eocd < 20 || std::memcmp(end.data() + eocd - 20, "PK\x06\x07", 4) != 0) fail();
        unsigned char record[56];
        zip64EndAt = LittleEndian(end.data() + eocd - 20 + 8, 8);
        if (!readAt(record, sizeof record, *zip64EndAt) ||
            std::memcmp(record, "PK\x06\x06", 4) != 0)
            fail();
        directory = LittleEndian(record + 48, 8);
    }
    unsigned char header[46];
    if (!readAt(header, sizeof header, directory) || std::memcmp(header, "PK\x01\x02", 4) != 0)
        fail();
    const std::uint64_t nameLength = LittleEndian(header + 28, 2);
    const std::size_t extraLength = LittleEndian(header + 30, 2);
    std::vector<unsigned char> extra(extraLength);
    const std::uint64_t extraAt = directory + 46 + nameLength;
    if (!readAt(extra.data(), extra.size(), extraAt)) fail();
    const auto* field = reinterpret_cast<const unsigned char*>(centralField_.constData());
    const auto fieldSize = static_cast<std::size_t>(centralField_.size());
    for (std::size_t i = 0; i + 4 <= extra.size();) {
        const std::size_t length = LittleEndian(extra.data() + i + 2, 2);
        if (std::memcmp(extra.data() + i, field, 2) != 0) {
            i += 4 + length;
            continue;
        }
        const std::uint64_t fieldAt = extraAt + i;
        if (fieldSize == 4 + length) {
            if (!writeAt(field + 4, length, fieldAt + 4)) fail();
            return;
        }
        if (fieldSize > 4 + length) break;  // more than was reserved
        const std::uint64_t shrink = 4 + length - fieldSize;
        const std::uint64_t tailAt = fieldAt + 4 + length;
        std::vector<unsigned char> tail(size - tailAt);
        if (!readAt(tail.data(), tail.size(), tailAt)) fail();
        unsigned char* const endRecord = tail.data() + (eocdAt - tailAt);
        const std::uint64_t directorySize = LittleEndian(endRecord + 12, 4);
        if (directorySize != 0xFFFFFFFFu) put(endRecord + 12, directorySize - shrink, 4);
        if (zip64EndAt) {
            unsigned char* const locator = endRecord - 20;
            put(locator + 8, *zip64EndAt - shrink, 8);
            unsigned char* const zip64End = tail.data() + (*zip64EndAt - tailAt);
            put(zip64End + 40, LittleEndian(zip64End + 40, 8) - shrink, 8);
        }
        unsigned char lengthField[2];
        put(lengthField, extraLength - shrink, 2);
        if (!writeAt(lengthField, 2, directory + 30) || !writeAt(field, fieldSize, fieldAt) ||
            !writeAt(tail.data(), tail.size(), fieldAt + fieldSize) ||
            ::ftruncate(fd, static_cast<off_t>(size - shrink)) != 0)
            fail();
        return;
    }
    errno = EIO;
    fail();  // the field was not reserved
}

QByteArray ReservedRestartsField() {
    QByteArray field(static_cast<qsizetype>(4 + kRestartsFieldLength), '\0');
    field[0] = static_cast<char>(kRestartsFieldId & 0xFF);
    field[1] = static_cast<char>(kRestartsFieldId >> 8);
    field[2] = static_cast<char>(kRestartsFieldLength & 0xFF);
    field[3] = static_cast<char>(kRestartsFieldLength >> 8);
    return field;
}

QByteArray RestartsField(const std::vector<RestartPoint>& points) {
    const std::size_t count = std::min(points.size(), ParallelDeflate::kMostRestarts);
    QByteArray field(static_cast<qsizetype>(4 + 2 + 16 * count), '\0');
    auto* p = reinterpret_cast<unsigned char*>(field.data());
    const auto put = [&p](std::uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) *p++ = static_cast<unsigned char>(v >> (8 * i));
    };
    put(kRestartsFieldId, 2);
    put(2 + 16 * count, 2);
    put(1, 1);
    put(count, 1);
    for (std::size_t i = 0; i < count; ++i) {
        put(points[i].output, 8);
        put(points[i].input, 8);
    }
    return field;
}

void ArchiveWriter::Publish() {
    if (!file_.RenameTo(finalPath_)) {
        const int err = errno;
        throw Failure{zeArchiveCreate, QStringLiteral("Cannot create archive '%1': %2")
                                           .arg(Shown(finalPath_), SystemReason(err))};
    }
    // Make the rename itself durable; the archive's data already is.
    const QString folder = QFileInfo(finalPath_).absolutePath();
    const int dirFd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}

}  // namespace zipio
