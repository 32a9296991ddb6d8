/*
 * Pins down which archived log files and whole chains may go, given the places the kept archives
 * hold in the binary log. The cases hand places and chains to LogRetention::Unneeded and compare
 * the two lists it returns: single files, and chain folders that go entirely. The last test also
 * asks LogCoverage::ChainOf which chain a place belongs to, since file names repeat between
 * chains.
 */
#include <gtest/gtest.h>

#include "app/binlog/LogRetention.h"

#include "LogCoverageFixture.h"

namespace {

using namespace coverage;

// The names the cases give: "chain/file" of each path.
QStringList Names(const QStringList& paths) {
    // The qualifier is needed: unqualified, the lookup would stop at this one-argument Names and
    // not find the fixture's.
    return coverage::Names(paths, 2);
}

TEST(LogRetention, KeepsEveryFileTheOldestKeptArchiveNeeds) {
    struct Case {
        const char* name;
        std::vector<TArchivePlace> places;
        QStringList files;   // chain/file removed
        QStringList chains;  // chain folders removed whole
    };
    // In the second case the oldest place lies in binlog.000006, so 000005 goes while 000006 and
    // 000007 stay; the older chain holds no place and is named as a folder, not file by file.
    const Case cases[] = {
        {"no archive names a place: nothing tells", {}, {}, {}},
        {"an archive in the newest chain's second file",
         {Place("b.zip", "binlog.000006", 120, At(6, 30)),
          Place("c.zip", "binlog.000007", 90, At(7, 30))},
         {"yeni/binlog.000005"},
         {QStringLiteral("/y/binlog/eski")}},
        {"the oldest in the old chain keeps it from its own file on",
         {Place("a.zip", "binlog.000002", 100, At(2, 30)),
          Place("c.zip", "binlog.000007", 90, At(7, 30))},
         {"eski/binlog.000001"},
         {}},
        {"an archive no chain holds does not count",
         {Place("x.zip", "binlog.000004", 100, At(4, 30)),
          Place("c.zip", "binlog.000007", 90, At(7, 30))},
         {"yeni/binlog.000005", "yeni/binlog.000006"},
         {QStringLiteral("/y/binlog/eski")}},
        {"an archive in the file being written keeps that file alone of its chain",
         {Place("d.zip", "binlog.000007", 200, At(7, 45))},
         {"yeni/binlog.000005", "yeni/binlog.000006"},
         {QStringLiteral("/y/binlog/eski")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TLogPrune prune = LogRetention::Unneeded(c.places, TwoChains());
        // List equality also checks the order of the names.
        EXPECT_EQ(Names(prune.files), c.files);
        EXPECT_EQ(prune.chains, c.chains);
    }
}

TEST(LogRetention, FilesAlreadyGoneAreNotNamedAgain) {
    std::vector<TLogChain> chains = TwoChains();
    // With this file present the same place would give both 000005 and 000006, as the cases above
    // show.
    chains[1].files[0].present = false;
    const TLogPrune prune =
        LogRetention::Unneeded({Place("c.zip", "binlog.000007", 90, At(7, 30))}, chains);
    EXPECT_EQ(Names(prune.files), QStringList{"yeni/binlog.000006"});
}

TEST(LogRetention, AFileOfTheSameNameInAnotherServersChainIsAnotherFile) {
    // The server was made anew: its binlog.000001 began after the archive.
    std::vector<TLogChain> chains = {
        Chain("ilk", {File("binlog.000001", 900, At(1), At(2))}, "boşluk: başka sunucu"),
        Chain("ikinci", {File("binlog.000001", 500, At(9), At(10), false)})};
    const TLogPrune prune =
        LogRetention::Unneeded({Place("a.zip", "binlog.000001", 100, At(1, 30))}, chains);
    EXPECT_TRUE(prune.files.isEmpty());
    EXPECT_TRUE(prune.chains.isEmpty());
    // Both places share file name and offset 100; only the time tells them apart: 1:30 falls
    // within the first chain's file, 9:30 within the second's.
    EXPECT_EQ(
        LogCoverage::ChainOf(Place("a.zip", "binlog.000001", 100, At(1, 30)).position, chains), 0);
    EXPECT_EQ(
        LogCoverage::ChainOf(Place("b.zip", "binlog.000001", 100, At(9, 30)).position, chains), 1);
}

}  // namespace
