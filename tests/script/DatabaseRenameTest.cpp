/*
 * Checks that TDatabaseRename rewrites the references to one database in a statement and leaves
 * alone whatever else bears the same name. A table of statements covers names, aliases, quoting,
 * comments and server modes without needing a server. Three further tests cover the shortcuts for
 * INSERT rows and scripts held as bytes. In all of them a rename is built from the old and new
 * names, Apply edits the given string in place, and its result tells how many references were
 * turned and which other databases were named.
 */
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <random>

#include "script/DatabaseRename.h"
#include "script/MyScript.h"
#include "script/StatementClass.h"

namespace {

// One statement with the settings it is read under. The cases fill the members by position, so the
// order here must not change, and a case that needs a late member has to spell out the ones before
// it.
struct RenameCase {
    const char16_t* sql;
    // Equal to sql where nothing may be turned, which also requires a count of zero references.
    const char16_t* expected;  // the statement after the rename
    // The other databases it names, joined by ",".
    const char16_t* elsewhere = u"";
    const char16_t* from = u"old";
    const char16_t* to = u"yeni";
    // When set, "old" in double quotes is a name and is turned inside its quotes; otherwise it is
    // a string and stays.
    bool ansiQuotes = false;
    // Decides where a string ends. In SELECT 'x\' FROM old.t the backslash escapes the quote, so
    // the string swallows the rest and nothing is turned. Without escapes the string is just x and
    // a backslash, and old.t becomes yeni.t.
    bool backslashEscapes = true;
    // Exact takes Selvira_A and selvira_a for two databases and reports the first as another one.
    // Folded takes Old, OLD and old for the same.
    TNameCase names = TNameCase::Exact;
};

// GoogleTest finds this by the namespace of RenameCase, so it has to stay beside it. Without it a
// failing case would be printed as raw bytes instead of its SQL.
void PrintTo(const RenameCase& c, std::ostream* os) {
    *os << QString::fromUtf16(c.sql).toStdString();
}

class DatabaseRenames : public testing::TestWithParam<RenameCase> {};

// The old database's name is "old", which also stands for tables, aliases,
// columns and a trigger's OLD row in these statements.
TEST_P(DatabaseRenames, TurnEveryReferenceToTheOldDatabaseAndNothingElse) {
    const RenameCase& c = GetParam();
    // The optional fourth argument is left out: these names are ordinary text, not the bytes of an
    // 8-bit script.
    TDatabaseRename rename(QString::fromUtf16(c.from), QString::fromUtf16(c.to), c.names);
    QString text = QString::fromUtf16(c.sql);
    // Apply changes its argument, so it gets a copy made from the case, and the original can be
    // compared with it below.
    const TRenamed renamed = rename.Apply(text, c.backslashEscapes, c.ansiQuotes);
    EXPECT_EQ(text, QString::fromUtf16(c.expected));
    // Other databases are listed once each, in the order they first appear and in the spelling of
    // the statement. The case with selvira_ab in two places expects "selvira_ab,x_selvira_a".
    EXPECT_EQ(renamed.Elsewhere.join(u','), QString::fromUtf16(c.elsewhere));
    // The count and the text must tell the same story: no reference counted without a change, and
    // no change left uncounted. This works only while each case has a new name that differs from
    // the old one.
    EXPECT_EQ(renamed.References > 0, text != QString::fromUtf16(c.sql));
}

// What a name means depends on its place. In SELECT old.c FROM t AS old the first part is an alias
// and stays, while in FROM old.t it is the database. With three parts, as in old.old.c, only the
// first is turned, and before a call, as in old.f(OLD.b), it is the database again while the
// argument is the trigger's row. Accounts such as `old`@`old`, user variables, strings and plain
// comments stay; executable comments are read like any other SQL.
INSTANTIATE_TEST_SUITE_P(
    Statements, DatabaseRenames,
    testing::Values(
        // The database itself.
        RenameCase{u"USE old", u"USE yeni"}, RenameCase{u"USE `old`", u"USE `yeni`"},
        RenameCase{u"USE mysql", u"USE mysql", u"mysql"},
        RenameCase{u"CREATE DATABASE old /*!40100 DEFAULT CHARACTER SET utf8mb4 */",
                   u"CREATE DATABASE yeni /*!40100 DEFAULT CHARACTER SET utf8mb4 */"},
        RenameCase{u"CREATE DATABASE /*!32312 IF NOT EXISTS*/ `old`",
                   u"CREATE DATABASE /*!32312 IF NOT EXISTS*/ `yeni`"},
        RenameCase{u"DROP DATABASE IF EXISTS old", u"DROP DATABASE IF EXISTS yeni"},
        RenameCase{u"ALTER SCHEMA old COMMENT 'old'", u"ALTER SCHEMA yeni COMMENT 'old'"},
        RenameCase{u"ALTER DATABASE CHARACTER SET latin1", u"ALTER DATABASE CHARACTER SET latin1"},
        RenameCase{u"SHOW TABLES FROM old", u"SHOW TABLES FROM yeni"},
        RenameCase{u"GRANT SELECT ON old.* TO `old`@`old`",
                   u"GRANT SELECT ON yeni.* TO `old`@`old`"},
        // Qualified names, in every quoting, with blanks and comments about
        // the dots.
        RenameCase{u"SELECT * FROM old.t", u"SELECT * FROM yeni.t"},
        RenameCase{u"SELECT * FROM `old`.`t`", u"SELECT * FROM `yeni`.`t`"},
        RenameCase{u"SELECT old /* x */ . t . c FROM x", u"SELECT yeni /* x */ . t . c FROM x"},
        RenameCase{u"SELECT * FROM \"old\".\"t\"", u"SELECT * FROM \"yeni\".\"t\"", u"", u"old",
                   u"yeni", true},
        RenameCase{u"SELECT * FROM old.1t", u"SELECT * FROM yeni.1t"},
        // The old name as a table, an alias, a column, OLD of a trigger.
        RenameCase{u"SELECT old.c, old.* FROM t AS old JOIN old ON old.a = old.b",
                   u"SELECT old.c, old.* FROM t AS old JOIN old ON old.a = old.b"},
        RenameCase{u"SELECT old.old.c, old.old.* FROM old.old",
                   u"SELECT yeni.old.c, yeni.old.* FROM yeni.old"},
        RenameCase{u"SELECT (SELECT 1 FROM old.t) AS x, old.c FROM t AS old WHERE old.c IN "
                   u"(SELECT c FROM old.u)",
                   u"SELECT (SELECT 1 FROM yeni.t) AS x, old.c FROM t AS old WHERE old.c IN "
                   u"(SELECT c FROM yeni.u)"},
        RenameCase{u"SELECT TRIM(BOTH 'x' FROM old.c), ABS(old.d), CONVERT(old.e USING utf8mb4) "
                   u"FROM t old",
                   u"SELECT TRIM(BOTH 'x' FROM old.c), ABS(old.d), CONVERT(old.e USING utf8mb4) "
                   u"FROM t old"},
        RenameCase{u"CREATE TABLE t (old INT, b INT CHECK (old > 0))",
                   u"CREATE TABLE t (old INT, b INT CHECK (old > 0))"},
        RenameCase{u"CREATE DEFINER=`old`@`%` TRIGGER old.tr BEFORE UPDATE ON old.t FOR EACH ROW "
                   u"SET NEW.a = OLD.a + old.f(OLD.b), NEW.c = old.c",
                   u"CREATE DEFINER=`old`@`%` TRIGGER yeni.tr BEFORE UPDATE ON yeni.t FOR EACH "
                   u"ROW SET NEW.a = OLD.a + yeni.f(OLD.b), NEW.c = old.c"},
        // A name that merely starts or ends with the old one, another
        // database, quotes that make a string.
        RenameCase{u"SELECT * FROM selvira_a.t JOIN selvira_ab.t JOIN `selvira_a`.u JOIN "
                   u"`selvira_ab`.u JOIN x_selvira_a.v",
                   u"SELECT * FROM selvira_kopya.t JOIN selvira_ab.t JOIN `selvira_kopya`.u JOIN "
                   u"`selvira_ab`.u JOIN x_selvira_a.v",
                   u"selvira_ab,x_selvira_a", u"selvira_a", u"selvira_kopya"},
        RenameCase{u"SELECT \"old\".t, 'old'.t, 'old.t' FROM x -- old.t\n/* old.t */ # old.t",
                   u"SELECT \"old\".t, 'old'.t, 'old.t' FROM x -- old.t\n/* old.t */ # old.t"},
        RenameCase{u"SELECT @old.x, @@session.old, @`old`.y",
                   u"SELECT @old.x, @@session.old, @`old`.y"},
        // What the server runs: executable comments.
        RenameCase{u"/*!50001 CREATE VIEW v AS SELECT * FROM old.t */",
                   u"/*!50001 CREATE VIEW v AS SELECT * FROM yeni.t */"},
        RenameCase{u"/*M!100100 SELECT * FROM `old`.t */", u"/*M!100100 SELECT * FROM `yeni`.t */"},
        RenameCase{u"/*!40000 ALTER TABLE old.t DISABLE KEYS */",
                   u"/*!40000 ALTER TABLE yeni.t DISABLE KEYS */"},
        // Quotes under the session's rules: a backslash in a string.
        RenameCase{u"SELECT 'x\\' FROM old.t", u"SELECT 'x\\' FROM old.t"},
        RenameCase{u"SELECT 'x\\' FROM old.t", u"SELECT 'x\\' FROM yeni.t", u"", u"old", u"yeni",
                   false, false},
        // A view as the server writes it, bodies of routines and events.
        RenameCase{u"CREATE ALGORITHM=UNDEFINED DEFINER=`u`@`%` SQL SECURITY DEFINER VIEW "
                   u"`old`.`v` AS select `old`.`t`.`a` AS `a`,`old`.`f`(`old`.`t`.`b`) AS `b` "
                   u"from (`old`.`t` join `old`.`u` on(`old`.`t`.`id` = `old`.`u`.`id`)) where "
                   u"`old`.`t`.`a` > (select max(`other`.`x`.`y`) from `other`.`x`)",
                   u"CREATE ALGORITHM=UNDEFINED DEFINER=`u`@`%` SQL SECURITY DEFINER VIEW "
                   u"`yeni`.`v` AS select `yeni`.`t`.`a` AS `a`,`yeni`.`f`(`yeni`.`t`.`b`) AS "
                   u"`b` from (`yeni`.`t` join `yeni`.`u` on(`yeni`.`t`.`id` = "
                   u"`yeni`.`u`.`id`)) where `yeni`.`t`.`a` > (select max(`other`.`x`.`y`) from "
                   u"`other`.`x`)",
                   u"other"},
        RenameCase{u"CREATE PROCEDURE old.p(r ROW TYPE OF old.t)\nBEGIN\n  DECLARE c CURSOR FOR "
                   u"SELECT id FROM old.t;\n  INSERT INTO old.log (m) VALUES ('old.t');\n  UPDATE "
                   u"old.t SET a = old.t.a + old.a;\n  DELETE FROM old.t WHERE id IN (SELECT id "
                   u"FROM old.u);\n  CALL old.q(NEXTVAL(old.s));\nEND",
                   u"CREATE PROCEDURE yeni.p(r ROW TYPE OF yeni.t)\nBEGIN\n  DECLARE c CURSOR "
                   u"FOR SELECT id FROM yeni.t;\n  INSERT INTO yeni.log (m) VALUES ('old.t');\n  "
                   u"UPDATE yeni.t SET a = yeni.t.a + old.a;\n  DELETE FROM yeni.t WHERE id IN "
                   u"(SELECT id FROM yeni.u);\n  CALL yeni.q(NEXTVAL(yeni.s));\nEND"},
        RenameCase{u"CREATE EVENT old.e ON SCHEDULE EVERY 1 DAY DO UPDATE old.t SET a = 1",
                   u"CREATE EVENT yeni.e ON SCHEDULE EVERY 1 DAY DO UPDATE yeni.t SET a = 1"},
        RenameCase{
            u"INSERT INTO old.t (a) SELECT a FROM old.u ON DUPLICATE KEY UPDATE a = old.a",
            u"INSERT INTO yeni.t (a) SELECT a FROM yeni.u ON DUPLICATE KEY UPDATE a = old.a"},
        RenameCase{u"CREATE TABLE t (a INT, FOREIGN KEY (a) REFERENCES old.u (id)) "
                   u"ENGINE=MRG_MyISAM UNION=(old.p1, `old`.p2)",
                   u"CREATE TABLE t (a INT, FOREIGN KEY (a) REFERENCES yeni.u (id)) "
                   u"ENGINE=MRG_MyISAM UNION=(yeni.p1, `yeni`.p2)"},
        RenameCase{u"LOCK TABLES old.t WRITE, old.u AS x READ LOCAL",
                   u"LOCK TABLES yeni.t WRITE, yeni.u AS x READ LOCAL"},
        RenameCase{u"RENAME TABLE old.a TO old.b, old.c TO other.d",
                   u"RENAME TABLE yeni.a TO yeni.b, yeni.c TO other.d", u"other"},
        RenameCase{u"SELECT * FROM a JOIN b ON a.x = b.x, old.c",
                   u"SELECT * FROM a JOIN b ON a.x = b.x, yeni.c"},
        // Rows of a plain head: a subquery in them is read all the same.
        RenameCase{u"INSERT INTO t VALUES (1,'old.t'),(2,NULL)",
                   u"INSERT INTO t VALUES (1,'old.t'),(2,NULL)"},
        RenameCase{u"INSERT INTO old.t VALUES (1)", u"INSERT INTO yeni.t VALUES (1)"},
        RenameCase{u"INSERT INTO t VALUES ((SELECT MAX(a) FROM old.u))",
                   u"INSERT INTO t VALUES ((SELECT MAX(a) FROM yeni.u))"},
        // The new name in the old one's quotes, or in backquotes where it
        // cannot stand bare.
        RenameCase{u"USE old", u"USE `yeni db`", u"", u"old", u"yeni db"},
        RenameCase{u"SELECT * FROM old.t", u"SELECT * FROM `order`.t", u"", u"old", u"order"},
        RenameCase{u"SELECT * FROM old.t", u"SELECT * FROM `2024`.t", u"", u"old", u"2024"},
        RenameCase{u"SELECT * FROM `a``b`.t", u"SELECT * FROM `c``d`.t", u"", u"a`b", u"c`d"},
        RenameCase{u"SELECT * FROM \"a\"\"b\".t", u"SELECT * FROM \"c\"\"d\".t", u"", u"a\"b",
                   u"c\"d", true},
        RenameCase{u"USE `müşteri`", u"USE `yeni`", u"", u"müşteri"},
        // Names compared as a server that folds them compares them.
        RenameCase{u"SELECT * FROM Selvira_A.t, `SELVIRA_a`.u, selvira_ab.v",
                   u"SELECT * FROM Selvira_A.t, `SELVIRA_a`.u, selvira_ab.v",
                   u"Selvira_A,SELVIRA_a,selvira_ab", u"selvira_a", u"yeni"},
        RenameCase{u"SELECT OLD.a, OLD.t.a FROM Old.t, `SELVİRA`.u",
                   u"SELECT OLD.a, yeni.t.a FROM yeni.t, `SELVİRA`.u", u"SELVİRA", u"old", u"yeni",
                   false, true, TNameCase::Folded},
        RenameCase{u"USE `MÜŞTERİ`", u"USE `yeni`", u"", u"müşteri", u"yeni", false, true,
                   TNameCase::Folded}));

// A caller that holds the splitter's class need not have the statement's
// head read again; and rows of our own archives are passed over unread.
TEST(DatabaseRename, TakesTheSplittersClassAndPassesOverOwnRows) {
    TDatabaseRename rename(QStringLiteral("old"), QStringLiteral("yeni"));
    QString rows = QStringLiteral("INSERT INTO t VALUES ((SELECT 1 FROM old.u))");
    // constData does not detach the string, so comparing this pointer later shows whether Apply
    // asked for a writable copy.
    const QChar* data = rows.constData();
    // The class can serve both calls of Apply below because the first leaves the text as it was,
    // and its offsets still fit.
    const TStatementClass kind = ClassifyStatement(rows);
    // A class without a rows offset, which is -1, would have the statement read whole, and the
    // shortcut would not be tested.
    ASSERT_GE(kind.RowsFrom, 0);
    // This is the caller's promise that the rows hold only literals. The rows here break it on
    // purpose: the subquery names old.u, and a count of zero proves that they were not looked at.
    rename.RowsAreLiterals = true;
    EXPECT_EQ(rename.Apply(rows, true, false, &kind).References, 0);
    EXPECT_EQ(rows.constData(), data);  // not even detached
    // Without the promise the same class still gives the right result, since the old name is found
    // within the rows.
    rename.RowsAreLiterals = false;
    EXPECT_EQ(rename.Apply(rows, true, false, &kind).References, 1);
    EXPECT_EQ(rows, QStringLiteral("INSERT INTO t VALUES ((SELECT 1 FROM yeni.u))"));
}

// In an 8-bit script names are bytes: the rename is given them so.
TEST(DatabaseRename, RenamesTheBytesOfAnEightBitScript) {
    // Turns each UTF-8 byte into one character, as an 8-bit script holds it. The seven letters of
    // müşteri become nine characters, because ü and ş take two bytes each.
    const auto bytes = [](const char16_t* text) {
        return QString::fromLatin1(QString::fromUtf16(text).toUtf8());
    };
    for (const TNameCase names : {TNameCase::Exact, TNameCase::Folded}) {
        // The last argument says that the names are bytes. Folding then has to go by the letters
        // behind them: MÜŞTERİ takes ten bytes and müşteri nine, yet the two must match when names
        // are folded.
        TDatabaseRename rename(bytes(u"müşteri"), bytes(u"müşteri_2"), names, true);
        QString text = bytes(u"SELECT * FROM `müşteri`.t JOIN MÜŞTERİ.u");
        rename.Apply(text, true, false);
        // An exact comparison leaves the capital spelling alone. A folded one turns it too, and
        // the new name gets backquotes there although the old one stood bare.
        EXPECT_EQ(text, bytes(names == TNameCase::Exact
                                  ? u"SELECT * FROM `müşteri_2`.t JOIN MÜŞTERİ.u"
                                  : u"SELECT * FROM `müşteri_2`.t JOIN `müşteri_2`.u"));
    }
}

// The plain search that lets rows pass unread agrees with reading them
// whole: seeded random rows, some naming the old database in a subquery,
// others holding its name only in strings.
TEST(DatabaseRename, RowsSearchedAgreeWithRowsRead) {
    // With a fixed seed a failing round comes back the same on the next run.
    std::mt19937 random(42);
    // Two of the six pieces name the old database in a subquery, two hold its name only inside a
    // string, and two do not hold it. The string with the escaped quote fits the backslash rule
    // that both calls of Apply are given below.
    const QStringList pieces = {QStringLiteral("'old.t'"),
                                QStringLiteral("(SELECT 1 FROM old.t)"),
                                QStringLiteral("'x\\'old'"),
                                QStringLiteral("NULL"),
                                QStringLiteral("(SELECT 2 FROM `old`.u)"),
                                QStringLiteral("7")};
    TDatabaseRename searched(QStringLiteral("old"), QStringLiteral("yeni"));
    TDatabaseRename read(QStringLiteral("old"), QStringLiteral("yeni"));
    for (int round = 0; round < 200; ++round) {
        QString sql = QStringLiteral("INSERT INTO t VALUES ");
        // One to four rows of two values each. A single row has no subquery in four cases out of
        // nine, so the rounds include both rows that need a change and rows that must stay.
        const int rows = 1 + static_cast<int>(random() % 4);
        for (int r = 0; r < rows; ++r) {
            // The comma goes before each row but the first, which gives for example VALUES
            // ('old.t',NULL),(7,7).
            sql += QString::fromUtf16(r ? u",(" : u"(") + pieces[random() % pieces.size()] + u',' +
                   pieces[random() % pieces.size()] + u')';
        }
        const TStatementClass kind = ClassifyStatement(sql);
        TStatementClass unread = kind;
        // Only the rows offset differs between the two classes, so any difference in the results
        // comes from how the rows were treated.
        unread.RowsFrom = -1;  // as for any statement: read whole
        // Each call edits its own string; sql stays as it was for the failure message.
        QString a = sql, b = sql;
        searched.Apply(a, true, false, &kind);
        read.Apply(b, true, false, &unread);
        // The statement is printed in its form before the rename, and the remaining rounds still
        // run after a mismatch.
        EXPECT_EQ(a, b) << sql.toStdString();
    }
}

}  // namespace
