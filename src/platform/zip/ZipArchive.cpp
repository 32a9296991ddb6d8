/*
 * Adds files to a ZIP archive, extracts, tests and reads its entries, and turns the failures
 * thrown on the way into an error code, a message and a callback. The public methods clear the
 * error state and hand the larger jobs to a ZipOperation made for that one call, which works on
 * the archive object's own fields. Adding writes a whole new archive: kept entries are copied, new
 * files compressed, the result read back, and then published. Extraction selects entries first and
 * writes them afterwards, one temporary file at a time. The cached directory changes when a name
 * is set or an Add succeeds.
 */
#include "platform/zip/ZipArchive.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QRegularExpression>
#include <QThread>
#include <algorithm>
#include <new>

#include "platform/zip/ArchiveIO.h"
#include "platform/zip/Codec.h"
#include "platform/zip/ParallelDeflate.h"
#include "platform/zip/PieceCheck.h"
#include "platform/zip/TempFile.h"

using zipio::Failure;
using zipio::Shown;
using zipio::SystemReason;

namespace {

// Files from this size on get ZIP64 records. Deflate can grow incompressible
// data a little, so the mark stays well below the 4 GiB limit of the plain
// header fields.
constexpr std::uint64_t kZip64Threshold = 0xF0000000ull;
// In a plain header field 0xFFFFFFFF is itself the mark that the real size stands in a ZIP64
// record, so a size that reaches it is as unfit as a greater one. That is why AddFile compares
// with >=.
constexpr std::uint64_t kPlainLimit = 0xFFFFFFFFull;
constexpr std::size_t kChunk = 1024 * 1024;
// The high byte of "version made by" in the ZIP format. The value 3 says that the upper half of
// the external attributes holds a Unix st_mode.
constexpr std::uint16_t kHostUnix = 3;

// Gives the 8-bit form of a path that system calls take. The result is a temporary in most calls
// here, so its constData() is good until the end of the full expression and must not be stored.
QByteArray Native(const QString& path) {
    return QFile::encodeName(path);
}

// Reads up to `capacity` bytes; 0 only at the end. Sets errno and returns -1
// on error.
ssize_t ReadSome(int fd, void* buffer, std::size_t capacity) {
    // Retries only when a signal came before any byte was read. A short read is handed on as it
    // is, so callers have to loop until they get 0.
    for (;;) {
        const ssize_t n = ::read(fd, buffer, capacity);
        if (n >= 0 || errno != EINTR) return n;
    }
}

// Goes on until the whole buffer is out, since write() may take a part of it: if 600000 of 1048576
// bytes are taken, the next round offers the other 448576.
bool WriteAll(int fd, const void* data, std::size_t length) {
    const auto* bytes = static_cast<const char*>(data);
    while (length > 0) {
        const ssize_t n = ::write(fd, bytes, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write() that returns 0 sets no errno, yet the caller builds its message from
            // errno, so one is supplied here.
            if (n == 0) errno = ENOSPC;
            return false;
        }
        bytes += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

QString BareName(const QString& name) {
    return TZipArchive::BareName(name);
}

// An entry's data as a sequential device, inflated as it is read.
class TZipEntryReader final : public QIODevice {
  public:
    TZipEntryReader(std::unique_ptr<zipio::ArchiveReader> reader, int index, qint64 size)
        : reader_(std::move(reader)), stream_(reader_->Open(index, false)), size_(size) {
        QIODevice::open(QIODevice::ReadOnly);
    }

    bool isSequential() const override { return true; }
    qint64 size() const override { return size_; }
    // The base class counts what lies unread in its own buffer, and read_ counts what has been
    // handed to that buffer, so the two parts do not overlap. With a size of 100, 64 bytes fetched
    // and 10 of them consumed, the sum is 54 + 36 = 90. The max keeps the second part from going
    // negative when an entry yields more than its stated size.
    qint64 bytesAvailable() const override {
        return QIODevice::bytesAvailable() + std::max<qint64>(size_ - read_, 0);
    }

  protected:
    // Turns exceptions into the -1 and error string that QIODevice users expect. A failure is
    // final: failed_ makes later calls return -1 at once instead of reading on from a stream that
    // broke off in the middle.
    qint64 readData(char* data, qint64 maxSize) override {
        if (failed_) return -1;
        try {
            const std::size_t n = stream_->Read(data, static_cast<std::size_t>(maxSize));
            read_ += static_cast<qint64>(n);
            return static_cast<qint64>(n);
        } catch (const Failure& f) {
            failed_ = true;
            setErrorString(f.message);
            return -1;
        } catch (const std::bad_alloc&) {
            failed_ = true;
            setErrorString(QStringLiteral("out of memory"));
            return -1;
        }
    }
    qint64 writeData(const char*, qint64) override { return -1; }

  private:
    // Must stay declared before stream_: the constructor opens the stream from it, so it has to be
    // built first, and members are destroyed in reverse order, so the stream goes before its
    // reader.
    std::unique_ptr<zipio::ArchiveReader> reader_;
    std::unique_ptr<zipio::ArchiveReader::Stream> stream_;
    qint64 size_;
    qint64 read_ = 0;
    bool failed_ = false;
};

// Square brackets alone do not count, so "a[1].txt" is taken as a plain path.
bool HasWildcard(const QString& text) {
    return text.contains(QLatin1Char('*')) || text.contains(QLatin1Char('?'));
}

// Raises OnProgress for one operation: at the start and end of each item and
// whenever the total per cent changes, so a large file gives about a hundred
// events rather than one per block.
class ProgressReporter {
  public:
    ProgressReporter(std::function<void(const TZipProgressDetails&)> sink, int count,
                     std::int64_t totalSize)
        : emit_(std::move(sink)) {
        d_.TotalCount = count;
        d_.TotalSize = totalSize;
    }

    // itemBase_ fixes the total reached before this item; positions within the item are added to
    // it. With items of 300 and 100 bytes, the second has base 300, and its position 50 gives 350
    // of 400, or 87 per cent.
    void BeginItem(int number, const QString& name, std::int64_t size) {
        d_.ItemNumber = number;
        d_.ItemName = name;
        d_.ItemSize = size;
        d_.ItemPosition = 0;
        itemBase_ = d_.TotalPosition;
        Emit();
    }

    // Takes the position within the item, not the number of bytes since the last call.
    // TotalPerCent still holds the value last sent, which is what the comparison relies on.
    void Advance(std::int64_t itemPosition) {
        d_.ItemPosition = itemPosition;
        d_.TotalPosition = itemBase_ + itemPosition;
        if (PerCent() != d_.TotalPerCent) Emit();
    }

    // Moves the total to the item's end whatever Advance reached. An item that was passed over or
    // failed halfway thus counts in full, and the items after it start from the right base.
    void EndItem(std::int64_t itemSize) {
        d_.ItemPosition = itemSize;
        d_.TotalPosition = itemBase_ + itemSize;
        Emit();
    }

  private:
    int PerCent() const {
        // Guards the division when there is nothing but empty files; the per cent then stays 0
        // from start to end.
        if (d_.TotalPosition <= 0 || d_.TotalSize <= 0) return 0;
        return static_cast<int>(d_.TotalPosition * 100 / d_.TotalSize);
    }
    void Emit() {
        d_.TotalPerCent = PerCent();
        emit_(d_);
    }

    std::function<void(const TZipProgressDetails&)> emit_;
    TZipProgressDetails d_;
    std::int64_t itemBase_ = 0;
};

// A file to add.
struct Source {
    QString path;
    QByteArray entryName;  // the bare file name, UTF-8
    // As found when the names were collected. It serves the progress total; AddFile takes the size
    // anew from the open file.
    std::int64_t size = 0;
};

// What an added entry must read back as.
struct Expected {
    QString name;
    std::uint64_t size;
    std::uint32_t crc;
};

// Decides which entries a list of patterns selects. A pattern is tried without regard to case
// against the full entry name and against the bare one, so "*.txt" takes "docs/A.TXT" through its
// bare name.
class EntryMatcher {
  public:
    explicit EntryMatcher(const QStringList& patterns) {
        for (const QString& pattern : patterns) {
            // Taken as "everything" before any conversion: as a true wildcard "*.*" would miss
            // names without a dot. One such pattern makes the rest of the list irrelevant, hence
            // the early return.
            if (pattern == QLatin1String("*.*") || pattern == QLatin1String("*")) {
                all_ = true;
                return;
            }
            patterns_.append(
                QRegularExpression(QRegularExpression::wildcardToRegularExpression(pattern),
                                   QRegularExpression::CaseInsensitiveOption));
        }
        // No patterns at all also means every entry.
        all_ = patterns_.isEmpty();
    }
    bool Matches(const QString& name, const QString& bare) const {
        if (all_) return true;
        return std::any_of(patterns_.begin(), patterns_.end(), [&](const QRegularExpression& re) {
            return re.match(name).hasMatch() || re.match(bare).hasMatch();
        });
    }

  private:
    bool all_ = false;
    QList<QRegularExpression> patterns_;
};

// Takes the error number by value, so that it is fixed before the message is put together, as that
// work may change errno.
[[noreturn]] void ThrowSourceRead(const QString& path, int err) {
    throw Failure{zeSourceRead,
                  QStringLiteral("Cannot read file '%1': %2").arg(Shown(path), SystemReason(err))};
}

}  // namespace

// The body of Add, kept apart so that the public operation only turns
// failures into ErrCode and ErrMessage.
class ZipOperation {
  public:
    explicit ZipOperation(TZipArchive& zip) : zip_(zip) {}

    // Runs in an order that leaves the costly and lasting steps to the end: sources and old
    // entries are checked before the writer exists, and the old archive's name is given to the new
    // file after the read-back. Returns the number of files added, without the entries kept from
    // before.
    int Add() {
        if (zip_.zipFileName_.isEmpty())
            throw Failure{zeArchiveCreate,
                          QStringLiteral("Cannot create archive: no archive name")};
        if (zip_.FSpecArgs.isEmpty())
            throw Failure{
                zeNothingToDo,
                QStringLiteral("Nothing to add to archive '%1'").arg(Shown(zip_.zipFileName_))};
        const std::vector<Source> sources = CollectSources();
        // The archive has not been looked at yet, and FSpecArgs keeps its names on this path.
        if (sources.empty()) return 0;  // each missing file has been reported

        const QString& archivePath = zip_.zipFileName_;
        std::unique_ptr<zipio::ArchiveReader> previous;
        std::optional<unsigned> mode;
        struct stat st;
        if (::stat(Native(archivePath).constData(), &st) == 0) {
            if (!S_ISREG(st.st_mode))
                throw Failure{zeArchiveCreate, QStringLiteral("Cannot create archive '%1': %2")
                                                   .arg(Shown(archivePath), SystemReason(EISDIR))};
            // Remembered so that the new file, which takes the old one's place, can be given the
            // same permission bits. It is set for an empty file too, though that has no reader.
            mode = st.st_mode & 07777;
            // An empty file is taken as an empty archive and replaced.
            if (st.st_size > 0) previous = std::make_unique<zipio::ArchiveReader>(archivePath);
        }

        std::vector<int> kept;
        if (previous) kept = EntriesToKeep(*previous, sources);

        zipio::ArchiveWriter writer(archivePath);
        // Filled in the order in which entries are written, kept ones first and new files after
        // them. ReadBack compares by position, so a change of the writing order has to be made
        // here as well.
        std::vector<Expected> expected;
        for (int index : kept) expected.push_back(CopyEntry(*previous, index, writer));

        // From here on the files are being compressed: the names in FSpecArgs
        // have been consumed, whatever follows.
        zip_.FSpecArgs.clear();
        std::int64_t totalSize = 0;
        for (const Source& s : sources) totalSize += s.size;
        ProgressReporter progress([this](const TZipProgressDetails& d) { zip_.progress(d); },
                                  static_cast<int>(sources.size()), totalSize);
        int number = 0;
        for (const Source& source : sources)
            expected.push_back(AddFile(source, ++number, writer, progress));

        // The old archive's comment goes into the new one, so previous has to live up to this
        // call. Without an old archive the comment is empty and mode holds no value.
        writer.Finish(previous ? previous->Comment() : QByteArray(), mode);
        previous.reset();
        // Done on the temporary path and before Publish: a file that does not read back as
        // expected ends the operation with an exception before Publish is reached.
        std::vector<TZipDirEntry> directory = ReadBack(writer.TempPath(), expected);
        writer.Publish();
        // Replaced after Publish, so that after a failure FindEntry goes on answering from the
        // directory known before.
        zip_.directory_ = std::move(directory);
        return static_cast<int>(sources.size());
    }

    // Works in two passes. The first selects entries and reports those that cannot be extracted;
    // the second writes files. The split lets progress start with the final count and total size.
    // Returns how many files were written.
    int Extract(const QStringList& patterns) {
        const QString& archivePath = zip_.zipFileName_;
        if (archivePath.isEmpty())
            throw Failure{zeNotZip, QStringLiteral("Cannot open archive: no archive name")};
        const zipio::ArchiveReader reader(archivePath);
        const QString folder = zip_.ExtrBaseDir.isEmpty() ? QStringLiteral(".") : zip_.ExtrBaseDir;
        struct stat st;
        // Checked once here, so that an unusable folder gives a single failure instead of one for
        // each selected entry.
        int folderError = 0;
        if (::stat(Native(folder).constData(), &st) != 0)
            folderError = errno;
        else if (!S_ISDIR(st.st_mode))
            folderError = ENOTDIR;
        if (folderError != 0)
            throw Failure{zeExtractWrite, QStringLiteral("Cannot extract into '%1': %2")
                                              .arg(Shown(folder), SystemReason(folderError))};

        struct Selected {
            int index;
            zipio::EntryInfo info;
            QString bare;
        };
        std::vector<Selected> selected;
        bool skipped = false;
        const EntryMatcher matcher(patterns);
        for (int i = 0; i < reader.Count(); ++i) {
            zipio::EntryInfo info = reader.Entry(i);
            // A reference into info, so it must not be used once info has been moved into selected
            // below.
            const QString& name = info.dir.FileName;
            const QString bare = BareName(name);
            if (!matcher.Matches(name, bare)) continue;
            // Folder entries: folders are not recreated.
            if ((!name.isEmpty() && bare.isEmpty()) || (info.hasUnixMode && S_ISDIR(info.unixMode)))
                continue;
            QString reason;
            // An empty bare name can here come only from an empty entry name, since names that end
            // in a separator were passed over above as folders. "." and ".." would name a folder
            // rather than a file.
            if (bare.isEmpty() || bare == QLatin1String(".") || bare == QLatin1String(".."))
                reason = QStringLiteral("its name holds no file name");
            else if (info.hasUnixMode && S_ISLNK(info.unixMode))
                reason = QStringLiteral("it is a symbolic link");
            else if (info.hasUnixMode && !S_ISREG(info.unixMode))
                reason = QStringLiteral("it is not a regular file");
            else if (info.encrypted)
                reason = QStringLiteral("it is encrypted");
            if (!reason.isEmpty()) {
                // Keeps the check after the loop from throwing "nothing to extract" over the more
                // exact reason reported here.
                skipped = true;
                zip_.fail(zeEntrySkipped, QStringLiteral("Entry '%1' of archive '%2' skipped: %3")
                                              .arg(name, Shown(archivePath), reason));
                continue;
            }
            selected.push_back({i, std::move(info), bare});
        }
        if (selected.empty() && !skipped)
            throw Failure{
                zeNothingToDo,
                QStringLiteral("No entry of archive '%1' to extract").arg(Shown(archivePath))};

        std::int64_t totalSize = 0;
        for (const Selected& s : selected)
            totalSize += static_cast<std::int64_t>(s.info.dir.UncompressedSize);
        ProgressReporter progress([this](const TZipProgressDetails& d) { zip_.progress(d); },
                                  static_cast<int>(selected.size()), totalSize);
        // One buffer serves all entries, so memory use does not grow with their number or size.
        std::vector<char> buffer(kChunk);
        int written = 0;
        int number = 0;
        for (const Selected& s : selected) {
            // The folder part of an entry name is dropped, so files land directly in the target
            // folder. Entries "a/x.txt" and "b/x.txt" therefore share one target: when both can be
            // written, the first stays without ExtrOverWrite and the last wins with it.
            const QString target = QDir(folder).filePath(s.bare);
            progress.BeginItem(++number, s.info.dir.FileName,
                               static_cast<std::int64_t>(s.info.dir.UncompressedSize));
            // A kept file is a notice and not a failure: report with code 0 leaves ErrCode as it
            // was, and the file is not counted as written.
            if (!(zip_.ExtrOptions & ExtrOverWrite) && QFileInfo::exists(target)) {
                zip_.report(0,
                            QStringLiteral("File '%1' exists and is kept; entry '%2' not extracted")
                                .arg(Shown(target), s.info.dir.FileName));
            } else {
                try {
                    ExtractEntry(reader, s.index, s.info, folder, target, buffer, progress);
                    zip_.extractedFiles_.append(target);
                    ++written;
                } catch (const Failure& f) {
                    // One entry's failure does not stop the others.
                    zip_.fail(f.code, f.message);
                }
            }
            // Reached for kept and failed files as well, so the total position still ends at the
            // total size.
            progress.EndItem(static_cast<std::int64_t>(s.info.dir.UncompressedSize));
        }
        return written;
    }

    // Inflates the first entry of that name to its end and throws the bytes away. Damage that the
    // stream finds arrives as a Failure from Read; the length is compared here. Returns true or
    // throws.
    bool TestEntry(const QString& fileName) {
        const zipio::ArchiveReader reader(zip_.zipFileName_);
        for (int i = 0; i < reader.Count(); ++i) {
            const zipio::EntryInfo info = reader.Entry(i);
            if (info.dir.FileName != fileName) continue;
            const auto stream = reader.Open(i, false);
            std::vector<char> buffer(kChunk);
            std::uint64_t size = 0;
            while (const std::size_t n = stream->Read(buffer.data(), buffer.size())) size += n;
            if (size != info.dir.UncompressedSize)
                throw Failure{zeBadEntry,
                              QStringLiteral("Cannot read entry '%1' of archive '%2': wrong size")
                                  .arg(fileName, Shown(zip_.zipFileName_))};
            return true;
        }
        throw Failure{zeNothingToDo, QStringLiteral("Archive '%1' has no entry '%2'")
                                         .arg(Shown(zip_.zipFileName_), fileName)};
    }

  private:
    // The files named by FSpecArgs; those that cannot be added are reported
    // and left out.
    std::vector<Source> CollectSources() {
        std::vector<Source> sources;
        // Checks one path and puts it on the list. Problems go through fail and not through an
        // exception, so the remaining files are still added; when several are reported, ErrCode
        // keeps the last.
        auto take = [&](const QString& path) {
            struct stat st;
            const QByteArray native = Native(path);
            if (::stat(native.constData(), &st) != 0) {
                zip_.fail(zeSourceRead, QStringLiteral("Cannot read file '%1': %2")
                                            .arg(Shown(path), SystemReason(errno)));
                return;
            }
            if (!S_ISREG(st.st_mode)) {
                zip_.fail(
                    zeSourceRead,
                    QStringLiteral("Cannot read file '%1': not a regular file").arg(Shown(path)));
                return;
            }
            // Opened just to see whether it can be, and closed again on return. An unreadable file
            // is thus left out here, whereas the same error in AddFile would end the whole
            // operation.
            rtl::UniqueFd probe(::open(native.constData(), O_RDONLY | O_CLOEXEC));
            if (probe.get() < 0) {
                zip_.fail(zeSourceRead, QStringLiteral("Cannot read file '%1': %2")
                                            .arg(Shown(path), SystemReason(errno)));
                return;
            }
            Source source{path, QFileInfo(path).fileName().toUtf8(), st.st_size};
            // One entry per name: a later file of the same name wins.
            auto same = std::find_if(sources.begin(), sources.end(), [&](const Source& s) {
                return s.entryName == source.entryName;
            });
            // The later file takes the place of the earlier one in the list: "a/x.txt", "b/y.txt",
            // "c/x.txt" become "c/x.txt", "b/y.txt".
            if (same != sources.end())
                *same = std::move(source);
            else
                sources.push_back(std::move(source));
        };
        for (const QString& pattern : zip_.FSpecArgs) {
            const QFileInfo info(pattern);
            // Wildcards work in the last part of the path. A file whose real name holds a "*" or
            // "?" is taken literally, as it exists.
            if (HasWildcard(info.fileName()) && !info.exists()) {
                const QStringList names =
                    info.dir().entryList({info.fileName()}, QDir::Files | QDir::Hidden, QDir::Name);
                // A pattern without a match is reported like a missing file.
                if (names.isEmpty())
                    zip_.fail(zeSourceRead, QStringLiteral("Cannot read file '%1': %2")
                                                .arg(Shown(pattern), SystemReason(ENOENT)));
                for (const QString& name : names) take(info.dir().filePath(name));
            } else {
                take(pattern);
            }
        }
        return sources;
    }

    // Indexes of the entries of the previous archive that stay: all but
    // those replaced by a new file of the same name.
    std::vector<int> EntriesToKeep(const zipio::ArchiveReader& previous,
                                   const std::vector<Source>& sources) {
        std::vector<int> kept;
        for (int i = 0; i < previous.Count(); ++i) {
            const zipio::EntryInfo info = previous.Entry(i);
            const QByteArray name = info.dir.FileName.toUtf8();
            // Compares the full entry name with the bare source name, so adding "a.txt" replaces
            // "a.txt" and leaves "docs/a.txt" alone. The test comes before the two refusals below,
            // so an entry that could not be kept is no obstacle when it is being replaced.
            const bool replaced = std::any_of(sources.begin(), sources.end(),
                                              [&](const Source& s) { return s.entryName == name; });
            if (replaced) continue;
            if (info.dir.CompressionMethod != 0 && info.dir.CompressionMethod != Z_DEFLATED)
                throw Failure{zeBadEntry, QStringLiteral("Cannot keep entry '%1' of archive '%2': "
                                                         "compression method %3 is not supported")
                                              .arg(info.dir.FileName, Shown(zip_.zipFileName_),
                                                   QString::number(info.dir.CompressionMethod))};
            if (info.encrypted)
                throw Failure{zeBadEntry,
                              QStringLiteral("Cannot keep encrypted entry '%1' of archive '%2'")
                                  .arg(info.dir.FileName, Shown(zip_.zipFileName_))};
            kept.push_back(i);
        }
        return kept;
    }

    // Carries an entry of the previous archive over as it is stored.
    Expected CopyEntry(const zipio::ArchiveReader& previous, int index,
                       zipio::ArchiveWriter& writer) {
        const zipio::EntryInfo info = previous.Entry(index);
        zipio::NewEntry entry;
        entry.name = info.dir.FileName.toUtf8();
        entry.method = info.dir.CompressionMethod;
        entry.modified = info.modified;
        // Both sizes are known from the old directory, so unlike in AddFile nothing has to be
        // estimated.
        entry.zip64 = info.dir.UncompressedSize >= kZip64Threshold ||
                      info.dir.CompressedSize >= kZip64Threshold;
        // The host byte is carried over because it says how the external attributes, copied below,
        // are to be read. The low byte is the ZIP version, 4.5 with ZIP64 records and 2.0 without:
        // for host 3 that makes 0x032D or 0x0314.
        entry.versionMadeBy =
            static_cast<std::uint16_t>((info.hostSystem << 8) | (entry.zip64 ? 45 : 20));
        entry.externalAttributes = info.externalAttributes;
        writer.BeginEntry(entry);
        // With true the stream gives the bytes as they lie in the archive, still compressed, so
        // they match the method set above and need no inflating.
        const auto stream = previous.Open(index, true);
        std::vector<char> buffer(kChunk);
        while (const std::size_t n = stream->Read(buffer.data(), buffer.size()))
            writer.Write(buffer.data(), n);
        // Size and CRC describe the uncompressed data, which does not pass through here, so they
        // are taken from the old directory.
        writer.EndEntry(info.dir.UncompressedSize, info.dir.Crc32);
        return {info.dir.FileName, info.dir.UncompressedSize, info.dir.Crc32};
    }

    // Compresses or stores one file as a new entry and returns what the read-back must find. An
    // exception from here ends the whole Add, since the entry has already been begun in the writer
    // for most of the way.
    Expected AddFile(const Source& source, int number, zipio::ArchiveWriter& writer,
                     ProgressReporter& progress) {
        rtl::UniqueFd file(::open(Native(source.path).constData(), O_RDONLY | O_CLOEXEC));
        if (file.get() < 0) ThrowSourceRead(source.path, errno);
        struct stat st;
        // Asks the open descriptor, not the path, so size, time and mode belong to the very file
        // that is read below, even if the path has come to name another one.
        if (::fstat(file.get(), &st) != 0) ThrowSourceRead(source.path, errno);
#ifdef POSIX_FADV_SEQUENTIAL
        ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
        const auto size = static_cast<std::uint64_t>(st.st_size);
        const QString suffix = QFileInfo(source.path).suffix();
        // Deflate could only make an empty file longer. The suffix is the part after the last dot,
        // so "a.tar.gz" is looked up as "gz".
        const bool store = size == 0 || zip_.AddStoreSuffixes.contains(suffix, Qt::CaseInsensitive);

        zipio::NewEntry entry;
        entry.name = source.entryName;
        entry.method = store ? 0 : Z_DEFLATED;
        entry.level = zip_.CompressionLevel;
        entry.modified = st.st_mtime;
        // Has to be settled before BeginEntry, when the compressed size is not yet known. The size
        // from fstat decides, and the check after the data is read makes sure that the choice
        // held.
        entry.zip64 = zip_.ForceZip64 || size >= kZip64Threshold;
        entry.versionMadeBy =
            static_cast<std::uint16_t>((kHostUnix << 8) | (entry.zip64 ? 45 : 20));
        // The upper 16 bits carry type and permissions: a regular file with mode 0644 has st_mode
        // 0x81A4, which gives 0x81A40000.
        entry.externalAttributes = static_cast<std::uint32_t>(st.st_mode & 0xFFFF) << 16;
        writer.BeginEntry(entry);
        progress.BeginItem(number, source.path, static_cast<std::int64_t>(size));

        // Shared by both branches below. An error leaves as an exception, so a result of 0 means
        // the end of the file and nothing else.
        auto read = [&](unsigned char* buffer, std::size_t capacity) -> std::size_t {
            const ssize_t n = ReadSome(file.get(), buffer, capacity);
            if (n < 0) ThrowSourceRead(source.path, errno);
            return static_cast<std::size_t>(n);
        };
        std::uint64_t inputSize = 0;
        std::uint64_t outputSize = 0;
        std::uint32_t crc = 0;
        if (store) {
            std::vector<unsigned char> buffer(kChunk);
            while (const std::size_t n = read(buffer.data(), buffer.size())) {
                crc = zipio::Crc32(crc, buffer.data(), n);
                writer.Write(buffer.data(), n);
                inputSize += n;
                progress.Advance(static_cast<std::int64_t>(inputSize));
            }
            outputSize = inputSize;
        } else {
            // Made for the first file that needs compressing and kept for the later ones of the
            // same Add; when files are merely stored it is not made.
            if (!deflater_)
                deflater_ = std::make_unique<zipio::ParallelDeflate>(zip_.CompressionLevel);
            // Only the compressor's own errors are translated. A Failure from the read or write
            // callback is not caught here and keeps its code and message.
            try {
                const zipio::DeflateResult r = deflater_->Run(
                    read, [&](const unsigned char* data, std::size_t n) { writer.Write(data, n); },
                    [&](std::uint64_t done) { progress.Advance(static_cast<std::int64_t>(done)); });
                inputSize = r.inputSize;
                outputSize = r.outputSize;
                crc = r.crc;
            } catch (const zipio::DeflateError& e) {
                throw Failure{zeCompression,
                              QStringLiteral("Cannot compress file '%1': %2")
                                  .arg(Shown(source.path), QString::fromUtf8(e.what()))};
            }
        }
        // The header was begun on the strength of the fstat size. A file of 1000 bytes that yields
        // 1200 is refused, and so is an entry without ZIP64 records whose plain or compressed size
        // reaches the 32-bit limit.
        if (inputSize != size ||
            (!entry.zip64 && (inputSize >= kPlainLimit || outputSize >= kPlainLimit)))
            throw Failure{
                zeSourceRead,
                QStringLiteral("Cannot read file '%1': it changed while it was being added")
                    .arg(Shown(source.path))};
        writer.EndEntry(inputSize, crc);
        progress.EndItem(static_cast<std::int64_t>(inputSize));
        return {QString::fromUtf8(source.entryName), inputSize, crc};
    }

    // Reads the finished archive's directory with the other library and
    // checks every entry against what was written.
    std::vector<TZipDirEntry> ReadBack(const QString& tempPath,
                                       const std::vector<Expected>& expected) {
        const auto mismatch = [&] {
            return Failure{
                zeArchiveWrite,
                QStringLiteral("Cannot write archive '%1': it does not read back as written")
                    .arg(Shown(zip_.zipFileName_))};
        };
        std::vector<TZipDirEntry> directory;
        try {
            const zipio::ArchiveReader check(tempPath);
            for (int i = 0; i < check.Count(); ++i) directory.push_back(check.Entry(i).dir);
        } catch (const Failure&) {
            // A failure to read is reported as a failure to write, since the file at fault is the
            // one just made.
            throw mismatch();
        }
        // Must come before the loop, which uses one index for both lists.
        if (directory.size() != expected.size()) throw mismatch();
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const TZipDirEntry& e = directory[i];
            if (e.FileName != expected[i].name || e.UncompressedSize != expected[i].size ||
                e.Crc32 != expected[i].crc)
                throw mismatch();
        }
        // Handed back so that Add can use it as the new directory without opening the archive
        // again.
        return directory;
    }

    void ExtractEntry(const zipio::ArchiveReader& reader, int index, const zipio::EntryInfo& info,
                      const QString& folder, const QString& target, std::vector<char>& buffer,
                      ProgressReporter& progress) {
        const auto writeFailure = [&](int err) {
            return Failure{
                zeExtractWrite,
                QStringLiteral("Cannot write file '%1': %2").arg(Shown(target), SystemReason(err))};
        };
        // Permission bits only, never set-id bits; the umask applies.
        const unsigned mode = info.hasUnixMode ? (info.unixMode & 0777) | 0600 : 0666;
        // From here on an exception lets the destructor remove the unfinished file, while a file
        // already at target stays untouched until the rename. The mode computed above lets the
        // owner read and write: an entry with 04555 gives 0755, before the umask.
        zipio::TempFile temp(folder, BareName(target), mode);
        if (temp.Fd() < 0) throw writeFailure(temp.Error());
        const auto stream = reader.Open(index, false);
        std::int64_t position = 0;
        while (const std::size_t n = stream->Read(buffer.data(), buffer.size())) {
            if (!WriteAll(temp.Fd(), buffer.data(), n)) throw writeFailure(errno);
            position += static_cast<std::int64_t>(n);
            progress.Advance(position);
        }
        // Set after the last write, which would otherwise move the time again, and before the
        // descriptor is closed. The access time is left alone. The result is not checked: a time
        // that cannot be set does not make the extraction fail.
        if (info.modified > 0) {
            const struct timespec times[2] = {{0, UTIME_OMIT}, {info.modified, 0}};
            ::futimens(temp.Fd(), times);
        }
        // Some file systems report a failed write no earlier than here, so the file may take its
        // final name only after a close that worked.
        if (temp.Close() != 0) throw writeFailure(errno);
        if (!temp.RenameTo(target)) throw writeFailure(errno);
    }

    TZipArchive& zip_;
    std::unique_ptr<zipio::ParallelDeflate> deflater_;
};

TZipArchive::TZipArchive() = default;
TZipArchive::~TZipArchive() = default;

// The error state is cleared before the directory is loaded, as loading may set it; the other way
// round a failure would be wiped out.
void TZipArchive::SetZipFileName(const QString& fileName) {
    zipFileName_ = fileName;
    errCode_ = 0;
    errMessage_.clear();
    loadDirectory();
}

void TZipArchive::loadDirectory() {
    // Cleared first, so that a missing, empty or unreadable archive leaves no entries of the one
    // before.
    directory_.clear();
    if (zipFileName_.isEmpty()) return;
    struct stat st;
    // A missing or empty file is an archive still to be made.
    if (::stat(Native(zipFileName_).constData(), &st) != 0) return;
    if (S_ISREG(st.st_mode) && st.st_size == 0) return;
    try {
        const zipio::ArchiveReader reader(zipFileName_);
        // Collected aside and moved in at the end, so a failure halfway does not leave a partial
        // directory.
        std::vector<TZipDirEntry> entries;
        for (int i = 0; i < reader.Count(); ++i) entries.push_back(reader.Entry(i).dir);
        directory_ = std::move(entries);
    } catch (const Failure& f) {
        fail(f.code, f.message);
    }
}

QString TZipArchive::BareName(const QString& entryName) {
    // Both kinds of separator count, whichever comes last. lastIndexOf gives -1 when there is
    // none, so a plain name is returned whole; "a\b/c.txt" gives "c.txt" and "docs/" gives an
    // empty string.
    const qsizetype cut =
        std::max(entryName.lastIndexOf(QLatin1Char('/')), entryName.lastIndexOf(QLatin1Char('\\')));
    return entryName.mid(cut + 1);
}

// Returns a device that owns its reader, so it does not depend on this object after the call. On
// failure the result is null and the reason is in ErrCode and ErrMessage.
std::unique_ptr<QIODevice> TZipArchive::OpenEntry(const QString& fileName) {
    errCode_ = 0;
    errMessage_.clear();
    try {
        auto reader = std::make_unique<zipio::ArchiveReader>(zipFileName_);
        for (int i = 0; i < reader->Count(); ++i) {
            const zipio::EntryInfo info = reader->Entry(i);
            if (info.dir.FileName != fileName) continue;
            if (info.encrypted)
                throw Failure{zeBadEntry,
                              QStringLiteral("Cannot read entry '%1' of archive '%2': it is "
                                             "encrypted")
                                  .arg(fileName, Shown(zipFileName_))};
            // Read before the reader is moved into the device.
            const auto size = static_cast<qint64>(info.dir.UncompressedSize);
            return std::make_unique<TZipEntryReader>(std::move(reader), i, size);
        }
        // Caught just below, so that this case is reported in the same way as the others.
        throw Failure{
            zeNothingToDo,
            QStringLiteral("Archive '%1' has no entry '%2'").arg(Shown(zipFileName_), fileName)};
    } catch (const Failure& f) {
        fail(f.code, f.message);
    } catch (const std::bad_alloc&) {
        fail(zeBadEntry,
             QStringLiteral("Cannot read archive '%1': out of memory").arg(Shown(zipFileName_)));
    }
    return nullptr;
}

// A false result raises no message and leaves ErrCode at 0, even when the archive cannot be
// opened, because it means "not proved" and not "damaged".
bool TZipArchive::CheckEntryInPieces(
    const QString& fileName, const std::function<void(const char* data, qint64 length)>& tail,
    const std::function<void()>& idle) {
    errCode_ = 0;
    errMessage_.clear();
    int index = -1;
    try {
        const zipio::ArchiveReader reader(zipFileName_);
        for (int i = 0; i < reader.Count() && index < 0; ++i)
            if (reader.Entry(i).dir.FileName == fileName) index = i;
    } catch (const Failure&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (index < 0) return false;
    // As many pieces at once as the process may use cores, at most eight
    // (a script has at most 33 pieces).
    const int threads = std::clamp(QThread::idealThreadCount(), 1, 8);
    // Stands outside the try block, so an exception that idle throws reaches the caller.
    return zipio::CheckInPieces(
        zipFileName_, index, zipio::PreferredCodec(), threads,
        [&tail](const char* data, std::size_t length) { tail(data, static_cast<qint64>(length)); },
        idle);
}

// Feeds an entry to sink in order. tailOnly is a wish: it is met when the entry has restart
// points, and otherwise the whole entry is delivered, so the caller must be ready for both.
bool TZipArchive::ReadEntry(const QString& fileName,
                            const std::function<void(const char* data, qint64 length)>& sink,
                            bool tailOnly) {
    errCode_ = 0;
    errMessage_.clear();
    int index = -1;
    bool restarts = false;
    try {
        const zipio::ArchiveReader reader(zipFileName_);
        for (int i = 0; i < reader.Count() && index < 0; ++i)
            if (reader.Entry(i).dir.FileName == fileName) index = i;
        // The index is tested before Restarts is asked, as it is still -1 when no entry has the
        // name. That case goes on to OpenEntry, which reports it.
        restarts = tailOnly && index >= 0 && !reader.Restarts(index).empty();
    } catch (const Failure& f) {
        fail(f.code, f.message);
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    // The result is passed on as it is; there is no second attempt through OpenEntry.
    if (restarts)
        return zipio::ReadLastPiece(zipFileName_, index, zipio::PreferredCodec(),
                                    [&sink](const char* data, std::size_t length) {
                                        sink(data, static_cast<qint64>(length));
                                    });
    const std::unique_ptr<QIODevice> data = OpenEntry(fileName);
    if (!data) return false;
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = data->read(chunk.data(), chunk.size());
        // The chunks before the fault have already gone to sink, so the caller learns from the
        // return value alone that they are not the whole entry.
        if (n < 0) return false;
        if (n == 0) return true;
        sink(chunk.constData(), n);
    }
}

int TZipArchive::RemoveLeftovers(const QString& folder) {
    return zipio::TempFile::RemoveLeftovers(folder);
}

// The pointer leads into directory_ and becomes invalid when SetZipFileName or a successful Add
// replaces the list. Null when there is no such entry; with duplicates the first is found.
const TZipDirEntry* TZipArchive::FindEntry(const QString& fileName) const {
    const auto it = std::find_if(directory_.begin(), directory_.end(),
                                 [&](const TZipDirEntry& e) { return e.FileName == fileName; });
    return it == directory_.end() ? nullptr : &*it;
}

// A result above 0 does not rule out an error: files that were left out set ErrCode while the
// others are added. When the operation is broken off the result is 0.
int TZipArchive::Add() {
    errCode_ = 0;
    errMessage_.clear();
    try {
        return ZipOperation(*this).Add();
    } catch (const Failure& f) {
        fail(f.code, f.message);
    } catch (const std::bad_alloc&) {
        fail(zeCompression,
             QStringLiteral("Cannot write archive '%1': out of memory").arg(Shown(zipFileName_)));
    }
    return 0;
}

int TZipArchive::Extract() {
    errCode_ = 0;
    errMessage_.clear();
    extractedFiles_.clear();
    // Copied and cleared before anything can fail, so the patterns are used up even when the
    // archive does not open. Add, in contrast, clears them once compression is about to start.
    const QStringList patterns = FSpecArgs;
    FSpecArgs.clear();
    try {
        return ZipOperation(*this).Extract(patterns);
    } catch (const Failure& f) {
        fail(f.code, f.message);
    } catch (const std::bad_alloc&) {
        fail(zeExtractWrite,
             QStringLiteral("Cannot extract archive '%1': out of memory").arg(Shown(zipFileName_)));
    }
    // The count inside the operation is lost with the exception, but files finished before it are
    // in extractedFiles_, so they are still counted.
    return static_cast<int>(extractedFiles_.size());
}

bool TZipArchive::TestEntry(const QString& fileName) {
    errCode_ = 0;
    errMessage_.clear();
    try {
        return ZipOperation(*this).TestEntry(fileName);
    } catch (const Failure& f) {
        fail(f.code, f.message);
    }
    return false;
}

// Gives size and CRC from one pass over the file, so the two belong to the same bytes. It leaves
// the error state alone; a file that cannot be opened or fully read gives no value.
std::optional<TZipFileSum> TZipArchive::FileCrc32(const QString& path) {
    rtl::UniqueFd file(::open(Native(path).constData(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) return std::nullopt;
    std::vector<unsigned char> buffer(kChunk);
    TZipFileSum sum;
    for (;;) {
        const ssize_t n = ReadSome(file.get(), buffer.data(), buffer.size());
        if (n < 0) return std::nullopt;
        if (n == 0) return sum;
        // The running CRC is passed back in with each block, as AddFile does for stored files, so
        // the result does not depend on how the reads divide the file.
        sum.Crc32 = zipio::Crc32(sum.Crc32, buffer.data(), static_cast<std::size_t>(n));
        sum.Size += static_cast<std::uint64_t>(n);
    }
}

// Sets the fields before the callback runs, so a handler finds them up to date. A later failure
// overwrites an earlier one; a listener that needs them all has to collect the messages.
void TZipArchive::fail(int code, const QString& message) {
    errCode_ = code;
    errMessage_ = message;
    report(code, message);
}

void TZipArchive::report(int code, const QString& message) {
    if (OnMessage) OnMessage(*this, code, message);
}

void TZipArchive::progress(const TZipProgressDetails& details) {
    if (OnProgress) OnProgress(*this, details);
}
