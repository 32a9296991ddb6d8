// Restores of the dump's own scripts on several sessions: sections of rows
// load elsewhere, the rest runs in order on the restore session, and the
// outcome is what one session would give. CONNECTION_ID() in the rows tells
// which session loaded them; SLEEP() keeps a section busy while the script's
// session reads on. Which extra session takes a section depends on how fast
// the others are done, so the tests count no sessions beyond what the
// restore promises: the rows load on extra sessions, at most as many as it
// was given.
#include <gtest/gtest.h>

#include <QBuffer>

#include "dump/MyDump.h"
#include "platform/db/EDAError.h"
#include "support/DumpDb.h"

using dumptest::OpenSession;
using dumptest::Scalar;
using dumptest::ScratchDatabase;

namespace {

// The start of a script the dump writes, selecting `db`.
QString Header(const QString& db) {
    // Both %1 markers are filled by the one arg() call, since QString replaces all occurrences of
    // the lowest-numbered marker. USE takes the name without backticks, so `db` must be usable as
    // a bare identifier. The two SET lines matter beyond looking real: the settings test expects
    // their values, +00:00 and foreign key checks off, on the sessions that load rows.
    return QStringLiteral(
               "-- Arkavo dump version: 3.0.0\r\n"
               "-- Database: %1\r\n\r\n"
               "/*!40014 SET @OLD_FOREIGN_KEY_CHECKS=@@FOREIGN_KEY_CHECKS, FOREIGN_KEY_CHECKS=0 "
               "*/;\r\n"
               "/*!40103 SET @OLD_TIME_ZONE=@@TIME_ZONE, TIME_ZONE='+00:00' */;\r\n"
               "USE %1;\r\n\r\n")
        .arg(db);
}

// A table's structure as the dump writes it: who loaded a row, and when.
QString Structure(const QString& table) {
    return QStringLiteral(
               "DROP TABLE IF EXISTS `%1`;\r\n"
               "CREATE TABLE `%1` (id INT PRIMARY KEY, who BIGINT) ENGINE=InnoDB;\r\n\r\n")
        .arg(table);
}

// A table's data section holding `inserts` (statements without delimiter).
QString Section(const QString& table, const QStringList& inserts) {
    // All the inserts share one transaction here, from the BEGIN below to the COMMIT at the end.
    // SectionOfUnits further down writes the other form, with a transaction for each row.
    QString text = QStringLiteral(
                       "LOCK TABLES `%1` WRITE;\r\n"
                       "/*!40000 ALTER TABLE `%1` DISABLE KEYS */;\r\n"
                       "BEGIN;\r\n")
                       .arg(table);
    // The delimiter is added here, so callers pass bare statements. The tests rely on this when
    // they compare `failures` with the same text without a semicolon.
    for (const QString& insert : inserts) text += insert + QStringLiteral(";\r\n");
    text += QStringLiteral(
                "COMMIT;\r\n"
                "/*!40000 ALTER TABLE `%1` ENABLE KEYS */;\r\n"
                "UNLOCK TABLES;\r\n\r\n")
                .arg(table);
    return text;
}

// A row with id `id` that names the session inserting it, after `seconds`.
QString SlowRow(const QString& table, int id, double seconds) {
    // The derived table yields a single row once SLEEP returns, so the statement inserts exactly
    // one row, and the sleep delays it. SlowRow("beta", 1, 0.3) gives INSERT INTO `beta` SELECT 1,
    // CONNECTION_ID() FROM (SELECT SLEEP(0.3)) s. There is no column list, so the table must have
    // two columns, id and who, as Structure makes it.
    return QStringLiteral("INSERT INTO `%1` SELECT %2, CONNECTION_ID() FROM (SELECT SLEEP(%3)) s")
        .arg(table)
        .arg(id)
        .arg(seconds);
}

// A restore session as the restore job opens it, and a component restoring
// on it that records failures and goes on after each.
class ParallelRestore : public testing::Test {
  protected:
    ParallelRestore() : db("par", "t_restore") {
        // The session starts in `mysql`, not in the scratch database, so the rows reach the
        // scratch database through the script's own USE. A loading session that ignored that USE
        // would miss the tables.
        session = OpenSession(QStringLiteral("mysql"), true);
        session->ExecSQL(QStringLiteral("SET NAMES utf8mb4"));
        // This must follow SET NAMES, which resets the connection collation to the character set's
        // default. An unusual collation is chosen so that a session which merely has the defaults
        // can be told from one that took over this session's settings.
        session->ExecSQL(QStringLiteral("SET collation_connection = utf8mb4_turkish_ci"));
        dump.SetConnection(session.get());
        dump.SetRestoreSessions(3);
        // `failures` and `messages` grow together, so the same index in both belongs to one
        // failure. A test that needs another answer than eaContinue replaces this handler, and
        // with it the recording.
        dump.OnError = [this](QObject*, const Exception& e, const QString& sql,
                              TErrorAction& action) {
            failures << sql;
            messages << e.Message();
            action = eaContinue;
        };
    }

    void Restore(const QString& script) {
        // QBuffer reads this array in place without owning it, so the array has to outlive the
        // buffer. UTF-8 carries the non-ASCII table name one of the tests uses.
        QByteArray bytes = script.toUtf8();
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        dump.RestoreFromStream(&buffer);
    }
    // Needs OpenCheck() first: `check` is null until then and is dereferenced here.
    QString Ask(const QString& sql) { return Scalar(*check, sql); }
    // The id comes back as text, the same form in which the `who` columns are read, so the two can
    // be compared as strings.
    QString MainSession() { return Scalar(*session, QStringLiteral("SELECT CONNECTION_ID()")); }

    // Members are destroyed in reverse order of declaration: the check connection goes first, then
    // the component, then the session it was given, and the scratch database last. Moving `dump`
    // above `session` would leave it holding a pointer to a connection already gone.
    ScratchDatabase db;
    std::unique_ptr<TMyConnection> session;
    TMyDump dump;
    QStringList failures;
    QStringList messages;
    // A connection apart from the one under test, so that looking at results neither runs on the
    // restore session nor depends on the state a script left there.
    std::unique_ptr<TMyConnection> check;

    // Calling it again replaces the earlier connection, which the tests that loop over cases do.
    void OpenCheck() { check = OpenSession(db.Name()); }
};

// The order counts: ThreeTables numbers its rows by it, and the foreign key test needs alfa to be
// defined before beta refers to it.
const QStringList kTables{QStringLiteral("alfa"), QStringLiteral("beta"), QStringLiteral("gama")};

// Three tables whose sections each hold a row made by `row` (table, id),
// then a table built from all their rows.
template <class RowMaker>
QString ThreeTables(const QString& db, bool header, const RowMaker& row) {
    // Without the header the script still selects the database, so the tables land in the same
    // place and the sole difference is the missing opening lines.
    QString script = header ? Header(db) : QStringLiteral("USE %1;\r\n").arg(db);
    int id = 0;
    // The id runs on across the tables: alfa gets row 1, beta row 2 and gama row 3.
    for (const QString& table : kTables)
        script += Structure(table) + Section(table, {row(table, ++id)});
    // Reads all three tables, so it is right only after the last section is in: with one row each,
    // n is 1 + 1 + 1 = 3, and a section still loading would make it smaller or hold it up.
    script += QStringLiteral(
        "CREATE TABLE toplam SELECT (SELECT COUNT(*) FROM alfa) + (SELECT COUNT(*) FROM beta) + "
        "(SELECT COUNT(*) FROM gama) AS n;\r\n");
    return script;
}

// Gives the distinct session ids as one comma-separated string, such as "12,15" for two loaders.
// Tests split it at the comma, or compare it whole when one loader is expected.
const QString kLoaders = QStringLiteral(
    "SELECT GROUP_CONCAT(DISTINCT who) FROM (SELECT who FROM alfa UNION ALL SELECT who FROM beta "
    "UNION ALL SELECT who FROM gama) w");

}  // namespace

TEST_F(ParallelRestore, SectionsOfDifferentTablesLoadOnExtraSessionsBeforeWhatReadsThem) {
    Restore(ThreeTables(db.Name(), true,
                        [](const QString& table, int id) { return SlowRow(table, id, 0.3); }));
    EXPECT_EQ(failures, QStringList());
    OpenCheck();
    // Every row was in before the table that counts them was built.
    EXPECT_EQ(Ask(QStringLiteral("SELECT n FROM toplam")), QStringLiteral("3"));
    const QStringList loaders = Ask(kLoaders).split(u',');
    EXPECT_LE(loaders.size(), 3) << Ask(kLoaders).toStdString();
    EXPECT_FALSE(loaders.contains(MainSession()));
}

TEST_F(ParallelRestore, AScriptWithoutTheDumpsHeaderRunsOnTheRestoreSessionAlone) {
    Restore(ThreeTables(db.Name(), false,
                        [](const QString& table, int id) { return SlowRow(table, id, 0.3); }));
    EXPECT_EQ(failures, QStringList());
    OpenCheck();
    EXPECT_EQ(Ask(QStringLiteral("SELECT n FROM toplam")), QStringLiteral("3"));
    // Comparing the whole string also rules out a second loader, since another id would add a
    // comma and a number.
    EXPECT_EQ(Ask(kLoaders), MainSession());
}

TEST_F(ParallelRestore, ExtraSessionsHaveTheSettingsTheRestoreSessionHasAtTheirSection) {
    // An expression the server evaluates in whichever session runs the insert, so the stored text
    // is that session's own view of its settings. Its strings are in single quotes, which stay
    // strings under the ANSI_QUOTES mode set later.
    const QString settings = QStringLiteral(
        "CONCAT_WS('|', @@time_zone, @@sql_mode, @@collation_connection, DATABASE(), "
        "@@foreign_key_checks)");
    const auto settingsRow = [&](const QString& table, int id) {
        return QStringLiteral("INSERT INTO `%1` VALUES (%2, %3)").arg(table).arg(id).arg(settings);
    };
    QString script = Header(db.Name());
    script += QStringLiteral("CREATE TABLE ayar (id INT PRIMARY KEY, v TEXT);\r\n");
    script += QStringLiteral("CREATE TABLE yerinde (id INT PRIMARY KEY, v TEXT);\r\n");
    // The same row is written twice: into `ayar` from inside a section, which may load elsewhere,
    // and into `yerinde` by a plain statement on the restore session. The second is the measure
    // for the first.
    script += Section(QStringLiteral("ayar"), {settingsRow(QStringLiteral("ayar"), 1)});
    script += settingsRow(QStringLiteral("yerinde"), 1) + QStringLiteral(";\r\n");
    // A setting between sections holds for the sections after it only.
    script +=
        QStringLiteral("/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='ANSI_QUOTES' */;\r\n");
    // Row 2 must show ANSI_QUOTES while row 1 must not. Settings copied once at the start would
    // spoil row 2, and settings read too late would spoil row 1.
    script += Section(QStringLiteral("ayar"), {settingsRow(QStringLiteral("ayar"), 2)});
    script += settingsRow(QStringLiteral("yerinde"), 2) + QStringLiteral(";\r\n");
    Restore(script);
    EXPECT_EQ(failures, QStringList());
    OpenCheck();
    const QString loaded =
        QStringLiteral("SELECT GROUP_CONCAT(v ORDER BY id SEPARATOR ' / ') FROM ");
    // Joined in id order, so both sections are compared with their counterparts at once and a swap
    // between them shows.
    EXPECT_EQ(Ask(loaded + QStringLiteral("ayar")), Ask(loaded + QStringLiteral("yerinde")));
    // Equality alone would also hold if the script's settings had reached neither session, so one
    // row is checked against actual values: time zone and foreign key checks from the header, the
    // mode from the script, the collation from the fixture.
    EXPECT_EQ(Ask(QStringLiteral("SELECT v FROM yerinde WHERE id = 2")),
              QStringLiteral("+00:00|ANSI_QUOTES|utf8mb4_turkish_ci|%1|OFF").arg(db.Name()));
}

TEST_F(ParallelRestore, FailuresElsewhereAreReportedInTheOrderTheyHappenedAndTheRestGoesOn) {
    QString script = Header(db.Name());
    // The duplicate key undoes the whole first statement on InnoDB, including its first (1,0). The
    // second statement still runs, so alfa ends with id 2 alone.
    script +=
        Structure(QStringLiteral("alfa")) +
        Section(QStringLiteral("alfa"), {QStringLiteral("INSERT INTO `alfa` VALUES (1,0),(1,0)"),
                                         QStringLiteral("INSERT INTO `alfa` VALUES (2,0)")});
    // The sleep puts beta's duplicate well after alfa's, which makes the expected order of the two
    // reports certain enough to test. The first row stays, hence the count of 1 through the view.
    script += Structure(QStringLiteral("beta")) +
              Section(QStringLiteral("beta"), {SlowRow(QStringLiteral("beta"), 1, 0.3),
                                               QStringLiteral("INSERT INTO `beta` VALUES (1,0)")});
    script += QStringLiteral("CREATE VIEW gorunum AS SELECT id FROM beta;\r\n");
    // Fails on the restore session itself, as the table does not exist. It must be reported after
    // beta's failure although the script is read on while beta still sleeps.
    script += QStringLiteral("INSERT INTO yok VALUES (1);\r\n");
    Restore(script);
    EXPECT_EQ(failures, (QStringList{QStringLiteral("INSERT INTO `alfa` VALUES (1,0),(1,0)"),
                                     QStringLiteral("INSERT INTO `beta` VALUES (1,0)"),
                                     QStringLiteral("INSERT INTO yok VALUES (1)")}));
    // Stops the test here if a message is missing, since the index below would otherwise run past
    // the list.
    ASSERT_EQ(messages.size(), 3);
    EXPECT_TRUE(messages[0].contains(QStringLiteral("Duplicate entry")))
        << messages[0].toStdString();
    OpenCheck();
    EXPECT_EQ(Ask(QStringLiteral("SELECT GROUP_CONCAT(id) FROM alfa")), QStringLiteral("2"));
    EXPECT_EQ(Ask(QStringLiteral("SELECT COUNT(*) FROM gorunum")), QStringLiteral("1"));
}

TEST_F(ParallelRestore, AnAbortForAFailureElsewhereRunsNothingAfterIt) {
    // Replaces the fixture's handler, so `messages` stays empty in this test.
    dump.OnError = [this](QObject*, const Exception&, const QString& sql, TErrorAction& action) {
        failures << sql;
        action = eaAbort;
    };
    QString script = Header(db.Name());
    script +=
        Structure(QStringLiteral("alfa")) +
        Section(QStringLiteral("alfa"), {QStringLiteral("INSERT INTO `alfa` VALUES (1,0),(1,0)")});
    // The view reads alfa, so it cannot go ahead of alfa's section. That brings the failure to
    // light before `sonra`, which has no tie to alfa, gets its turn, and so both can be expected
    // to be absent.
    script += QStringLiteral("CREATE VIEW gorunum AS SELECT id FROM alfa;\r\n");
    script += Structure(QStringLiteral("sonra"));
    Restore(script);
    EXPECT_EQ(failures, QStringList{QStringLiteral("INSERT INTO `alfa` VALUES (1,0),(1,0)")});
    OpenCheck();
    EXPECT_EQ(
        Ask(QStringLiteral("SELECT COUNT(*) FROM information_schema.TABLES WHERE "
                           "TABLE_SCHEMA = DATABASE() AND TABLE_NAME IN ('gorunum', 'sonra')")),
        QStringLiteral("0"));
}

TEST_F(ParallelRestore, ASilentAbortOfTheSessionsErrorEventLeavesTheRestore) {
    // Set on the restore session, while the failing row sits in a section. With `fail` false the
    // error is to end the restore by EAbort, without a call to the component's OnError, which is
    // why `failures` must stay empty.
    session->OnError = [](TMyConnection&, const EDAError&, bool& fail) { fail = false; };
    QString script = Header(db.Name());
    script +=
        Structure(QStringLiteral("alfa")) +
        Section(QStringLiteral("alfa"), {QStringLiteral("INSERT INTO `alfa` VALUES (1,0),(1,0)")});
    // Comes before the view here and has no tie to alfa, so it may be created before the failure
    // is known. The check at the end therefore asks for the view alone.
    script += Structure(QStringLiteral("sonra"));
    script += QStringLiteral("CREATE VIEW gorunum AS SELECT id FROM alfa;\r\n");
    EXPECT_THROW(Restore(script), EAbort);
    // Taken off so that no later error on this session is silenced.
    session->OnError = nullptr;
    EXPECT_TRUE(failures.isEmpty());
    OpenCheck();
    EXPECT_EQ(Ask(QStringLiteral("SELECT COUNT(*) FROM information_schema.TABLES WHERE "
                                 "TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'gorunum'")),
              QStringLiteral("0"));
}

TEST_F(ParallelRestore, AStatementADumpNeverPutsInASectionKeepsTheRestOnThatSectionsSession) {
    QString script = Header(db.Name());
    // User variables belong to one session. If the CREATE TABLE after the section ran on another
    // session, @kim would be NULL there and could not match the id stored in alfa.
    script +=
        Structure(QStringLiteral("alfa")) +
        Section(QStringLiteral("alfa"), {QStringLiteral("SET @kim = CONNECTION_ID()"),
                                         QStringLiteral("INSERT INTO `alfa` VALUES (1, @kim)")});
    // A user variable of that session, as one session would have it.
    script += QStringLiteral("CREATE TABLE kim SELECT @kim AS who;\r\n");
    Restore(script);
    EXPECT_EQ(failures, QStringList());
    OpenCheck();
    const QString loader = Ask(QStringLiteral("SELECT who FROM alfa"));
    EXPECT_EQ(Ask(QStringLiteral("SELECT who FROM kim")), loader);
    // The section itself still went to an extra session; it is what follows that had to move there
    // too.
    EXPECT_NE(loader, MainSession());
}

TEST_F(ParallelRestore, ATableDroppedWhileItsRowsLoadIsDroppedAfterThem) {
    // With two sessions, the half-second rows of alfa and beta can keep both busy when the script
    // reaches beta's second DROP.
    dump.SetRestoreSessions(2);
    QString script = Header(db.Name());
    script += Structure(QStringLiteral("alfa")) +
              Section(QStringLiteral("alfa"), {SlowRow(QStringLiteral("alfa"), 1, 0.5)});
    script += Structure(QStringLiteral("beta")) +
              Section(QStringLiteral("beta"), {SlowRow(QStringLiteral("beta"), 1, 0.5)});
    // The same table again: its first rows must not land in its second life.
    script += Structure(QStringLiteral("beta")) +
              Section(QStringLiteral("beta"), {QStringLiteral("INSERT INTO `beta` VALUES (2, 0)")});
    Restore(script);
    EXPECT_EQ(failures, QStringList());
    OpenCheck();
    // A drop that overtook the first load would let row 1 into the new table and give two ids here
    // instead of one.
    EXPECT_EQ(Ask(QStringLiteral("SELECT GROUP_CONCAT(id) FROM beta")), QStringLiteral("2"));
}

TEST_F(ParallelRestore, AfterATransactionOfTheRestoreSessionEverythingRunsThere) {
    QString script = Header(db.Name());
    script += Structure(QStringLiteral("alfa"));
    // Its open transaction holds the table: a section elsewhere would wait
    // for it while the restore session waits for the section.
    script += QStringLiteral("BEGIN;\r\nINSERT INTO alfa VALUES (9, CONNECTION_ID());\r\n");
    // LOCK TABLES commits an open transaction implicitly, so on the restore session row 9 is
    // committed at this point and the section can go on without waiting.
    script += Section(QStringLiteral("alfa"),
                      {QStringLiteral("INSERT INTO `alfa` VALUES (1, CONNECTION_ID())")});
    script += QStringLiteral("COMMIT;\r\n");
    Restore(script);
    EXPECT_EQ(failures, QStringList());
    OpenCheck();
    EXPECT_EQ(Ask(QStringLiteral("SELECT GROUP_CONCAT(DISTINCT who) FROM alfa")), MainSession());
    // Guards the check above: one distinct loader would also be found if either row 9 or row 1
    // were missing.
    EXPECT_EQ(Ask(QStringLiteral("SELECT COUNT(*) FROM alfa")), QStringLiteral("2"));
}

namespace {

// A data section as the restore job's dump writes it: each row in a
// transaction of its own.
QString SectionOfUnits(const QString& table, const QStringList& rows) {
    QString text = QStringLiteral(
                       "LOCK TABLES `%1` WRITE;\r\n"
                       "/*!40000 ALTER TABLE `%1` DISABLE KEYS */;\r\n")
                       .arg(table);
    // Six rows give six BEGIN and COMMIT pairs within a single LOCK TABLES, so each row can be
    // loaded on its own. The rows are appended after arg() has run, so a percent sign in them is
    // left alone.
    for (const QString& row : rows)
        text += QStringLiteral("BEGIN;\r\n") + row + QStringLiteral(";\r\nCOMMIT;\r\n");
    text += QStringLiteral(
                "/*!40000 ALTER TABLE `%1` ENABLE KEYS */;\r\n"
                "UNLOCK TABLES;\r\n\r\n")
                .arg(table);
    return text;
}

}  // namespace

TEST_F(ParallelRestore, TheRowsOfAnInnoDbTableWithAPrimaryKeyLoadOnTheExtraSessions) {
    dump.SetRestoreSessions(2);
    // The apostrophe and the non-ASCII letter test the places where the name is put into a query:
    // unescaped, the apostrophe would end a quoted string early.
    const QString table = QStringLiteral("Satır'lar");
    QStringList rows;
    for (int id = 1; id <= 6; ++id) rows << SlowRow(table, id, 0.2);
    QString script = Header(db.Name());
    script += Structure(table) + SectionOfUnits(table, rows);
    script += QStringLiteral("CREATE TABLE toplam SELECT COUNT(*) AS n FROM `%1`;\r\n").arg(table);
    Restore(script);
    EXPECT_EQ(failures, QStringList());
    OpenCheck();
    EXPECT_EQ(Ask(QStringLiteral("SELECT n FROM toplam")), QStringLiteral("6"));
    const QString loaders =
        Ask(QStringLiteral("SELECT GROUP_CONCAT(DISTINCT who ORDER BY who) FROM `%1`").arg(table));
    // On one extra session or on both, as they come free.
    EXPECT_LE(loaders.split(u',').size(), 2) << loaders.toStdString();
    EXPECT_FALSE(loaders.split(u',').contains(MainSession()));
}

TEST_F(ParallelRestore, TheRowsOfOtherTablesLoadInOrderOnOneSession) {
    struct Case {
        const char* what;
        const char* table;  // %1: the table's name
        const char* after;  // run after the structure, before the rows
    };
    // Each case departs from the table of the test before in one respect: no primary key, another
    // engine, a full-text index or a trigger. The trigger assigns a column to itself, so the rows
    // come out unchanged and its mere presence counts.
    const Case cases[] = {
        {"no primary key", "CREATE TABLE `%1` (id INT, who BIGINT) ENGINE=InnoDB", ""},
        {"not InnoDB", "CREATE TABLE `%1` (id INT PRIMARY KEY, who BIGINT) ENGINE=MyISAM", ""},
        {"a full-text index",
         "CREATE TABLE `%1` (id INT PRIMARY KEY, who BIGINT, t TEXT, FULLTEXT (t)) ENGINE=InnoDB",
         ""},
        {"a trigger", "CREATE TABLE `%1` (id INT PRIMARY KEY, who BIGINT) ENGINE=InnoDB",
         "CREATE TRIGGER `%1_bi` BEFORE INSERT ON `%1` FOR EACH ROW SET NEW.who = NEW.who"},
    };
    dump.SetRestoreSessions(2);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The tables are t1 to t4. The cases share one scratch database and their scripts drop
        // nothing, so equal names would collide.
        const QString table = QStringLiteral("t%1").arg(++n);
        QString script = Header(db.Name());
        script += QString::fromUtf8(c.table).arg(table) + QStringLiteral(";\r\n");
        // An empty string means there is no extra statement. The delimiter is switched around the
        // trigger as client scripts do for stored code, and set back so that the section's
        // semicolons end statements again.
        if (*c.after) {
            script += QStringLiteral("DELIMITER ;;\r\n") + QString::fromUtf8(c.after).arg(table) +
                      QStringLiteral(";;\r\nDELIMITER ;\r\n");
        }
        QStringList rows;
        // SlowRow cannot be used here: the full-text table has a third column, so the insert has
        // to name the two it fills.
        for (int id = 1; id <= 4; ++id)
            rows << QStringLiteral(
                        "INSERT INTO `%1` (id, who) SELECT %2, CONNECTION_ID() FROM "
                        "(SELECT SLEEP(0.1)) s")
                        .arg(table)
                        .arg(id);
        script += SectionOfUnits(table, rows);
        Restore(script);
        // The list is not cleared between cases, so a failure in one case also shows up in the
        // traces of those after it.
        EXPECT_EQ(failures, QStringList());
        OpenCheck();
        EXPECT_EQ(Ask(QStringLiteral("SELECT COUNT(DISTINCT who) FROM `%1`").arg(table)),
                  QStringLiteral("1"));
        EXPECT_EQ(Ask(QStringLiteral("SELECT COUNT(*) FROM `%1`").arg(table)), QStringLiteral("4"));
    }
}

namespace {

// What the restore session has run of the statement kind `command`
// ("create_table", "drop_table"): its own counter, on the server.
QString SessionCount(TMyConnection& session, const char* command) {
    // "create_table" becomes COM_CREATE_TABLE. The counter covers this session alone, so
    // statements run on extra sessions do not show in it, and reading it is a SELECT, which leaves
    // the create and drop counts as they were.
    return Scalar(session, QStringLiteral("SELECT VARIABLE_VALUE FROM information_schema."
                                          "SESSION_STATUS WHERE VARIABLE_NAME = 'COM_%1'")
                               .arg(QString::fromLatin1(command).toUpper()));
}

}  // namespace

TEST_F(ParallelRestore, SmallTablesAreDroppedAndCreatedWhereTheirRowsLoad) {
    // BETA is written in capitals while the script says beta, so the names must match regardless
    // of case. Were it not recognised, beta would be created on the restore session and the count
    // below would rise by 2 instead of 1.
    dump.SetRestoreSmallTables(
        {QStringLiteral("alfa"), QStringLiteral("BETA"), QStringLiteral("gama")});
    // The counters run on for the life of the session, so they are read before the restore and
    // compared as differences.
    const QString created = SessionCount(*session, "create_table");
    const QString dropped = SessionCount(*session, "drop_table");
    Restore(ThreeTables(db.Name(), true,
                        [](const QString& table, int id) { return SlowRow(table, id, 0.3); }));
    EXPECT_EQ(failures, QStringList());
    OpenCheck();
    // The table that counts the rows was built after they were all in, and
    // it alone was made on the restore session.
    EXPECT_EQ(Ask(QStringLiteral("SELECT n FROM toplam")), QStringLiteral("3"));
    EXPECT_EQ(SessionCount(*session, "create_table").toInt(), created.toInt() + 1);
    // The three DROP TABLE IF EXISTS statements ran elsewhere as well, so this count has not
    // moved.
    EXPECT_EQ(SessionCount(*session, "drop_table"), dropped);
    EXPECT_FALSE(Ask(kLoaders).split(u',').contains(MainSession()));
}

TEST_F(ParallelRestore, SmallTablesAreDefinedOnTheRestoreSessionWhileAForeignKeyMayTieThem) {
    struct Case {
        const char* what;
        const char* before;     // run in the database before the restore
        const char* reference;  // beta's foreign key
        int created;            // definitions run on the restore session
    };
    // In the first case alfa, beta, gama and toplam are all made on the restore session, which
    // gives 4. In the second alfa is already handed out when beta's key appears, which leaves
    // beta, gama and toplam, or 3.
    const Case cases[] = {
        {"a foreign key in the database",
         "CREATE TABLE eski (id INT PRIMARY KEY, ana INT, FOREIGN KEY (ana) REFERENCES eski (id))",
         "", 4},
        // alfa is defined before the first foreign key.
        {"a foreign key in the script", "", ", FOREIGN KEY (who) REFERENCES alfa (id)", 3},
    };
    dump.SetRestoreSmallTables(
        {QStringLiteral("alfa"), QStringLiteral("beta"), QStringLiteral("gama")});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OpenCheck();
        // Clears what the previous case left. `eski` has to go too, or its foreign key would still
        // be in the database during the second case. Running this on `check` keeps it out of the
        // restore session's counters.
        check->ExecSQL(QStringLiteral("DROP TABLE IF EXISTS alfa, beta, gama, toplam, eski"));
        if (*c.before) check->ExecSQL(QString::fromUtf8(c.before));
        QString script = Header(db.Name());
        for (const QString& table : kTables) {
            QString structure = Structure(table);
            // The type changes in both cases, since a foreign key column must match the INT it
            // refers to. With an empty reference that is all that changes.
            if (table == u"beta")
                structure.replace(QStringLiteral("who BIGINT"),
                                  QStringLiteral("who INT") + QString::fromUtf8(c.reference));
            script += structure +
                      Section(table, {QStringLiteral("INSERT INTO `%1` VALUES (1, 1)").arg(table)});
        }
        script += QStringLiteral("CREATE TABLE toplam SELECT COUNT(*) AS n FROM beta;\r\n");
        const QString created = SessionCount(*session, "create_table");
        Restore(script);
        EXPECT_EQ(failures, QStringList());
        EXPECT_EQ(SessionCount(*session, "create_table").toInt(), created.toInt() + c.created);
        EXPECT_EQ(Ask(QStringLiteral("SELECT n FROM toplam")), QStringLiteral("1"));
    }
}

TEST_F(ParallelRestore, AFailingDefinitionElsewhereIsReportedBeforeWhatFailsAfterIt) {
    dump.SetRestoreSmallTables({QStringLiteral("alfa"), QStringLiteral("beta")});
    QString script = Header(db.Name());
    const QString broken =
        QStringLiteral("CREATE TABLE `alfa` (id INT PRIMARY KEY, who NO_SUCH_TYPE) ENGINE=InnoDB");
    // The DROP succeeds and the CREATE fails on its unknown type, so there is no alfa when its
    // section runs and the insert must fail too.
    script += QStringLiteral("DROP TABLE IF EXISTS `alfa`;\r\n") + broken + QStringLiteral(";\r\n");
    script += Section(QStringLiteral("alfa"), {QStringLiteral("INSERT INTO `alfa` VALUES (1, 0)")});
    script += Structure(QStringLiteral("beta")) +
              Section(QStringLiteral("beta"), {QStringLiteral("INSERT INTO `beta` VALUES (1, 0)")});
    Restore(script);
    // At least two rather than exactly two: other statements of alfa's section, such as LOCK
    // TABLES, can fail on the missing table as well. It also keeps failures[0] within the list.
    ASSERT_GE(failures.size(), 2);
    EXPECT_EQ(failures[0], broken);
    EXPECT_TRUE(failures.contains(QStringLiteral("INSERT INTO `alfa` VALUES (1, 0)")));
    EXPECT_LT(failures.indexOf(broken),
              failures.indexOf(QStringLiteral("INSERT INTO `alfa` VALUES (1, 0)")));
    OpenCheck();
    // Alfa's failures leave beta untouched: it is defined and loaded as usual.
    EXPECT_EQ(Ask(QStringLiteral("SELECT COUNT(*) FROM beta")), QStringLiteral("1"));
}
