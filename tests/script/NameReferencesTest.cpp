/*
 * Runs SQL statements through a name reader and checks which databases, tables, routines and other
 * objects it reports, then checks how two names are compared. In the first half a table of
 * statements feeds one parameterised test, and a helper flattens the reader's result into a short
 * text that can be compared with the expected one. The reader gives spans into the statement
 * rather than copied names, so the same text has to be passed again when a span is turned into a
 * name. A separate test reuses one reader for two statements, since the helper makes a fresh one
 * on each call. The second half compares pairs of names twice, once as ordinary text and once as
 * UTF-8 bytes held one per character.
 */
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include "script/NameReferences.h"

namespace {

// The references of `sql` as "<kind> <database>.<object>" ("-" where a part
// is not written), in order.
QStringList References(const QString& sql, bool ansiQuotes = false) {
    // Declared outside the loop so that the reader outlives the result being walked below.
    TNameReader reader;
    QStringList out;
    for (const TNameReference& r : reader.Read(sql, true, ansiQuotes)) {
        // The last arm takes whatever is not a database, table or routine. Triggers and events end
        // up there: CREATE EVENT d.e gives "O d.e".
        const char* kind = r.What == TReferred::Database  ? "D"
                           : r.What == TReferred::Table   ? "T"
                           : r.What == TReferred::Routine ? "R"
                                                          : "O";
        // A span means something only together with the text it was read from, hence the capture
        // of `sql`. An unwritten part becomes "-", while a written one comes back without its
        // quotes: `a``b` in backticks is expected as a`b.
        const auto part = [&sql](const TNameSpan& span) {
            return span.Written() ? NameOf(sql, span) : QStringLiteral("-");
        };
        // Both parts are printed even when one is missing, so a lone database and a lone table
        // stay distinct. USE d gives "D d.-", while SELECT a FROM t gives "T -.t".
        out << QString::fromLatin1(kind) + u' ' + part(r.Database) + u'.' + part(r.Object);
    }
    return out;
}

// One row of the statement table. Both texts are string literals, so the pointers stay valid for
// the whole run, and they must end in a null because they are converted without a length.
struct ReferenceCase {
    const char16_t* sql;
    // The references, joined by " | ".
    const char16_t* expected;
    // Decides what double quotes delimit. When true, "d"."t" after FROM is read as table d.t; when
    // false, a double-quoted "d.t" is a string and yields nothing.
    bool ansiQuotes = false;
};

// GoogleTest finds this overload through the argument's namespace, so it must stay in the same one
// as the struct. Without it a failing row would be shown as raw bytes instead of its statement.
void PrintTo(const ReferenceCase& c, std::ostream* os) {
    *os << QString::fromUtf16(c.sql).toStdString();
}

class NameReferences : public testing::TestWithParam<ReferenceCase> {};

// Comparing one joined text checks the number, kinds, parts and order of the references together.
// A statement without references joins to an empty text.
TEST_P(NameReferences, AreToldByWhereTheNamesStand) {
    const ReferenceCase& c = GetParam();
    EXPECT_EQ(References(QString::fromUtf16(c.sql), c.ansiQuotes).join(QStringLiteral(" | ")),
              QString::fromUtf16(c.expected));
}

// Names are reported in the order they are written, repeats included, and are not resolved. In
// DELETE a, b FROM d.t a JOIN u b the aliases a and b count as tables, and a WITH name used after
// FROM does too. In expressions the number of parts decides: d.c and d.* give nothing, d.t.c and
// d.t.* give table d.t, d.f(1) gives routine d.f, and d.p.f(2) gives routine d.p. SHOW FULL
// COLUMNS FROM t FROM d stays two references, "T -.t | D d.-", and is not merged into d.t.
INSTANTIATE_TEST_SUITE_P(
    Statements, NameReferences,
    testing::Values(
        // A database alone.
        ReferenceCase{u"USE d", u"D d.-"}, ReferenceCase{u"use `a``b`", u"D a`b.-"},
        ReferenceCase{u"CREATE DATABASE IF NOT EXISTS d /*!40100 DEFAULT CHARACTER SET x */",
                      u"D d.-"},
        ReferenceCase{u"CREATE OR REPLACE SCHEMA d", u"D d.-"},
        ReferenceCase{u"DROP DATABASE IF EXISTS `d`", u"D d.-"},
        ReferenceCase{u"ALTER DATABASE d CHARACTER SET latin1", u"D d.-"},
        ReferenceCase{u"ALTER DATABASE CHARACTER SET latin1", u""},
        ReferenceCase{u"ALTER SCHEMA CHARSET = latin1", u""},
        ReferenceCase{u"SELECT DATABASE()", u""},
        ReferenceCase{u"SHOW TABLES FROM d LIKE 'x%'", u"D d.-"},
        ReferenceCase{u"SHOW TABLE STATUS IN d", u"D d.-"},
        ReferenceCase{u"SHOW FULL COLUMNS FROM t FROM d", u"T -.t | D d.-"},
        ReferenceCase{u"SHOW INDEX FROM d.t", u"T d.t"},
        ReferenceCase{u"SHOW CREATE TABLE d.t", u"T d.t"},
        ReferenceCase{u"SHOW CREATE DATABASE d", u"D d.-"},
        ReferenceCase{u"SHOW PROCEDURE STATUS", u""},
        ReferenceCase{u"GRANT SELECT, INSERT, UPDATE (a) ON d.* TO `u`@`d`", u"D d.-"},
        ReferenceCase{u"GRANT EXECUTE ON PROCEDURE d.p TO u", u"R d.p"},
        // Objects where an object is expected.
        ReferenceCase{u"SELECT a FROM t", u"T -.t"},
        ReferenceCase{u"SELECT * FROM d . t, `d`.`u` AS x, v y", u"T d.t | T d.u | T -.v"},
        ReferenceCase{u"SELECT * FROM a JOIN d.b ON a.x = b.x LEFT JOIN c USING (x)",
                      u"T -.a | T d.b | T -.c"},
        ReferenceCase{u"SELECT * FROM a JOIN b ON a.x = b.x, d.c", u"T -.a | T -.b | T d.c"},
        ReferenceCase{u"SELECT * FROM (a JOIN d.b) x, (SELECT 1 FROM c) y",
                      u"T -.a | T d.b | T -.c"},
        ReferenceCase{u"SELECT * FROM t USE INDEX (i) PARTITION (p), d.u FOR SYSTEM_TIME ALL",
                      u"T -.t | T d.u"},
        ReferenceCase{
            u"SELECT a FROM t WHERE b IN (SELECT c FROM d.u) AND EXISTS (SELECT 1 FROM v)",
            u"T -.t | T d.u | T -.v"},
        ReferenceCase{u"WITH w AS (SELECT * FROM d.t) SELECT * FROM w UNION SELECT * FROM d.u",
                      u"T d.t | T -.w | T d.u"},
        ReferenceCase{u"INSERT IGNORE INTO d.t (a, b) SELECT a, b FROM u ON DUPLICATE KEY UPDATE "
                      u"a = u.a, b = VALUES(b)",
                      u"T d.t | T -.u"},
        ReferenceCase{u"INSERT d.t VALUES (1)", u"T d.t"},
        ReferenceCase{u"REPLACE INTO d.t SET a = REPLACE(b, 'x', 'y')", u"T d.t"},
        ReferenceCase{u"UPDATE LOW_PRIORITY d.t AS a JOIN u AS b ON a.id = b.id SET a.x = b.y",
                      u"T d.t | T -.u"},
        ReferenceCase{u"DELETE QUICK FROM d.t WHERE id = 1", u"T d.t"},
        ReferenceCase{u"DELETE a, b FROM d.t a JOIN u b USING (id)",
                      u"T -.a | T -.b | T d.t | T -.u"},
        ReferenceCase{u"DELETE FROM t USING t, d.u WHERE t.a = u.a", u"T -.t | T -.t | T d.u"},
        ReferenceCase{u"LOCK TABLES d.t WRITE, u AS x READ LOCAL", u"T d.t | T -.u"},
        ReferenceCase{u"DROP TABLE IF EXISTS d.a, `b`", u"T d.a | T -.b"},
        ReferenceCase{u"RENAME TABLE d.a TO d.b, c TO e.c", u"T d.a | T d.b | T -.c | T e.c"},
        ReferenceCase{u"TRUNCATE d.t", u"T d.t"}, ReferenceCase{u"TRUNCATE TABLE t", u"T -.t"},
        ReferenceCase{u"SELECT TRUNCATE(t.a, 2) FROM t", u"T -.t"},
        ReferenceCase{u"DESCRIBE d.t", u"T d.t"}, ReferenceCase{u"HANDLER d.t OPEN", u"T d.t"},
        ReferenceCase{u"LOAD DATA LOCAL INFILE 'f' INTO TABLE d.t (a, @b) SET c = @b", u"T d.t"},
        ReferenceCase{u"CREATE TABLE IF NOT EXISTS d.t LIKE d.u", u"T d.t | T d.u"},
        ReferenceCase{u"CREATE TABLE t (LIKE d.u)", u"T -.t | T d.u"},
        ReferenceCase{u"CREATE TABLE t (a INT DEFAULT NEXTVAL(d.s), b TIMESTAMP ON UPDATE "
                      u"CURRENT_TIMESTAMP, c INT, FOREIGN KEY (c) REFERENCES d.u (id) ON DELETE "
                      u"CASCADE ON UPDATE SET NULL, CHECK (a > 0)) ENGINE=InnoDB",
                      u"T -.t | T d.s | T d.u"},
        ReferenceCase{u"CREATE TABLE m (a INT) ENGINE=MRG_MyISAM UNION=(d.p1, p2)",
                      u"T -.m | T d.p1 | T -.p2"},
        ReferenceCase{u"ALTER TABLE d.t ADD CONSTRAINT f FOREIGN KEY (a) REFERENCES u (b), "
                      u"RENAME TO d.v",
                      u"T d.t | T -.u | T d.v"},
        ReferenceCase{u"/*!40000 ALTER TABLE `t` DISABLE KEYS */", u"T -.t"},
        ReferenceCase{u"SELECT NEXTVAL(d.s), NEXT VALUE FOR s, SETVAL(d.s, 5), LASTVAL(s)",
                      u"T d.s | T -.s | T d.s | T -.s"},
        ReferenceCase{u"CALL d.p(1)", u"R d.p"}, ReferenceCase{u"CALL p", u"R -.p"},
        ReferenceCase{u"CREATE INDEX i ON d.t (a)", u"T d.t"},
        ReferenceCase{u"FLUSH TABLES d.t WITH READ LOCK", u"T d.t"},
        // In expressions: a.b is a column of a table, a.b.c a column of a
        // table of a database.
        ReferenceCase{u"SELECT d.c, d.t.c, d.*, d.t.*, d.f(1), d.p.f(2) FROM x",
                      u"T d.t | T d.t | R d.f | R d.p | T -.x"},
        ReferenceCase{u"SELECT d /* c */ . t . c FROM x", u"T d.t | T -.x"},
        ReferenceCase{u"SELECT TRIM(BOTH 'x' FROM d.c), EXTRACT(YEAR FROM d.e) FROM t d", u"T -.t"},
        ReferenceCase{u"SELECT CONVERT(d.c USING utf8mb4) FROM t d", u"T -.t"},
        ReferenceCase{u"SELECT STRAIGHT_JOIN d.c FROM t d", u"T -.t"},
        ReferenceCase{u"SELECT DISTINCTROW STRAIGHT_JOIN d.c FROM t d", u"T -.t"},
        ReferenceCase{u"SELECT a FROM t WHERE b LIKE d.c", u"T -.t"},
        ReferenceCase{u"SET @d.x = 1, @@session.sql_mode = '', @`d`.y = 2", u""},
        ReferenceCase{u"SELECT 'd.t', \"d.t\" -- d.t\n/* d.t */ # d.t", u""},
        ReferenceCase{u"SELECT * FROM \"d\".\"t\"", u"T d.t", true},
        ReferenceCase{u"SELECT * FROM d.1t", u"T d.1t"},
        // Definitions and their bodies.
        ReferenceCase{
            u"CREATE ALGORITHM=UNDEFINED DEFINER=`u`@`%` SQL SECURITY DEFINER VIEW `d`.`v` "
            u"AS select `d`.`t`.`a` AS `a` from (`d`.`t` join `d`.`u` "
            u"on(`d`.`t`.`id` = `d`.`u`.`id`))",
            u"T d.v | T d.t | T d.t | T d.u | T d.t | T d.u"},
        ReferenceCase{u"CREATE DEFINER=`u`@`h` TRIGGER d.tr BEFORE UPDATE ON d.t FOR EACH ROW "
                      u"SET NEW.a = OLD.a",
                      u"O d.tr | T d.t"},
        ReferenceCase{u"CREATE TRIGGER tr AFTER INSERT ON t FOR EACH ROW FOLLOWS x UPDATE d.u SET "
                      u"a = NEW.a",
                      u"O -.tr | T -.t | T d.u"},
        ReferenceCase{u"CREATE EVENT d.e ON SCHEDULE EVERY 1 DAY ON COMPLETION PRESERVE DO DELETE "
                      u"FROM d.t",
                      u"O d.e | T d.t"},
        ReferenceCase{u"CREATE PROCEDURE d.p(IN x INT, r ROW TYPE OF d.t) BEGIN DECLARE c CURSOR "
                      u"FOR SELECT id FROM t; DECLARE CONTINUE HANDLER FOR NOT FOUND UPDATE d.u "
                      u"SET a = 1; FETCH c INTO x; SELECT event, d.c FROM v AS d; END",
                      u"R d.p | T d.t | T -.t | T d.u | T -.x | T -.v"},
        ReferenceCase{u"CREATE FUNCTION f() RETURNS INT RETURN (SELECT COUNT(*) FROM d.t)",
                      u"R -.f | T d.t"},
        ReferenceCase{u"CREATE PACKAGE BODY d.pk AS FUNCTION f RETURN INT AS BEGIN RETURN 1; END; "
                      u"END",
                      u"R d.pk | R -.f"},
        ReferenceCase{u"CREATE PROCEDURE p() AS r d.t%ROWTYPE; v d.c%TYPE; BEGIN NULL; END",
                      u"R -.p | T d.t"},
        // An executable comment is code; mariadb-dump's forms.
        ReferenceCase{u"/*!50001 CREATE ALGORITHM=UNDEFINED */ /*!50013 DEFINER=`u`@`%` SQL "
                      u"SECURITY DEFINER */ /*!50001 VIEW `v` AS select 1 from `d`.`t` */",
                      u"T -.v | T d.t"},
        ReferenceCase{u"CREATE DATABASE /*!32312 IF NOT EXISTS*/ `d` /*!40100 DEFAULT CHARACTER "
                      u"SET utf8mb4 */",
                      u"D d.-"},
        // Text that cannot be lexed holds no references.
        ReferenceCase{u"SELECT * FROM d.t \x0C", u""}));

// A second Read must start afresh: if the table from the first statement were kept, the size would
// be 2. This plain TEST can share its name with the parameterised fixture because those cases are
// registered under the "Statements/" prefix.
TEST(NameReferences, ReadByOneReaderStatementAfterStatement) {
    TNameReader reader;
    const QString first = QStringLiteral("SELECT * FROM d.t");
    const QString second = QStringLiteral("USE e");
    ASSERT_EQ(reader.Read(first).size(), 1u);
    const std::vector<TNameReference>& refs = reader.Read(second);
    // ASSERT rather than EXPECT, because the lines below index the first element and must not run
    // on an empty result.
    ASSERT_EQ(refs.size(), 1u);
    EXPECT_EQ(refs[0].What, TReferred::Database);
    // The span belongs to the second statement, so that text is the one to look it up in.
    EXPECT_EQ(NameOf(second, refs[0].Database), QStringLiteral("e"));
    // An unquoted name has 0 as its quote. The statement table cannot check this, as its text form
    // leaves the quote out.
    EXPECT_EQ(refs[0].Database.Quote, 0);
}

// One pair of names and the comparison mode. The expected answer holds for both the text form and
// the byte form of the pair.
struct SameNameCase {
    const char16_t* a;
    const char16_t* b;
    TNameCase names;
    bool same;
};

void PrintTo(const SameNameCase& c, std::ostream* os) {
    *os << QString::fromUtf16(c.a).toStdString() << " / " << QString::fromUtf16(c.b).toStdString();
}

// Adds nothing to its base; it exists to give the test its parameter type and suite name.
class SameNames : public testing::TestWithParam<SameNameCase> {};

TEST_P(SameNames, CompareAsTheServerComparesDatabaseNames) {
    const SameNameCase& c = GetParam();
    const QString a = QString::fromUtf16(c.a);
    const QString b = QString::fromUtf16(c.b);
    // The call leaves out the last argument, so it also covers the default, which must treat the
    // strings as ordinary text.
    EXPECT_EQ(SameName(a, b, c.names), c.same);
    // The same names as the bytes of an 8-bit script.
    EXPECT_EQ(
        SameName(QString::fromLatin1(a.toUtf8()), QString::fromLatin1(b.toUtf8()), c.names, true),
        c.same);
}

// Folding ignores case but not accents, so ü and u stay different, and a name that merely begins
// with the other is no match. The İ and i pair is the demanding one: full Unicode case folding
// turns İ into i plus a combining dot, which would not equal a plain i.
INSTANTIATE_TEST_SUITE_P(
    Names, SameNames,
    testing::Values(SameNameCase{u"selvira_a", u"selvira_a", TNameCase::Exact, true},
                    SameNameCase{u"selvira_a", u"Selvira_A", TNameCase::Exact, false},
                    SameNameCase{u"selvira_a", u"Selvira_A", TNameCase::Folded, true},
                    SameNameCase{u"selvira_a", u"selvira_ab", TNameCase::Folded, false},
                    SameNameCase{u"MÜŞTERİ", u"müşteri", TNameCase::Folded, true},
                    SameNameCase{u"MÜŞTERİ", u"müşteri", TNameCase::Exact, false},
                    SameNameCase{u"müşteri", u"musteri", TNameCase::Folded, false}));

}  // namespace
