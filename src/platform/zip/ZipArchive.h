#pragma once

#include <QFlags>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Result numbers of TZipArchive operations (ErrCode). ErrMessage names the
// file concerned and the system's reason.
enum TZipErrorCode : int {
    zeOk = 0,
    zeSourceRead = 1,     // a file to add is missing, not a regular file, unreadable or changed
    zeArchiveCreate = 2,  // the archive cannot be created in its folder or put in place
    zeArchiveWrite = 3,   // writing the archive failed (disk full, I/O error)
    zeNotZip = 4,         // the archive cannot be opened or is not a ZIP archive
    zeExtractWrite = 5,   // an extracted file cannot be written into ExtrBaseDir
    zeEntrySkipped = 6,   // an entry was not extracted: unsafe name, link, pipe or device
    zeNothingToDo = 7,    // FSpecArgs names no file, or no entry matches it
    zeBadEntry = 8,       // an entry's data is damaged or cannot be carried over (encrypted)
    zeCompression = 9,    // the compression library failed (out of memory)
};

// Options of Extract.
enum TZipExtrOption {
    ExtrOverWrite = 0x1,  // replace existing files; without it they are kept and reported
};
Q_DECLARE_FLAGS(TZipExtrOptions, TZipExtrOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TZipExtrOptions)

// What OnProgress passes. Positions count uncompressed bytes.
struct TZipProgressDetails {
    int TotalPerCent = 0;  // TotalPosition * 100 div TotalSize; 0 while either is 0
    int TotalCount = 0;    // items (files) of the operation
    int ItemNumber = 0;    // 1-based number of the current item
    QString ItemName;      // the current item: source path (Add) or entry name (Extract)
    std::int64_t ItemPosition = 0;
    std::int64_t ItemSize = 0;
    std::int64_t TotalPosition = 0;
    std::int64_t TotalSize = 0;
};

// One entry of the archive's central directory.
struct TZipDirEntry {
    QString FileName;  // the stored name, folders included when the archive has them
    std::uint64_t UncompressedSize = 0;
    std::uint64_t CompressedSize = 0;
    std::uint32_t Crc32 = 0;
    int CompressionMethod = 0;  // 0 stored, 8 deflated
};

// Size and CRC-32 of a file on disk.
struct TZipFileSum {
    std::uint64_t Size = 0;
    std::uint32_t Crc32 = 0;
};

class QIODevice;
class TZipArchive;
using TZipProgressEvent =
    std::function<void(TZipArchive& Sender, const TZipProgressDetails& Details)>;
using TZipMessageEvent =
    std::function<void(TZipArchive& Sender, int ErrCode, const QString& Message)>;

// A ZIP archive on disk: reads its directory, adds files, extracts entries.
//
// Operations never raise for archive or file failures: they set ErrCode and
// ErrMessage (0 and empty after success) and report the failure through
// OnMessage. An exception thrown by an event handler ends the operation, after
// the same clean-up as a failure, and propagates to the caller.
//
// Checking a backup before its script is deleted: after Add with ErrCode 0,
// FindEntry(bare name) gives the entry's size and CRC-32 to compare with
// FileCrc32(script). Add has already inflated every compressed block again
// and compared it with its input; TestEntry inflates the stored entry once
// more, as unzip -t does.
//
// Every operation runs on the calling thread and returns when finished; the
// events are raised on that thread. Add compresses on worker threads of its
// own, all joined before it returns. One object is not meant for concurrent
// use from several threads.
class TZipArchive {
  public:
    TZipArchive();
    ~TZipArchive();
    TZipArchive(const TZipArchive&) = delete;
    TZipArchive& operator=(const TZipArchive&) = delete;

    // --- settings ---------------------------------------------------------

    // The component never shows a dialog whatever these say; they are kept
    // as settings for the window that configures them.
    bool Unattended = true;
    bool ConfirmErase = false;

    // File names of the next Add (paths; the file-name part may hold
    // * and ?) or Extract (patterns matched against entry names; "*.*", "*"
    // or an empty list mean every entry).
    QStringList FSpecArgs;

    // Suffixes (without dot, any case) of files that Add stores without
    // compression: archives and pictures gain nothing from deflate.
    QStringList AddStoreSuffixes{"GIF", "PNG", "Z",   "ZIP", "ZOO", "ARC", "LZH",  "ARJ", "TAZ",
                                 "TGZ", "LHA", "RAR", "ACE", "CAB", "GZ",  "GZIP", "JAR"};

    // The folder Extract writes into; empty means the current folder.
    QString ExtrBaseDir;
    TZipExtrOptions ExtrOptions;

    // Deflate level of Add (1..9). With ISA-L, levels up to 6 use its level
    // 1, whose archives of SQL dumps stay within about 1 % of zip -6 in size
    // at several times its speed, and 7..9 its slower level 3; with zlib
    // alone the default is zlib's fastest level within 5 % of zip -6
    // (measured by bench/ZipArchiveBench.cpp).
    int CompressionLevel = kDefaultCompressionLevel;
    static constexpr int kDefaultCompressionLevel = 5;

    // Write ZIP64 records for every added file, not only for those that need
    // them (4 GiB and more). For peers that expect ZIP64.
    bool ForceZip64 = false;

    // Progress of Add and Extract: at the start and end of every item and at
    // every change of TotalPerCent.
    TZipProgressEvent OnProgress;
    // Every failure with its ErrCode and text, and notes with number 0 (a
    // file kept because ExtrOverWrite is off).
    TZipMessageEvent OnMessage;

    // --- archive ----------------------------------------------------------

    // Names the archive and loads its directory at once. A missing file is a
    // new, empty archive (ErrCode 0); a file that is not a ZIP archive gives
    // an empty directory and ErrCode zeNotZip.
    void SetZipFileName(const QString& fileName);
    const QString& ZipFileName() const { return zipFileName_; }

    // Number of entries of the loaded directory: 0 for a missing file, an
    // empty file or one that is not a ZIP archive.
    int Count() const { return static_cast<int>(directory_.size()); }

    // The loaded directory, in archive order; reloaded by Add and by setting
    // ZipFileName. The reference stays valid until the next of those.
    const std::vector<TZipDirEntry>& Directory() const { return directory_; }

    // The entry stored under exactly `fileName`, or null.
    const TZipDirEntry* FindEntry(const QString& fileName) const;

    // --- operations -------------------------------------------------------

    // Adds every file named in FSpecArgs to ZipFileName under its bare file
    // name, creating the archive if needed; an entry of the same name is
    // replaced, the others are kept. Files are streamed and compressed on all
    // cores; their suffix decides deflate or store (AddStoreSuffixes).
    //
    // The archive is written under a temporary name in its folder and renamed
    // into place only when complete and synced to disk: a failed Add leaves
    // the previous archive untouched and no temporary file behind. Before the
    // rename the new archive's directory is read back and each added entry is
    // checked against the size and CRC-32 of the bytes that were read, so a
    // successful Add guarantees entries that match the files as read (a file
    // that changes while it is read fails the Add).
    //
    // Files named in FSpecArgs that cannot be read (missing, not a regular
    // file, no permission) are reported (zeSourceRead) and the others are
    // still added. FSpecArgs is emptied once compression
    // has begun; when Add fails before that (no file to add, archive cannot
    // be created, existing archive unreadable) it is left as it was.
    // Returns the number of files added.
    int Add();

    // Extracts the entries matching FSpecArgs into ExtrBaseDir, each under its
    // bare file name; folders stored in the archive are not recreated. Only
    // regular files are written, never outside ExtrBaseDir: entries whose name
    // reduces to nothing, "." or "..", links, pipes and devices are skipped and
    // reported (zeEntrySkipped) while the rest go on. Each file is written
    // under a temporary name and renamed into place once complete and its
    // CRC-32 checked. FSpecArgs is empty afterwards. Returns the number of
    // files written; their full paths are in ExtractedFiles().
    int Extract();

    // Reads the entry stored under exactly `fileName` to its end without
    // writing it anywhere, as unzip -t does: true when it inflates cleanly
    // with its recorded size and CRC-32. Otherwise false, with ErrCode set
    // (zeNotZip, zeBadEntry, or zeNothingToDo for no such entry). Lets the
    // backup check an archive before it deletes the script.
    bool TestEntry(const QString& fileName);

    // The uncompressed data of the entry stored under exactly `fileName`, as
    // a sequential read-only device whose size() is the entry's size: the
    // entry is inflated as it is read, nothing is written anywhere, and its
    // CRC-32 is checked when the end is read (a mismatch or damaged data is a
    // read error, with the reason in errorString()). Null, with ErrCode set
    // (zeNotZip, zeBadEntry for an encrypted one, zeNothingToDo for no such
    // entry), when it cannot be opened. The device reads the archive file
    // itself and is independent of this object afterwards.
    std::unique_ptr<QIODevice> OpenEntry(const QString& fileName);
    // Proves the entry stored under exactly `fileName` whole on several
    // cores, as reading it to its end through OpenEntry would: true when it
    // inflates without fault to its size and CRC-32. Archives this program
    // writes while streaming carry the places it needs for that; for any
    // other entry, and whatever goes wrong, it proves nothing and answers
    // false (ErrCode stays 0), and the entry must be read through to know.
    // `tail` gets the entry's last bytes (some megabytes, from a line start
    // on, in order, on one thread of the check) and `idle` runs on the
    // calling thread about every 50 ms; when `idle` throws, the check stops
    // and the exception passes on.
    bool CheckEntryInPieces(const QString& fileName,
                            const std::function<void(const char* data, qint64 length)>& tail,
                            const std::function<void()>& idle);
    // Feeds `sink` the entry stored under exactly `fileName`, inflated, in
    // order, on the calling thread: with `tailOnly`, where the entry has
    // restart points, only its end, from its last restart point on (from
    // the first line start there); else the whole entry. True when what was
    // fed inflated without fault to the entry's end (the whole entry: with
    // its size and CRC-32), which proves nothing of the part before a
    // restart point; false otherwise, with ErrCode set when the archive or
    // the entry could not be opened. Lets a reader of the script's end (its
    // record) pass over the rest of a large entry.
    bool ReadEntry(const QString& fileName,
                   const std::function<void(const char* data, qint64 length)>& sink, bool tailOnly);
    // The entries' names without their folders ("/" and "\" both part
    // them), as a restore chooses among them.
    static QString BareName(const QString& entryName);

    // Removes from `folder` the temporary files that an Add or Extract of a
    // run that was killed left behind (hidden, named after the file they
    // were to become, with a random part and ".tmp"). A file that another
    // run is still writing is kept: each such file is locked while written.
    // Returns the number of files removed.
    static int RemoveLeftovers(const QString& folder);

    // Paths of the files the last Extract wrote, in archive order.
    const QStringList& ExtractedFiles() const { return extractedFiles_; }

    int ErrCode() const { return errCode_; }
    const QString& ErrMessage() const { return errMessage_; }

    // Size and CRC-32 of the file at `path`, read in a stream; nothing when it
    // cannot be read. Lets a caller compare a file with Directory().
    static std::optional<TZipFileSum> FileCrc32(const QString& path);

  private:
    friend class ZipOperation;
    void loadDirectory();
    void fail(int code, const QString& message);
    void report(int code, const QString& message);
    void progress(const TZipProgressDetails& details);

    QString zipFileName_;
    std::vector<TZipDirEntry> directory_;
    QStringList extractedFiles_;
    int errCode_ = 0;
    QString errMessage_;
};
