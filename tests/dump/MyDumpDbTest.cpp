/*
 * Runs TMyDump against a live server and compares what it writes with reference files, restored
 * databases, expected lines and progress events. Apart from the keyword test, which needs only the
 * admin connection, a test fills a scratch database through that connection and opens a separate
 * session for the dump. It then sets the objects and options and starts the backup. Backup and
 * BackupQuery leave their lines in SQL(), while BackupToFile and BackupToStream give bytes,
 * including a leading mark where the session calls for one. SetObjects replaces the whole
 * selection, so a test that calls it after AppOptions keeps only the options.
 */
#include "dump/MyDump.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QTemporaryDir>
#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "platform/db/EDAError.h"
#include "support/DumpDb.h"
#include "support/FullDevice.h"

using dumptest::DatabaseState;
using dumptest::OpenSession;
using dumptest::ReadFile;
using dumptest::Scalar;
using dumptest::ScratchDatabase;

namespace {

// The backup job's component settings.
void AppOptions(TMyDump& dump) {
    dump.SetObjects({doDatabase, doStoredProcs, doTables, doData, doTriggers});
    dump.Options().SetDisableKeys(true);
    dump.Options().SetCommitBatchSize(50);
}

QString FixturePrepare() {
    return dumptest::DataDir() + QStringLiteral("/fixture/prepare.sql");
}

// One call of OnBackupProgress kept as a value. The defaulted comparison lets a test compare the
// whole sequence of events at once, so a missing, extra or misplaced event fails it.
struct TProgress {
    QString name;
    int num;
    int count;
    int percent;
    bool operator==(const TProgress&) const = default;
};

// GoogleTest finds this function by argument-dependent lookup, so it has to stay in the namespace
// of TProgress. Without it a failed comparison would print the events as raw bytes.
void PrintTo(const TProgress& p, std::ostream* os) {
    *os << "(" << p.name.toStdString() << ", " << p.num << ", " << p.count << ", " << p.percent
        << ")";
}

// How the server states the test account as the definer of what it creates.
const QString kDefiner = QStringLiteral("CREATE DEFINER=`tervalon_net`@`127.0.0.1` ");

// The script a backup writes into a file, as bytes.
QByteArray BackupBytes(TMyDump& dump, const QString& query = QString()) {
    // The device is opened here, before the dump gets it. Without a query the selected objects are
    // written.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    dump.BackupToStream(&buffer, query);
    return buffer.data();
}

}  // namespace

// --- The reference scripts ------------------------------------------------------------

struct TScenario {
    // The file name serves twice, as the reference to read and as the source of the test's name.
    // configure runs after AppOptions and so states only what differs from it. It is a plain
    // function pointer, which means that the lambdas given for it cannot capture anything.
    const char* expected;
    bool unicode;
    void (*configure)(TMyDump&);
};

class DumpScript : public testing::TestWithParam<TScenario> {};

TEST_P(DumpScript, MatchesTheReferenceByteForByte) {
    const TScenario& s = GetParam();
    ScratchDatabase db("fx");
    db.Load(FixturePrepare());
    // Whether the session is a Unicode one is settled when it is opened, not by a dump option, so
    // the scenario's flag has to be passed here.
    auto session = OpenSession(db.Name(), s.unicode);
    TMyDump dump;
    dump.SetConnection(session.get());
    AppOptions(dump);
    s.configure(dump);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("fixture.sql"));
    dump.BackupToFile(file, QString());

    // The scratch database's name occurs in the script, so it is exchanged for a fixed one before
    // comparing. The reference files hold that fixed name, and changing it here means writing all
    // of them anew.
    const QByteArray actual =
        dumptest::Masked(ReadFile(file), db.Name(), QStringLiteral("t_dump_fixture"));
    const QString expectedPath =
        dumptest::DataDir() + QStringLiteral("/fixture/") + QLatin1String(s.expected);
    // With this variable set the run stores its own output as the reference and then reads it
    // back, so the comparison below cannot find a difference. The changed reference files then
    // have to be judged by reading them.
    if (qEnvironmentVariableIsSet("ARKAVO_UPDATE_EXPECTED"))
        dumptest::WriteFile(expectedPath, actual);
    const QByteArray expected = ReadFile(expectedPath);
    // An empty reference ends the test here and names its path, which tells more than a difference
    // at the first byte would.
    ASSERT_FALSE(expected.isEmpty()) << expectedPath.toStdString();
    EXPECT_TRUE(actual == expected) << dumptest::FirstDifference(actual, expected);
}

// The first and the last scenario use the same settings and differ only in the session, so their
// references show what the Unicode session alone changes.
INSTANTIATE_TEST_SUITE_P(
    Fixture, DumpScript,
    testing::Values(TScenario{"expected-app.sql", false, [](TMyDump&) {}},
                    TScenario{"expected-quoted-hex.sql", false,
                              [](TMyDump& d) {
                                  // Objects is copied, widened and handed back, because a change
                                  // to the copy alone would not reach the dump. The application's
                                  // selection stays and the views are added to it.
                                  TMyDumpObjects objects = d.Objects();
                                  objects.Include(doViews);
                                  d.SetObjects(objects);
                                  d.Options().SetQuoteNames(true);
                                  d.Options().SetCompleteInsert(true);
                                  d.Options().SetHexBlob(true);
                              }},
                    TScenario{"expected-single-row.sql", false,
                              [](TMyDump& d) { d.Options().SetUseExtSyntax(false); }},
                    TScenario{"expected-unicode.sql", true, [](TMyDump&) {}}),
    [](const testing::TestParamInfo<TScenario>& info) {
        // GoogleTest takes only letters, digits and underscores in a parameter name, so the
        // hyphens have to go too: expected-quoted-hex.sql becomes quotedhex. Two files that differ
        // only in hyphens would give the same name, which GoogleTest refuses.
        QString name = QString::fromLatin1(info.param.expected);
        name.remove(QStringLiteral("expected-")).remove(QStringLiteral(".sql"));
        name.remove(u'-');
        return name.toStdString();
    });

// --- Round trip through the stock client --------------------------------------------------

TEST(DumpRoundTrip, StockClientRestoresTablesRoutinesTriggersAndRows) {
    ScratchDatabase db("rt");
    db.Load(FixturePrepare());
    auto session = OpenSession(db.Name());
    session->SetUtf8(true);  // state texts compared as real text
    const QStringList before = DatabaseState(*session, db.Name());
    // The setting is put back before the dump gets the session, so that reading the state does not
    // influence the backup.
    session->SetUtf8(false);
    // Two empty lists would compare equal at the end, so the state must hold something before it
    // can prove a restore.
    ASSERT_GT(before.size(), 20);

    TMyDump dump;
    dump.SetConnection(session.get());
    AppOptions(dump);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("rt.sql"));
    dump.BackupToFile(file);

    // With the database gone, everything found afterwards has to come from the script, the
    // creation of the database included. The state to compare with was therefore read before this
    // line.
    db.Admin().ExecSQL(QStringLiteral("DROP DATABASE ") + db.Name());
    QString errors;
    ASSERT_EQ(dumptest::RunClient(QString(), file, &errors), 0) << errors.toStdString();

    auto restored = OpenSession(db.Name());
    restored->SetUtf8(true);
    const QStringList after = DatabaseState(*restored, db.Name());
    EXPECT_EQ(after, before);
}

// --- Progress ---------------------------------------------------------------------------

TEST(DumpProgress, FollowsObjectsAndRows) {
    ScratchDatabase db("progress");
    TMyConnection& admin = db.Admin();
    admin.ExecSQL(QStringLiteral("CREATE TABLE a (id INT PRIMARY KEY)"));
    admin.ExecSQL(QStringLiteral("INSERT INTO a VALUES (1), (2), (3)"));
    admin.ExecSQL(QStringLiteral("CREATE TABLE b (id INT)"));
    admin.ExecSQL(QStringLiteral("CREATE TABLE c (id INT)"));
    admin.ExecSQL(QStringLiteral("INSERT INTO c VALUES (7)"));
    // The leading digit sorts the view ahead of a, b and c. That puts it at position 0, and table
    // a starts at 1 instead.
    admin.ExecSQL(QStringLiteral("CREATE VIEW `0v` AS SELECT id FROM a"));
    admin.ExecSQL(QStringLiteral("CREATE PROCEDURE p() SELECT 1"));
    admin.ExecSQL(QStringLiteral("CREATE TRIGGER tr BEFORE INSERT ON a FOR EACH ROW SET @x = 1"));

    auto session = OpenSession(db.Name());
    TMyDump dump;
    dump.SetConnection(session.get());
    AppOptions(dump);
    std::vector<TProgress> events;
    dump.OnBackupProgress = [&](QObject* sender, const QString& name, int num, int count,
                                int percent) {
        EXPECT_EQ(sender, &dump);
        events.push_back({name, num, count, percent});
    };
    dump.Backup();

    // The view is not selected: it has no events, yet it takes position 0
    // of the four objects.
    const std::vector<TProgress> expected = {
        {"p", 0, 1, 0},                                                        // routine
        {"a", 1, 4, 0},   {"a", 1, 4, 0},  {"a", 1, 4, 0},   {"a", 1, 4, 33},  // before, structure,
        {"a", 1, 4, 66},  {"a", 1, 4, 99}, {"a", 1, 4, 100},                   // count, rows, end
        {"b", 2, 4, 0},   {"b", 2, 4, 0},  {"b", 2, 4, 0},   {"b", 2, 4, 100},  // empty table
        {"c", 3, 4, 0},   {"c", 3, 4, 0},  {"c", 3, 4, 0},   {"c", 3, 4, 99},
        {"c", 3, 4, 100}, {"tr", 0, 1, 0},  // trigger
    };
    // A row's percentage is its number times 100 divided by the row count, held at 99 until the
    // table is finished. The three rows of a give 33, 66 and 99 instead of 100, and the closing
    // event brings 100. The single row of c gives 99 at once, and b, which has no rows, goes from
    // 0 straight to 100.
    EXPECT_EQ(events, expected);

    // A query backup: the events of one table, without the one before it.
    events.clear();
    dump.SetObjects({doData});
    dump.BackupQuery(QStringLiteral("SELECT * FROM a WHERE id < 3"));
    const std::vector<TProgress> query = {
        {"a", 0, 1, 0}, {"a", 0, 1, 50}, {"a", 0, 1, 99}, {"a", 0, 1, 100}};
    // The filter lets two rows through, and the percentage counts against those two: 50, then 99
    // for the last row, then 100 at the end. Counted against the three rows of the table, the
    // first would have given 33.
    EXPECT_EQ(events, query);
}

// A table's progress is told against the server's estimate of its rows; its
// rows are written whatever that estimate says, and an empty table is told
// by its rows: a table the statistics call empty still has all its rows in
// the script, and one they call full but that is empty has none.
TEST(DumpProgress, RowsAreWrittenWhateverTheStatisticsSay) {
    ScratchDatabase db("estimate");
    TMyConnection& admin = db.Admin();
    // Persistent statistics without automatic recalculation keep the numbers planted below.
    // Otherwise the server could replace them with fresh ones after the inserts and the delete,
    // and the estimate would no longer contradict the rows.
    admin.ExecSQL(QStringLiteral(
        "CREATE TABLE dolu (id INT PRIMARY KEY) STATS_PERSISTENT=1 STATS_AUTO_RECALC=0"));
    admin.ExecSQL(QStringLiteral("INSERT INTO dolu SELECT seq FROM seq_1_to_5"));
    admin.ExecSQL(QStringLiteral(
        "CREATE TABLE bos (id INT PRIMARY KEY) STATS_PERSISTENT=1 STATS_AUTO_RECALC=0"));
    admin.ExecSQL(QStringLiteral("INSERT INTO bos SELECT seq FROM seq_1_to_5"));
    admin.ExecSQL(QStringLiteral("ANALYZE TABLE bos"));
    admin.ExecSQL(QStringLiteral("DELETE FROM bos"));
    // The statistics as a restarted server reads them: none for dolu, five
    // for bos (its table is opened again to read them).
    admin.ExecSQL(QStringLiteral("UPDATE mysql.innodb_table_stats SET n_rows = IF(table_name = "
                                 "'dolu', 0, 5) WHERE database_name = '%1'")
                      .arg(db.Name()));
    admin.ExecSQL(QStringLiteral("RENAME TABLE dolu TO x, x TO dolu, bos TO y, y TO bos"));
    // This makes sure that the server really reports the planted numbers. Sorted by name, bos
    // comes first, so the text means 5 rows for the empty bos and 0 for dolu, which has five.
    // Without that contradiction the checks below would prove nothing.
    ASSERT_EQ(Scalar(admin, QStringLiteral("SELECT GROUP_CONCAT(TABLE_ROWS ORDER BY TABLE_NAME) "
                                           "FROM information_schema.TABLES WHERE "
                                           "TABLE_SCHEMA = '%1'")
                                .arg(db.Name())),
              QStringLiteral("5,0"));

    auto session = OpenSession(db.Name());
    TMyDump dump;
    dump.SetConnection(session.get());
    AppOptions(dump);
    std::vector<TProgress> events;
    dump.OnBackupProgress = [&](QObject*, const QString& name, int num, int count, int percent) {
        events.push_back({name, num, count, percent});
    };
    const QByteArray script = BackupBytes(dump);

    EXPECT_TRUE(
        script.contains("INSERT INTO dolu VALUES\r\n (1),\r\n (2),\r\n (3),\r\n (4),"
                        "\r\n (5);\r\n"))
        << script.toStdString();
    // The estimate of five rows must not bring a LOCK TABLES block for a table that gives no rows.
    EXPECT_FALSE(script.contains("LOCK TABLES bos")) << script.toStdString();
    EXPECT_TRUE(script.contains("LOCK TABLES dolu WRITE;")) << script.toStdString();
    // The estimate for dolu is 0, so no share can be worked out and each of its five rows is told
    // as 99. bos has an estimate of five but no rows, and gets the events of an empty table: three
    // times 0, then 100.
    const std::vector<TProgress> expected = {
        {"bos", 0, 2, 0},   {"bos", 0, 2, 0},   {"bos", 0, 2, 0},   {"bos", 0, 2, 100},
        {"dolu", 1, 2, 0},  {"dolu", 1, 2, 0},  {"dolu", 1, 2, 0},  {"dolu", 1, 2, 99},
        {"dolu", 1, 2, 99}, {"dolu", 1, 2, 99}, {"dolu", 1, 2, 99}, {"dolu", 1, 2, 99},
        {"dolu", 1, 2, 100}};
    EXPECT_EQ(events, expected);
}

// --- Huge rows ---------------------------------------------------------------------------

// A row far larger than the builder's drain limit leaves the builder in
// pieces; the script and what OnRowRead sees must be exactly what one piece
// would have given, in both INSERT forms.
TEST(DumpHugeRows, LeaveInPiecesWithTheSameBytesAndTheSameRowLiterals) {
    ScratchDatabase db("huge");
    TMyConnection& admin = db.Admin();
    admin.ExecSQL(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, b LONGBLOB, c LONGTEXT)"));
    // 9 MB of bytes and 6 MB of text with quotes and backslashes to escape.
    admin.ExecSQL(
        QStringLiteral("INSERT INTO t VALUES (1, REPEAT(UNHEX('00FF27'), 3 * 1024 * 1024), "
                       "REPEAT('a''b\\\\c', 1024 * 1024)), (2, 0x41, 'x')"));
    // Each group of three bytes, 00 FF 27, becomes six digits, so the 9 MB of the blob take about
    // 18 MB in the script. The byte 27 is a quote character, which needs no escaping in this form.
    const std::string hex = [] {
        std::string h = "0x";
        for (int i = 0; i < 3 * 1024 * 1024; ++i) h += "00FF27";
        return h;
    }();
    // Each stored group is a'b\c, and the script must hold it as a\'b\\c, with one backslash put
    // before the quote and one before the backslash. Five stored characters thus become seven.
    const std::string text = [] {
        std::string t = "'";
        for (int i = 0; i < 1024 * 1024; ++i) t += "a\\'b\\\\c";
        return t + "'";
    }();
    const std::string firstRow = "1," + hex + "," + text;

    for (const bool extended : {true, false}) {
        SCOPED_TRACE(extended ? "extended INSERT" : "one row per INSERT");
        auto session = OpenSession(db.Name());
        TMyDump dump;
        dump.SetConnection(session.get());
        dump.SetObjects({doData});
        dump.Options().SetHexBlob(true);
        dump.Options().SetUseExtSyntax(extended);
        // The last element is the row being collected, so the list starts with one empty string. A
        // piece is appended to it, and the piece that ends a row opens the next element. Two rows
        // therefore leave three elements, the last one empty, which is the count checked after the
        // backup.
        std::vector<std::string> rows(1);
        std::size_t largestPiece = 0;
        dump.OnRowRead = [&](const QString& table, std::string_view piece, bool rowEnds) {
            EXPECT_EQ(table, QStringLiteral("t"));
            largestPiece = std::max(largestPiece, piece.size());
            // The piece is only a view of characters held elsewhere, so its text is copied into
            // the row during the call instead of being kept for later.
            rows.back() += piece;
            if (rowEnds) rows.emplace_back();
        };
        const QByteArray script = BackupBytes(dump);

        ASSERT_EQ(rows.size(), 3u);
        // Compared as a plain truth value, a difference prints one sentence. EXPECT_EQ would print
        // both rows, each more than 20 MB long.
        EXPECT_TRUE(rows[0] == firstRow) << "the first row's literals differ";
        EXPECT_EQ(rows[1], "2,0x41,'x'");
        // A largest piece of less than half the row proves that the row did not arrive in one go,
        // in which case the test would say nothing about joining pieces.
        EXPECT_LT(largestPiece, firstRow.size() / 2);
        // In the extended form too the huge row closes its statement, and the second row starts a
        // new INSERT. The two forms differ only in the line break after VALUES.
        const std::string expected =
            extended ? " (" + firstRow + ");\r\nINSERT INTO t VALUES\r\n (2,0x41,'x');\r\n"
                     : "INSERT INTO t VALUES (" + firstRow +
                           ");\r\nINSERT INTO t VALUES (2,0x41,'x');\r\n";
        EXPECT_TRUE(script.contains(QByteArray::fromStdString(expected)))
            << "the script does not hold the rows as one piece would have written them";
    }
}

// --- Output encodings ---------------------------------------------------------------------

TEST(DumpEncodings, MarkAndCharacterSetLinesFollowTheSession) {
    ScratchDatabase db("enc");
    db.Admin().ExecSQL(QStringLiteral("CREATE TABLE t (s VARCHAR(40), b VARBINARY(4))"));
    // The first text has letters of two bytes in UTF-8 and the second an emoji of four. The binary
    // value has a zero byte and two bytes that are not valid UTF-8, so any conversion of it as
    // text would show.
    db.Admin().ExecSQL(
        QStringLiteral("INSERT INTO t VALUES ('Şükrü çiğ', 0x00FF80), ('😀 dört bayt', NULL)"));
    struct Case {
        QString charset;
        bool unicode;
        QByteArray mark;
        QString namesLine;  // empty: no character-set lines at all
    };
    // The mark depends on both the character set and the kind of session: none for utf8mb4, the
    // UTF-8 mark for utf8, and the UTF-16 little-endian mark for a Unicode session. The second
    // case gives the name in capitals and expects it in small letters in SET NAMES.
    const Case cases[] = {
        {QStringLiteral("utf8mb4"), false, QByteArray(),
         QStringLiteral("/*!40101 SET NAMES utf8mb4 */;")},
        {QStringLiteral("UTF8"), false, QByteArray("\xEF\xBB\xBF"),
         QStringLiteral("/*!40101 SET NAMES utf8 */;")},
        {QStringLiteral("utf8mb4"), true, QByteArray("\xFF\xFE"),
         QStringLiteral("/*!40101 SET NAMES utf8mb4 */;")},
        {QString(), false, QByteArray(), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.charset.toStdString() + (c.unicode ? " unicode" : ""));
        auto session = OpenSession(db.Name(), c.unicode, c.charset);
        TMyDump dump;
        dump.SetConnection(session.get());
        AppOptions(dump);
        const QByteArray bytes = BackupBytes(dump);
        EXPECT_EQ(bytes.left(c.mark.size()), c.mark);
        const bool utf16 = c.mark.startsWith("\xFF\xFE");
        const QString text =
            utf16 ? dumptest::ScriptText(bytes) : QString::fromUtf8(bytes.mid(c.mark.size()));
        const QStringList lines = text.split(QStringLiteral("\r\n"));
        // With no character set configured, the script must neither save nor set one, so both the
        // CHARACTER_SET variables and SET NAMES have to be absent.
        if (c.namesLine.isEmpty()) {
            EXPECT_FALSE(text.contains(QStringLiteral("CHARACTER_SET")));
            EXPECT_FALSE(text.contains(QStringLiteral("SET NAMES")));
        } else {
            EXPECT_TRUE(lines.contains(c.namesLine));
        }
        // The rows hold the text whole (no byte doubly encoded), and binary
        // values survive the way to UTF-16 as hexadecimal. Without a
        // character-set setting the library's default decides the text.
        if (c.charset.isEmpty()) continue;
        EXPECT_TRUE(text.contains(QStringLiteral("('Şükrü çiğ',")));
        // The server's utf8 holds at most three bytes per character, so the four-byte emoji cannot
        // come through such a session and is checked only for the others.
        if (c.charset != QLatin1String("UTF8")) {
            EXPECT_TRUE(text.contains(QStringLiteral("('😀 dört bayt',NULL)")));
        }
        // The same value 00 FF 80 has two forms. In UTF-16 it is written as 0x00FF80, since FF and
        // 80 are not text that could be converted. In a byte script it stays a quoted string in
        // which only the zero byte is escaped, as \0, and the other two are written as they are.
        if (utf16) {
            EXPECT_TRUE(text.contains(QStringLiteral("('Şükrü çiğ',0x00FF80)")));
            EXPECT_EQ(bytes.size() % 2, 0);
        } else {
            EXPECT_TRUE(bytes.contains(QByteArray("'\\0\xFF\x80')")));
        }
    }
}

// --- Query backup ---------------------------------------------------------------------------

TEST(DumpQueryBackup, ListsTheColumnsOfTheQuerysTable) {
    ScratchDatabase db("query");
    db.Admin().ExecSQL(
        QStringLiteral("CREATE TABLE stok (id INT PRIMARY KEY, ad VARCHAR(20), f INT)"));
    db.Admin().ExecSQL(
        QStringLiteral("INSERT INTO stok VALUES (1, 'a', 5), (2, 'b', 6), (3, 'c', 7)"));
    auto session = OpenSession(db.Name());
    TMyDump dump;
    dump.SetConnection(session.get());
    dump.SetObjects({doData});
    dump.Options().SetGenerateHeader(false);
    // A query backup takes its table from the query, so this name must neither appear in the
    // script nor be changed by the run. The check after the comparison reads it back.
    dump.SetTableNames(QStringLiteral("kept"));
    // The spaces around the statement have to be tolerated. Of the three result columns, ad is
    // listed under its real name instead of its alias isim, and x is left out with its values
    // because it is computed and belongs to no column of stok.
    dump.BackupQuery(
        QStringLiteral("  SELECT id, ad AS isim, 1 + 1 AS x FROM stok WHERE id > 1  "));
    const QStringList expected = {
        QStringLiteral("/*!40101 SET @OLD_CHARACTER_SET_CLIENT=@@CHARACTER_SET_CLIENT */;"),
        QStringLiteral("/*!40101 SET @OLD_CHARACTER_SET_RESULTS=@@CHARACTER_SET_RESULTS */;"),
        QStringLiteral("/*!40101 SET @OLD_COLLATION_CONNECTION=@@COLLATION_CONNECTION */;"),
        QStringLiteral("/*!40101 SET NAMES utf8mb4 */;"),
        QStringLiteral("/*!40014 SET @OLD_FOREIGN_KEY_CHECKS=@@FOREIGN_KEY_CHECKS, "
                       "FOREIGN_KEY_CHECKS=0 */;"),
        QStringLiteral(
            "/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='NO_AUTO_VALUE_ON_ZERO' */;"),
        QStringLiteral("/*!40103 SET @OLD_TIME_ZONE=@@TIME_ZONE, TIME_ZONE='+00:00' */;"),
        QStringLiteral("TRUNCATE TABLE stok;"),
        QStringLiteral("LOCK TABLES stok WRITE;"),
        QStringLiteral("INSERT INTO stok(id, ad) VALUES"),
        QStringLiteral(" (2,'b'),"),
        QStringLiteral(" (3,'c');"),
        QStringLiteral("UNLOCK TABLES;"),
        QString(),
        QStringLiteral("/*!40014 SET FOREIGN_KEY_CHECKS=@OLD_FOREIGN_KEY_CHECKS */;"),
        QStringLiteral("/*!40101 SET SQL_MODE=@OLD_SQL_MODE */;"),
        QStringLiteral("/*!40103 SET TIME_ZONE=@OLD_TIME_ZONE */;"),
        QStringLiteral("/*!40101 SET CHARACTER_SET_CLIENT=@OLD_CHARACTER_SET_CLIENT */;"),
        QStringLiteral("/*!40101 SET CHARACTER_SET_RESULTS=@OLD_CHARACTER_SET_RESULTS */;"),
        QStringLiteral("/*!40101 SET COLLATION_CONNECTION=@OLD_COLLATION_CONNECTION */;"),
    };
    EXPECT_EQ(dump.SQL(), expected);
    EXPECT_EQ(dump.TableNames(), QStringLiteral("kept"));

    // Through a stream, two table names refuse the query after the mark.
    auto unicode = OpenSession(db.Name(), true);
    dump.SetConnection(unicode.get());
    dump.SetTableNames(QStringLiteral("a,b"));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    try {
        dump.BackupToStream(&buffer, QStringLiteral("SELECT 1"));
        FAIL() << "a query backup ran with two table names";
    } catch (const Exception& e) {
        EXPECT_EQ(
            e.Message(),
            QStringLiteral("To execute BackupQuery TableNames must have not more than one table"));
    }
    // Only the two bytes of the UTF-16 mark may have been written, so the refusal comes before any
    // line of the script.
    EXPECT_EQ(buffer.data(), QByteArray("\xFF\xFE"));
}

// --- Failures -----------------------------------------------------------------------------

TEST(DumpFailures, MissingBackupFolderReachesTheCaller) {
    ScratchDatabase db("nofolder");
    auto session = OpenSession(db.Name());
    TMyDump dump;
    dump.SetConnection(session.get());
    QTemporaryDir dir;
    // The temporary folder exists but its subfolder Yedekler is never created. The dump has to
    // fail instead of creating it, and its message must carry the full path that could not be
    // opened.
    const QString file = dir.filePath(QStringLiteral("Yedekler/x_05032024_142301_007.sql"));
    try {
        dump.BackupToFile(file);
        FAIL() << "wrote into a missing folder";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.Message().contains(file)) << e.Message().toStdString();
    }
    EXPECT_FALSE(QFile::exists(file));
}

TEST(DumpFailures, ALostSessionKeepsThePartialFileClosed) {
    ScratchDatabase db("partial");
    TMyConnection& admin = db.Admin();
    admin.ExecSQL(QStringLiteral("CREATE TABLE a (id INT PRIMARY KEY, s VARCHAR(10))"));
    // More rows than the server and the sockets can hold in their buffers
    // past the kill, so that the kill really cuts the rows off.
    admin.ExecSQL(QStringLiteral("INSERT INTO a SELECT seq, 'satır' FROM seq_1_to_2000000"));
    admin.ExecSQL(QStringLiteral("CREATE TABLE b (id INT)"));
    admin.ExecSQL(QStringLiteral("INSERT INTO b VALUES (1)"));

    auto session = OpenSession(db.Name());
    // KILL needs the connection number of the dump's own session, and it has to be asked for now,
    // while that session is still free to run a statement.
    const QString id = Scalar(*session, QStringLiteral("SELECT CONNECTION_ID()"));
    TMyDump dump;
    dump.SetConnection(session.get());
    AppOptions(dump);
    // The server ends the dump's session in the middle of the rows of a.
    dump.OnBackupProgress = [&](QObject*, const QString& name, int, int, int percent) {
        // The event arrives while the dump is still reading its rows, so its own session is busy.
        // The KILL therefore goes through the admin connection. Half of the estimated rows are
        // still to come at this point.
        if (name == QLatin1String("a") && percent == 50)
            admin.ExecSQL(QStringLiteral("KILL ") + id);
    };
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("partial.sql"));
    EXPECT_THROW(dump.BackupToFile(file), EDAError);

    // Everything written before the failure is in the closed file, and no
    // closing line was written for the table that failed.
    const QByteArray bytes = ReadFile(file);
    // The opening of the table and its first row must be there, while the unlocking, the next
    // table and the restoring of the settings must not. A file cut off by a failure can thus be
    // told from a whole one by its missing end.
    EXPECT_TRUE(bytes.contains("LOCK TABLES a WRITE;\r\n")) << bytes.right(200).toStdString();
    EXPECT_TRUE(bytes.contains(" (1,'satır'),\r\n"));
    EXPECT_FALSE(bytes.contains("UNLOCK TABLES;"));
    EXPECT_FALSE(bytes.contains("-- Table structure for table b"));
    EXPECT_FALSE(bytes.contains("SET SQL_MODE=@OLD_SQL_MODE"));
    QFile check(file);
    EXPECT_TRUE(check.open(QIODevice::ReadWrite));  // nothing holds it
}

TEST(DumpFailures, AFullStreamStopsTheBackupAndFreesTheSession) {
    ScratchDatabase db("full");
    db.Admin().ExecSQL(QStringLiteral("CREATE TABLE a (id INT PRIMARY KEY, s VARCHAR(100))"));
    // The rows come to more than 200,000 bytes, about ten times the number given to the device
    // below, so the refusal falls in the middle of the rows and not at the end of the script.
    db.Admin().ExecSQL(
        QStringLiteral("INSERT INTO a SELECT seq, REPEAT('x', 100) FROM seq_1_to_2000"));
    auto session = OpenSession(db.Name());
    TMyDump dump;
    dump.SetConnection(session.get());
    AppOptions(dump);
    TFullDevice device(20000);
    try {
        dump.BackupToStream(&device);
        FAIL() << "a refused write passed for success";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("No space left on device")));
    }
    // What was accepted before the refusal must have reached the device, so output is written
    // along the way and not held back until the end.
    EXPECT_GT(device.data.size(), 10000);
    // The rows were released: the session takes the next statement.
    EXPECT_EQ(Scalar(*session, QStringLiteral("SELECT COUNT(*) FROM a")), QStringLiteral("2000"));
    // And the next backup runs whole.
    const QByteArray whole = BackupBytes(dump);
    // The same dump and session are used again, so neither may keep anything from the failed run.
    // The line that restores the collation is the last of a script, and finding it at the end
    // shows that the backup ran through.
    EXPECT_TRUE(whole.endsWith("SET COLLATION_CONNECTION=@OLD_COLLATION_CONNECTION */;\r\n"));
}

// --- Names that must not change a statement -------------------------------------------------

TEST(DumpLookups, QuotesBackslashesAndWildcardsInNamesStayNames) {
    ScratchDatabase db("names");
    TMyConnection& admin = db.Admin();
    admin.ExecSQL(QStringLiteral("CREATE TABLE `x'y\\z` (v VARCHAR(10))"));
    admin.ExecSQL(QStringLiteral("INSERT INTO `x'y\\z` VALUES ('it''s')"));
    // In a LIKE pattern the underscore stands for any single character, so a lookup that used a_b
    // as a pattern would also find axb. The two triggers on these tables show which of them was
    // found.
    admin.ExecSQL(QStringLiteral("CREATE TABLE a_b (v INT)"));
    admin.ExecSQL(QStringLiteral("CREATE TABLE axb (v INT)"));
    admin.ExecSQL(
        QStringLiteral("CREATE TRIGGER `t'1\\` BEFORE INSERT ON `x'y\\z` FOR EACH ROW SET @a = 1"));
    admin.ExecSQL(
        QStringLiteral("CREATE TRIGGER t_ab BEFORE INSERT ON a_b FOR EACH ROW SET @a = 2"));
    admin.ExecSQL(
        QStringLiteral("CREATE TRIGGER t_axb BEFORE INSERT ON axb FOR EACH ROW SET @a = 3"));
    admin.ExecSQL(QStringLiteral("CREATE PROCEDURE `p'q\\` () SELECT 1"));
    // A procedure and a function may share a name, so a lookup by name alone would mix them up.
    // Both DROP lines are checked below.
    admin.ExecSQL(QStringLiteral("CREATE PROCEDURE ayni () SELECT 2"));
    admin.ExecSQL(QStringLiteral("CREATE FUNCTION ayni () RETURNS INT RETURN 3"));

    for (const bool noBackslashEscapes : {false, true}) {
        SCOPED_TRACE(noBackslashEscapes ? "NO_BACKSLASH_ESCAPES" : "backslash escapes");
        auto session = OpenSession(db.Name());
        if (noBackslashEscapes)
            session->ExecSQL(QStringLiteral(
                "SET SESSION sql_mode = CONCAT(@@sql_mode, ',NO_BACKSLASH_ESCAPES')"));
        TMyDump dump;
        dump.SetConnection(session.get());
        AppOptions(dump);
        dump.Options().SetGenerateHeader(false);
        dump.Backup();
        // These lines belong to the backup just made. After the next Backup the checks ask SQL()
        // again instead of using this name.
        const QStringList& lines = dump.SQL();
        EXPECT_TRUE(lines.contains(QStringLiteral("DROP PROCEDURE IF EXISTS `p'q\\` $$")));
        EXPECT_TRUE(lines.contains(QStringLiteral("DROP PROCEDURE IF EXISTS ayni $$")));
        EXPECT_TRUE(lines.contains(QStringLiteral("DROP FUNCTION IF EXISTS ayni $$")));
        EXPECT_TRUE(lines.contains(
            kDefiner +
            QStringLiteral(
                "TRIGGER `t'1\\` BEFORE INSERT ON `x'y\\z` FOR EACH ROW SET @a = 1 $$")));
        // A row line that closes a statement carries its COMMIT line. The
        // backup reads under its own SQL mode, and the script's rows are run
        // under its own (with backslash escapes), whatever the session's.
        EXPECT_TRUE(lines.contains(QStringLiteral(" ('it\\'s');\r\nCOMMIT;")));

        // Triggers looked up per table name: a_b is not a pattern for axb.
        dump.SetObjects({doTriggers});
        dump.SetTableNames(QStringLiteral("a_b"));
        dump.Backup();
        EXPECT_TRUE(dump.SQL().contains(
            kDefiner +
            QStringLiteral("TRIGGER t_ab BEFORE INSERT ON a_b FOR EACH ROW SET @a = 2 $$")));
        // All lines are joined and searched, so the foreign trigger would be noticed anywhere, in
        // its DROP line as well as in its definition.
        EXPECT_FALSE(dump.SQL().join(u'\n').contains(QStringLiteral("t_axb")));
    }
}

// A database of many tables has its columns read at once rather than one
// table at a time: every table's rows read and written as the table alone
// would have them, whatever its columns (computed, hidden, history, FLOAT)
// and whichever names differ only in case.
TEST(DumpLookups, ManyTablesAreReadAsEachAloneWouldBe) {
    ScratchDatabase db("many");
    TMyConnection& admin = db.Admin();
    QStringList tables;
    for (int i = 1; i <= 8; ++i) {
        const QString name = QStringLiteral("a%1").arg(i);
        admin.ExecSQL(
            QStringLiteral("CREATE TABLE %1 (id INT PRIMARY KEY, ad VARCHAR(9))").arg(name));
        // Both places marked %2 take the number, so a3 gets the row (3, 'ğ3'). Each table has a
        // different row, and rows written under the wrong table would not pass.
        admin.ExecSQL(QStringLiteral("INSERT INTO %1 VALUES (%2, 'ğ%2')").arg(name).arg(i));
        tables << name;
    }
    // Each table has something that a joint reading of the columns could get wrong: a FLOAT whose
    // 0.1 is not exact, computed and invisible columns, and system versioning with and without
    // named period columns. The names zt and zT differ only in case and have different columns, so
    // a comparison that ignored case would mix them up. The server has to tell such names apart
    // for the test to run.
    const struct {
        const char* name;
        const char* columns;
        const char* row;
    } odd[] = {
        {"zf", "(id INT PRIMARY KEY, f FLOAT, d DOUBLE)", "VALUES (1, 0.1, 0.1)"},
        {"zg",
         "(id INT PRIMARY KEY, v INT AS (id * 2) VIRTUAL, s INT AS (id + 1) STORED, g INT "
         "INVISIBLE DEFAULT 7)",
         "(id) VALUES (3)"},
        {"zh", "(id INT PRIMARY KEY, t VARCHAR(5)) WITH SYSTEM VERSIONING", "VALUES (1, 'eski')"},
        {"zp",
         "(id INT PRIMARY KEY, bas TIMESTAMP(6) AS ROW START INVISIBLE, bit TIMESTAMP(6) AS "
         "ROW END INVISIBLE, PERIOD FOR SYSTEM_TIME(bas, bit)) WITH SYSTEM VERSIONING",
         "(id) VALUES (2)"},
        {"zt", "(x INT)", "VALUES (1)"},
        {"zT", "(y VARCHAR(3), z INT)", "VALUES ('b', 2)"},
    };
    for (const auto& t : odd) {
        admin.ExecSQL(QStringLiteral("CREATE TABLE %1 %2")
                          .arg(QLatin1String(t.name), QLatin1String(t.columns)));
        admin.ExecSQL(
            QStringLiteral("INSERT INTO %1 %2").arg(QLatin1String(t.name), QLatin1String(t.row)));
        tables << QLatin1String(t.name);
    }
    admin.ExecSQL(QStringLiteral("UPDATE zh SET t = 'yeni'"));  // a history row too

    auto session = OpenSession(db.Name());
    TMyDump dump;
    dump.SetConnection(session.get());
    AppOptions(dump);
    dump.Options().SetGenerateHeader(false);
    dump.SetObjects({doData});
    // The backup of all tables is made once and kept as text. Each table is then backed up alone
    // and its block looked up in that text.
    dump.Backup();
    const QString whole = dump.SQL().join(u'\n');
    for (const QString& table : std::as_const(tables)) {
        SCOPED_TRACE(table.toStdString());
        dump.SetTableNames(table);
        dump.Backup();
        const QString alone = dump.SQL().join(u'\n');
        // The search also matches inside UNLOCK TABLES. If the opening line were missing, it would
        // find the closing one two characters in, from would be larger than to, and the check
        // below would fail.
        const qsizetype from = alone.indexOf(QStringLiteral("LOCK TABLES"));
        const qsizetype to = alone.indexOf(QStringLiteral("UNLOCK TABLES"));
        ASSERT_GE(from, 0);
        ASSERT_GT(to, from);
        // Only the part from the lock up to the unlock is compared, as the lines around it belong
        // to the whole script. The block has to appear unchanged in the large backup, and the
        // check for INSERT INTO keeps a block without rows from passing.
        const QString rows = alone.mid(from, to - from);
        EXPECT_TRUE(rows.contains(QStringLiteral("INSERT INTO"))) << rows.toStdString();
        EXPECT_TRUE(whole.contains(rows)) << rows.toStdString();
    }
}

TEST(DumpIdentifiers, EveryWordTheServerRefusesBareIsQuoted) {
    ScratchDatabase db("words");
    TMyConnection& admin = db.Admin();
    admin.ExecSQL(QStringLiteral("CREATE TABLE t (id INT)"));
    TMyQuery words(&admin);
    words.SetSQL(QStringLiteral("SELECT WORD FROM information_schema.KEYWORDS"));
    words.Open();
    ASSERT_GT(words.RecordCount(), 100);
    const TMyIdentifierRules& rules = TMyIdentifierRules::Instance();
    int bare = 0;
    for (; !words.Eof(); words.Next()) {
        const QString word = words.AsString(0);
        // Only words that the rules would leave bare are tried. Quoting a word that does not need
        // it is harmless and is not checked.
        if (rules.NeedsQuotes(word)) continue;
        ++bare;
        // As a table name and as a column name, a bare word must parse.
        for (const QString& sql :
             {QStringLiteral("SELECT * FROM ") + word,
              QStringLiteral("INSERT INTO t (") + word + QStringLiteral(") VALUES (1)")}) {
            try {
                admin.ExecSQL(sql);
            } catch (const EDAError& e) {
                // 1064 is the server's syntax error. Other errors are expected and pass, since
                // there is usually no table with that name and t has only the column id; they show
                // that the word was at least read as a name.
                EXPECT_NE(e.ErrorCode(), 1064) << sql.toStdString();
            }
        }
    }
    // Rules that quoted every word would skip the whole loop and pass without a single check, so a
    // fair number of words must have been tried.
    EXPECT_GT(bare, 300);
}

// --- Sections and settings --------------------------------------------------------------------

TEST(DumpUsers, WritesEveryGrantOfEveryAccount) {
    ScratchDatabase db("users");
    auto session = OpenSession(db.Name());
    TMyDump dump;
    dump.SetConnection(session.get());
    dump.SetObjects({doUsers});
    dump.Backup();
    const QStringList& lines = dump.SQL();
    const qsizetype block = lines.indexOf(QStringLiteral("-- User permissions"));
    // The position must be above 0 and not merely found, because the line before it is read next.
    // The title stands between two lines of dashes and is followed by an empty line.
    ASSERT_GT(block, 0);
    EXPECT_EQ(lines.at(block - 1), QStringLiteral("-- "));
    EXPECT_EQ(lines.at(block + 1), QStringLiteral("-- "));
    EXPECT_EQ(lines.at(block + 2), QString());
    int grants = 0;
    for (const QString& line : lines) {
        if (!line.startsWith(QStringLiteral("GRANT "))) continue;
        ++grants;
        EXPECT_TRUE(line.endsWith(u';')) << line.toStdString();
    }
    EXPECT_GE(grants, 3);
    // The account used for the test must be among those written, in the server's own form with
    // both parts in backquotes.
    EXPECT_TRUE(lines.join(u'\n').contains(QStringLiteral("TO `tervalon_net`@`127.0.0.1`")));
    // No table selection: no foreign-key and SQL-mode lines.
    EXPECT_FALSE(lines.join(u'\n').contains(QStringLiteral("SQL_MODE")));
}

TEST(DumpPropertyChannel, PushesEveryChangeToTheProcessor) {
    ScratchDatabase db("props");
    auto session = OpenSession(db.Name());
    TMyDump dump;
    dump.SetConnection(session.get());
    AppOptions(dump);
    dump.Backup();
    TDADumpProcessor* processor = dump.Processor();
    ASSERT_NE(processor, nullptr);
    ASSERT_NE(dynamic_cast<TMyDumpProcessor*>(processor), nullptr);
    // Reads a setting back from the processor by its number. A setting that never arrived there
    // shows up as a different value.
    const auto prop = [&](int code) {
        QVariant v;
        processor->GetProp(code, v);
        return v;
    };
    EXPECT_EQ(prop(MyDumpProp::DisableKeys), QVariant(true));
    EXPECT_EQ(prop(MyDumpProp::CommitBatchSize), QVariant(50));
    EXPECT_EQ(prop(MyDumpProp::BackupViews), QVariant(false));
    EXPECT_EQ(prop(MyDumpProp::BackupTriggers), QVariant(true));
    // AddLock and UseExtSyntax are not touched by AppOptions, so true is what a new dump passes on
    // by itself.
    EXPECT_EQ(prop(MyDumpProp::AddLock), QVariant(true));
    EXPECT_EQ(prop(MyDumpProp::UseExtSyntax), QVariant(true));

    // No backup runs between these changes and the checks below, so each setter has to pass its
    // value to the existing processor at once and not only at the next start.
    dump.Options().SetHexBlob(true);
    dump.Options().SetInsertType(itInsertIgnore);
    dump.Options().SetFieldsAsString(true);
    dump.Options().SetUseDelayedIns(true);
    // The new selection replaces the old one. Views are switched on, and tables and triggers,
    // which AppOptions had chosen, must be reported as switched off.
    dump.SetObjects({doViews, doData});
    EXPECT_EQ(prop(MyDumpProp::HexBlob), QVariant(true));
    // The insert type travels as a number, and itInsertIgnore is expected as 1.
    EXPECT_EQ(prop(MyDumpProp::InsertType), QVariant(1));
    EXPECT_EQ(prop(MyDumpProp::FieldsAsString), QVariant(true));
    EXPECT_EQ(prop(MyDumpProp::UseDelayedIns), QVariant(true));
    EXPECT_EQ(prop(MyDumpProp::BackupViews), QVariant(true));
    EXPECT_EQ(prop(MyDumpProp::BackupTables), QVariant(false));
    EXPECT_EQ(prop(MyDumpProp::BackupTriggers), QVariant(false));
    EXPECT_EQ(prop(MyDumpProp::BackupData), QVariant(true));
    EXPECT_EQ(dump.Processor(), processor);  // kept between backups

    QVariant v;
    // Unknown numbers must be refused in reading and in writing, and so must a value outside the
    // range of a known setting, here 3 for the insert type. None of these may pass silently.
    EXPECT_THROW(processor->GetProp(114, v), Exception);
    EXPECT_THROW(processor->SetProp(99, QVariant(1)), Exception);
    EXPECT_THROW(processor->SetProp(MyDumpProp::InsertType, QVariant(3)), Exception);
}

TEST(DumpOptions, ChangeTheStatementsAsDocumented) {
    ScratchDatabase db("options");
    TMyConnection& admin = db.Admin();
    admin.ExecSQL(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, s VARCHAR(10))"));
    admin.ExecSQL(QStringLiteral("INSERT INTO t VALUES (1, 'a'), (2, 'b')"));
    admin.ExecSQL(QStringLiteral("CREATE TRIGGER tr1 BEFORE INSERT ON t FOR EACH ROW SET @a = 1"));
    admin.ExecSQL(QStringLiteral("CREATE TRIGGER tr2 AFTER DELETE ON t FOR EACH ROW SET @a = 2"));
    admin.ExecSQL(QStringLiteral("CREATE VIEW v AS SELECT id FROM t"));
    const QString name = db.Name();

    // A text in present must equal a whole entry of the script, while one in absent is a prefix
    // that no entry may begin with. delimiterPairs is the number of switches to $$ and also the
    // number of switches back.
    struct Case {
        const char* what;
        void (*configure)(TMyDump&);
        QStringList present;
        QStringList absent;  // no line starts with any of these
        int delimiterPairs;
    };
    // The number of delimiter pairs follows from the objects made above: two with the two
    // triggers, one with the single view, and none for routines alone, since this database has no
    // routines.
    const Case cases[] = {
        {"AddDrop off",
         [](TMyDump& d) { d.Options().SetAddDrop(false); },
         {QStringLiteral("CREATE DATABASE ") + name +
              QStringLiteral(
                  " /*!40100 DEFAULT CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci */;"),
          QStringLiteral("USE ") + name + u';'},
         {QStringLiteral("USE mysql;"), QStringLiteral("DROP "), QStringLiteral("TRUNCATE ")},
         2},
        {"data without structure",
         [](TMyDump& d) {
             // Without doDatabase and doTables nothing is created, so the table is emptied with
             // TRUNCATE to make room for the rows. The triggers are still dropped first.
             d.SetObjects({doData, doTriggers});
         },
         {QStringLiteral("TRUNCATE TABLE t;"), QStringLiteral("DROP TRIGGER IF EXISTS tr1 $$"),
          QStringLiteral("DROP TRIGGER IF EXISTS tr2 $$")},
         {QStringLiteral("CREATE TABLE"), QStringLiteral("CREATE DATABASE")},
         2},
        {"delayed inserts",
         [](TMyDump& d) { d.Options().SetUseDelayedIns(true); },
         {QStringLiteral("INSERT DELAYED INTO t VALUES")},
         {QStringLiteral("LOCK TABLES"), QStringLiteral("UNLOCK TABLES")},
         2},
        {"replace, no batches, no keys",
         [](TMyDump& d) {
             d.Options().SetInsertType(itReplaceInto);
             // A batch size of 0 means no batches, so neither BEGIN nor COMMIT is written. The
             // locks do not depend on it and stay.
             d.Options().SetCommitBatchSize(0);
             d.Options().SetDisableKeys(false);
         },
         {QStringLiteral("REPLACE INTO t VALUES"), QStringLiteral("LOCK TABLES t WRITE;")},
         {QStringLiteral("BEGIN;"), QStringLiteral("COMMIT;"), QStringLiteral("/*!40000")},
         2},
        // With table names, triggers are looked up per table.
        {"per-table triggers",
         [](TMyDump& d) { d.SetTableNames(QStringLiteral("t")); },
         {kDefiner + QStringLiteral("TRIGGER tr1 BEFORE INSERT ON t FOR EACH ROW SET @a = 1 $$"),
          kDefiner + QStringLiteral("TRIGGER tr2 AFTER DELETE ON t FOR EACH ROW SET @a = 2 $$")},
         {QStringLiteral("CREATE ALGORITHM")},
         2},
        {"views",
         [](TMyDump& d) { d.SetObjects({doViews}); },
         {QStringLiteral("DROP VIEW IF EXISTS v $$"),
          QStringLiteral("/*!40014 SET FOREIGN_KEY_CHECKS=@OLD_FOREIGN_KEY_CHECKS */;")},
         {QStringLiteral("CREATE TABLE"), QStringLiteral("INSERT ")},
         1},
        {"no header",
         [](TMyDump& d) { d.Options().SetGenerateHeader(false); },
         {},
         {QStringLiteral("--")},
         2},
        {"routines alone",
         [](TMyDump& d) { d.SetObjects({doStoredProcs}); },
         {},
         {QStringLiteral("/*!40014"), QStringLiteral("/*!40101 SET @OLD_SQL_MODE")},
         0},
    };
    auto session = OpenSession(name);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new dump for each case keeps the options of one from reaching the next, while all
        // cases share one session.
        TMyDump dump;
        dump.SetConnection(session.get());
        AppOptions(dump);
        c.configure(dump);
        dump.Backup();
        const QStringList& lines = dump.SQL();
        for (const QString& line : c.present)
            EXPECT_TRUE(lines.contains(line)) << line.toStdString();
        for (const QString& line : lines)
            for (const QString& prefix : c.absent)
                EXPECT_FALSE(line.startsWith(prefix)) << line.toStdString();
        // Equal counts mean that each change to $$ is undone again. A missing change back would
        // make the client read the following statements as one.
        EXPECT_EQ(lines.count(QStringLiteral("DELIMITER $$")), c.delimiterPairs);
        EXPECT_EQ(lines.count(QStringLiteral("DELIMITER ;")), c.delimiterPairs);
    }
}
