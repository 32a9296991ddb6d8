// Reading side of the container: libzip, which checks each entry's CRC-32
// when it has been read to the end.
#include <errno.h>
#include <sys/stat.h>
#include <zip.h>

#include <QFile>

#include "platform/zip/ArchiveIO.h"

namespace zipio {

struct ArchiveReader::Handle {
    zip_t* zip = nullptr;
    // Read-only: discarding never writes to the archive.
    ~Handle() {
        if (zip) zip_discard(zip);
    }
};

namespace {

QString EntryName(zip_t* zip, zip_uint64_t index) {
    const char* name = zip_get_name(zip, index, ZIP_FL_ENC_GUESS);
    return name ? QString::fromUtf8(name) : QString();
}

class EntryStream final : public ArchiveReader::Stream {
  public:
    EntryStream(zip_file_t* file, QString entry, QString archive)
        : file_(file), entry_(std::move(entry)), archive_(std::move(archive)) {}
    ~EntryStream() override { zip_fclose(file_); }
    EntryStream(const EntryStream&) = delete;
    EntryStream& operator=(const EntryStream&) = delete;

    std::size_t Read(void* buffer, std::size_t capacity) override {
        const zip_int64_t n = zip_fread(file_, buffer, capacity);
        if (n < 0)
            throw Failure{zeBadEntry, QStringLiteral("Cannot read entry '%1' of archive '%2': %3")
                                          .arg(entry_, Shown(archive_),
                                               QString::fromLocal8Bit(zip_file_strerror(file_)))};
        return static_cast<std::size_t>(n);
    }

  private:
    zip_file_t* file_;
    QString entry_;
    QString archive_;
};

}  // namespace

ArchiveReader::ArchiveReader(const QString& path)
    : path_(path), handle_(std::make_unique<Handle>()) {
    int code = 0;
    handle_->zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code);
    if (!handle_->zip) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const QString reason = QString::fromLocal8Bit(zip_error_strerror(&error));
        zip_error_fini(&error);
        throw Failure{zeNotZip,
                      QStringLiteral("Cannot open archive '%1': %2").arg(Shown(path), reason)};
    }
}

ArchiveReader::~ArchiveReader() = default;

int ArchiveReader::Count() const {
    const zip_int64_t n = zip_get_num_entries(handle_->zip, 0);
    return n < 0 ? 0 : static_cast<int>(n);
}

EntryInfo ArchiveReader::Entry(int index) const {
    EntryInfo info;
    const auto i = static_cast<zip_uint64_t>(index);
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(handle_->zip, i, 0, &st) != 0)
        throw Failure{zeNotZip,
                      QStringLiteral("Cannot read the directory of archive '%1': %2")
                          .arg(Shown(path_), QString::fromLocal8Bit(zip_strerror(handle_->zip)))};
    info.dir.FileName = EntryName(handle_->zip, i);
    if (st.valid & ZIP_STAT_SIZE) info.dir.UncompressedSize = st.size;
    if (st.valid & ZIP_STAT_COMP_SIZE) info.dir.CompressedSize = st.comp_size;
    if (st.valid & ZIP_STAT_CRC) info.dir.Crc32 = st.crc;
    if (st.valid & ZIP_STAT_COMP_METHOD) info.dir.CompressionMethod = st.comp_method;
    if (st.valid & ZIP_STAT_MTIME) info.modified = st.mtime;
    info.encrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
    zip_uint8_t host = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(handle_->zip, i, 0, &host, &attributes) == 0) {
        info.hostSystem = host;
        info.externalAttributes = attributes;
        // Hosts that keep POSIX modes in the upper half of the attributes.
        if (host == ZIP_OPSYS_UNIX || host == ZIP_OPSYS_MACINTOSH || host == ZIP_OPSYS_OS_X) {
            info.unixMode = attributes >> 16;
            info.hasUnixMode = info.unixMode != 0;
        }
    }
    return info;
}

QByteArray ArchiveReader::Comment() const {
    int length = 0;
    const char* comment = zip_get_archive_comment(handle_->zip, &length, ZIP_FL_ENC_RAW);
    return comment && length > 0 ? QByteArray(comment, length) : QByteArray();
}

std::unique_ptr<ArchiveReader::Stream> ArchiveReader::Open(int index, bool raw) const {
    const auto i = static_cast<zip_uint64_t>(index);
    zip_file_t* file = zip_fopen_index(handle_->zip, i, raw ? ZIP_FL_COMPRESSED : 0);
    if (!file)
        throw Failure{zeBadEntry, QStringLiteral("Cannot read entry '%1' of archive '%2': %3")
                                      .arg(EntryName(handle_->zip, i), Shown(path_),
                                           QString::fromLocal8Bit(zip_strerror(handle_->zip)))};
    return std::make_unique<EntryStream>(file, EntryName(handle_->zip, i), path_);
}

}  // namespace zipio
