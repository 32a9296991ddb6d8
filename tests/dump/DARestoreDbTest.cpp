/*
 * Runs scripts through TMyDump's restore on a live server and compares what arrives with what the
 * script should give. Round trips read a database's state as text, write a dump, drop the
 * database, restore from the file and read the state again; long literals are measured against the
 * rows the stock client makes of the same script. A Restorer wraps the restoring component and
 * collects percentages and errors, which a test checks after the call. Failure tests share a
 * fixture with one table and one session, and the ids left in the table show which statements ran.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <vector>

#include "dump/DumpFormat.h"
#include "dump/MyDump.h"
#include "platform/db/EDAError.h"
#include "script/MyScript.h"
#include "support/DumpDb.h"

using dumptest::DatabaseState;
using dumptest::OpenSession;
using dumptest::ReadFile;
using dumptest::RestoreSession;
using dumptest::ScratchDatabase;

namespace {

// The state of a database as text (values read as UTF-8).
QStringList StateOf(const QString& database) {
    // The state is read on a session of its own, so settings a restore leaves behind on its
    // session can't colour the comparison.
    auto session = OpenSession(database);
    session->SetUtf8(true);
    return DatabaseState(*session, database);
}

// A restoring component on `session` that records its progress and lets no
// statement fail unnoticed.
struct Restorer {
    // Both handlers capture `this`, so a Restorer must stay where it was built: a copy would go on
    // writing into the first object's lists.
    explicit Restorer(TMyConnection* session) {
        dump.SetConnection(session);
        dump.OnRestoreProgress = [this](QObject* sender, int percent) {
            // Progress events name the dump as their sender, whereas error events come from the
            // script object inside the restore, as the abort test below shows.
            EXPECT_EQ(sender, &dump);
            progress.push_back(percent);
        };
        // The action argument is left as it came, so a failing statement follows the default
        // action and the restore goes on. The statement is cut to 200 characters because some
        // tests here run literals of many megabytes, which would otherwise flood the failure
        // output.
        dump.OnError = [this](QObject*, const Exception& e, const QString& sql, TErrorAction&) {
            errors << e.Message() + QStringLiteral(" in ") + sql.left(200);
        };
    }
    TMyDump dump;
    std::vector<int> progress;
    QStringList errors;
};

// Equal neighbours count as rising, since several statements may end within the same percent. A
// single 100 is required, so a script whose last statement already ends at the end of the text
// must not get a second, closing one.
void ExpectRisingTo100(const std::vector<int>& progress) {
    // Guards the back() below, which is undefined on an empty vector. ASSERT leaves only this
    // helper; the calling test runs on.
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), 100);
    EXPECT_EQ(std::count(progress.begin(), progress.end(), 100), 1);
}

void WriteFile(const QString& path, const QByteArray& bytes) {
    dumptest::WriteFile(path, bytes);
}

QString FixturePrepare() {
    return dumptest::DataDir() + QStringLiteral("/fixture/prepare.sql");
}

// Gives the text as UTF-16 bytes behind an FF FE mark. The code units are copied as they lie in
// memory, two bytes each, so the result matches its mark on a little-endian machine.
QByteArray Utf16(const QString& text) {
    return QByteArray("\xFF\xFE", 2) +
           QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

}  // namespace

// --- Round trips ----------------------------------------------------------------------------

struct RoundTripCase {
    const char* name;
    // Passed to OpenSession for the source session; the dump takes its encoding from that session.
    bool unicodeDump;  // written from a Unicode session: UTF-16LE with mark
    bool utf8Mark;     // that UTF-16 dump's text in UTF-8 with a mark
    // The bytes the finished file must start with. Marks that contain a NUL are built with an
    // explicit length, because QByteArray would otherwise stop at the NUL.
    QByteArray mark;
    int sessions = 1;  // sessions the rows may load on
};

class RestoreRoundTrip : public testing::TestWithParam<RoundTripCase> {};

// The state before the dump is the yardstick. The database is dropped between dump and restore, so
// whatever is found afterwards can only have come out of the file. The parameter picks the file's
// encoding and the number of restoring sessions.
TEST_P(RestoreRoundTrip, OurDumpComesBackWithTheSameTablesRoutinesTriggersAndRows) {
    const RoundTripCase& c = GetParam();
    testenv::Recorder().Clear();
    ScratchDatabase db("fx", "t_restore");
    db.Load(FixturePrepare());
    const QStringList before = StateOf(db.Name());
    // Two empty states would compare equal, so the fixture must have produced a fair amount of
    // text before the comparison means anything.
    ASSERT_GT(before.size(), 20);

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("fx.sql"));
    {
        // The block ends the source session and its dump component before the file is rewritten or
        // restored and the database dropped.
        auto source = OpenSession(db.Name(), c.unicodeDump);
        TMyDump dump;
        dump.SetConnection(source.get());
        // doDatabase has to be among the objects: the database is dropped before the restore and
        // the restoring session is opened without naming one, so the script itself must create and
        // select it.
        dump.SetObjects({doDatabase, doStoredProcs, doTables, doData, doTriggers});
        dump.Options().SetDisableKeys(true);
        dump.Options().SetCommitBatchSize(50);
        dump.BackupToFile(file);
    }
    if (c.utf8Mark) {
        // A UTF-8 dump from a Unicode session's text: binary values are
        // hexadecimal there, so every byte of the file is text.
        WriteFile(file, "\xEF\xBB\xBF" + dumptest::ScriptText(ReadFile(file)).toUtf8());
    }
    // Checks that the file really has the encoding the case is named for; otherwise several cases
    // could silently test the same format.
    ASSERT_TRUE(ReadFile(file).startsWith(c.mark));
    db.Admin().ExecSQL(QStringLiteral("DROP DATABASE ") + db.Name());

    auto session = RestoreSession();
    Restorer restorer(session.get());
    restorer.dump.SetRestoreSessions(c.sessions);
    restorer.dump.RestoreFromFile(file);
    EXPECT_EQ(restorer.errors, QStringList());
    EXPECT_EQ(StateOf(db.Name()), before);
    if (c.utf8Mark) {
        // Characters beyond ASCII take more bytes than characters: the
        // percentages stay below 100.
        EXPECT_TRUE(std::is_sorted(restorer.progress.begin(), restorer.progress.end()));
        EXPECT_LT(restorer.progress.back(), 100);
    } else {
        ExpectRisingTo100(restorer.progress);
    }
    // The session's own text mode is back after the per-statement switches.
    EXPECT_EQ(session->TextMode(), (TMyTextMode{true, true}));

    auto check = OpenSession(db.Name());
    // Compares with text written out here, not with another reading of the server. A character
    // damaged already when the fixture was loaded would look the same in both states and pass the
    // comparison above.
    EXPECT_EQ(dumptest::Scalar(*check, QStringLiteral("SELECT GROUP_CONCAT(`müşteri` ORDER BY id "
                                                      "SEPARATOR '/') FROM `Sipariş`")),
              QStringLiteral("Çağrı Işık Öztürk/O'Brien & Şükrü/Emoji 😀 ve nota 𝄞/Ters\\bölü "
                             "\\n değil/ğüşıöç ĞÜŞİÖÇ"));
}

INSTANTIATE_TEST_SUITE_P(
    Encodings, RestoreRoundTrip,
    testing::Values(RoundTripCase{"NoMark", false, false, QByteArray("-- ")},
                    RoundTripCase{"Utf8Mark", true, true, QByteArray("\xEF\xBB\xBF-- ")},
                    RoundTripCase{"Utf16Mark", true, false, QByteArray("\xFF\xFE-\0", 4)},
                    RoundTripCase{"NoMarkOnThreeSessions", false, false, QByteArray("-- "), 3},
                    RoundTripCase{"Utf16MarkOnThreeSessions", true, false,
                                  QByteArray("\xFF\xFE-\0", 4), 3}),
    [](const testing::TestParamInfo<RoundTripCase>& info) { return std::string(info.param.name); });

struct StockDumpCase {
    const char* name;
    // Put between the common arguments and --databases; an empty list leaves the tool's defaults,
    // which are multi-row INSERTs and binary values as raw bytes.
    QStringList options;
};

class RestoreStockDump : public testing::TestWithParam<StockDumpCase> {};

// Same pattern as the round trip above, but the script comes from mariadb-dump, so it holds syntax
// our own dump need not write. The tool writes straight to the file through QProcess's output
// redirection.
TEST_P(RestoreStockDump, ComesBackWithTheSameData) {
    testenv::Recorder().Clear();
    ScratchDatabase db("stock", "t_restore");
    db.Load(FixturePrepare());
    const QStringList before = StateOf(db.Name());

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("stock.sql"));
    QProcess stock;
    stock.setStandardOutputFile(file);
    // The order of arguments matters: --no-defaults is only accepted as the first one, and
    // --databases takes the names after it, so it comes last. It also makes the tool write CREATE
    // DATABASE and USE, which the restore needs once the database is dropped.
    stock.start(QStringLiteral("mariadb-dump"),
                QStringList{QStringLiteral("--no-defaults"), QStringLiteral("-h") + testenv::Host(),
                            QStringLiteral("-P%1").arg(testenv::Port()),
                            QStringLiteral("-u") + testenv::User(),
                            QStringLiteral("-p") + testenv::Password(),
                            QStringLiteral("--default-character-set=utf8mb4"),
                            QStringLiteral("--routines"), QStringLiteral("--triggers")} +
                    GetParam().options + QStringList{QStringLiteral("--databases"), db.Name()});
    // False on a timeout of two minutes and also when the program could not be started, so a
    // machine without the tool fails here and not with a puzzling empty script.
    ASSERT_TRUE(stock.waitForFinished(120000));
    ASSERT_EQ(stock.exitCode(), 0) << stock.readAllStandardError().toStdString();
    const QByteArray script = ReadFile(file);
    // These two checks make sure the script has a changed delimiter and a statement split over
    // versioned comments; without them the test could pass on a script that never exercises
    // either.
    ASSERT_TRUE(script.contains("DELIMITER ;;"));
    ASSERT_TRUE(script.contains("/*!50003 CREATE*/"));
    db.Admin().ExecSQL(QStringLiteral("DROP DATABASE ") + db.Name());

    auto session = RestoreSession();
    Restorer restorer(session.get());
    restorer.dump.RestoreFromFile(file);
    EXPECT_EQ(restorer.errors, QStringList());
    EXPECT_EQ(StateOf(db.Name()), before);
    ExpectRisingTo100(restorer.progress);
}

INSTANTIATE_TEST_SUITE_P(Options, RestoreStockDump,
                         testing::Values(StockDumpCase{"SingleRowHexBlob",
                                                       {QStringLiteral("--skip-extended-insert"),
                                                        QStringLiteral("--hex-blob")}},
                                         StockDumpCase{"ExtendedRawBytes", {}}),
                         [](const testing::TestParamInfo<StockDumpCase>& info) {
                             return std::string(info.param.name);
                         });

// --- Long literals --------------------------------------------------------------------------

namespace {

// 17 MiB of every byte value in turn: longer than the filter's threshold.
QByteArray LongBytes() {
    QByteArray bytes(17 << 20, Qt::Uninitialized);
    // The multiplier 7 is odd, so stepping by it reaches every byte value. The i / 251 term shifts
    // the pattern now and then: index 250 gives 214 and index 251 gives 222, a step of 8 instead
    // of 7. A block lost or repeated inside the value is therefore likely to change its MD5.
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

// Keeps in `longest` the length of the longest statement text the restore
// runs.
void NoteLongestStatement(Restorer& restorer, qsizetype& longest) {
    // The handler sees each statement's text as it is about to run, and its size counts
    // characters, not bytes. It returns true so that the statement is carried out. `longest` is
    // captured by reference and must outlive the restore.
    restorer.dump.OnStatement = [&longest](QString& statement, const TStatementClass&, bool) {
        longest = std::max(longest, statement.size());
        return true;
    };
}

// The server's MD5 and length of t.v for every row, by id.
QStringList Digests(const QString& database) {
    // Comparing digests keeps the long values on the server and the failure output short. The
    // length beside the MD5 tells a truncated value from an altered one, and ordering by id makes
    // the lists comparable line by line.
    auto session = OpenSession(database);
    return dbtest::Rows(*session,
                        QStringLiteral("SELECT id, MD5(v), LENGTH(v) FROM t ORDER BY id"));
}

}  // namespace

// A literal far longer than any statement should be held as text reaches the
// server as long data; whatever the literal and wherever it stands, the rows
// are what the stock client makes of the same script.
TEST(RestoreLongLiterals, GiveTheRowsTheStockClientGives) {
    // Each case runs the same script twice, first by the stock client and then by our restore, and
    // compares the digests. The expected rows are thus never computed here, which matters for
    // cases where sql_mode or an introducer changes what a literal means.
    const QByteArray bytes = LongBytes();
    TRowBuilder escaped;
    // The result goes into the INSERTs without quotes added around it, unlike `text`, so it has to
    // carry its own.
    AppendEscaped(escaped, std::string_view(bytes.constData(), bytes.size()), true);
    const QByteArray binaryString(escaped.Data(), static_cast<qsizetype>(escaped.Size()));
    // 17+ MiB of text with escapes, doubled quotes and letters beyond ASCII.
    const QByteArray text = QByteArray("ÜÖÇüöç a\\nb\\\\c ''d'' ").repeated(1 << 20);
    struct Case {
        const char* what;
        QByteArray column;  // the type of t.v
        QByteArray rows;    // what follows INSERT INTO t VALUES
        QByteArray before;  // statements before the INSERT
        // True demands that no statement text reaches 1 << 20 characters. False asks for nothing
        // about the route: these literals may go as ordinary text, and only the rows are checked.
        bool kept;          // no statement reaches the server as text of the literal's size
    };
    const std::vector<Case> cases = {
        {"hexadecimal into a BLOB", "LONGBLOB", "(1, 0x" + bytes.toHex() + "), (2, 0x41)", "",
         true},
        {"a hexadecimal string into a BLOB", "LONGBLOB",
         "(1, X'" + bytes.toHex().toUpper() + "'), (2, x'41')", "", true},
        {"escaped bytes into a BLOB", "LONGBLOB", "(1, " + binaryString + ")", "", true},
        {"text into a latin1 column", "LONGTEXT CHARACTER SET latin1",
         "(1, '" + text + "'), (2, 'x')", "", true},
        {"text read without backslash escapes", "LONGTEXT", "(1, '" + text + "')",
         "SET SESSION sql_mode = 'NO_BACKSLASH_ESCAPES';\n", false},
        {"a string beside another one", "LONGTEXT", "(1, '" + text + "' ' tail')", "", false},
        {"after an introducer", "LONGBLOB", "(1, _binary " + binaryString + ")", "", false},
    };
    ScratchDatabase db("longlit", "t_restore");
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("long.sql"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The script selects its database itself, because the restoring session is not opened on
        // it. `before` stands directly ahead of the INSERT, so a changed sql_mode is in force when
        // the long literal is read.
        WriteFile(file, "USE " + db.Name().toUtf8() + ";\nDROP TABLE IF EXISTS t;\n" +
                            "CREATE TABLE t (id INT PRIMARY KEY, v " + c.column + ");\n" +
                            c.before + "INSERT INTO t VALUES " + c.rows + ";\n");

        QString errors;
        ASSERT_EQ(dumptest::RunClient(QString(), file, &errors), 0) << errors.toStdString();
        const QStringList stock = Digests(db.Name());
        ASSERT_FALSE(stock.isEmpty());
        // Removes the stock client's rows, so that a restore which did nothing could not be
        // measured against them and pass.
        db.Admin().ExecSQL(QStringLiteral("DROP TABLE t"));

        // A new session for each case keeps a setting such as NO_BACKSLASH_ESCAPES from reaching
        // the next one.
        auto session = RestoreSession();
        Restorer restorer(session.get());
        qsizetype longest = 0;
        NoteLongestStatement(restorer, longest);
        restorer.dump.RestoreFromFile(file);
        EXPECT_EQ(restorer.errors, QStringList());
        EXPECT_EQ(Digests(db.Name()), stock);
        // The literals are 17 MiB or more, so the 1 << 20 limit leaves ample room for the rest of
        // the statement yet catches a literal sent as text.
        if (c.kept) {
            EXPECT_LT(longest, 1 << 20) << "the literal went as statement text";
        }
    }
}

// Our own backup of long values, binary ones written as escaped strings or in
// hexadecimal, comes back whole, also with the rows loading on a second
// session.
TEST(RestoreLongLiterals, OurBackupOfLongValuesComesBackOnParallelSessions) {
    ScratchDatabase db("longrt", "t_restore");
    db.Admin().ExecSQL(
        QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, v LONGBLOB, w LONGTEXT)"));
    // The server builds the values, which keeps this statement small. The binary one is 7 bytes
    // repeated 3 << 20 times, 21 MiB, and the text one 8 bytes in UTF-8 repeated as often, 24 MiB.
    // Row 2 adds a NULL and a short value next to them.
    db.Admin().ExecSQL(
        QStringLiteral("INSERT INTO t VALUES (1, REPEAT(UNHEX('00275C0A0D1AFF'), 3 << 20), "
                       "REPEAT('şğü\\\\\'\'', 3 << 20)), (2, NULL, 'x')"));
    const QStringList before = StateOf(db.Name());
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("rt.sql"));
    // The second pass backs up the database that the first pass restored, but both are held
    // against the state of the original, so damage from the first pass is not taken as the new
    // standard.
    for (const bool hex : {false, true}) {
        SCOPED_TRACE(hex ? "binary values in hexadecimal" : "binary values as strings");
        {
            auto source = OpenSession(db.Name());
            TMyDump dump;
            dump.SetConnection(source.get());
            dump.SetObjects({doDatabase, doTables, doData});
            dump.Options().SetHexBlob(hex);
            dump.BackupToFile(file);
        }
        db.Admin().ExecSQL(QStringLiteral("DROP DATABASE ") + db.Name());
        auto session = RestoreSession();
        Restorer restorer(session.get());
        restorer.dump.SetRestoreSessions(2);
        qsizetype longest = 0;
        NoteLongestStatement(restorer, longest);
        restorer.dump.RestoreFromFile(file);
        EXPECT_EQ(restorer.errors, QStringList());
        EXPECT_EQ(StateOf(db.Name()), before);
        EXPECT_LT(longest, 1 << 20) << "a long value went as statement text";
    }
}

// --- Progress -------------------------------------------------------------------------------

struct ProgressCase {
    const char* name;
    QByteArray bytes;
    // The percentages in the order they are reported; empty when the script has no text after its
    // mark.
    std::vector<int> expected;
};

class RestoreProgress : public testing::TestWithParam<ProgressCase> {};

// A percentage is the offset where a statement ends, times 100, divided by the size of the text
// without its mark, rounded down. The closing 100 is added when the last statement ends short of
// the end of the text.
TEST_P(RestoreProgress, FollowsTheTextReadWithAClosing100OnlyWhenNeeded) {
    auto session = RestoreSession();
    Restorer restorer(session.get());
    QByteArray bytes = GetParam().bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    buffer.seek(buffer.size());  // read from the start whatever the position
    restorer.dump.RestoreFromStream(&buffer);
    EXPECT_EQ(restorer.progress, GetParam().expected);
    EXPECT_EQ(restorer.errors, QStringList());
    // The stream stays the caller's: the restore reads it but must not close it.
    EXPECT_TRUE(buffer.isOpen());
}

// Worked from the cases: without a trailing delimiter the text has 19 bytes, the first statement
// ends at 9, so 47, and the second at 19, so 100 with no extra event. With delimiter commands the
// text has 40 bytes; a command counts up to the end of its line, so 14 gives 35, the SELECT ending
// at 25 gives 62, and the last command at 40 gives 100 by itself.
INSTANTIATE_TEST_SUITE_P(
    Scripts, RestoreProgress,
    testing::Values(
        ProgressCase{"EmptyFile", QByteArray(), {}},
        ProgressCase{"OnlyUtf16Mark", QByteArray("\xFF\xFE"), {}},
        ProgressCase{"OnlyUtf8Mark", QByteArray("\xEF\xBB\xBF"), {}},
        // 22 bytes; the statements end at 9 and 20, the text at 22.
        ProgressCase{"TrailingDelimiter", QByteArray("SELECT 1;\r\nSELECT 2;\r\n"), {40, 90, 100}},
        ProgressCase{"NoTrailingDelimiter", QByteArray("SELECT 1;\r\nSELECT 2"), {47, 100}},
        ProgressCase{"DelimiterCommandsCount",
                     QByteArray("DELIMITER $$\r\nSELECT 1 $$\r\nDELIMITER ;\r\n"),
                     {35, 62, 100}},
        // 22 characters and one odd byte: the byte is no character.
        ProgressCase{"Utf16OddByte",
                     Utf16(QStringLiteral("SELECT 1;\r\nSELECT 2;\r\n")) + 'x',
                     {40, 90, 100}},
        // 13 characters in 14 bytes: the character offset never reaches the
        // byte total.
        ProgressCase{"Utf8BeyondAscii", QByteArray("\xEF\xBB\xBFSELECT '\xC5\x9F';\r\n"), {78}}),
    [](const testing::TestParamInfo<ProgressCase>& info) { return std::string(info.param.name); });

TEST(RestoreProgressLarge, ShowsNinetyNineThenTheClosingHundred) {
    auto session = RestoreSession();
    Restorer restorer(session.get());
    QByteArray bytes;
    // Each line has 11 bytes, 3300 in all, and the last delimiter ends at 3298. That is 99.9
    // percent, rounded down to 99, and the line break after it brings the closing 100 as event
    // 301.
    for (int i = 0; i < 300; ++i) bytes += "SELECT " + QByteArray::number(i % 10) + ";\r\n";
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    restorer.dump.RestoreFromStream(&buffer);
    ASSERT_EQ(restorer.progress.size(), 301u);
    EXPECT_EQ(restorer.progress[299], 99);
    ExpectRisingTo100(restorer.progress);
}

TEST(RestoreFromLines, GivesOneEventPerStatementAndNoClosing100) {
    ScratchDatabase db("lines", "t_restore");
    db.Admin().ExecSQL(QStringLiteral("CREATE TABLE t (id INT)"));
    auto session = OpenSession(db.Name());
    Restorer restorer(session.get());
    restorer.dump.SetSQL({QStringLiteral("INSERT INTO t VALUES (1);"),
                          QStringLiteral("INSERT INTO t VALUES (2);"),
                          QStringLiteral("INSERT INTO t VALUES (3);")});
    restorer.dump.Restore();
    // Each line counts as its 25 characters and a line break of two, 81 in all. The statements end
    // at 25, 52 and 79, which gives 30, 64 and 97; unlike a restore from a stream, no 100 follows.
    EXPECT_EQ(restorer.progress, (std::vector<int>{30, 64, 97}));
    EXPECT_EQ(dumptest::Scalar(*session, QStringLiteral("SELECT COUNT(*) FROM t")),
              QStringLiteral("3"));

    // Every statement runs, also without a progress handler.
    restorer.dump.OnRestoreProgress = nullptr;
    // The lines set above are still there after the first run, so the same three inserts run again
    // and the count goes from 3 to 6.
    restorer.dump.Restore();
    EXPECT_EQ(dumptest::Scalar(*session, QStringLiteral("SELECT COUNT(*) FROM t")),
              QStringLiteral("6"));
}

// --- Failures -------------------------------------------------------------------------------

TEST(RestoreFailures, AControlCharacterStopsTheRestoreAtItsStatement) {
    ScratchDatabase db("ctl", "t_restore");
    db.Admin().ExecSQL(QStringLiteral("CREATE TABLE t (id INT)"));
    auto session = OpenSession(db.Name());
    Restorer restorer(session.get());
    restorer.dump.SetSQL({QStringLiteral("INSERT INTO t VALUES (1);"),
                          QStringLiteral("INSERT INTO t VALUES (2) \f;"),
                          QStringLiteral("INSERT INTO t VALUES (3);")});
    try {
        restorer.dump.Restore();
        FAIL() << "no exception";
    } catch (const EParserError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Parser: The unknown symbol $000C  '\f'"));
    }
    EXPECT_EQ(dumptest::Scalar(*session, QStringLiteral("SELECT GROUP_CONCAT(id) FROM t")),
              QStringLiteral("1"));
}

// The message must hold the full path and the system's reason. The exception reaches the caller
// before any progress is reported.
TEST(RestoreFailures, AFileThatCannotBeOpenedIsNamedWithTheReason) {
    auto session = RestoreSession();
    Restorer restorer(session.get());
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("selvira_db_05032024_142301_007.sql"));
    try {
        restorer.dump.RestoreFromFile(missing);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(
            e.Message(),
            QStringLiteral("Cannot open file \"%1\". No such file or directory").arg(missing));
    }
    EXPECT_TRUE(restorer.progress.empty());
}

// SetConnection is deliberately not called. The stream is open and holds a valid statement, so the
// missing connection is the only thing that can fail.
TEST(RestoreFailures, WithoutASessionNothingRuns) {
    TMyDump dump;
    QByteArray bytes("SELECT 1;");
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    try {
        dump.RestoreFromStream(&buffer);
        FAIL() << "no exception";
    } catch (const EDAError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Connection is not defined"));
    }
}

class RestoreStatementFailure : public testing::Test {
  protected:
    RestoreStatementFailure() : db("fail", "t_restore") {
        db.Admin().ExecSQL(QStringLiteral("CREATE TABLE t (id INT)"));
        session = OpenSession(db.Name(), true);
        // Cleared last, so that what the recorder holds later comes from the test's own restore
        // and not from this setup.
        testenv::Recorder().Clear();
    }
    // Restores three inserts, the second of which fails.
    void RestoreWithFailure(Restorer& restorer) {
        QByteArray bytes(
            "INSERT INTO t VALUES (1);\r\n"
            "INSERT INTO t VALUES (2) oops;\r\n"
            "INSERT INTO t VALUES (3);\r\n");
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        restorer.dump.RestoreFromStream(&buffer);
    }
    // GROUP_CONCAT over no rows is NULL, which Scalar gives as the text <NULL>; an empty table is
    // thus not an empty string here.
    QString Ids() {
        return dumptest::Scalar(*session,
                                QStringLiteral("SELECT GROUP_CONCAT(id ORDER BY id) FROM t"));
    }

    // Members are destroyed in reverse order, so the session goes before the database object it
    // was opened on.
    ScratchDatabase db;
    std::unique_ptr<TMyConnection> session;
};

TEST_F(RestoreStatementFailure, DefaultActionShowsTheErrorAndGoesOn) {
    Restorer restorer(session.get());
    RestoreWithFailure(restorer);
    EXPECT_EQ(restorer.errors.size(), 1);
    ASSERT_EQ(testenv::Recorder().Shown().size(), 1);
    EXPECT_TRUE(testenv::Recorder().Shown()[0].content.contains(QStringLiteral("oops")));
    // The text has 86 bytes and the statements end at 25, 57 and 84, hence 29, 66 and 97. The
    // failed statement reports its progress too when the restore goes on.
    EXPECT_EQ(restorer.progress, (std::vector<int>{29, 66, 97, 100}));
    EXPECT_EQ(Ids(), QStringLiteral("1,3"));
}

TEST_F(RestoreStatementFailure, AbortEndsQuietlyWithoutTheClosing100) {
    Restorer restorer(session.get());
    // Replaces the Restorer's own handler, so `errors` stays empty here. The statement arrives
    // without its delimiter, and the sender is the script object although the handler was set on
    // the dump.
    restorer.dump.OnError = [](QObject* sender, const Exception&, const QString& sql,
                               TErrorAction& action) {
        EXPECT_NE(dynamic_cast<TMyScript*>(sender), nullptr);
        EXPECT_EQ(sql, QStringLiteral("INSERT INTO t VALUES (2) oops"));
        action = eaAbort;
    };
    RestoreWithFailure(restorer);
    EXPECT_TRUE(testenv::Recorder().Shown().isEmpty());
    // The aborted statement reports no progress of its own; only the 29 of the first insert was
    // sent.
    EXPECT_EQ(restorer.progress, std::vector<int>{29});
    EXPECT_EQ(Ids(), QStringLiteral("1"));
}

TEST_F(RestoreStatementFailure, ASilentAbortOfTheSessionLeavesTheRestore) {
    // With `fail` set to false the session swallows the server's error and raises EAbort instead.
    // That one passes through RestoreFromStream to the caller without visiting the dump's OnError,
    // so nothing is recorded or shown.
    session->OnError = [](TMyConnection&, const EDAError&, bool& fail) { fail = false; };
    Restorer restorer(session.get());
    EXPECT_THROW(RestoreWithFailure(restorer), EAbort);
    // Put back before the queries below, which use the same session and should report a failure in
    // the normal way.
    session->OnError = nullptr;
    EXPECT_TRUE(restorer.errors.isEmpty());
    EXPECT_TRUE(testenv::Recorder().Shown().isEmpty());
    EXPECT_EQ(Ids(), QStringLiteral("1"));
    // The text mode has to be restored on the way out by exception as well, not only after a
    // restore that ran to its end.
    EXPECT_EQ(session->TextMode(), (TMyTextMode{true, true}));
}

// A command of the stock client that would run a program, read or write a
// file or open another connection fails like a statement, naming itself and
// its line, and nothing of it happens: no program runs (not even the
// editor), no file is read or written; the statements around it run.
TEST_F(RestoreStatementFailure, ClientCommandsThatActOutsideTheServerFailAndDoNothing) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString d = dir.path();
    // Each file is a trap: sourcing the first would add id 9 to the table, and running the second
    // as the editor would leave editor.sh.ran in the directory.
    WriteFile(d + QStringLiteral("/sourced.sql"), "INSERT INTO t VALUES (9);\n");
    WriteFile(d + QStringLiteral("/editor.sh"), "#!/bin/sh\ntouch \"$0.ran\"\n");
    QFile::setPermissions(d + QStringLiteral("/editor.sh"),
                          QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    // Kept to put the variable back afterwards. A null array means it was not set at all, which
    // differs from set but empty, hence the two branches after the restore.
    const QByteArray editor = qgetenv("EDITOR");
    qputenv("EDITOR", (d + QStringLiteral("/editor.sh")).toUtf8());
    const QByteArray script = QStringLiteral(
                                  "INSERT INTO t VALUES (1);\n"
                                  "system touch %1/system\n"
                                  "\\! touch %1/bang\n"
                                  "source %1/sourced.sql\n"
                                  "INSERT INTO t VALUES (2) \\. %1/sourced.sql\n"
                                  ";\n"
                                  "tee %1/tee\n"
                                  "\\T %1/tee2\n"
                                  "pager touch %1/pager\n"
                                  "\\P touch %1/pager2\n"
                                  "INSERT INTO t VALUES (3) \\e;\n"
                                  "edit\n"
                                  "connect\n"
                                  "\\r mysql 127.0.0.2\n"
                                  "INSERT INTO t VALUES (4);\n")
                                  .arg(d)
                                  .toUtf8();
    Restorer restorer(session.get());
    QStringList refused;
    restorer.dump.OnError = [&refused](QObject*, const Exception& e, const QString&,
                                       TErrorAction& action) {
        const auto* command = dynamic_cast<const EClientCommand*>(&e);
        // A refusal is noted as command@line. Any other error is noted by its message, so an
        // unexpected failure shows up as a mismatch in the list below.
        refused << (command && command->Reason() == EClientCommand::TReason::Refused
                        ? QStringLiteral("%1@%2").arg(command->Command()).arg(command->Line())
                        : e.Message());
        action = eaContinue;
    };
    QByteArray bytes = script;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    restorer.dump.RestoreFromStream(&buffer);
    if (editor.isNull()) {
        qunsetenv("EDITOR");
    } else {
        qputenv("EDITOR", editor);
    }
    EXPECT_EQ(refused,
              (QStringList{"system@2", "\\!@3", "source@4", "\\.@5", "tee@7", "\\T@8", "pager@9",
                           "\\P@10", "\\e@11", "edit@12", "connect@13", "\\r@14"}));
    // The tee, pager and touch commands would each have left a file here; entryList sorts by name,
    // so the two files made above come in this order.
    EXPECT_EQ(QDir(d).entryList(QDir::Files), (QStringList{"editor.sh", "sourced.sql"}));
    EXPECT_EQ(Ids(), QStringLiteral("1,2,3,4"));
    // Still on the scratch database: neither connect nor \r moved the session to another one.
    EXPECT_EQ(session->Database(), db.Name());
}

// The others do what the stock client does in its batch mode: \g and \G
// end a statement, \c drops what was read, charset and \u reach the
// server, printing commands are left out, and exit ends the script: the
// statements after it do not run.
TEST_F(RestoreStatementFailure, ClientCommandsRunAsTheStockClientRunsThem) {
    db.Admin().ExecSQL(QStringLiteral("CREATE TABLE u (s VARCHAR(8))"));
    QByteArray bytes(
        "INSERT INTO t VALUES (1)\\G INSERT INTO t VALUES (2) \\g\n"
        "INSERT INTO t VALUES (8) \\c\n"
        "status\nprint\n\\W\n"
        "charset latin1\n"
        "INSERT INTO u VALUES ('\xE7');\n"
        "\\C utf8mb4\n"
        "\\u mysql\n"
        "INSERT INTO " +
        db.Name().toUtf8() +
        ".t VALUES (3);\n"
        "exit\n"
        "INSERT INTO t VALUES (4);\n");
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    Restorer restorer(session.get());
    restorer.dump.RestoreFromStream(&buffer);
    EXPECT_TRUE(restorer.errors.isEmpty()) << restorer.errors.join(u'\n').toStdString();
    EXPECT_EQ(dumptest::Scalar(*session, QStringLiteral("SELECT DATABASE()")),
              QStringLiteral("mysql"));
    // Ids() would look for t in the mysql database, which is current by now, so the table is named
    // in full.
    EXPECT_EQ(dumptest::Scalar(*session, QStringLiteral("SELECT GROUP_CONCAT(id ORDER BY id) FROM "
                                                        "%1.t")
                                             .arg(db.Name())),
              QStringLiteral("1,2,3"));
    // The byte E7 was read as latin1: c with cedilla.
    EXPECT_EQ(dumptest::Scalar(*session, QStringLiteral("SELECT HEX(s) FROM %1.u").arg(db.Name())),
              QStringLiteral("C3A7"));
}

TEST_F(RestoreStatementFailure, ABigEndianFileStopsAtTheFirstNul) {
    Restorer restorer(session.get());
    QByteArray bytes("\xFE\xFF", 2);
    // Puts a NUL before each character, as big-endian UTF-16 has ASCII text. The first NUL comes
    // right after the mark, so the parser stops before any statement is complete and the table
    // stays empty.
    for (const char c : QByteArray("INSERT INTO t VALUES (1);")) bytes += QByteArray(1, '\0') + c;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    EXPECT_THROW(restorer.dump.RestoreFromStream(&buffer), EParserError);
    EXPECT_TRUE(restorer.progress.empty());
    EXPECT_EQ(Ids(), QStringLiteral("<NULL>"));
}
