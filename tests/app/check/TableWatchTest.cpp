/*
 * Checks the watch that decides whether a table's rows, read early while a script is still being
 * loaded, may be relied on when the script is done. Feed() hands the watch each statement with its
 * kind and, at the "@t" marks, asks SectionLoaded() for a stamp of that table; no stamp means that
 * the table is not read early. Stands() is asked later with the stamp and says whether a statement
 * since then may have changed the table. The watch gathers state from one statement to the next,
 * so the order of the list is part of each case, and a test that needs a fresh start makes a new
 * watch.
 */
#include <gtest/gtest.h>

#include <QStringList>

#include "app/check/TableWatch.h"

namespace {

// The start of a dump of `db`: table a's structure and rows.
const QStringList kDumpOfA = {
    "/*!40101 SET NAMES utf8mb4 */",
    "/*!40103 SET @OLD_TIME_ZONE=@@TIME_ZONE, TIME_ZONE='+00:00' */",
    "USE mysql",
    "DROP DATABASE IF EXISTS db",
    "CREATE DATABASE db /*!40100 DEFAULT CHARACTER SET utf8mb4 */",
    "USE db",
    "SET @ARKAVO_SQL_MODE=@@SQL_MODE, SQL_MODE='STRICT_TRANS_TABLES'",
    "DROP PROCEDURE IF EXISTS p",
    "CREATE DEFINER=`u`@`127.0.0.1` PROCEDURE `p`(OUT n INT)\r\nBEGIN SELECT COUNT(*) INTO n "
    "FROM a; END",
    "SET SQL_MODE=@ARKAVO_SQL_MODE",
    "DROP TABLE IF EXISTS a",
    "CREATE TABLE `a` (`id` int NOT NULL, `ad` text, PRIMARY KEY (`id`))",
    "LOCK TABLES a WRITE",
    "/*!40000 ALTER TABLE a DISABLE KEYS */",
    "BEGIN",
    "INSERT INTO a VALUES\r\n (1,'bir'),\r\n (2,'it''s (x)')",
    "COMMIT",
    "/*!40000 ALTER TABLE a ENABLE KEYS */",
    "UNLOCK TABLES",
    "@a",  // the rows of a are in
};

// Table b's structure and rows, as the dump writes them.
const QStringList kDumpOfB = {
    "DROP TABLE IF EXISTS b",
    "CREATE TABLE `b` (`id` int NOT NULL, PRIMARY KEY (`id`))",
    "LOCK TABLES b WRITE",
    "BEGIN",
    "INSERT INTO b VALUES (1),(2)",
    "COMMIT",
    "UNLOCK TABLES",
    "@b",
};

// Runs `statements` through `watch` ("@t": the rows of t are in); the stamps
// of the tables read early, by table, the first of each.
std::map<QString, std::optional<quint64>> Feed(TTableWatch& watch, const QStringList& statements) {
    // emplace keeps the entry that is already there, so a table marked twice in one list keeps its
    // first stamp. To get both stamps a test calls Feed twice.
    std::map<QString, std::optional<quint64>> stamps;
    for (const QString& s : statements) {
        if (s.startsWith(u'@')) {
            // Asked at the mark's place in the list, before any later statement is seen. The name
            // is given bare, without backquotes.
            const std::optional<quint64> stamp = watch.SectionLoaded(s.mid(1));
            stamps.emplace(s.mid(1), stamp);
            continue;
        }
        // Both flags are true for each statement, so the cases differ only in the text and the
        // kind derived from it.
        watch.Statement(s, ClassifyStatement(s), true, true);
    }
    return stamps;
}

TEST(TableWatch, AReadingStandsUnlessALaterStatementMayChangeTheTable) {
    struct Case {
        const char* name;
        QStringList later;  // after the rows of a are in
        bool stands;
        // Off unless a case sets it, so that an event in the script does not count as something
        // that may run.
        bool eventsMayRun = false;
    };
    // The watch has to err on the side of reading again: whatever it cannot show to be harmless
    // ends the reading. Order matters. A trigger on b created after b's rows changes nothing, but
    // one created before an insert into b can write to a. The same event appears twice and counts
    // only when the scheduler runs. Some cases never name a: a view called b, a function's value
    // or a called procedure may reach it all the same. Dropping "b, `a`" checks that the whole
    // list is read and the quotes are taken off.
    const Case cases[] = {
        {"nothing more", {}, true},
        {"another table's structure and rows", kDumpOfB, true},
        {"routines, views, triggers and the epilogue after the rows",
         kDumpOfB + QStringList{"CREATE ALGORITHM=UNDEFINED DEFINER=`u`@`%` SQL SECURITY DEFINER "
                                "VIEW `v` AS select `a`.`id` AS `id` from `a`",
                                "CREATE DEFINER=`u`@`127.0.0.1` TRIGGER t BEFORE INSERT ON b FOR "
                                "EACH ROW SET NEW.id = NEW.id",
                                "DROP TRIGGER IF EXISTS old", "DROP VIEW IF EXISTS w",
                                "/*!40103 SET TIME_ZONE=@OLD_TIME_ZONE */"},
         true},
        {"an event while the scheduler is off",
         {"CREATE DEFINER=`u`@`%` EVENT e ON SCHEDULE EVERY 1 SECOND DO DELETE FROM a"},
         true},
        {"an event while the scheduler runs",
         {"CREATE DEFINER=`u`@`%` EVENT e ON SCHEDULE EVERY 1 SECOND DO DELETE FROM a"},
         false,
         true},
        {"its rows changed", {"UPDATE a SET ad = 'x' WHERE id = 1"}, false},
        {"a row deleted", {"DELETE FROM a WHERE id = 2"}, false},
        {"emptied", {"TRUNCATE TABLE a"}, false},
        {"a row added outside a section", {"INSERT INTO a VALUES (3,'üç')"}, false},
        {"a second section of its rows",
         {"LOCK TABLES a WRITE", "INSERT INTO a VALUES (3,'x')", "UNLOCK TABLES"},
         false},
        {"dropped", {"DROP TABLE IF EXISTS b, `a`"}, false},
        {"another table dropped", {"DROP TABLE IF EXISTS b"}, true},
        {"altered", {"ALTER TABLE a ADD c INT"}, false},
        {"renamed", {"RENAME TABLE a TO c"}, false},
        {"a procedure called", {"CALL p(@n)"}, false},
        {"a function created", {"CREATE FUNCTION f() RETURNS INT RETURN 1"}, false},
        {"rows of b that fire a trigger",
         {"CREATE TRIGGER t AFTER INSERT ON b FOR EACH ROW INSERT INTO a VALUES (NEW.id, '')",
          "INSERT INTO b VALUES (5)"},
         false},
        {"rows of b through a view",
         {"CREATE VIEW b AS SELECT * FROM a", "INSERT INTO b VALUES (5)"},
         false},
        {"rows of b with a function's value", {"INSERT INTO b VALUES (f())"}, false},
        {"rows of b that replace others", {"REPLACE INTO b VALUES (1)"}, false},
        {"rows of b that update on a duplicate",
         {"INSERT INTO b VALUES (1) ON DUPLICATE KEY UPDATE id = 2"},
         false},
        {"rows of a in b's section",
         {"LOCK TABLES b WRITE", "INSERT INTO a VALUES (9,'x')", "UNLOCK TABLES"},
         false},
        {"a setting from a function", {"SET @x = f()"}, false},
        {"a setting of the server", {"SET GLOBAL event_scheduler = ON"}, false},
        {"automatic commits switched off", {"SET autocommit = 0"}, false},
        {"a transaction outside a section", {"BEGIN", "INSERT INTO b VALUES (3)"}, false},
        {"a section's unit left open",
         {"LOCK TABLES b WRITE", "BEGIN", "INSERT INTO b VALUES (3)", "UNLOCK TABLES"},
         false},
        {"a query", {"SELECT f()"}, false},
        {"the database dropped", {"DROP DATABASE db"}, false},
        {"a compound statement", {"BEGIN NOT ATOMIC DELETE FROM a; END"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The last argument is the least number of bytes for an early reading; 1 lets the two
        // short rows of a qualify.
        TTableWatch watch(QStringLiteral("db"), c.eventsMayRun, 1);
        // One list and one call: the mark at the end of kDumpOfA takes the stamp before the first
        // later statement is seen.
        const auto stamps = Feed(watch, kDumpOfA + c.later);
        // Without a stamp there would be no reading to judge, and the next line could not read the
        // value.
        ASSERT_TRUE(stamps.at(QStringLiteral("a")).has_value());
        EXPECT_EQ(watch.Stands(QStringLiteral("a"), *stamps.at(QStringLiteral("a"))), c.stands);
    }
}

TEST(TableWatch, ATableIsReadEarlyOnlyWhenAllThatFillsItIsTheScripts) {
    struct Case {
        const char* name;
        QStringList script;
        qint64 minimumBytes;
    };
    // Without the drop, rows from before the script might still be in the database, so what the
    // script loads need not be all that the table holds.
    QStringList noDrop = kDumpOfA;
    noDrop.removeAll(QStringLiteral("DROP DATABASE IF EXISTS db"));
    QStringList elsewhere = kDumpOfA;
    // Only one entry contains this text. The script still drops and creates db but then fills the
    // table a of another database.
    elsewhere.replaceInStrings(QStringLiteral("USE db"), QStringLiteral("USE other"));
    const Case cases[] = {
        {"the database was not dropped first", noDrop, 1},
        {"another database", elsewhere, 1},
        {"too few rows to be worth it", kDumpOfA, 1 << 20},
    };
    // The mark "@a" is in each script, so at() finds an entry; it is the stamp inside that has to
    // be missing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TTableWatch watch(QStringLiteral("db"), false, c.minimumBytes);
        EXPECT_FALSE(Feed(watch, c.script).at(QStringLiteral("a")).has_value());
    }
}

TEST(TableWatch, ATableLoadedAgainIsReadAgainAndOnlyTheLaterReadingStands) {
    // One watch for the whole test: each Feed below goes on from the state the one before left.
    TTableWatch watch(QStringLiteral("db"), false, 1);
    const auto first = Feed(watch, kDumpOfA);
    // Writes to a again, which ends the first reading, and then marks a as loaded, which gives a
    // stamp of its own.
    const auto second =
        Feed(watch, {"LOCK TABLES a WRITE", "INSERT INTO a VALUES (3,'x')", "UNLOCK TABLES", "@a"});
    ASSERT_TRUE(first.at(QStringLiteral("a")) && second.at(QStringLiteral("a")));
    EXPECT_FALSE(watch.Stands(QStringLiteral("a"), *first.at(QStringLiteral("a"))));
    EXPECT_TRUE(watch.Stands(QStringLiteral("a"), *second.at(QStringLiteral("a"))));
    // After a statement of unknown effect nothing is read early any more.
    Feed(watch, {"DO 1"});
    // DO 1 names no table, yet it ends the reading that stood one step before.
    EXPECT_FALSE(watch.Stands(QStringLiteral("a"), *second.at(QStringLiteral("a"))));
    EXPECT_FALSE(Feed(watch, kDumpOfB).at(QStringLiteral("b")).has_value());
}

// A name holding a quote is written with the quote doubled: the table the
// drop names is the table whose section was read.
TEST(TableWatch, ADropOfATableWhoseNameHoldsAQuoteChangesThatTable) {
    // In the statements the name is `x``y`; in the mark and in the calls to Stands it is the bare
    // x`y. Both forms have to lead to the same table.
    const QStringList dump = {"DROP DATABASE IF EXISTS db",
                              "CREATE DATABASE db",
                              "USE db",
                              "CREATE TABLE `x``y` (`id` int NOT NULL, PRIMARY KEY (`id`))",
                              "LOCK TABLES `x``y` WRITE",
                              "BEGIN",
                              "INSERT INTO `x``y` VALUES (1),(2)",
                              "COMMIT",
                              "UNLOCK TABLES",
                              "@x`y"};
    // The name is tried alone and as the second of a list, after a name without quotes.
    for (const char* drop : {"DROP TABLE IF EXISTS `x``y`", "DROP TABLE b, `x``y`"}) {
        SCOPED_TRACE(drop);
        // A new watch for each drop, since the first drop would already have ended the reading.
        TTableWatch watch(QStringLiteral("db"), false, 1);
        const auto stamps = Feed(watch, dump);
        const std::optional<quint64> stamp = stamps.at(QStringLiteral("x`y"));
        ASSERT_TRUE(stamp.has_value());
        // Asked before the drop as well, so that the false below can only come from the drop.
        EXPECT_TRUE(watch.Stands(QStringLiteral("x`y"), *stamp));
        Feed(watch, {QString::fromUtf8(drop)});
        EXPECT_FALSE(watch.Stands(QStringLiteral("x`y"), *stamp));
    }
}

}  // namespace
