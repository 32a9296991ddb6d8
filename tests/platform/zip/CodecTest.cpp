// The archive's codecs (ISA-L where the build has it, zlib always): streams
// written by every codec read back by every codec, by the stock unzip and by
// 7-Zip; damaged and cut streams refused; and an archive written before the
// faster codec came still read.
#include "platform/zip/Codec.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <functional>
#include <vector>

#include "platform/zip/ArchiveIO.h"
#include "platform/zip/ParallelDeflate.h"
#include "platform/zip/PieceCheck.h"
#include "platform/zip/ZipArchive.h"
#include "support/TestEnv.h"

namespace {

using zipio::ArchiveReader;
using zipio::ArchiveWriter;
using zipio::BuiltCodecs;
using zipio::Codec;
using zipio::CodecName;

// The reference value for the checksums, computed by zlib directly and not through the codec
// layer.
std::uint32_t ZlibCrc(const void* data, std::size_t length) {
    return static_cast<std::uint32_t>(crc32_z(0, static_cast<const Bytef*>(data), length));
}

// Runs a program to its end, waiting up to ten minutes. It returns the exit code, or -1 after a
// crash, and puts the standard output into `out` when one is given.
int ToolStatus(const QString& program, const QStringList& args, QByteArray* out = nullptr) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(600000);
    if (out) *out = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// unzip and 7-Zip both test every entry's data and CRC-32; 7-Zip also warns
// about headers that contradict each other, unless `headerWarningKnown`.
void ExpectStockToolsAccept(const QString& archive, bool headerWarningKnown = false) {
    EXPECT_EQ(ToolStatus(QStringLiteral("unzip"), {QStringLiteral("-tq"), archive}), 0);
    QByteArray out;
    EXPECT_EQ(ToolStatus(QStringLiteral("7z"), {QStringLiteral("t"), archive}, &out), 0);
    if (!headerWarningKnown) {
        EXPECT_FALSE(out.contains("WARNING")) << out.toStdString();
    }
}

// Script lines, a stretch of random bytes (stored blocks), a long run of one
// byte (the longest matches) and script lines again: every kind of block.
QByteArray MixedScript() {
    QByteArray out;
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    QRandomGenerator rng(1453);
    for (int i = 0; out.size() < 1500000; ++i)
        out += "INSERT INTO `hareket` VALUES (" + QByteArray::number(i) + ",'Şükrü Öztürk " +
               QByteArray::number(rng.bounded(100000)) + "','2024-01-0" +
               QByteArray::number(i % 9 + 1) + "',NULL);\r\n";
    for (int i = 0; i < 300000; ++i) out += static_cast<char>(rng.bounded(256));
    out += QByteArray(400000, '0');
    for (int i = 0; i < 20000; ++i)
        out += "INSERT INTO `belge` VALUES (" + QByteArray::number(i) + ",0x" +
               QByteArray::number(rng.generate64(), 16) + ");\n";
    return out;
}

// The script of the archive written before the faster codec came.
QByteArray FixtureScript() {
    // This has to rebuild the stored archive's content byte for byte, so any change here breaks
    // the WrittenBefore test. The second number jumps about: 0, 7919, 5831 for the first three
    // rows.
    QByteArray out;
    for (int i = 0; i < 12000; ++i)
        out += "INSERT INTO stok VALUES (" + QByteArray::number(i) + ",'Çay ğüşıöç " +
               QByteArray::number((i * 7919) % 10007) + "');\r\n";
    return out;
}

// Reads the only entry through our reader with `codec`, in odd steps.
QByteArray ReadEntry(const QString& archive, Codec codec) {
    const ArchiveReader reader(archive, codec);
    // False asks for the unpacked data, while true, as used in the cut stream test below, gives
    // the compressed bytes as they are stored.
    const auto stream = reader.Open(0, false);
    QByteArray out;
    // 40000 does not divide the 64 KiB block size, so reads end in the middle of blocks and the
    // stream has to keep its place between calls.
    std::vector<char> buffer(40000);
    while (const std::size_t n = stream->Read(buffer.data(), buffer.size()))
        out.append(buffer.data(), static_cast<qsizetype>(n));
    return out;
}

class CodecTest : public testing::TestWithParam<Codec> {
  protected:
    // Deflates `data` with the codec under test into a new archive `name`;
    // returns its path.
    // With `restartInterval`, the entry carries its restart points as the
    // streaming writer writes them.
    QString Archive(const QString& name, const QByteArray& data, int level = 5,
                    std::size_t blockSize = 64 * 1024, zipio::DeflateResult* result = nullptr,
                    std::uint64_t restartInterval = 0) {
        const QString path = dir_.filePath(name);
        ArchiveWriter writer(path);
        zipio::NewEntry entry;
        entry.name = name.toUtf8() + ".sql";
        if (restartInterval > 0) entry.centralExtra = zipio::ReservedRestartsField();
        writer.BeginEntry(entry);
        zipio::ParallelDeflate deflate(level, 2, blockSize, GetParam(), restartInterval);
        qsizetype at = 0;
        const zipio::DeflateResult r = deflate.Run(
            [&](unsigned char* buffer, std::size_t capacity) {
                const auto n = std::min<qsizetype>(static_cast<qsizetype>(capacity),
                                                   std::min<qsizetype>(data.size() - at, 5000));
                std::memcpy(buffer, data.constData() + at, static_cast<std::size_t>(n));
                at += n;
                return static_cast<std::size_t>(n);
            },
            [&](const unsigned char* bytes, std::size_t n) { writer.Write(bytes, n); },
            [](std::uint64_t) {});
        writer.EndEntry(r.inputSize, r.crc);
        if (restartInterval > 0) writer.FillCentralField(zipio::RestartsField(r.restarts));
        writer.Finish(QByteArray(), std::nullopt);
        writer.Publish();
        if (result) *result = r;
        return path;
    }

    // Each test has its own directory, deleted with the fixture, so archive names need to be
    // unique only within one test.
    QTemporaryDir dir_;
};

TEST(Crc32, MatchesZlibForEveryLengthAlignmentAndJoin) {
    QByteArray data(70000, Qt::Uninitialized);
    QRandomGenerator rng(7);
    for (char& c : data) c = static_cast<char>(rng.bounded(256));
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData());
    // The offsets move the start off its alignment, and the lengths sit on both sides of 16 and 64
    // bytes, where code that works in wide steps changes to its remainder. The furthest byte read
    // is 3 + 69990 = 69993, inside the 70000.
    for (std::size_t offset : {0, 1, 3})
        for (std::size_t length : {0, 1, 7, 15, 16, 63, 64, 65, 255, 4096, 65537, 69990}) {
            const std::uint32_t expected = ZlibCrc(bytes + offset, length);
            EXPECT_EQ(zipio::Crc32(0, bytes + offset, length), expected) << offset << " " << length;
            // A third, not a half: 64 bytes split into 21 and 43, so the second part starts at an
            // odd place. For lengths 0 and 1 the first part is empty.
            const std::size_t half = length / 3;
            const std::uint32_t first = zipio::Crc32(0, bytes + offset, half);
            // Going on from the first part's checksum must equal one pass over the whole.
            EXPECT_EQ(zipio::Crc32(first, bytes + offset + half, length - half), expected);
            // Here both parts are summed independently from 0 and joined afterwards, which needs
            // only the length of the second part.
            EXPECT_EQ(
                zipio::Crc32Combine(first, zipio::Crc32(0, bytes + offset + half, length - half),
                                    length - half),
                expected);
        }
}

TEST_P(CodecTest, ArchivesReadBackWithEveryCodecAndTheStockTools) {
    const QByteArray mixed = MixedScript();
    // The cases run from no data at all and 10 bytes, far less than one block, to a script of over
    // two million bytes that spans many blocks. Levels 1, 5 and 9 and three block size settings
    // are used.
    const struct {
        const char* name;
        QByteArray data;
        int level;
        std::size_t blockSize;
    } cases[] = {
        {"bos", QByteArray(), 5, 64 * 1024},
        {"kisa", QByteArray("SELECT 1;\n"), 5, 64 * 1024},
        {"karisik", mixed, 5, 64 * 1024},
        {"hizli", mixed, 1, 32 * 1024},
        {"siki", mixed, 9, zipio::ParallelDeflate::kDefaultBlockSize},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zipio::DeflateResult r;
        const QString archive =
            Archive(QString::fromLatin1(c.name), c.data, c.level, c.blockSize, &r);
        EXPECT_EQ(r.inputSize, static_cast<std::uint64_t>(c.data.size()));
        EXPECT_EQ(r.crc, ZlibCrc(c.data.constData(), static_cast<std::size_t>(c.data.size())));
        ExpectStockToolsAccept(archive);
        QByteArray unzipped;
        EXPECT_EQ(ToolStatus(QStringLiteral("unzip"), {QStringLiteral("-p"), archive}, &unzipped),
                  0);
        // Compared inside EXPECT_TRUE because EXPECT_EQ would print both scripts, megabytes of
        // text, on a failure.
        EXPECT_TRUE(unzipped == c.data);
        for (const Codec reader : BuiltCodecs())
            EXPECT_TRUE(ReadEntry(archive, reader) == c.data) << CodecName(reader);
    }
}

// The statements of many small tables of one shape: text that repeats
// itself closely.
QByteArray SmallTablesScript() {
    // 300 tables with the same 50 rows each, so a table repeats nearly all of the one before it.
    // The amount uses whole-number division: row 1 gives 100 / 7 = 14, written as 14.14.
    QByteArray out;
    for (int t = 1; t <= 300; ++t) {
        const QByteArray table = "kart_" + QByteArray::number(t);
        out +=
            "DROP TABLE IF EXISTS `" + table + "`;\nCREATE TABLE `" + table +
            "` (\n  `id` int(11) NOT NULL,\n  `ad` varchar(60) DEFAULT NULL,\n  `tutar` "
            "decimal(12,2) DEFAULT NULL,\n  PRIMARY KEY (`id`)\n) ENGINE=InnoDB;\nINSERT INTO `" +
            table + "` VALUES ";
        for (int row = 1; row <= 50; ++row)
            out += "(" + QByteArray::number(row) + ",'Kart ğüşıöç " + QByteArray::number(row) +
                   "'," + QByteArray::number(row * 100 / 7) + ".14)" + (row < 50 ? "," : ";\n");
    }
    return out;
}

TEST_P(CodecTest, ScriptsStayWithinTheSizeOfZlibLevelSix) {
    for (const QByteArray& data : {MixedScript(), SmallTablesScript()}) {
        zipio::DeflateResult r;
        Archive(QStringLiteral("boy"), data, TZipArchive::kDefaultCompressionLevel,
                zipio::ParallelDeflate::kDefaultBlockSize, &r);
        // Starts as the worst-case size, which the buffer needs; compress2() then replaces it with
        // the size really used.
        uLongf zlibSize = compressBound(static_cast<uLong>(data.size()));
        std::vector<Bytef> zlibOut(zlibSize);
        ASSERT_EQ(
            compress2(zlibOut.data(), &zlibSize, reinterpret_cast<const Bytef*>(data.constData()),
                      static_cast<uLong>(data.size()), 6),
            Z_OK);
        // Up to 5% more than zlib is allowed: where zlib needs 200000 bytes, the codec may use
        // 210000.
        EXPECT_LE(static_cast<double>(r.outputSize), 1.05 * static_cast<double>(zlibSize))
            << r.outputSize << " against " << zlibSize << " for " << data.size() << " bytes";
        // Both scripts use the same archive name, so the first file is removed before the second
        // is written.
        QFile::remove(dir_.filePath(QStringLiteral("boy")));
    }
}

// Rows of long texts, then rows of a few short numbers and a date (order
// lines): the fast codec falls far behind zlib's level 6 on the second kind,
// and the archive's workers come to it in the middle of their work, long
// before their next regular sample.
QByteArray TextThenNumbersScript() {
    QByteArray out;
    QRandomGenerator rng(1071);
    out += "INSERT INTO hareket VALUES\r\n";
    for (int i = 1; out.size() < 4000000; ++i)
        out += " (" + QByteArray::number(i) + ",'Müşteri Çağrı Şükrü Öztürk " +
               QByteArray::number(i) + "','Açıklama satırı " + QByteArray::number(rng.generate()) +
               "',2024-01-01),\r\n";
    out += "INSERT INTO siparis VALUES\r\n";
    for (int i = 1; i <= 150000; ++i)
        out += " (" + QByteArray::number(i) + "," + QByteArray::number(1 + i % 3000) + "," +
               QByteArray::number(i % 40) + "," + QByteArray::number((i % 1000) / 3) + "." +
               QByteArray::number(i % 100) + ",'2024-" + QByteArray::number(10 + i % 3) + "-" +
               QByteArray::number(10 + i % 19) + "'),\r\n";
    return out;
}

TEST_P(CodecTest, ATableOfShortNumbersAfterOneOfTextsStaysWithinZlibLevelSix) {
    // The archives are written with the preferred codec; the other only
    // reads them (or writes them, in a build without the fast one, at the
    // archive's level).
    if (GetParam() != zipio::PreferredCodec()) GTEST_SKIP() << "archives use the preferred codec";
    const QByteArray data = TextThenNumbersScript();
    zipio::DeflateResult r;
    Archive(QStringLiteral("sira"), data, TZipArchive::kDefaultCompressionLevel,
            zipio::ParallelDeflate::kDefaultBlockSize, &r);
    uLongf zlibSize = compressBound(static_cast<uLong>(data.size()));
    std::vector<Bytef> zlibOut(zlibSize);
    ASSERT_EQ(compress2(zlibOut.data(), &zlibSize, reinterpret_cast<const Bytef*>(data.constData()),
                        static_cast<uLong>(data.size()), 6),
              Z_OK);
    EXPECT_LE(static_cast<double>(r.outputSize), 1.03 * static_cast<double>(zlibSize))
        << r.outputSize << " against " << zlibSize << " for " << data.size() << " bytes";
}

TEST_P(CodecTest, DamagedAndCutStreamsAreReadErrors) {
    // The first 600000 bytes hold script lines only, as the random stretch starts after 1500000.
    const QByteArray data = MixedScript().left(600000);
    const QString good = Archive(QStringLiteral("iyi"), data);
    QFile file(good);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    file.close();

    // One byte in the middle of the compressed data changed.
    QByteArray damagedBytes = bytes;
    // XOR with a value other than zero changes the byte whatever it was, while a fixed new value
    // might equal the old one. A third of the way in lies past the local header and well before
    // the directory at the end.
    damagedBytes[damagedBytes.size() / 3] =
        static_cast<char>(damagedBytes[damagedBytes.size() / 3] ^ 0x5A);
    const QString damaged = dir_.filePath(QStringLiteral("bozuk.zip"));
    QFile out(damaged);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(damagedBytes);
    out.close();

    // The first half of the stream only, under the whole entry's size and
    // CRC-32.
    const QString cut = dir_.filePath(QStringLiteral("kesik.zip"));
    {
        const ArchiveReader reader(good);
        const zipio::EntryInfo info = reader.Entry(0);
        const auto raw = reader.Open(0, true);
        std::vector<char> compressed(info.dir.CompressedSize);
        std::size_t got = 0;
        // A read may return less than was asked for, so the pieces are gathered until it returns
        // 0, and the total is checked against the directory's size.
        while (const std::size_t n = raw->Read(compressed.data() + got, compressed.size() - got))
            got += n;
        ASSERT_EQ(got, compressed.size());
        ArchiveWriter writer(cut);
        zipio::NewEntry entry;
        entry.name = "kesik.sql";
        writer.BeginEntry(entry);
        writer.Write(compressed.data(), compressed.size() / 2);
        // The entry claims the full size and checksum over half a stream, so the loss shows only
        // when the data is unpacked.
        writer.EndEntry(info.dir.UncompressedSize, info.dir.Crc32);
        writer.Finish(QByteArray(), std::nullopt);
        writer.Publish();
    }

    for (const QString& archive : {damaged, cut})
        for (const Codec reader : BuiltCodecs()) {
            SCOPED_TRACE(archive.toStdString() + " " + CodecName(reader));
            try {
                const QByteArray read = ReadEntry(archive, reader);
                ADD_FAILURE() << "read " << read.size() << " bytes without an error";
            } catch (const zipio::Failure& f) {
                // The codecs may notice the damage at different points, as an invalid stream, a
                // wrong length or a wrong checksum, but callers must get the same code and the
                // same start of the message.
                EXPECT_EQ(f.code, zeBadEntry);
                EXPECT_TRUE(f.message.startsWith(QStringLiteral("Cannot read entry")))
                    << f.message.toStdString();
            }
        }
}

QByteArray FileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Where the entry's data starts in an archive of one entry: after its local
// header, name and extra fields.
qsizetype DataStart(const QByteArray& archive) {
    const auto le16 = [&archive](qsizetype at) {
        return static_cast<unsigned char>(archive[at]) | static_cast<unsigned char>(archive[at + 1])
                                                             << 8;
    };
    return 30 + le16(26) + le16(28);
}

TEST_P(CodecTest, RestartPointsProveTheEntryInPiecesWhileTheStockToolsPassOverThem) {
    if (zipio::PreferredCodec() != Codec::Isal) GTEST_SKIP() << "only ISA-L tells where blocks end";
    const QByteArray data = MixedScript();
    zipio::DeflateResult r;
    // A restart in every block: more than a field holds, so they thin out.
    const QString archive = Archive(QStringLiteral("parca"), data, 5, 64 * 1024, &r, 64 * 1024);
    ASSERT_GE(r.restarts.size(), zipio::ParallelDeflate::kMostRestarts / 2);
    ASSERT_LE(r.restarts.size(), zipio::ParallelDeflate::kMostRestarts);
    EXPECT_EQ(ArchiveReader(archive).Restarts(0), r.restarts);
    ExpectStockToolsAccept(archive);
    for (const Codec reader : BuiltCodecs())
        EXPECT_TRUE(ReadEntry(archive, reader) == data) << CodecName(reader);

    const auto check = [](const QString& path, QByteArray* tail = nullptr) {
        return zipio::CheckInPieces(
            path, 0, Codec::Isal, 4,
            [tail](const char* bytes, std::size_t n) {
                if (tail) tail->append(bytes, static_cast<qsizetype>(n));
            },
            [] {});
    };
    QByteArray tail;
    EXPECT_TRUE(check(archive, &tail));
    // The last piece from its first line start on.
    ASSERT_FALSE(tail.isEmpty());
    EXPECT_TRUE(data.endsWith(tail));
    EXPECT_EQ(data[data.size() - tail.size() - 1], '\n');
    EXPECT_GT(static_cast<std::uint64_t>(tail.size()), (r.inputSize - r.restarts.back().input) / 2);

    // Damage anywhere proves nothing; where only the field is damaged, the
    // entry itself still reads.
    const QByteArray good = FileBytes(archive);
    const qsizetype start = DataStart(good);
    const qsizetype field = good.indexOf(zipio::RestartsField(r.restarts));
    ASSERT_GT(field, start);
    const auto flip = [](QByteArray& bytes, qsizetype at) {
        bytes[at] = static_cast<char>(bytes[at] ^ 0x5A);
    };
    const struct {
        const char* name;
        std::function<void(QByteArray&)> damage;
        bool dataWhole;
    } cases[] = {
        {"first piece", [&](QByteArray& b) { flip(b, start + 1000); }, false},
        {"middle piece",
         [&](QByteArray& b) {
             flip(b, start + static_cast<qsizetype>(r.restarts[r.restarts.size() / 2].output) + 7);
         },
         false},
        {"last piece",
         [&](QByteArray& b) { flip(b, start + static_cast<qsizetype>(r.outputSize) - 20); }, false},
        {"a point moved",
         [&](QByteArray& b) {
             b[field + 4 + 2 + 16 * 3] = static_cast<char>(b[field + 4 + 2 + 16 * 3] + 1);
         },
         true},
        {"the points' count", [&](QByteArray& b) { b[field + 4 + 1] = 40; }, true},
        {"the directory's CRC-32",
         [&](QByteArray& b) { flip(b, b.lastIndexOf(QByteArray("PK\x01\x02", 4)) + 16); }, false},
        {"a point's text size",
         [&](QByteArray& b) {
             b[field + 4 + 2 + 16 * 5 + 8] = static_cast<char>(b[field + 4 + 2 + 16 * 5 + 8] ^ 1);
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray bytes = good;
        c.damage(bytes);
        const QString path = dir_.filePath(QStringLiteral("bozuk.zip"));
        WriteFile(path, bytes);
        EXPECT_FALSE(check(path));
        if (c.dataWhole) {
            EXPECT_TRUE(ReadEntry(path, GetParam()) == data);
        } else {
            EXPECT_THROW(ReadEntry(path, GetParam()), zipio::Failure);
        }
    }
    // An archive without the field, as other programs and earlier versions
    // write them, is not proved this way either.
    EXPECT_FALSE(check(Archive(QStringLiteral("alansiz"), data)));
}

// Pieces meet only where a block ends: the inflater tells so exactly there,
// not a byte before or after (zlib here never tells).
TEST_P(CodecTest, AnInflaterTellsExactlyWhereABlockEnds) {
    const QByteArray data = MixedScript().left(400000);
    zipio::DeflateResult r;
    const QByteArray archive =
        FileBytes(Archive(QStringLiteral("sinir"), data, 5, 64 * 1024, &r, 64 * 1024));
    ASSERT_FALSE(r.restarts.empty());
    const QByteArray compressed =
        archive.mid(DataStart(archive), static_cast<qsizetype>(r.outputSize));
    // Where the first piece ends, a block ends.
    const auto end = static_cast<qsizetype>(r.restarts.front().output);
    for (const Codec codec : BuiltCodecs()) {
        SCOPED_TRACE(CodecName(codec));
        // Inflates the stream's first `length` bytes; whether it then stands
        // at a block's start.
        const auto atBlockStart = [&](qsizetype length) {
            const std::unique_ptr<zipio::Inflater> inflater = zipio::Inflater::Make(codec);
            const auto* in = reinterpret_cast<const unsigned char*>(compressed.constData());
            std::size_t left = static_cast<std::size_t>(length);
            std::vector<unsigned char> out(1 << 20);
            for (;;) {
                unsigned char* o = out.data();
                std::size_t room = out.size();
                EXPECT_EQ(inflater->Inflate(in, left, o, room), zipio::Inflater::Status::Ok);
                if (room == out.size() && left == 0) break;
            }
            return inflater->AtBlockStart();
        };
        EXPECT_EQ(atBlockStart(end), codec == Codec::Isal);
        EXPECT_FALSE(atBlockStart(end - 1));
        EXPECT_FALSE(atBlockStart(end - 3));
        EXPECT_FALSE(atBlockStart(end + 1));
    }
}

// Only the codecs in this build are run, and each one's name ends the test's name.
INSTANTIATE_TEST_SUITE_P(Codecs, CodecTest, testing::ValuesIn(BuiltCodecs()),
                         [](const testing::TestParamInfo<Codec>& info) {
                             return std::string(CodecName(info.param));
                         });

TEST(WrittenBefore, AnArchiveOfTheEarlierWriterReadsBackWithEveryCodec) {
    // Written by the archive writer before it had the faster codec: zlib at
    // level 5 in 256 KiB blocks, three of them. Its local header still has
    // the ZIP64 sizes at zero, which 7-Zip warns about while it reads the
    // data.
    const QString archive =
        testenv::SourceDir() + QStringLiteral("/tests/platform/zip/data/written-before.zip");
    ASSERT_TRUE(QFile::exists(archive)) << archive.toStdString();
    const QByteArray expected = FixtureScript();
    // True skips only the search for warnings; both tools must still exit with 0.
    ExpectStockToolsAccept(archive, true);
    for (const Codec codec : BuiltCodecs())
        EXPECT_TRUE(ReadEntry(archive, codec) == expected) << CodecName(codec);
    // The same entry is read a second way, by its name and through a QIODevice, where ReadEntry()
    // takes it by index.
    TZipArchive zip;
    zip.SetZipFileName(archive);
    const std::unique_ptr<QIODevice> entry =
        zip.OpenEntry(QStringLiteral("stok_01012026_000000_000.sql"));
    ASSERT_TRUE(entry);
    EXPECT_TRUE(entry->readAll() == expected);
}

}  // namespace
