// TZipStreamWriter and TZipArchive::OpenEntry: an entry written and read as a
// stream, checked with the stock unzip and 7-Zip.
#include "platform/zip/ZipStreamWriter.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "platform/zip/Codec.h"

namespace {

// Runs an outside program and returns what it wrote to standard output, once it has ended or ten
// minutes have passed. Standard error is not part of the result, and the exit code is stored only
// when the caller passes a pointer for it.
QByteArray Tool(const QString& program, const QStringList& args, int* status = nullptr) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(600000);
    if (status) *status = p.exitCode();
    return p.readAllStandardOutput();
}

// unzip and 7-Zip test the archive's data and CRC-32; 7-Zip also warns of
// headers that contradict each other.
void ExpectStockToolsAccept(const QString& archive) {
    int status = -1;
    Tool(QStringLiteral("unzip"), {QStringLiteral("-tq"), archive}, &status);
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(
        Tool(QStringLiteral("7z"), {QStringLiteral("t"), archive}, &status).contains("WARNING"));
    EXPECT_EQ(status, 0);
}

// Script-like lines with a little noise, a few MB of them.
QByteArray ScriptBytes(int lines) {
    QByteArray out;
    // The fixed seed gives the same bytes on each run, and the random number in each line keeps
    // the data from shrinking to almost nothing when compressed.
    QRandomGenerator rng(1905);
    for (int i = 0; i < lines; ++i) {
        out += "INSERT INTO stok VALUES (" + QByteArray::number(i) + ",'Çay ğüşıöç " +
               QByteArray::number(rng.generate()) + "');\r\n";
    }
    return out;
}

class ZipStream : public testing::Test {
  protected:
    QString Path(const QString& name) const { return dir_.filePath(name); }
    // Hidden names are listed too, so a temporary file with a leading dot shows up and fails the
    // checks for leftovers.
    QStringList Files() const {
        return QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
    QTemporaryDir dir_;
};

TEST_F(ZipStream, AnEntryWrittenPieceByPieceIsTheArchivesOnlyEntryAndReadsBack) {
    const QByteArray data = ScriptBytes(120000);  // several MB: many chunks and blocks
    const QString archive = Path(QStringLiteral("db_01012026_000000_000.zip"));
    {
        TZipStreamWriter writer(archive, QStringLiteral("db_01012026_000000_000.sql"));
        ASSERT_EQ(writer.ErrCode(), 0);
        for (qsizetype at = 0; at < data.size(); at += 777)
            ASSERT_GT(
                writer.write(data.constData() + at, std::min<qsizetype>(777, data.size() - at)), 0);
        // Nothing under the final name before the commit.
        EXPECT_FALSE(QFile::exists(archive));
        ASSERT_TRUE(writer.Commit()) << writer.ErrMessage().toStdString();
        EXPECT_EQ(writer.Size(), static_cast<std::uint64_t>(data.size()));
    }
    EXPECT_EQ(Files(), QStringList{QStringLiteral("db_01012026_000000_000.zip")});
    ExpectStockToolsAccept(archive);
    EXPECT_EQ(Tool(QStringLiteral("unzip"), {QStringLiteral("-Z1"), archive}).trimmed(),
              QByteArray("db_01012026_000000_000.sql"));
    EXPECT_TRUE(Tool(QStringLiteral("unzip"), {QStringLiteral("-p"), archive}) == data);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(archive).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // And read back as a stream, inflated as it is read.
    TZipArchive zip;
    zip.SetZipFileName(archive);
    const std::unique_ptr<QIODevice> entry =
        zip.OpenEntry(QStringLiteral("db_01012026_000000_000.sql"));
    ASSERT_TRUE(entry);
    EXPECT_TRUE(entry->isSequential());
    EXPECT_EQ(entry->size(), data.size());
    QByteArray read;
    char buffer[4096];
    for (qint64 n; (n = entry->read(buffer, sizeof buffer)) > 0;) read.append(buffer, n);
    EXPECT_TRUE(read == data);
    EXPECT_FALSE(zip.OpenEntry(QStringLiteral("yok.sql")));
    EXPECT_EQ(zip.ErrCode(), zeNothingToDo);
}

// An entry of one compressed block is known to be small when its header is
// written: it goes without the ZIP64 record and the restart points' field,
// a large one with both; the stock tools read either.
TEST_F(ZipStream, AnEntryOfOneBlockGoesWithoutTheRecordsOfALargeOne) {
    struct Case {
        int lines;
        bool large;
    };
    for (const Case c : {Case{0, false}, Case{30, false}, Case{2500, false}, Case{60000, true}}) {
        SCOPED_TRACE(c.lines);
        const QByteArray data = ScriptBytes(c.lines);
        const QString archive = Path(QStringLiteral("db_%1.zip").arg(c.lines));
        {
            TZipStreamWriter writer(archive, QStringLiteral("db.sql"));
            ASSERT_EQ(writer.write(data), data.size());
            ASSERT_TRUE(writer.Commit()) << writer.ErrMessage().toStdString();
        }
        ExpectStockToolsAccept(archive);
        EXPECT_TRUE(Tool(QStringLiteral("unzip"), {QStringLiteral("-p"), archive}) == data);
        QFile file(archive);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // The local header's extra field: the ZIP64 record (ID 1) or nothing;
        // the central directory's: the restart points' field (ID 0x4B41) too.
        const auto le16 = [&bytes](qsizetype at) {
            return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1])
                                                               << 8;
        };
        EXPECT_EQ(le16(28), c.large ? 20 : 0);
        const qsizetype central = bytes.indexOf("PK\x01\x02");
        ASSERT_GT(central, 0);
        EXPECT_EQ(le16(central + 30) > 0, c.large);
        EXPECT_EQ(bytes.indexOf("AK", central + 46) > 0, c.large);
        TZipArchive zip;
        zip.SetZipFileName(archive);
        const std::unique_ptr<QIODevice> entry = zip.OpenEntry(QStringLiteral("db.sql"));
        ASSERT_TRUE(entry);
        EXPECT_TRUE(entry->readAll() == data);
    }
}

TEST_F(ZipStream, ALargeEntryIsProvedWholeOnSeveralCoresAndItsEndHandedOn) {
    const QByteArray data = ScriptBytes(450000);  // over 20 MB: pieces of 8 MB or so
    const QString archive = Path(QStringLiteral("db_02012026_000000_000.zip"));
    {
        TZipStreamWriter writer(archive, QStringLiteral("db.sql"));
        for (qsizetype at = 0; at < data.size(); at += 1 << 20)
            ASSERT_GT(
                writer.write(data.constData() + at, std::min<qsizetype>(1 << 20, data.size() - at)),
                0);
        ASSERT_TRUE(writer.Commit()) << writer.ErrMessage().toStdString();
    }
    ExpectStockToolsAccept(archive);

    TZipArchive zip;
    zip.SetZipFileName(archive);
    QByteArray tail;
    const bool whole = zip.CheckEntryInPieces(
        QStringLiteral("db.sql"), [&tail](const char* d, qint64 n) { tail.append(d, n); }, [] {});
    if (zipio::PreferredCodec() == zipio::Codec::Isal) {
        EXPECT_TRUE(whole);
        EXPECT_TRUE(data.endsWith(tail));
        EXPECT_GT(tail.size(), 1 << 20);
    } else {
        EXPECT_FALSE(whole);  // zlib cannot tell where its blocks end
    }
    EXPECT_EQ(zip.ErrCode(), 0);
    EXPECT_FALSE(zip.CheckEntryInPieces(QStringLiteral("yok.sql"), {}, [] {}));

    // Its end alone, from the last restart point on, with either codec; or
    // the whole entry.
    const auto read = [&zip](const QString& entry, bool tailOnly, QByteArray& got) {
        got.clear();
        return zip.ReadEntry(
            entry, [&got](const char* d, qint64 n) { got.append(d, n); }, tailOnly);
    };
    QByteArray end;
    ASSERT_TRUE(read(QStringLiteral("db.sql"), true, end));
    EXPECT_TRUE(data.endsWith(end));
    EXPECT_GT(end.size(), 0);
    EXPECT_LT(end.size(), data.size() / 2);
    EXPECT_TRUE(end.startsWith("INSERT"));  // from a line's start
    QByteArray all;
    ASSERT_TRUE(read(QStringLiteral("db.sql"), false, all));
    EXPECT_TRUE(all == data);
    EXPECT_FALSE(read(QStringLiteral("yok.sql"), true, all));

    // A small entry has no pieces: it is read through as before.
    const QString small = Path(QStringLiteral("kucuk.zip"));
    {
        TZipStreamWriter writer(small, QStringLiteral("k.sql"));
        writer.write(ScriptBytes(100));
        ASSERT_TRUE(writer.Commit());
    }
    zip.SetZipFileName(small);
    EXPECT_FALSE(zip.CheckEntryInPieces(QStringLiteral("k.sql"), {}, [] {}));
    QByteArray entry;
    ASSERT_TRUE(read(QStringLiteral("k.sql"), true, entry));
    EXPECT_TRUE(entry == ScriptBytes(100));
}

TEST_F(ZipStream, AWriterThatIsNotCommittedOrCannotWriteLeavesNothing) {
    {
        // The scope ends without Commit, so the destructor has to clear away what was written.
        TZipStreamWriter writer(Path(QStringLiteral("a.zip")), QStringLiteral("a.sql"));
        writer.write("yarım kalan");
    }
    EXPECT_TRUE(Files().isEmpty());

    // The directory yok does not exist. The constructor reports this through ErrCode instead of
    // throwing, and each later call must then fail by its return value.
    TZipStreamWriter writer(Path(QStringLiteral("yok/b.zip")), QStringLiteral("b.sql"));
    EXPECT_EQ(writer.ErrCode(), zeArchiveCreate);
    EXPECT_EQ(writer.write("x"), -1);
    EXPECT_FALSE(writer.errorString().isEmpty());
    EXPECT_FALSE(writer.Commit());
    EXPECT_TRUE(Files().isEmpty());
}

TEST_F(ZipStream, ADamagedEntryIsAReadError) {
    const QString archive = Path(QStringLiteral("c.zip"));
    {
        TZipStreamWriter writer(archive, QStringLiteral("c.sql"));
        writer.write(ScriptBytes(20000));
        ASSERT_TRUE(writer.Commit());
    }
    // One byte in the middle of the compressed data changed.
    QFile f(archive);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.seek(f.size() / 2);
    char c = 0;
    f.getChar(&c);
    // getChar moved the position one byte on, so it is set back to overwrite the same byte.
    f.seek(f.size() / 2);
    // XOR with a non-zero value changes the byte whatever it was.
    f.putChar(static_cast<char>(c ^ 0x5A));
    f.close();
    TZipArchive zip;
    zip.SetZipFileName(archive);
    const std::unique_ptr<QIODevice> entry = zip.OpenEntry(QStringLiteral("c.sql"));
    // Opening still succeeds, since the damage lies in the data and shows only while it is read.
    ASSERT_TRUE(entry);
    char buffer[65536];
    qint64 n = 0;
    while ((n = entry->read(buffer, sizeof buffer)) > 0) {
    }
    // n is declared outside the loop because its last value matters: 0 would mean a normal end, -1
    // is the read error.
    EXPECT_EQ(n, -1);
    EXPECT_FALSE(entry->errorString().isEmpty());
}

TEST_F(ZipStream, LeftoversOfKilledRunsGoButNotFilesBeingWritten) {
    for (const char* name : {".a.zip.0123abcd.tmp", ".b.zip.89abcdef.tmp", "c.zip", ".c.zip.tmp"})
        QFile(Path(QLatin1String(name))).open(QIODevice::WriteOnly);
    QFile busy(Path(QStringLiteral(".b.zip.89abcdef.tmp")));
    ASSERT_TRUE(busy.open(QIODevice::ReadOnly));
    // flock belongs to the open file, not to the process, so this lock also holds off a second
    // open made by RemoveLeftovers in the same process. busy must stay open until the checks are
    // done.
    ASSERT_EQ(::flock(busy.handle(), LOCK_EX | LOCK_NB), 0);
    // Of the four files only .a.zip.0123abcd.tmp goes: .b.zip.89abcdef.tmp is locked, c.zip is a
    // finished archive, and .c.zip.tmp lacks the eight-digit part of the name.
    EXPECT_EQ(TZipArchive::RemoveLeftovers(dir_.path()), 1);
    EXPECT_EQ(Files(), (QStringList{".b.zip.89abcdef.tmp", ".c.zip.tmp", "c.zip"}));
}

}  // namespace
