// TZipArchive against real files in a temporary folder, checked with the
// stock unzip and with archives built by libzip.
#include "platform/zip/ZipArchive.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <zlib.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

// Result of a tool run. An exitCode of -1 stands for a crash, so a comparison with 0 fails for it.
struct Run {
    int exitCode = -1;
    QByteArray out;
};

Run RunTool(const QString& program, const QStringList& args) {
    QProcess p;
    // Standard error stays out of the output, because UnzipBytes compares that output byte for
    // byte with the source.
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(program, args);
    // Ten minutes, in place of the 30 seconds that QProcess waits by default.
    p.waitForFinished(600000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput()};
}

// With -Z1 unzip prints the bare entry names, one per line and in archive order, which the
// replacement test relies on. Skipping empty parts drops the piece after the last newline.
QStringList UnzipNames(const QString& archive) {
    return QString::fromUtf8(RunTool("unzip", {"-Z1", archive}).out)
        .split('\n', Qt::SkipEmptyParts);
}

// With -p unzip writes the content of the entry alone to standard output, without names or
// messages around it.
QByteArray UnzipBytes(const QString& archive, const QString& entry) {
    return RunTool("unzip", {"-p", archive, entry}).out;
}

// Both the stock unzip and 7-Zip test every entry (data and CRC-32); 7-Zip
// also warns about headers that contradict each other.
bool StockToolsAccept(const QString& archive) {
    // The output is kept as well as the exit code, since a warning is looked for in its text.
    const Run sevenZip = RunTool("7z", {"t", archive});
    return RunTool("unzip", {"-tq", archive}).exitCode == 0 && sevenZip.exitCode == 0 &&
           !sevenZip.out.contains("WARNING");
}

// This returns nothing because the ASSERT macros leave a function with a plain return. A failure
// ends only this helper and marks the test as failed; the calling test runs on.
void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// A file that cannot be opened reads as empty, so comparing it with non-empty bytes fails as it
// should.
QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Lines like those of a dump script, with Turkish text, numbers and dates.
QByteArray DumpText(qsizetype size) {
    // The letters outside ASCII take several bytes in UTF-8, so the text is no plain ASCII and has
    // to be decoded with fromUtf8 before it is put into the line.
    static const char* const names[] = {"Çağrı Öztürk", "Işıl Güneş", "Şükrü Yılmaz", "Ayşe Kılıç"};
    QByteArray text;
    // Whole lines are added until the size is reached, so the last one can run past it; the 200
    // extra bytes leave room for that without a new allocation.
    text.reserve(size + 200);
    // Each value comes from the row number alone, so equal sizes give equal text and a test can
    // build the expected bytes again. Row 1 gives 'Işıl Güneş', '02.02.2024' and 37.01.
    for (int row = 1; text.size() < size; ++row)
        text += QStringLiteral("INSERT INTO `musteri` VALUES (%1,'%2','%3.%4.2024',%5.%6);\r\n")
                    .arg(row)
                    .arg(QString::fromUtf8(names[row % 4]))
                    .arg(row % 28 + 1, 2, 10, QChar('0'))
                    .arg(row % 12 + 1, 2, 10, QChar('0'))
                    .arg(row * 37 % 100000)
                    .arg(row % 100, 2, 10, QChar('0'))
                    .toUtf8();
    // The cut can fall inside a line or even inside a letter of several bytes. That does no harm,
    // as the tests compare bytes and not text.
    text.truncate(size);
    return text;
}

// Bytes that deflate cannot shrink, different on each run. The buffer starts uninitialized because
// the loop sets every byte, with values from 0 to 255.
QByteArray RandomBytes(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    auto* gen = QRandomGenerator::global();
    for (qsizetype i = 0; i < size; ++i) bytes[i] = static_cast<char>(gen->bounded(256));
    return bytes;
}

// Reference sum taken straight from zlib, to hold against the ones TZipArchive reports. The _z
// variant takes the length as size_t, so a QByteArray size needs no narrowing to uInt.
std::uint32_t Crc(const QByteArray& bytes) {
    return static_cast<std::uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(bytes.constData()),
                                              static_cast<size_t>(bytes.size())));
}

// Files of a folder, hidden ones included (a leftover temporary file would be
// hidden).
QStringList Listing(const QString& folder) {
    // Folders are listed too, and QDir::System adds pipes and broken links, which the test with
    // odd entry types would otherwise miss. Sorting by name lets tests compare with a fixed list.
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Gives each test its own folder and its own TZipArchive, and records the messages the archive
// sends, so a test can check what was reported besides ErrCode and ErrMessage.
class ZipArchiveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        zip_.OnMessage = [this](TZipArchive&, int code, const QString& text) {
            messages_.append({code, text});
        };
    }
    QString Path(const QString& name) const { return dir_.filePath(name); }

    // Creates the folders in the name first, so "work/deep/x.sql" works in an empty temporary
    // folder, and replaces a file already there. The full path comes back for use in FSpecArgs.
    QString MakeFile(const QString& name, const QByteArray& bytes) {
        const QString path = Path(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        WriteFile(path, bytes);
        return path;
    }

    // Sets FSpecArgs on each call, since Add empties it or leaves it depending on the outcome. The
    // archive stays selected afterwards, so a test can go on with Count, FindEntry or Extract
    // without naming it again.
    int AddFiles(const QString& archive, const QStringList& files) {
        zip_.SetZipFileName(archive);
        zip_.FSpecArgs = files;
        return zip_.Add();
    }

    QTemporaryDir dir_;
    TZipArchive zip_;
    QList<QPair<int, QString>> messages_;
};

// --- Add ------------------------------------------------------------------

TEST_F(ZipArchiveTest, AddWritesOneEntryUnderTheBareNameThatUnzipAccepts) {
    // Many blocks of text with an incompressible stretch in the middle.
    const QByteArray bytes = DumpText(2'500'000) + RandomBytes(600'000) + DumpText(900'000);
    // The source lies two folders deep, so the entry name checked below shows that the path is
    // dropped.
    const QString script = MakeFile("work/deep/selvira_db_05032024_142301_007.sql", bytes);
    const QString archive = Path("selvira_db_05032024_142301_007.zip");

    EXPECT_EQ(AddFiles(archive, {script}), 1);

    EXPECT_EQ(zip_.ErrCode(), 0);
    EXPECT_TRUE(zip_.ErrMessage().isEmpty());
    EXPECT_TRUE(zip_.FSpecArgs.isEmpty());
    EXPECT_TRUE(StockToolsAccept(archive));
    EXPECT_EQ(UnzipNames(archive), QStringList{"selvira_db_05032024_142301_007.sql"});
    EXPECT_TRUE(UnzipBytes(archive, "selvira_db_05032024_142301_007.sql") == bytes);
    ASSERT_EQ(zip_.Count(), 1);
    const TZipDirEntry* entry = zip_.FindEntry("selvira_db_05032024_142301_007.sql");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->CompressionMethod, 8);
    EXPECT_LT(entry->CompressedSize, entry->UncompressedSize);
    // Three sums have to agree: the one in the entry, the one FileCrc32 gives for the source, and
    // zlib's over the bytes in memory.
    const auto sum = TZipArchive::FileCrc32(script);
    ASSERT_TRUE(sum.has_value());
    EXPECT_EQ(entry->UncompressedSize, sum->Size);
    EXPECT_EQ(entry->Crc32, sum->Crc32);
    EXPECT_EQ(sum->Crc32, Crc(bytes));
    // Only the archive and the source folder may be there; a temporary file left by Add would show
    // up as a third name.
    EXPECT_EQ(Listing(dir_.path()), (QStringList{"selvira_db_05032024_142301_007.zip", "work"}));
}

// One source file, made of textSize bytes of dump text followed by randomSize random bytes. The
// name matters as much as the content, because its ending can decide the method.
struct RoundTripCase {
    const char* name;
    qsizetype textSize;
    qsizetype randomSize;
    // Expected ZIP method number: 8 for deflate, 0 for stored.
    int method;
};

class ZipArchiveRoundTrip : public ZipArchiveTest,
                            public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(ZipArchiveRoundTrip, UnzipGivesTheBytesBackWithTheExpectedMethod) {
    const RoundTripCase& c = GetParam();
    const QByteArray bytes = DumpText(c.textSize) + RandomBytes(c.randomSize);
    const QString archive = Path("out.zip");
    ASSERT_EQ(AddFiles(archive, {MakeFile(c.name, bytes)}), 1);
    ASSERT_EQ(zip_.ErrCode(), 0) << zip_.ErrMessage().toStdString();
    EXPECT_TRUE(StockToolsAccept(archive));
    EXPECT_TRUE(UnzipBytes(archive, c.name) == bytes);
    // Directory()[0] is read next, so an empty directory has to end the test here.
    ASSERT_EQ(zip_.Count(), 1);
    EXPECT_EQ(zip_.Directory()[0].CompressionMethod, c.method);
    EXPECT_EQ(zip_.Directory()[0].Crc32, Crc(bytes));
}

// An empty file is stored, and so are the .PNG, .gz and .Jar names, whatever the case of the
// letters. packed.gz holds 300,000 bytes of plain text that would shrink well, so only its ending
// explains method 0; random.sql is deflated although it cannot shrink. The sizes 262,144 and
// 262,145 fall on and just past a block of 256 KiB.
INSTANTIATE_TEST_SUITE_P(
    Cases, ZipArchiveRoundTrip,
    ::testing::Values(RoundTripCase{"empty.sql", 0, 0, 0}, RoundTripCase{"tiny.sql", 10, 0, 8},
                      RoundTripCase{"one-block.sql", 256 * 1024, 0, 8},
                      RoundTripCase{"block-and-a-byte.sql", 256 * 1024 + 1, 0, 8},
                      RoundTripCase{"random.sql", 0, 1'100'000, 8},
                      RoundTripCase{"picture.PNG", 0, 70'000, 0},
                      RoundTripCase{"packed.gz", 300'000, 0, 0}, RoundTripCase{"lib.Jar", 5, 0, 0}),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores, so "block-and-a-byte.sql"
        // becomes "block_and_a_byte_sql".
        QString name = QString::fromLatin1(info.param.name);
        name.replace(QRegularExpression("[^A-Za-z0-9]"), "_");
        return name.toStdString();
    });

TEST_F(ZipArchiveTest, AddKeepsOtherEntriesAndReplacesOneOfTheSameName) {
    const QString archive = Path("many.zip");
    ASSERT_EQ(AddFiles(archive, {MakeFile("a.sql", "first a")}), 1);
    ASSERT_EQ(AddFiles(archive, {MakeFile("b.sql", DumpText(400'000))}), 1);
    EXPECT_EQ(zip_.Count(), 2);

    const QByteArray newA = DumpText(700'000);
    // Another folder but the same bare name, so this has to replace the first a.sql and not add a
    // third entry.
    ASSERT_EQ(AddFiles(archive, {MakeFile("other/a.sql", newA)}), 1);

    EXPECT_EQ(zip_.ErrCode(), 0) << zip_.ErrMessage().toStdString();
    EXPECT_TRUE(StockToolsAccept(archive));
    // The order counts: the new a.sql comes after b.sql and does not take the place of the old
    // one.
    EXPECT_EQ(UnzipNames(archive), (QStringList{"b.sql", "a.sql"}));
    EXPECT_TRUE(UnzipBytes(archive, "a.sql") == newA);
    EXPECT_TRUE(UnzipBytes(archive, "b.sql") == DumpText(400'000));
    EXPECT_EQ(zip_.Count(), 2);
}

TEST_F(ZipArchiveTest, ForcedZip64RecordsAreAcceptedByUnzip) {
    const QByteArray bytes = DumpText(1'000'000);
    const QString archive = Path("z64.zip");
    // Brings the ZIP64 records into an archive of about one megabyte, where the sizes alone would
    // never call for them.
    zip_.ForceZip64 = true;
    ASSERT_EQ(AddFiles(archive, {MakeFile("big.sql", bytes), MakeFile("small.png", "png")}), 2);
    ASSERT_EQ(zip_.ErrCode(), 0) << zip_.ErrMessage().toStdString();

    // The first local header asks for version 4.5 and carries the ZIP64
    // extra field (id 0x0001) after the name.
    const QByteArray head = ReadFile(archive).left(30 + 7 + 4);
    ASSERT_EQ(head.left(4), QByteArray("PK\x03\x04", 4));
    // The version needed to extract stands at offset 4, right after the signature, as ten times
    // the version number.
    EXPECT_EQ(head[4], 45);
    // The id is stored low byte first. The explicit length of 2 keeps the zero byte, at which a
    // plain C string would end.
    EXPECT_EQ(head.mid(30 + 7, 2), QByteArray("\x01\x00", 2));
    EXPECT_TRUE(StockToolsAccept(archive));
    EXPECT_TRUE(UnzipBytes(archive, "big.sql") == bytes);

    // The archive's own reader has to understand the forced records as well as unzip does.
    zip_.FSpecArgs = {"*.*"};
    ASSERT_TRUE(QDir().mkpath(Path("out")));
    zip_.ExtrBaseDir = Path("out");
    EXPECT_EQ(zip_.Extract(), 2);
    EXPECT_EQ(zip_.ErrCode(), 0) << zip_.ErrMessage().toStdString();
    EXPECT_TRUE(ReadFile(Path("out/big.sql")) == bytes);
}

TEST_F(ZipArchiveTest, ProgressReachesHundredWithTheItemCount) {
    QList<TZipProgressDetails> seen;
    zip_.OnProgress = [&](TZipArchive& sender, const TZipProgressDetails& d) {
        EXPECT_EQ(&sender, &zip_);
        seen.append(d);
    };
    const QStringList files = {MakeFile("one.sql", DumpText(1'500'000)),
                               MakeFile("two.sql", DumpText(800'000))};
    ASSERT_EQ(AddFiles(Path("p.zip"), files), 2);

    ASSERT_FALSE(seen.isEmpty());
    int last = 0;
    for (const TZipProgressDetails& d : seen) {
        EXPECT_EQ(d.TotalCount, 2);
        // 1,500,000 and 800,000 bytes: the total covers both files from the first report on, not
        // just the current one.
        EXPECT_EQ(d.TotalSize, 2'300'000);
        EXPECT_GE(d.TotalPerCent, last);
        // The division rounds down: 1,150,000 of 2,300,000 bytes gives 50, and 2,299,999 still
        // gives 99. So 100 appears only once all bytes are counted.
        EXPECT_EQ(d.TotalPerCent, d.TotalPosition * 100 / d.TotalSize);
        last = d.TotalPerCent;
    }
    EXPECT_EQ(seen.first().TotalPerCent, 0);
    EXPECT_EQ(seen.last().TotalPerCent, 100);
    EXPECT_EQ(seen.last().ItemNumber, 2);
    // While adding, the item name is the source path as it was given in FSpecArgs, not the bare
    // entry name.
    EXPECT_EQ(seen.last().ItemName, files[1]);
    EXPECT_GT(seen.size(), 10);  // more than start and end of each item

    // The handler stays in place, so from here on the list collects the reports of Extract.
    seen.clear();
    zip_.FSpecArgs = {"*.*"};
    zip_.ExtrBaseDir = dir_.path();
    // The sources one.sql and two.sql lie in this same folder; without overwriting, both entries
    // would be passed over and the count of 2 would not be reached.
    zip_.ExtrOptions = ExtrOverWrite;
    ASSERT_EQ(zip_.Extract(), 2);
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(seen.last().TotalCount, 2);
    EXPECT_EQ(seen.last().TotalPerCent, 100);
}

// --- Add failures -----------------------------------------------------------

TEST_F(ZipArchiveTest, MissingSourceSetsErrCodeAndKeepsFSpecArgsAndArchive) {
    const QString archive = Path("keep.zip");
    ASSERT_EQ(AddFiles(archive, {MakeFile("a.sql", "a")}), 1);
    const QByteArray before = ReadFile(archive);

    const QStringList patterns = {Path("gone.sql")};
    // Starts at -1, which Add does not return here, so a call that threw cannot pass for one that
    // added nothing.
    int added = -1;
    EXPECT_NO_THROW(added = AddFiles(archive, patterns));

    EXPECT_EQ(added, 0);
    EXPECT_EQ(zip_.ErrCode(), zeSourceRead);
    EXPECT_TRUE(zip_.ErrMessage().contains("gone.sql"));
    EXPECT_TRUE(zip_.ErrMessage().contains("No such file or directory"));
    // No file could be added, so the list is kept and the caller can see what was asked for or try
    // again.
    EXPECT_EQ(zip_.FSpecArgs, patterns);
    ASSERT_FALSE(messages_.isEmpty());
    EXPECT_EQ(messages_.last().first, zeSourceRead);
    EXPECT_TRUE(ReadFile(archive) == before);
    EXPECT_EQ(Listing(dir_.path()), (QStringList{"a.sql", "keep.zip"}));
}

TEST_F(ZipArchiveTest, AddToAFileThatIsNoArchiveLeavesItAlone) {
    const QString archive = MakeFile("notes.zip", "my notes, not an archive");
    const QStringList files = {MakeFile("a.sql", "a")};
    EXPECT_EQ(AddFiles(archive, files), 0);
    // Text without ZIP records is refused before anything is written, so Add cannot replace a file
    // that merely bears the name of an archive.
    EXPECT_EQ(zip_.ErrCode(), zeNotZip);
    EXPECT_TRUE(zip_.ErrMessage().contains("notes.zip"));
    EXPECT_EQ(zip_.FSpecArgs, files);
    EXPECT_TRUE(ReadFile(archive) == "my notes, not an archive");
    EXPECT_EQ(Listing(dir_.path()), (QStringList{"a.sql", "notes.zip"}));
}

TEST_F(ZipArchiveTest, MissingSourceAmongOthersIsReportedAndTheRestAdded) {
    const QString archive = Path("part.zip");
    EXPECT_EQ(AddFiles(archive, {Path("gone.sql"), MakeFile("b.sql", "b")}), 1);
    // A partial success still sets the code: the return value of 1 tells what was added, ErrCode
    // that something was left out. The list is emptied here, unlike when nothing at all could be
    // added.
    EXPECT_EQ(zip_.ErrCode(), zeSourceRead);
    EXPECT_TRUE(zip_.FSpecArgs.isEmpty());
    EXPECT_EQ(UnzipNames(archive), QStringList{"b.sql"});
}

TEST_F(ZipArchiveTest, ArchiveInAMissingFolderIsNotCreatedAndFSpecArgsKept) {
    // The source is readable, so the failure can only come from the folder of the archive.
    const QStringList patterns = {MakeFile("a.sql", "a")};
    EXPECT_EQ(AddFiles(Path("no/such/folder/x.zip"), patterns), 0);
    EXPECT_EQ(zip_.ErrCode(), zeArchiveCreate);
    EXPECT_TRUE(zip_.ErrMessage().contains("x.zip"));
    EXPECT_TRUE(zip_.ErrMessage().contains("No such file or directory"));
    EXPECT_EQ(zip_.FSpecArgs, patterns);
    EXPECT_EQ(messages_.last().first, zeArchiveCreate);
}

TEST_F(ZipArchiveTest, ArchiveInAReadOnlyFolderIsNotCreated) {
    const QString folder = Path("locked");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
    // root writes anywhere; the immutable attribute stops it too.
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(RunTool("chattr", {"+i", folder}).exitCode, 0);
    }
    const QStringList patterns = {MakeFile("a.sql", "a")};

    // The results are put aside and the folder is unlocked before they are checked, so the
    // temporary folder can be removed whatever the checks find.
    const int added = AddFiles(folder + "/x.zip", patterns);
    const int code = zip_.ErrCode();
    const QString message = zip_.ErrMessage();
    // This has to come before the chmod, as an immutable folder refuses a change of mode even from
    // root.
    if (root) RunTool("chattr", {"-i", folder});
    ::chmod(QFile::encodeName(folder).constData(), 0755);

    EXPECT_EQ(added, 0);
    EXPECT_EQ(code, zeArchiveCreate);
    EXPECT_TRUE(message.contains("x.zip")) << message.toStdString();
    EXPECT_EQ(zip_.FSpecArgs, patterns);
    EXPECT_TRUE(Listing(folder).isEmpty());
}

// A file-size limit makes the archive's writes fail part-way, as a full disk
// would.
TEST_F(ZipArchiveTest, WriteFailurePartWayLeavesThePreviousArchiveAndNoTemporaryFile) {
    const QString archive = Path("full.zip");
    ASSERT_EQ(AddFiles(archive, {MakeFile("old.sql", "old")}), 1);
    const QByteArray before = ReadFile(archive);
    // Random bytes stay near 3,000,000 after deflate and so pass the limit of 1,000,000. The file
    // is written before the limit is set, because the limit holds for the whole process, this
    // helper included.
    const QString big = MakeFile("big.sql", RandomBytes(3'000'000));

    struct rlimit saved;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process. When it is ignored, the write fails with EFBIG instead,
    // whose text is the "File too large" expected below.
    const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    // Only the soft limit is lowered; an unprivileged process may raise it again as far as the
    // unchanged hard limit.
    limited.rlim_cur = 1'000'000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    int added = -1;
    // The limit and the signal handler are put back right after this call, so that neither affects
    // the checks or later tests.
    EXPECT_NO_THROW(added = AddFiles(archive, {big}));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(added, 0);
    EXPECT_EQ(zip_.ErrCode(), zeArchiveWrite);
    EXPECT_TRUE(zip_.ErrMessage().contains("full.zip")) << zip_.ErrMessage().toStdString();
    EXPECT_TRUE(zip_.ErrMessage().contains("File too large")) << zip_.ErrMessage().toStdString();
    EXPECT_TRUE(zip_.FSpecArgs.isEmpty());  // compression had begun
    EXPECT_TRUE(ReadFile(archive) == before);
    EXPECT_EQ(Listing(dir_.path()), (QStringList{"big.sql", "full.zip", "old.sql"}));
}

// --- Count ------------------------------------------------------------------

TEST_F(ZipArchiveTest, CountIsZeroForMissingEmptyAndTextFiles) {
    const struct {
        const char* name;
        const char* content;  // null: no file
    } cases[] = {
        {"missing.zip", nullptr}, {"empty.zip", ""}, {"text.zip", "this is not an archive\n"}};
    // The text file comes last on purpose: ErrCode and ErrMessage are checked after the loop and
    // so belong to it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.content) MakeFile(c.name, c.content);
        EXPECT_NO_THROW(zip_.SetZipFileName(Path(c.name)));
        EXPECT_EQ(zip_.Count(), 0);
        EXPECT_TRUE(zip_.Directory().empty());
    }
    EXPECT_EQ(zip_.ErrCode(), zeNotZip);  // the text file
    EXPECT_TRUE(zip_.ErrMessage().contains("text.zip"));
}

// --- Extract ----------------------------------------------------------------

TEST_F(ZipArchiveTest, ExtractOverwritesUnderBareNamesAndEmptiesFSpecArgs) {
    const QByteArray bytes = DumpText(1'200'000);
    const QString archive = Path("r.zip");
    ASSERT_EQ(AddFiles(archive, {MakeFile("src/selvira_db_1.sql", bytes)}), 1);
    const QString folder = Path("Yedekler");
    ASSERT_TRUE(QDir().mkpath(folder));
    // An older file of the same name, which the extraction has to replace in full.
    MakeFile("Yedekler/selvira_db_1.sql", "old content");

    zip_.SetZipFileName(archive);
    zip_.FSpecArgs = {"*.*"};
    zip_.ExtrBaseDir = folder;
    // Adds the flag to the options already set, where a plain assignment would clear the others.
    zip_.ExtrOptions |= ExtrOverWrite;
    EXPECT_EQ(zip_.Extract(), 1);

    EXPECT_EQ(zip_.ErrCode(), 0) << zip_.ErrMessage().toStdString();
    EXPECT_TRUE(zip_.FSpecArgs.isEmpty());
    EXPECT_TRUE(ReadFile(folder + "/selvira_db_1.sql") == bytes);
    // The list holds full paths under ExtrBaseDir, not entry names.
    EXPECT_EQ(zip_.ExtractedFiles(), QStringList{folder + "/selvira_db_1.sql"});
    EXPECT_EQ(Listing(folder), QStringList{"selvira_db_1.sql"});
}

TEST_F(ZipArchiveTest, ExtractWithoutOverwriteKeepsExistingFilesAndTakesOnlyMatchingEntries) {
    const QString archive = Path("r.zip");
    ASSERT_EQ(AddFiles(archive, {MakeFile("a.sql", "new a"), MakeFile("b.sql", "new b"),
                                 MakeFile("c.txt", "new c")}),
              3);
    const QString folder = Path("out");
    MakeFile("out/a.sql", "old a");

    // Matching ignores case: "*.SQL" takes a.sql and b.sql and leaves c.txt. Of these two, a.sql
    // already exists and is kept, so one file is extracted.
    zip_.FSpecArgs = {"*.SQL"};
    zip_.ExtrBaseDir = folder;
    EXPECT_EQ(zip_.Extract(), 1);

    // A file kept because overwriting is off is no error; it is only told through OnMessage, as
    // the last check shows.
    EXPECT_EQ(zip_.ErrCode(), 0);
    EXPECT_TRUE(ReadFile(folder + "/a.sql") == "old a");
    EXPECT_TRUE(ReadFile(folder + "/b.sql") == "new b");
    EXPECT_EQ(Listing(folder), (QStringList{"a.sql", "b.sql"}));
    EXPECT_TRUE(messages_.last().second.contains("a.sql"));
}

// Builds an archive with libzip from (name, content, unix mode) triples.
void BuildArchive(const QString& path,
                  const QList<std::tuple<QByteArray, QByteArray, unsigned>>& entries) {
    int error = 0;
    zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(za, nullptr);
    for (const auto& [name, content, mode] : entries) {
        // The last argument 0 leaves the buffer with the caller. libzip reads it only in
        // zip_close, so the contents must live until then; they do, as entries belongs to the
        // caller of this function.
        zip_source_t* src = zip_source_buffer(za, content.constData(), content.size(), 0);
        ASSERT_NE(src, nullptr);
        const zip_int64_t index = zip_file_add(za, name.constData(), src, ZIP_FL_ENC_UTF_8);
        ASSERT_GE(index, 0) << name.constData() << ": " << zip_strerror(za);
        // For entries made on Unix the file mode sits in the upper 16 bits of the external
        // attributes. This is how an entry becomes a link or a pipe.
        ASSERT_EQ(zip_file_set_external_attributes(za, index, 0, ZIP_OPSYS_UNIX, mode << 16), 0);
    }
    ASSERT_EQ(zip_close(za), 0) << zip_strerror(za);
}

TEST_F(ZipArchiveTest, HostileArchiveWritesNothingOutsideTheBaseFolder) {
    const QString base = Path("base/inner");
    ASSERT_TRUE(QDir().mkpath(base));
    // Lies two levels above the base folder and is the target of both the planted link and the
    // link entry, so a write through either would change it.
    const QString victim = MakeFile("victim.txt", "untouched");
    // A link planted in the base folder under an entry's name.
    ASSERT_EQ(::symlink(QFile::encodeName(victim).constData(),
                        QFile::encodeName(base + "/planted.txt").constData()),
              0);
    const QByteArray absolute = QFile::encodeName(Path("abs.txt"));
    const QString archive = Path("hostile.zip");
    // Names are cut to their last part, with a backslash counting as a separator:
    // "a/../../../deep.txt" becomes deep.txt and "..\\..\\win.txt" becomes win.txt. Names whose
    // last part is ".." leave nothing to write. The link and the pipe are told by their mode, not
    // by their name.
    BuildArchive(archive, {{"../up.txt", "up", S_IFREG | 0644},
                           {"a/../../../deep.txt", "deep", S_IFREG | 0644},
                           {absolute, "abs", S_IFREG | 0644},
                           {"..\\..\\win.txt", "win", S_IFREG | 0644},
                           {"link", victim.toUtf8(), S_IFLNK | 0777},
                           {"..", "dots", S_IFREG | 0644},
                           {"a/..", "dots", S_IFREG | 0644},
                           {"pipe", "", S_IFIFO | 0644},
                           {"planted.txt", "replaced", S_IFREG | 0644}});
    // Taken after the archive is built, so the listing already holds it and a later difference can
    // only come from the extraction.
    const QStringList rootBefore = Listing(dir_.path());

    zip_.SetZipFileName(archive);
    ASSERT_EQ(zip_.Count(), 9);
    zip_.FSpecArgs = {"*.*"};
    zip_.ExtrBaseDir = base;
    zip_.ExtrOptions = ExtrOverWrite;
    int extracted = -1;
    EXPECT_NO_THROW(extracted = zip_.Extract());

    // Nine entries less the four skipped ones. Skipping does not end the run: planted.txt, the
    // last entry, is still extracted.
    EXPECT_EQ(extracted, 5);
    EXPECT_EQ(zip_.ErrCode(), zeEntrySkipped);
    EXPECT_EQ(Listing(dir_.path()), rootBefore);
    EXPECT_EQ(Listing(Path("base")), QStringList{"inner"});
    EXPECT_TRUE(ReadFile(victim) == "untouched");
    EXPECT_EQ(Listing(base),
              (QStringList{"abs.txt", "deep.txt", "planted.txt", "up.txt", "win.txt"}));
    for (const QString& name : Listing(base)) {
        struct stat st;
        // lstat looks at the name itself. stat would follow a link that was still there and report
        // the regular file behind it.
        ASSERT_EQ(::lstat(QFile::encodeName(base + "/" + name).constData(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode)) << name.toStdString();
    }
    // The planted link was replaced by a regular file and not written through, as victim.txt still
    // has its old content.
    EXPECT_TRUE(ReadFile(base + "/planted.txt") == "replaced");
    int skipped = 0;
    for (const auto& [code, text] : messages_) skipped += code == zeEntrySkipped;
    EXPECT_EQ(skipped, 4);  // link, "..", "a/..", pipe
}

// A flipped byte in the middle of the data: inflate notices it in a
// deflated entry, only the CRC-32 in a stored one.
TEST_F(ZipArchiveTest, DamagedEntryFailsTheTestAndExtractionLeavesThePreviousFile) {
    // By its ending d.sql is deflated and d.png stored, so both ways of noticing the damage are
    // covered.
    for (const char* name : {"d.sql", "d.png"}) {
        SCOPED_TRACE(name);
        const QString archive = Path(QStringLiteral("bad-%1.zip").arg(name));
        ASSERT_EQ(AddFiles(archive, {MakeFile(name, DumpText(300'000))}), 1);
        EXPECT_TRUE(zip_.TestEntry(name));
        EXPECT_EQ(zip_.ErrCode(), 0);
        QByteArray bytes = ReadFile(archive);
        // The text makes up nearly the whole archive, so the middle byte falls into the data and
        // not into a header. XOR with a value other than zero always changes the byte.
        bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x55);
        WriteFile(archive, bytes);
        const QString folder = Path("out");
        ASSERT_TRUE(QDir().mkpath(folder));
        MakeFile(QStringLiteral("out/%1").arg(name), "previous");

        // The file was changed behind the object's back; setting the name again makes it read the
        // directory anew.
        zip_.SetZipFileName(archive);
        EXPECT_FALSE(zip_.TestEntry(name));
        EXPECT_EQ(zip_.ErrCode(), zeBadEntry);
        // A name that is not in the archive also gives false, but with another code, so a caller
        // can tell it from a damaged entry.
        EXPECT_FALSE(zip_.TestEntry("other.sql"));
        EXPECT_EQ(zip_.ErrCode(), zeNothingToDo);

        zip_.FSpecArgs = {"*.*"};
        zip_.ExtrBaseDir = folder;
        zip_.ExtrOptions = ExtrOverWrite;
        EXPECT_EQ(zip_.Extract(), 0);
        EXPECT_EQ(zip_.ErrCode(), zeBadEntry);
        EXPECT_TRUE(zip_.ErrMessage().contains(name));
        // The damage shows only while the data is being unpacked, so the previous file may be
        // replaced only after the whole entry has passed.
        EXPECT_TRUE(ReadFile(folder + "/" + name) == "previous");
        EXPECT_EQ(Listing(folder), QStringList{name});
        // Otherwise the d.sql of this round would still be listed in the next one, which expects
        // d.png alone.
        QDir(folder).removeRecursively();
    }
}

TEST_F(ZipArchiveTest, TurkishFileNamesSurviveAddAndExtract) {
    const QString name = QStringLiteral("yedek_ÇĞİÖŞÜ_çğıöşü.sql");
    const QString archive = Path(QStringLiteral("arşiv.zip"));
    // The source goes into its own folder, so that the extraction below, which does not set
    // overwriting, finds no file of that name in its way.
    ASSERT_EQ(AddFiles(archive, {MakeFile("src/" + name, "içerik")}), 1);
    EXPECT_TRUE(StockToolsAccept(archive));
    // Looks the name up in the directory as Add left it; the second lookup does so after it has
    // been decoded from the file.
    ASSERT_NE(zip_.FindEntry(name), nullptr);
    zip_.SetZipFileName(archive);  // read back from disk
    ASSERT_NE(zip_.FindEntry(name), nullptr);

    zip_.FSpecArgs = {"*.*"};
    zip_.ExtrBaseDir = dir_.path();
    EXPECT_EQ(zip_.Extract(), 1);
    EXPECT_TRUE(ReadFile(Path(name)) == QStringLiteral("içerik").toUtf8());
}

// An exception of an event handler ends Add like a failure would, without
// leaving threads, a temporary file or a changed archive behind.
TEST_F(ZipArchiveTest, ExceptionOfAProgressHandlerPropagatesAfterCleanUp) {
    const QString archive = Path("x.zip");
    ASSERT_EQ(AddFiles(archive, {MakeFile("a.sql", "a")}), 1);
    const QByteArray before = ReadFile(archive);
    int calls = 0;
    zip_.OnProgress = [&](TZipArchive&, const TZipProgressDetails&) {
        // Only the third call throws, so Add is stopped while it is at work and not before it
        // begins.
        if (++calls == 3) throw std::runtime_error("stop");
    };
    EXPECT_THROW(AddFiles(archive, {MakeFile("big.sql", DumpText(4'000'000))}), std::runtime_error);
    EXPECT_TRUE(ReadFile(archive) == before);
    // The sources and the old archive are all that may be left; a temporary file would be listed
    // too, hidden or not.
    EXPECT_EQ(Listing(dir_.path()), (QStringList{"a.sql", "big.sql", "x.zip"}));
}

TEST_F(ZipArchiveTest, ExtractFailuresSetErrCodeWithoutRaising) {
    enum Kind { None, Text, Archive };
    // The first two cases fail because there is no archive to read, the third because there is no
    // folder to write to.
    const struct {
        const char* archive;
        Kind kind;
        const char* base;  // relative to the temporary folder
        int code;
    } cases[] = {{"missing.zip", None, "", zeNotZip},
                 {"text.zip", Text, "", zeNotZip},
                 {"good.zip", Archive, "no/such/folder", zeExtractWrite}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.archive);
        if (c.kind == Archive) {
            ASSERT_EQ(AddFiles(Path(c.archive), {MakeFile("a.sql", "a")}), 1);
        }
        if (c.kind == Text) MakeFile(c.archive, "plain text");
        zip_.SetZipFileName(Path(c.archive));
        zip_.FSpecArgs = {"*.*"};
        zip_.ExtrBaseDir = Path(c.base);
        // Extract has to return 0 itself; the -1 would stay if it threw.
        int extracted = -1;
        EXPECT_NO_THROW(extracted = zip_.Extract());
        EXPECT_EQ(extracted, 0);
        EXPECT_EQ(zip_.ErrCode(), c.code);
        // The message names what stood in the way: the archive when it cannot be read, the target
        // folder when it cannot be written.
        EXPECT_TRUE(zip_.ErrMessage().contains(c.code == zeNotZip ? c.archive : "folder"))
            << zip_.ErrMessage().toStdString();
        // Extract empties the list on failure too, while Add keeps it when nothing could be
        // started.
        EXPECT_TRUE(zip_.FSpecArgs.isEmpty());
    }
}

}  // namespace
