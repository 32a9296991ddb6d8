/*
 * Checks how the script splitter classifies SQL statements: the kind, the database and table
 * named, the flags, the version and the object a CREATE or DROP names. A script goes through
 * TMyScript, whose Dispatch hook collects each statement's text and class instead of running it,
 * and the result is compared with an expected one. The two parameterized suites also compare it
 * with ClassifyStatement on the text alone, so the two ways of reading must not drift apart. Plain
 * tests cover input from a stream, the offsets into the text and the class passed to the failure
 * event.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QStringList>

#include <ostream>
#include <vector>

#include "script/MyScript.h"
#include "script/StatementClass.h"

namespace {

using K = TStatementKind;

// A statement and its class as the splitter hands it over.
struct Classified {
    // Both fields are held by value, since the vector is read after the splitter that produced
    // them is gone. The offsets in kind count from the start of this text, so the two belong
    // together.
    QString text;
    TStatementClass kind;
};

// Splits `script` with the MySQL splitter and records every statement it
// would run, with its class; nothing runs (the hook takes every statement).
std::vector<Classified> Split(const QString& script) {
    TMyScript runner;
    std::vector<Classified> got;
    // The hook returns true to say it has dealt with the statement, which is why no session is
    // needed here. It captures got by reference, so it must not be called after Split returns.
    runner.Dispatch = [&got](const QString& text, const TStatementClass& kind, bool&) {
        got.push_back({text, kind});
        return true;
    };
    // SetSQL takes the script as a list of lines. Only "\r\n" separates them here, so a lone "\n"
    // in a case would stay inside its line.
    runner.SetSQL(script.split(QStringLiteral("\r\n")));
    // The body is empty because the hook does the collecting; the loop ends when ExecuteNext finds
    // nothing more to hand over.
    while (runner.ExecuteNext()) {
    }
    return got;
}

// One statement with its expected class. The defaults mean "nothing reported", so a case spells
// out only what differs from them.
struct ClassCase {
    const char16_t* sql;
    K kind;
    const char16_t* database = u"";
    // Empty also when the statement does name tables but not a single unqualified one in a form
    // the class reports: "DROP TABLE IF EXISTS t, u" and "DROP TABLE `d`.`t`" both expect an empty
    // name.
    const char16_t* table = u"";
    // Flags as a string of letters: B bare, S session setting, R reads
    // tables, T opens a transaction, L opens a lock, H has a plain INSERT
    // head (HeadFrom, RowsFrom).
    const char* flags = "";
    int version = 0;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ClassCase. Without it a failing case would be shown as raw bytes.
void PrintTo(const ClassCase& c, std::ostream* os) {
    *os << QString::fromUtf16(c.sql).toStdString();
}

// Turns the class's flags into letters so that one comparison covers them together. The letters
// come in the fixed order B, S, R, T, L, H, and an expected string must follow it: "BT" can match,
// "TB" can't.
QString Flags(const TStatementClass& c) {
    QString flags;
    if (c.Bare) flags += u'B';
    if (c.SessionSetting) flags += u'S';
    if (c.ReadsTables) flags += u'R';
    if (c.OpensTransaction) flags += u'T';
    if (c.OpensLock) flags += u'L';
    // A negative HeadFrom means there is no plain head. Rows must also start after the head, so a
    // class with only one of the offsets set gets no H.
    if (c.HeadFrom >= 0 && c.RowsFrom > c.HeadFrom) flags += u'H';
    return flags;
}

// The plain tests below use the same suite name. They don't clash, because the instantiated cases
// run under "Statements/StatementClasses".
class StatementClasses : public testing::TestWithParam<ClassCase> {};

// The splitter's class, read while splitting, and the class of the text read
// on its own (the reference) agree, and both are the expected one.
TEST_P(StatementClasses, AreReadWhileSplittingAsFromTheTextAlone) {
    const ClassCase& c = GetParam();
    const QString sql = QString::fromUtf16(c.sql);
    // The second statement shows where the first one ends and that nothing of its class is carried
    // over. A compound such as "BEGIN NOT ATOMIC SELECT 1; END" must keep its inner ";" to give
    // two statements and not three.
    const std::vector<Classified> split = Split(sql + QStringLiteral(";\r\nSELECT 1;"));
    // Fatal, because the lines below index both elements.
    ASSERT_EQ(split.size(), 2u);
    // The text comes back unchanged without its delimiter, leading comment lines included. The
    // offsets in the class rely on that.
    ASSERT_EQ(split[0].text, sql);
    // The first round checks the class built while splitting, the second the one read from the
    // text alone, against the same expectations.
    for (const TStatementClass& got : {split[0].kind, ClassifyStatement(sql)}) {
        EXPECT_EQ(got.Kind, c.kind);
        EXPECT_EQ(got.Database, QString::fromUtf16(c.database));
        EXPECT_EQ(got.Table, QString::fromUtf16(c.table));
        EXPECT_EQ(Flags(got), QString::fromLatin1(c.flags));
        EXPECT_EQ(got.Version, c.version);
    }
    EXPECT_EQ(split[1].kind.Kind, K::Other);
}

// Many cases come in near pairs that mark a border. "COMMIT" is bare but "COMMIT AND CHAIN" is
// not; "BEGIN -- rows" loses B yet keeps T; "SET NAMES" is a session setting but "SET GLOBAL" is
// not; a comment before VALUES takes the H away from an INSERT. Names are expected without quotes
// and with doubled quotes folded, so `a``b` gives a`b. When changing a rule, check both sides of
// its pair.
INSTANTIATE_TEST_SUITE_P(
    Statements, StatementClasses,
    testing::Values(
        ClassCase{u"USE selvira_db", K::Use, u"selvira_db"},
        ClassCase{u"use `a``b`", K::Use, u"a`b"}, ClassCase{u"USE \"a\"\"b\"", K::Use, u"a\"b"},
        ClassCase{u"CREATE DATABASE `y` /*!40100 DEFAULT CHARACTER SET utf8mb4 */",
                  K::CreateDatabase, u"y"},
        ClassCase{u"CREATE SCHEMA IF NOT EXISTS x", K::CreateDatabase, u"x"},
        ClassCase{u"DROP DATABASE IF EXISTS `Müşteri`", K::DropDatabase, u"Müşteri"},
        ClassCase{u"-- \r\n-- Database `d` structure\r\n-- \r\n\r\nUSE mysql", K::Use, u"mysql"},
        ClassCase{u"CREATE TABLE t (a INT) ENGINE=InnoDB", K::CreateTable, u"", u"t"},
        ClassCase{u"CREATE TABLE IF NOT EXISTS `a``b` (a INT)", K::CreateTable, u"", u"a`b"},
        ClassCase{u"CREATE TABLE `d`.`t` (a INT)", K::CreateTable},
        ClassCase{u"CREATE TABLE IF EXISTS t (a INT)", K::CreateTable},
        ClassCase{u"CREATE TABLE t LIKE u", K::CreateTable, u"", u"t", "R"},
        ClassCase{u"CREATE TABLE t AS SELECT * FROM u", K::CreateTable, u"", u"t", "R"},
        ClassCase{u"DROP TABLE IF EXISTS `t`", K::DropTable, u"", u"t"},
        ClassCase{u"drop table kart_01", K::DropTable, u"", u"kart_01"},
        ClassCase{u"DROP TABLE IF EXISTS t, u", K::DropTable},
        ClassCase{u"DROP TABLE `d`.`t`", K::DropTable},
        ClassCase{u"DROP TABLE IF EXISTS t CASCADE", K::DropTable},
        ClassCase{u"CREATE SEQUENCE s", K::CreateSequence},
        ClassCase{u"SELECT SETVAL(`s`, 5, 0, 0)", K::SetSequence},
        ClassCase{u"SELECT 'USE x'", K::Other}, ClassCase{u"BEGIN", K::Begin, u"", u"", "BT"},
        ClassCase{u"begin work", K::Begin, u"", u"", "BT"},
        ClassCase{u"BEGIN -- rows\r\n", K::Begin, u"", u"", "T"},
        ClassCase{u"START TRANSACTION WITH CONSISTENT SNAPSHOT", K::StartTransaction, u"", u"",
                  "T"},
        ClassCase{u"COMMIT", K::Commit, u"", u"", "B"}, ClassCase{u"COMMIT AND CHAIN", K::Commit},
        ClassCase{u"ROLLBACK", K::Rollback}, ClassCase{u"XA START 'x'", K::Xa, u"", u"", "T"},
        ClassCase{u"TRUNCATE TABLE `stok`", K::Truncate}, ClassCase{u"truncate stok", K::Truncate},
        ClassCase{u"LOCK TABLES `a``b` WRITE", K::Lock, u"", u"a`b", "L"},
        ClassCase{u"LOCK TABLES t READ", K::Lock, u"", u"", "L"},
        ClassCase{u"LOCK TABLES t WRITE, u WRITE", K::Lock, u"", u"", "L"},
        ClassCase{u"UNLOCK TABLES", K::Unlock, u"", u"", "B"},
        ClassCase{u"FLUSH TABLES WITH READ LOCK", K::Flush, u"", u"", "L"},
        ClassCase{u"INSERT INTO `t` VALUES (1,'a')", K::Insert, u"", u"t", "H"},
        ClassCase{u"INSERT IGNORE INTO t (`a`, b) VALUES (1,2)", K::Insert, u"", u"t", "H"},
        ClassCase{u"REPLACE INTO t VALUES (1)", K::Insert, u"", u"t", "H"},
        ClassCase{u"INSERT DELAYED INTO t VALUES (1)", K::Insert, u"", u"t"},
        ClassCase{u"INSERT INTO t SELECT * FROM u", K::Insert, u"", u"t"},
        ClassCase{u"INSERT INTO t /* x */ VALUES (1)", K::Insert, u"", u"t"},
        ClassCase{u"SET NAMES utf8mb4", K::Set, u"", u"", "S"},
        ClassCase{u"SET GLOBAL max_connections = 10", K::Set},
        ClassCase{u"SET @@GLOBAL.max_connections = 10", K::Set},
        ClassCase{u"SET DEFAULT ROLE r FOR u", K::Set},
        ClassCase{u"SET autocommit = 0", K::Set, u"", u"", "ST"},
        ClassCase{u"/*!40101 SET NAMES utf8mb4 */", K::Set, u"", u"", "S", 40101},
        ClassCase{u"/*!40000 ALTER TABLE `t` DISABLE KEYS */", K::AlterTable, u"", u"", "", 40000},
        ClassCase{u"/*M!101100 SET SYSTEM_VERSIONING_INSERT_HISTORY=1 */", K::Set, u"", u"", "S",
                  101100},
        ClassCase{u"/*!32312 CREATE DATABASE x*/", K::CreateDatabase, u"x", u"", "", 32312},
        // Words outside executable comments decide.
        ClassCase{u"/*!40000 x */ CREATE DATABASE /*!32312 IF NOT EXISTS*/ `y`", K::CreateDatabase,
                  u"y"},
        ClassCase{u"BEGIN NOT ATOMIC SELECT 1; END", K::Compound, u"", u"", "TL"},
        ClassCase{u"IF 1 THEN SELECT 1; END IF", K::Compound, u"", u"", "TL"}));

TEST(StatementClasses, FollowTheClientsUseCommandAndTheStreamTheRestoreReads) {
    // \u name is USE name; a script read from a stream (as the restore reads
    // it) is classified as from lines.
    QByteArray bytes = "\\u selvira_db\r\nINSERT INTO t VALUES (1),(2);\r\nUNLOCK TABLES;\r\n";
    // QBuffer works on the byte array it is given and doesn't copy it, so bytes must outlive the
    // stream.
    QBuffer stream(&bytes);
    ASSERT_TRUE(stream.open(QIODevice::ReadOnly));
    TMyScript runner;
    std::vector<TStatementClass> got;
    runner.Dispatch = [&got](const QString&, const TStatementClass& kind, bool&) {
        got.push_back(kind);
        return true;
    };
    TDAScriptUtils::Open(&runner, &stream);
    while (runner.ExecuteNext()) {
    }
    TDAScriptUtils::Close(&runner);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].Kind, K::Use);
    EXPECT_EQ(got[0].Database, QStringLiteral("selvira_db"));
    EXPECT_EQ(got[1].Kind, K::Insert);
    // "INSERT INTO t VALUES" is 20 characters long, so the rows start right after VALUES, at the
    // space before "(1)".
    EXPECT_EQ(got[1].RowsFrom, 20);
    EXPECT_EQ(got[2].Kind, K::Unlock);
}

TEST(StatementClasses, OfAnInsertPointAtItsHeadAndRowsInTheStatementsText) {
    const std::vector<Classified> split =
        Split(QStringLiteral("-- rows\r\n  INSERT  INTO `t` VALUES\r\n(1,'a'),\r\n(2,'b');"));
    ASSERT_EQ(split.size(), 1u);
    const TStatementClass& c = split[0].kind;
    const QString& text = split[0].text;
    // Head and rows meet at RowsFrom: the head runs up to VALUES with its double space kept, and
    // the line break after it already belongs to the rows. Joining the two pieces loses nothing.
    EXPECT_EQ(text.mid(c.HeadFrom, c.RowsFrom - c.HeadFrom),
              QStringLiteral("INSERT  INTO `t` VALUES"));
    EXPECT_EQ(text.mid(c.RowsFrom), QStringLiteral("\r\n(1,'a'),\r\n(2,'b')"));
}

TEST(StatementClasses, ReachTheFailurePathWithTheStatementThatFailed) {
    // No session: every statement fails, and the failure event is told what
    // each one was, without reading it again.
    TMyScript runner;
    std::vector<std::pair<QString, TStatementClass>> failed;
    // No Dispatch hook is set here, so the statements really go to execution and fail there. The
    // arguments are copied, as they are looked at after the run.
    runner.OnStatementError = [&failed](QObject*, const Exception&, const QString& sql,
                                        const TStatementClass& kind, TErrorAction& action) {
        failed.emplace_back(sql, kind);
        // Lets the run go on past the failure; the count of three below depends on it.
        action = eaContinue;
    };
    runner.SetSQL({QStringLiteral("USE `selvira_db`;"), QStringLiteral("  SELECT 1 ;"),
                   QStringLiteral("CREATE DATABASE x;")});
    while (runner.ExecuteNext()) {
    }
    ASSERT_EQ(failed.size(), 3u);
    EXPECT_EQ(failed[0].first, QStringLiteral("USE `selvira_db`"));
    EXPECT_TRUE(failed[0].second.SelectsDatabase());
    EXPECT_EQ(failed[0].second.Database, QStringLiteral("selvira_db"));
    // The blanks around the statement are gone: "  SELECT 1 ;" is reported as "SELECT 1".
    EXPECT_EQ(failed[1].first, QStringLiteral("SELECT 1"));
    EXPECT_FALSE(failed[1].second.SelectsDatabase());
    // Creating a database counts as selecting it here, just like USE.
    EXPECT_TRUE(failed[2].second.SelectsDatabase());
}

// A CREATE or DROP with the object expected from it. CREATE DATABASE and DROP DATABASE expect
// None, as their name is reported in the class's Database field instead.
struct ObjectCase {
    const char16_t* sql;
    TDefinedKind object;
    bool dropped;
    // For a DROP TABLE with several tables this is the last one: "DROP TABLE a, other.b RESTRICT"
    // gives name b, database other, tables a|b and qualified true.
    const char16_t* name;
    const char16_t* database = u"";
    // DROP TABLE's tables, "|"-separated, and whether one is qualified;
    // CREATE TABLE's foreign key.
    const char16_t* dropped_tables = u"";
    bool qualified = false;
    // Only the keyword counts: a column default of 'REFERENCES' in quotes must leave this false.
    bool foreignKeys = false;
};

void PrintTo(const ObjectCase& c, std::ostream* os) {
    *os << QString::fromUtf16(c.sql).toStdString();
}

class StatementObjects : public testing::TestWithParam<ObjectCase> {};

// The object a CREATE or DROP names, with what executable comments hold read
// as the server reads it, alike while splitting and from the text alone.
TEST_P(StatementObjects, AreReadOnceWithTheirNameWithoutQuotes) {
    const ObjectCase& c = GetParam();
    const QString sql = QString::fromUtf16(c.sql);
    // A delimiter of its own, so that a package's ";" stays within it.
    const std::vector<Classified> split =
        Split(QStringLiteral("DELIMITER ;;\r\n") + sql + QStringLiteral(";;"));
    // The DELIMITER line is not handed over as a statement, and a package body with ";" inside
    // stays whole.
    ASSERT_EQ(split.size(), 1u);
    for (const TStatementClass& k : {split[0].kind, ClassifyStatement(sql)}) {
        EXPECT_EQ(k.Object, c.object);
        EXPECT_EQ(k.ObjectDropped, c.dropped);
        EXPECT_EQ(k.ObjectName, QString::fromUtf16(c.name));
        EXPECT_EQ(k.ObjectDatabase, QString::fromUtf16(c.database));
        // Joined so that a failure shows the whole list; this works as long as no table name in
        // the cases contains "|".
        EXPECT_EQ(k.DroppedTables.join(u'|'), QString::fromUtf16(c.dropped_tables));
        EXPECT_EQ(k.DropsQualified, c.qualified);
        EXPECT_EQ(k.ForeignKeys, c.foreignKeys);
    }
}

using D = TDefinedKind;

// Other stands for a CREATE or DROP whose object isn't named in the class, such as an index, a
// user or a temporary table, and its name is empty. None is for the remaining statements, ALTER
// VIEW among them. One view is spread over three executable comments and must still be read as a
// single CREATE.
INSTANTIATE_TEST_SUITE_P(
    Table, StatementObjects,
    testing::Values(
        ObjectCase{u"CREATE TABLE `t` (a INT)", D::Table, false, u"t"},
        ObjectCase{u"CREATE TABLE IF NOT EXISTS db.`t` (a INT)", D::Table, false, u"t", u"db"},
        ObjectCase{u"CREATE TABLE c (o INT, FOREIGN KEY (o) REFERENCES p (id))", D::Table, false,
                   u"c", u"", u"", false, true},
        ObjectCase{u"CREATE TABLE c (o INT, n VARCHAR(20) DEFAULT 'REFERENCES')", D::Table, false,
                   u"c"},
        ObjectCase{u"CREATE OR REPLACE TABLE x (a INT)", D::Table, false, u"x"},
        ObjectCase{u"CREATE ALGORITHM=UNDEFINED DEFINER=`u`@`%` SQL SECURITY DEFINER VIEW `v` AS "
                   u"SELECT 1",
                   D::View, false, u"v"},
        ObjectCase{u"/*!50001 CREATE ALGORITHM=UNDEFINED */ /*!50013 DEFINER=`u`@`h` SQL "
                   u"SECURITY DEFINER */ /*!50001 VIEW `v w` AS SELECT 1 */",
                   D::View, false, u"v w"},
        ObjectCase{u"CREATE DEFINER=CURRENT_USER() PROCEDURE p() SELECT 1", D::Procedure, false,
                   u"p"},
        ObjectCase{u"CREATE DEFINER=CURRENT_USER TRIGGER `a``b` BEFORE INSERT ON t FOR EACH ROW "
                   u"SET NEW.a = 1",
                   D::Trigger, false, u"a`b"},
        ObjectCase{u"CREATE AGGREGATE FUNCTION IF NOT EXISTS f() RETURNS INT RETURN 1", D::Function,
                   false, u"f"},
        ObjectCase{u"CREATE EVENT db.e ON SCHEDULE EVERY 1 DAY DO DELETE FROM t", D::Event, false,
                   u"e", u"db"},
        ObjectCase{u"CREATE PACKAGE BODY pk AS FUNCTION f() RETURNS INT RETURN 1; END",
                   D::PackageBody, false, u"pk"},
        ObjectCase{u"CREATE PACKAGE pk AS FUNCTION f() RETURNS INT; END", D::Package, false, u"pk"},
        ObjectCase{u"CREATE SEQUENCE s START WITH 1", D::Sequence, false, u"s"},
        ObjectCase{u"CREATE INDEX i ON t (a)", D::Other, false, u""},
        ObjectCase{u"CREATE TEMPORARY TABLE t (a INT)", D::Other, false, u""},
        ObjectCase{u"CREATE DATABASE db", D::None, false, u""},
        ObjectCase{u"DROP DATABASE IF EXISTS db", D::None, false, u""},
        ObjectCase{u"DROP TRIGGER IF EXISTS `trg`", D::Trigger, true, u"trg"},
        ObjectCase{u"DROP VIEW db.v", D::View, true, u"v", u"db"},
        ObjectCase{u"DROP TABLE IF EXISTS `a`, b, `c``d`", D::Table, true, u"c`d", u"", u"a|b|c`d"},
        ObjectCase{u"DROP TABLE a, other.b RESTRICT", D::Table, true, u"b", u"other", u"a|b", true},
        ObjectCase{u"DROP USER x", D::Other, true, u""},
        ObjectCase{u"ALTER VIEW v AS SELECT 1", D::None, false, u""},
        ObjectCase{u"INSERT INTO t VALUES ('CREATE TABLE x')", D::None, false, u""}));

// Where the database a statement selects, creates or drops is named in its
// text, quotes and all: what a caller that turns it to another one replaces.
TEST(StatementClasses, SayWhereTheirDatabaseIsNamed) {
    // The second case has the name in a comment first: the range must be 15 to 19, after USE, and
    // not the word inside the comment.
    const std::pair<const char*, const char*> cases[] = {
        {"USE `stok`", "`stok`"},
        {"/* stok */ USE stok", "stok"},
        {"USE `a``b`", "`a``b`"},
        {"CREATE DATABASE /*!32312 IF NOT EXISTS*/ `stok` /*!40100 DEFAULT CHARACTER SET x */",
         "`stok`"},
        {"DROP SCHEMA IF EXISTS stok", "stok"},
    };
    for (const auto& [sql, name] : cases) {
        const QString text = QString::fromUtf8(sql);
        const TStatementClass c = ClassifyStatement(text);
        // Checked before cutting the text, since -1 means that no database is named.
        ASSERT_GE(c.DatabaseFrom, 0) << sql;
        // DatabaseTo is one past the end: in "USE `stok`" the range is 4 to 10, six characters
        // with both quotes.
        EXPECT_EQ(text.mid(c.DatabaseFrom, c.DatabaseTo - c.DatabaseFrom), QString::fromUtf8(name))
            << sql;
    }
    EXPECT_EQ(ClassifyStatement(QStringLiteral("SELECT 1")).DatabaseFrom, -1);
}

}  // namespace
