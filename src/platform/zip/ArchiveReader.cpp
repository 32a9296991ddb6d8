// Reading side of the container: libzip for the directory and the raw entry
// data; stored and deflated entries are inflated here with the fastest codec
// in large steps (libzip's own decompression layer reads in small pieces and
// is several times slower), and their size and CRC-32 are checked once read
// to the end.
#include <errno.h>
#include <sys/stat.h>
#include <zip.h>

#include <vector>

#include <QFile>

#include "platform/zip/ArchiveIO.h"

namespace zipio {

// Owns the libzip handle. It is null until the constructor's zip_open succeeds, so a constructor
// that throws destroys a Handle with nothing to discard.
struct ArchiveReader::Handle {
    zip_t* zip = nullptr;
    // Read-only: discarding never writes to the archive.
    ~Handle() {
        if (zip) zip_discard(zip);
    }
};

namespace {

// ZIP_FL_ENC_GUESS has libzip convert names in older encodings to UTF-8, which is why the result
// is decoded as UTF-8. A name libzip cannot give becomes an empty string, so the error messages
// can call this too.
QString EntryName(zip_t* zip, zip_uint64_t index) {
    const char* name = zip_get_name(zip, index, ZIP_FL_ENC_GUESS);
    return name ? QString::fromUtf8(name) : QString();
}

// Passes on what libzip delivers, with no checks of its own: raw data for Open and OpenRawAt, and
// entries CheckedStream does not take, which libzip decompresses itself. It owns `file_` but reads
// through the archive's handle, so the ArchiveReader must stay alive while the stream is read.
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

// A stored or deflated entry read from its raw data.
class CheckedStream final : public ArchiveReader::Stream {
  public:
    // Takes over `raw`, which the destructor closes. A null `inflater` means a stored entry; that
    // one is read straight into the caller's buffer, so the 256 KiB input buffer is allocated only
    // for deflated data.
    CheckedStream(zip_file_t* raw, std::unique_ptr<Inflater> inflater, std::uint64_t size,
                  std::uint32_t crc, QString entry, QString archive)
        : raw_(raw),
          inflater_(std::move(inflater)),
          expectedSize_(size),
          expectedCrc_(crc),
          entry_(std::move(entry)),
          archive_(std::move(archive)) {
        if (inflater_) input_.resize(256 * 1024);
    }
    ~CheckedStream() override { zip_fclose(raw_); }
    CheckedStream(const CheckedStream&) = delete;
    CheckedStream& operator=(const CheckedStream&) = delete;

    // A reader that stops at the size the directory claims still gets every
    // check: the read that delivers the claimed last byte goes on to the
    // entry's real end, and more data than claimed, less, or a CRC-32 that
    // differs is a failure of that read.
    std::size_t Read(void* buffer, std::size_t capacity) override {
        // A zero capacity must stop here: ReadRaw takes a read of 0 bytes for the end of the
        // entry, so an empty request would end it too soon.
        if (finished_ || capacity == 0) return 0;
        std::size_t produced = inflater_ ? Inflate(buffer, capacity) : ReadRaw(buffer, capacity);
        crc_ = Crc32(crc_, buffer, produced);
        size_ += produced;
        // Tested after each read, so an entry that holds more than the directory claims fails as
        // soon as the surplus shows, not after all of it was produced.
        if (size_ > expectedSize_) throw ReadFailure(QStringLiteral("wrong size"));
        // Reaching the claimed size does not yet prove the end: ReadRaw learns of it only from a
        // read of 0 bytes, and the inflater may not have met its end mark. With a claimed size of
        // 100 and reads of 64, the first returns 64; the second produces 36, probes past the end
        // and runs Finish before it returns.
        if (size_ == expectedSize_ && !ended_) ReadPastEnd();
        if (ended_) Finish();
        return produced;
    }

  private:
    // Needs a capacity above 0, since a result of 0 sets `ended_`.
    std::size_t ReadRaw(void* buffer, std::size_t capacity) {
        const zip_int64_t n = zip_fread(raw_, buffer, capacity);
        if (n < 0) throw ReadFailure(QString::fromLocal8Bit(zip_file_strerror(raw_)));
        if (n == 0) ended_ = true;
        return static_cast<std::size_t>(n);
    }

    // At the claimed size: the entry must end here.
    void ReadPastEnd() {
        char probe[64];
        // One byte is enough to show surplus stored data. A deflated entry gets some room so that
        // the inflater can run on to its end mark; any byte it writes there is surplus.
        const std::size_t extra = inflater_ ? Inflate(probe, sizeof probe) : ReadRaw(probe, 1);
        if (extra != 0 || !ended_) throw ReadFailure(QStringLiteral("wrong size"));
    }

    // Fills the buffer until it is full or the compressed stream ends, so a short count means
    // `ended_` is set. The inflater moves `next_`, `inputLength_`, `out` and `room` along itself;
    // input left over when the buffer is full waits for the next call.
    std::size_t Inflate(void* buffer, std::size_t capacity) {
        auto* out = static_cast<unsigned char*>(buffer);
        std::size_t room = capacity;
        while (room > 0 && !ended_) {
            if (inputLength_ == 0 && !inputEnd_) {
                const zip_int64_t n = zip_fread(raw_, input_.data(), input_.size());
                if (n < 0) throw ReadFailure(QString::fromLocal8Bit(zip_file_strerror(raw_)));
                // An empty read marks the end of the raw data only. The loop still calls the
                // inflater after it, which may hold output it has not delivered yet.
                inputEnd_ = n == 0;
                next_ = input_.data();
                inputLength_ = static_cast<std::size_t>(n);
            }
            // Input left plus room left shrinks whenever the inflater takes or writes a byte. With
            // no input and 4096 bytes of room the sum is 4096; if it is still 4096 after the call
            // and the raw data is used up, the stream was cut short, and without this test the
            // loop would never end.
            const std::size_t before = inputLength_ + room;
            const Inflater::Status status = inflater_->Inflate(next_, inputLength_, out, room);
            if (status == Inflater::Status::End) {
                ended_ = true;
            } else if (status == Inflater::Status::Damaged) {
                throw ReadFailure(QStringLiteral("damaged compressed data"));
            } else if (inputEnd_ && inputLength_ == 0 && inputLength_ + room == before) {
                throw ReadFailure(QStringLiteral("the compressed data ends early"));
            }
        }
        return capacity - room;
    }

    // Runs once, when the entry's data has ended. An entry shorter than claimed is caught here,
    // since Read itself tests only for too much. `finished_` is set first, so a later Read returns
    // 0 whatever the checks find.
    void Finish() {
        finished_ = true;
        if (size_ != expectedSize_) throw ReadFailure(QStringLiteral("wrong size"));
        if (static_cast<std::uint32_t>(crc_) != expectedCrc_)
            throw ReadFailure(QStringLiteral("CRC error"));
    }

    // Builds the failure and leaves the throw to the caller, so each place that stops reading
    // shows it.
    Failure ReadFailure(const QString& reason) const {
        return Failure{zeBadEntry, QStringLiteral("Cannot read entry '%1' of archive '%2': %3")
                                       .arg(entry_, Shown(archive_), reason)};
    }

    zip_file_t* raw_;
    std::unique_ptr<Inflater> inflater_;  // none for a stored entry
    // Size and CRC-32 as the archive's directory states them, compared with what was really read.
    std::uint64_t expectedSize_;
    std::uint32_t expectedCrc_;
    QString entry_;
    QString archive_;
    std::vector<unsigned char> input_;
    const unsigned char* next_ = nullptr;  // the input not yet inflated
    std::size_t inputLength_ = 0;
    // Running CRC-32 of the bytes handed out, carried from one Read to the next.
    std::uint32_t crc_ = 0;
    std::uint64_t size_ = 0;
    // Three separate ends: `inputEnd_` when the raw data of a deflated entry is used up, `ended_`
    // when the entry's own bytes are complete, `finished_` when the final checks have begun.
    bool inputEnd_ = false;
    bool ended_ = false;
    bool finished_ = false;
};

}  // namespace

ArchiveReader::ArchiveReader(const QString& path, Codec codec)
    : path_(path), codec_(codec), handle_(std::make_unique<Handle>()) {
    int code = 0;
    handle_->zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code);
    if (!handle_->zip) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        // Copied into a QString before zip_error_fini, which may free the text.
        const QString reason = QString::fromLocal8Bit(zip_error_strerror(&error));
        zip_error_fini(&error);
        throw Failure{zeNotZip,
                      QStringLiteral("Cannot open archive '%1': %2").arg(Shown(path), reason)};
    }
}

ArchiveReader::~ArchiveReader() = default;

// Reports 0 entries when libzip gives a negative count.
int ArchiveReader::Count() const {
    const zip_int64_t n = zip_get_num_entries(handle_->zip, 0);
    return n < 0 ? 0 : static_cast<int>(n);
}

// Fields libzip does not mark as valid keep their defaults, so a missing size or CRC-32 cannot be
// told from a default value here. An index outside the directory throws Failure.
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
            // The upper 16 bits are the POSIX mode: attributes 0x81A40000 give 0x81A4, octal
            // 100644, a regular file with rw-r--r--. An upper half of zero counts as no mode
            // stored.
            info.unixMode = attributes >> 16;
            info.hasUnixMode = info.unixMode != 0;
        }
    }
    return info;
}

QByteArray ArchiveReader::Comment() const {
    int length = 0;
    // ZIP_FL_ENC_RAW returns the bytes as stored, without conversion; the explicit length keeps
    // any zero bytes inside them.
    const char* comment = zip_get_archive_comment(handle_->zip, &length, ZIP_FL_ENC_RAW);
    return comment && length > 0 ? QByteArray(comment, length) : QByteArray();
}

// Chooses the stream: stored and deflated entries that are not encrypted go through CheckedStream,
// everything else and every raw request through EntryStream.
std::unique_ptr<ArchiveReader::Stream> ArchiveReader::Open(int index, bool raw) const {
    const auto i = static_cast<zip_uint64_t>(index);
    if (!raw) {
        zip_stat_t st;
        zip_stat_init(&st);
        // CheckedStream needs the method, the size and the CRC-32 to do its checks, so an entry
        // lacking one of them is left to libzip, as is an encrypted one.
        const bool known =
            zip_stat_index(handle_->zip, i, 0, &st) == 0 && (st.valid & ZIP_STAT_COMP_METHOD) &&
            (st.valid & ZIP_STAT_SIZE) && (st.valid & ZIP_STAT_CRC) &&
            !((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE);
        if (known && (st.comp_method == ZIP_CM_STORE || st.comp_method == ZIP_CM_DEFLATE)) {
            // ZIP_FL_COMPRESSED hands out the data as stored, which keeps libzip from inflating it
            // before our own codec does.
            zip_file_t* file = zip_fopen_index(handle_->zip, i, ZIP_FL_COMPRESSED);
            if (!file)
                throw Failure{zeBadEntry,
                              QStringLiteral("Cannot read entry '%1' of archive '%2': %3")
                                  .arg(EntryName(handle_->zip, i), Shown(path_),
                                       QString::fromLocal8Bit(zip_strerror(handle_->zip)))};
            std::unique_ptr<Inflater> inflater;
            try {
                if (st.comp_method == ZIP_CM_DEFLATE) inflater = Inflater::Make(codec_);
            } catch (const std::bad_alloc&) {
                // No stream owns the file yet, so it has to be closed by hand before throwing.
                zip_fclose(file);
                throw Failure{
                    zeCompression,
                    QStringLiteral("Cannot read entry '%1' of archive '%2': out of memory")
                        .arg(EntryName(handle_->zip, i), Shown(path_))};
            }
            return std::make_unique<CheckedStream>(file, std::move(inflater), st.size, st.crc,
                                                   EntryName(handle_->zip, i), path_);
        }
    }
    // Without the flag libzip decompresses the entry and checks its CRC-32 itself. No password is
    // set on the archive, so opening an encrypted entry for its contents fails here.
    zip_file_t* file = zip_fopen_index(handle_->zip, i, raw ? ZIP_FL_COMPRESSED : 0);
    if (!file)
        throw Failure{zeBadEntry, QStringLiteral("Cannot read entry '%1' of archive '%2': %3")
                                      .arg(EntryName(handle_->zip, i), Shown(path_),
                                           QString::fromLocal8Bit(zip_strerror(handle_->zip)))};
    return std::make_unique<EntryStream>(file, EntryName(handle_->zip, i), path_);
}

std::unique_ptr<ArchiveReader::Stream> ArchiveReader::OpenRawAt(int index,
                                                                std::uint64_t offset) const {
    const auto i = static_cast<zip_uint64_t>(index);
    zip_file_t* file = zip_fopen_index(handle_->zip, i, ZIP_FL_COMPRESSED);
    if (!file)
        throw Failure{zeBadEntry, QStringLiteral("Cannot read entry '%1' of archive '%2': %3")
                                      .arg(EntryName(handle_->zip, i), Shown(path_),
                                           QString::fromLocal8Bit(zip_strerror(handle_->zip)))};
    // Created before the seek so that a failed seek closes the file as the exception leaves.
    auto stream = std::make_unique<EntryStream>(file, EntryName(handle_->zip, i), path_);
    // `offset` counts bytes of the stored data, not of the uncompressed contents; 0 needs no seek.
    if (offset > 0 && zip_fseek(file, static_cast<zip_int64_t>(offset), SEEK_SET) != 0)
        throw Failure{zeBadEntry,
                      QStringLiteral("Cannot read entry '%1' of archive '%2' from offset %3: %4")
                          .arg(EntryName(handle_->zip, i), Shown(path_))
                          .arg(offset)
                          .arg(QString::fromLocal8Bit(zip_file_strerror(file)))};
    return stream;
}

// Both sizes must be known, because ParseRestartsField checks the points against them. Only the
// central directory is searched, where the writer puts the field.
std::vector<RestartPoint> ArchiveReader::Restarts(int index) const {
    const auto i = static_cast<zip_uint64_t>(index);
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(handle_->zip, i, 0, &st) != 0 || !(st.valid & ZIP_STAT_COMP_METHOD) ||
        st.comp_method != ZIP_CM_DEFLATE || !(st.valid & ZIP_STAT_SIZE) ||
        !(st.valid & ZIP_STAT_COMP_SIZE))
        return {};
    zip_uint16_t length = 0;
    const zip_uint8_t* data = zip_file_extra_field_get_by_id(handle_->zip, i, kRestartsFieldId, 0,
                                                             &length, ZIP_FL_CENTRAL);
    if (!data) return {};
    return ParseRestartsField(data, length, st.comp_size, st.size);
}

std::vector<RestartPoint> ParseRestartsField(const unsigned char* data, std::size_t length,
                                             std::uint64_t compressedSize,
                                             std::uint64_t uncompressedSize) {
    // Guards the reads of the version and count bytes; any version but 1 yields no points.
    if (length < 2 || data[0] != 1) return {};
    const std::size_t count = data[1];
    // As long as its points need, or (earlier archives) the reserved length.
    if (count > ParallelDeflate::kMostRestarts ||
        (length != 2 + 16 * count && length != kRestartsFieldLength))
        return {};
    const auto le64 = [](const unsigned char* p) { return LittleEndian(p, 8); };
    std::vector<RestartPoint> points;
    RestartPoint before;  // the data's start
    for (std::size_t k = 0; k < count; ++k) {
        // `output` is the offset in the compressed data and `input` the one in the entry's own
        // bytes, named from the compressor's side.
        const RestartPoint point{le64(data + 2 + 16 * k), le64(data + 2 + 16 * k + 8)};
        // One bad pair rejects the whole list. With sizes 1000 and 4000, the points (300, 1500)
        // and (300, 2500) give none, because the second does not rise in the compressed data;
        // (1000, 2500) would fail as well, lying at the end instead of inside.
        if (point.output <= before.output || point.input <= before.input ||
            point.output >= compressedSize || point.input >= uncompressedSize)
            return {};
        points.push_back(point);
        before = point;
    }
    return points;
}

}  // namespace zipio
