/*
 * Writes chains of binary log files through TChainWriter and checks what LogChains::Read finds of
 * them on the disk. Event() makes bytes with a matching header, Append adds them to the current
 * file, and Sync makes them count. Reading goes through the folder afresh, so the comparison is
 * with what was stored and not with what the writer remembers. A file starts with four bytes, FE
 * and "bin", so its first event begins at 4 and its size is 4 plus the lengths of its events.
 */
#include <gtest/gtest.h>

#include "app/binlog/LogChain.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/rtl/Exception.h"

namespace {

using LogEvents::THeader;

// An event of `size` bytes that begins at `start` of its file, of `type`,
// written at `timestamp`.
struct TEvent {
    QByteArray bytes;
    THeader header;
};

TEvent Event(qint64 start, int size, quint8 type = LogEvents::kQuery, quint32 timestamp = 1000) {
    TEvent e;
    // The filler letter follows from the start, so neighbouring events differ in content: 4 gives
    // 'e', and 104, a multiple of 26, gives 'a'.
    e.bytes = QByteArray(size, char('a' + start % 26));
    e.header.timestamp = timestamp;
    e.header.type = type;
    e.header.length = static_cast<quint32>(size);
    // The next event of the same file has to be made with this value as its start: 4 + 100 = 104.
    e.header.nextPosition = static_cast<quint32>(start + size);
    return e;
}

QByteArray ReadFile(const QString& path) {
    QFile f(path);
    // EXPECT and not ASSERT, because ASSERT returns without a value and so does not compile in a
    // function that returns one.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

class LogChain : public testing::Test {
  protected:
    QTemporaryDir dir_;
    // Fixed down to the millisecond, since the id of a chain is spelled from it: day, month, year,
    // then the time, then 007.
    const QDateTime now_ = QDateTime(QDate(2026, 3, 5), QTime(14, 23, 1, 7));

    TChainWriter begin() { return TChainWriter::Begin(dir_.path(), 1, 0, now_, "binlog.000007"); }
    std::vector<TLogChain> chains() { return LogChains::Read(dir_.path()); }
};

TEST_F(LogChain, HoldsTheEventsMadeDurableUnderTheServersNames) {
    TChainWriter w = begin();
    EXPECT_EQ(w.Chain().Id(), QStringLiteral("05032026_142301_007"));
    const TEvent a = Event(4, 100, LogEvents::kQuery, 1000);
    const TEvent b = Event(104, 50, LogEvents::kXid, 1003);
    w.Append(std::string_view(a.bytes.constData(), 100), a.header);
    w.Append(std::string_view(b.bytes.constData(), 50), b.header);
    // 4 bytes of file start, then 100 and 50 bytes of events.
    EXPECT_EQ(w.Position(), 154);
    EXPECT_EQ(w.Pending(), 2);
    w.Sync();
    EXPECT_EQ(w.Pending(), 0);

    // The writer is still open here, which is why the file is listed below as not closed.
    const std::vector<TLogChain> read = chains();
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].serverId, 1u);
    EXPECT_EQ(read[0].started, now_);
    ASSERT_EQ(read[0].files.size(), 1u);
    const TLogFile& f = read[0].files[0];
    EXPECT_EQ(f.name, QStringLiteral("binlog.000007"));
    EXPECT_EQ(f.size, 154);
    EXPECT_EQ(f.first, 1000);
    EXPECT_EQ(f.last, 1003);
    EXPECT_FALSE(f.closed);
    // The literal is split after FE because 'b' is a hex digit too and would be taken into the
    // escape.
    EXPECT_EQ(ReadFile(read[0].PathOf(f)), QByteArray("\xFE"
                                                      "bin") +
                                               a.bytes + b.bytes);
}

TEST_F(LogChain, ARestartCutsWhatWasNeverMadeDurable) {
    {
        // The scope destroys the writer with b appended but not synced: its bytes are in the file,
        // while the record still ends at 104.
        TChainWriter w = begin();
        const TEvent a = Event(4, 100);
        w.Append(std::string_view(a.bytes.constData(), 100), a.header);
        w.Sync();
        // Written, but the process dies before it counts.
        const TEvent b = Event(104, 60);
        w.Append(std::string_view(b.bytes.constData(), 60), b.header);
    }
    const std::vector<TLogChain> read = chains();
    ASSERT_EQ(read.size(), 1u);
    const QString path = read[0].PathOf(read[0].files.back());
    EXPECT_EQ(QFileInfo(path).size(), 164);
    // Resume goes by the record, not by the file's size, and cuts 164 bytes back to 104. Without
    // the cut, the event sent again would stand in the file twice.
    TChainWriter resumed = TChainWriter::Resume(read[0]);
    EXPECT_TRUE(resumed.Damage().isEmpty());
    EXPECT_EQ(resumed.Position(), 104);
    EXPECT_EQ(QFileInfo(path).size(), 104);
    // The server sends the cut event again; it lands once.
    const TEvent b = Event(104, 60);
    resumed.Append(std::string_view(b.bytes.constData(), 60), b.header);
    resumed.Sync();
    EXPECT_EQ(ReadFile(path).size(), 164);
    EXPECT_EQ(chains()[0].files.back().size, 164);
}

TEST_F(LogChain, AFileShorterThanItsRecordIsDamage) {
    {
        TChainWriter w = begin();
        const TEvent a = Event(4, 100);
        w.Append(std::string_view(a.bytes.constData(), 100), a.header);
        w.Sync();
    }
    // Read before the file is shortened, so the chain still says 104 bytes while 50 are left.
    // Bytes that were recorded cannot be cut back to, so Resume tells of it through Damage()
    // ("kısa" means short) instead of throwing.
    const TLogChain chain = chains()[0];
    QFile f(chain.PathOf(chain.files.back()));
    ASSERT_TRUE(f.resize(50));
    const TChainWriter resumed = TChainWriter::Resume(chain);
    EXPECT_TRUE(resumed.Damage().contains(QStringLiteral("kısa")))
        << resumed.Damage().toStdString();
}

TEST_F(LogChain, ClosedFilesStayListedWithTheirTimesAndAnEndEndsTheChain) {
    TChainWriter w = begin();
    const TEvent a = Event(4, 100, LogEvents::kQuery, 1000);
    w.Append(std::string_view(a.bytes.constData(), 100), a.header);
    // The rotation is the last event of its file and counts towards it: 4 + 100 + 40 = 144 bytes,
    // and its time, 1010, becomes the file's last.
    const TEvent rotate = Event(104, 40, LogEvents::kRotate, 1010);
    w.Append(std::string_view(rotate.bytes.constData(), 40), rotate.header);
    // Closes the current file and starts the next one, where the position goes back to 4.
    w.NextFile("binlog.000008");
    EXPECT_EQ(w.Position(), 4);
    const TEvent c = Event(4, 30, LogEvents::kQuery, 1020);
    w.Append(std::string_view(c.bytes.constData(), 30), c.header);
    // No Sync comes before this, yet c is in what is read below: ending the chain makes the
    // pending event count as well, giving 4 + 30 = 34 bytes.
    w.End(QStringLiteral("boşluk: deneme"), now_.addSecs(60));

    const std::vector<TLogChain> read = chains();
    ASSERT_EQ(read.size(), 1u);
    ASSERT_EQ(read[0].files.size(), 2u);
    EXPECT_TRUE(read[0].files[0].closed);
    EXPECT_EQ(read[0].files[0].size, 144);
    EXPECT_EQ(read[0].files[0].last, 1010);
    EXPECT_EQ(read[0].files[1].name, QStringLiteral("binlog.000008"));
    EXPECT_EQ(read[0].files[1].size, 34);
    EXPECT_EQ(read[0].ended, QStringLiteral("boşluk: deneme"));
    EXPECT_EQ(read[0].endedAt, now_.addSecs(60));
    EXPECT_EQ(read[0].LastEvent(), 1020);
}

TEST_F(LogChain, ChainsComeInTheOrderTheyBeganAndUnreadableOnesAreNamed) {
    // The writer is dropped at once; a chain without events is still listed.
    begin();
    // Begun second but dated a day earlier, so it has to come first: the order follows the start
    // time, not the order of creation or the server id.
    TChainWriter::Begin(dir_.path(), 2, 7, now_.addDays(-1), "binlog.000001");
    ASSERT_TRUE(QDir(dir_.path()).mkpath(QStringLiteral("binlog/bozuk")));
    QStringList problems;
    // The folder "bozuk" holds no chain. It is named in problems and does not keep the other two
    // from being read.
    const std::vector<TLogChain> read = LogChains::Read(dir_.path(), &problems);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].serverId, 2u);
    EXPECT_EQ(read[0].domain, 7);
    EXPECT_EQ(read[1].serverId, 1u);
    EXPECT_EQ(read[1].domain, 0);
    ASSERT_EQ(problems.size(), 1);
    EXPECT_TRUE(problems[0].contains(QStringLiteral("bozuk")));
}

TEST_F(LogChain, TakesOnlyPlainFileNamesFromTheServer) {
    // The server's name becomes a file name in the chain's folder, so separators and dot names,
    // which would lead to another folder, are refused along with blanks and control characters.
    for (const char* bad : {"", ".", "..", "../x", "a/b", "a\\b", "a b", "x\n"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(LogChains::PlainFileName(bad));
        // Begin has to refuse by itself, without relying on its caller to have asked PlainFileName
        // first.
        EXPECT_THROW(TChainWriter::Begin(dir_.path(), 1, 0, now_, bad), Exception);
    }
    EXPECT_TRUE(LogChains::PlainFileName("mariadb-bin.000001"));
}

}  // namespace
