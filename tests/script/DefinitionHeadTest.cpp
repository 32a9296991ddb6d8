/*
 * Runs ReadDefinitionHead, ForeignKeysElsewhere and CharacteristicsEnd on literal SQL statements
 * and checks what they find there. Part of the answer comes back as names and part as offsets into
 * the statement, so the tests cut the statement at those offsets and compare the piece of text
 * instead of bare numbers. The rows of HeadCase pass through one parameterised test, which uses
 * Span for the cutting; the tests after it each build their own statements for a single feature.
 */
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include "script/DefinitionHead.h"

namespace {

using K = TDefinedKind;

// The text of `sql` between two places of the head.
QString Span(const QString& sql, qsizetype from, qsizetype to) {
    // A place that was not found has a negative start. The marker differs from an empty span: with
    // from equal to to this test is passed and an empty string comes back.
    if (from < 0 || to < from) return QStringLiteral("<none>");
    return sql.mid(from, to - from);
}

struct HeadCase {
    const char16_t* sql;
    K kind;
    const char16_t* database;
    const char16_t* name;
    const char16_t* definer;  // the DEFINER clause as it stands, or <none>
    const char16_t* from;     // the text from DefinerAt on starts with it
};

class DefinitionHeads : public testing::TestWithParam<HeadCase> {};

TEST_P(DefinitionHeads, NameTheObjectAndWhereItsDefinerStands) {
    const HeadCase& c = GetParam();
    const QString sql = QString::fromUtf16(c.sql);
    const TDefinitionHead head = ReadDefinitionHead(sql);
    EXPECT_EQ(head.Kind, c.kind);
    EXPECT_EQ(head.Database, QString::fromUtf16(c.database));
    EXPECT_EQ(head.Name, QString::fromUtf16(c.name));
    EXPECT_EQ(Span(sql, head.DefinerFrom, head.DefinerTo), QString::fromUtf16(c.definer));
    // For None the `from` column is empty, and each string starts with an empty one, so the check
    // would prove nothing. Otherwise DefinerAt has to be set even without a DEFINER clause: in
    // `CREATE PROCEDURE p() SELECT 1` it is 7, the place of PROCEDURE.
    if (c.kind != K::None) {
        EXPECT_TRUE(sql.mid(head.DefinerAt).startsWith(QString::fromUtf16(c.from)));
    }
}

// Spans keep the spelling of the statement, so `definer = 'u'@'h'` comes back with its blanks,
// while names lose their quotes and `n``m` becomes n`m. The `other.t` of a trigger leaves Database
// empty, since it belongs to the table and not to the trigger.
INSTANTIATE_TEST_SUITE_P(
    Table, DefinitionHeads,
    testing::Values(
        // As the backup writes them.
        HeadCase{u"CREATE DEFINER=`tervalon_net`@`127.0.0.1` FUNCTION `f`() RETURNS int(11)\r\n"
                 u"return 1",
                 K::Function, u"", u"f", u"DEFINER=`tervalon_net`@`127.0.0.1`", u"FUNCTION"},
        HeadCase{u"CREATE ALGORITHM=UNDEFINED DEFINER=`a`@`%` SQL SECURITY DEFINER VIEW `v` AS "
                 u"select 1",
                 K::View, u"", u"v", u"DEFINER=`a`@`%`", u"VIEW"},
        HeadCase{u"CREATE DEFINER=`a`@`h` trigger tr before insert on t for each row set "
                 u"new.a=1",
                 K::Trigger, u"", u"tr", u"DEFINER=`a`@`h`", u"trigger"},
        HeadCase{u"CREATE DEFINER=`a`@`h` EVENT `ev` ON SCHEDULE EVERY 1 DAY DO DELETE FROM t",
                 K::Event, u"", u"ev", u"DEFINER=`a`@`h`", u"EVENT"},
        // As the stock dump tool writes them, in executable comments.
        HeadCase{u"/*!50003 CREATE*/ /*!50020 DEFINER=`root`@`localhost`*/ /*!50003 PROCEDURE "
                 u"`p`() select 1 */",
                 K::Procedure, u"", u"p", u"DEFINER=`root`@`localhost`", u"PROCEDURE"},
        HeadCase{u"/*!50001 CREATE ALGORITHM=UNDEFINED */ /*!50013 DEFINER=`root`@`localhost` "
                 u"SQL SECURITY DEFINER */ /*!50001 VIEW `v` AS select 1 */",
                 K::View, u"", u"v", u"DEFINER=`root`@`localhost`", u"VIEW"},
        // Other forms of the account and of the name.
        HeadCase{u"create or replace definer = 'u'@'h' aggregate function if not exists "
                 u"`d`.`n``m`(x int) returns int begin return 1; end",
                 K::Function, u"d", u"n`m", u"definer = 'u'@'h'", u"aggregate"},
        HeadCase{u"CREATE DEFINER=CURRENT_USER() PROCEDURE db.p() BEGIN END", K::Procedure, u"db",
                 u"p", u"DEFINER=CURRENT_USER()", u"PROCEDURE"},
        HeadCase{u"CREATE DEFINER=root@localhost TRIGGER t1 AFTER DELETE ON other.t FOR EACH "
                 u"ROW DELETE FROM x",
                 K::Trigger, u"", u"t1", u"DEFINER=root@localhost", u"TRIGGER"},
        HeadCase{u"CREATE PROCEDURE p() SELECT 1", K::Procedure, u"", u"p", u"<none>",
                 u"PROCEDURE"},
        HeadCase{u"ALTER DEFINER=`x`@`y` EVENT e ENABLE", K::Event, u"", u"e", u"DEFINER=`x`@`y`",
                 u"EVENT"},
        // Not definitions of stored objects.
        HeadCase{u"CREATE TABLE t (a INT)", K::None, u"", u"", u"<none>", u""},
        HeadCase{u"ALTER PROCEDURE p COMMENT 'x'", K::None, u"", u"", u"<none>", u""},
        HeadCase{u"CREATE DEFINER=\"u\"@\"h\" PACKAGE BODY p AS FUNCTION f RETURN INT AS BEGIN "
                 u"RETURN 1; END; END",
                 K::PackageBody, u"", u"p", u"DEFINER=\"u\"@\"h\"", u"PACKAGE"},
        HeadCase{u"SELECT 'CREATE PROCEDURE p() SELECT 1'", K::None, u"", u"", u"<none>", u""}));

TEST(DefinitionHead, ReadsDoubleQuotesAsTheSessionsModeDoes) {
    // The name has to come back without its double quotes, but the DEFINER span keeps them, being
    // a piece of the statement. The quotes of the body, one of them inside a string, must not
    // disturb the head.
    const QString sql = QStringLiteral(
        "CREATE DEFINER=\"u\"@\"127.0.0.1\" PROCEDURE \"ansi_proc\"()\r\n"
        "SELECT \"id\", 'a\"b' FROM \"cari\"");
    const TDefinitionHead head = ReadDefinitionHead(sql, true, true);
    EXPECT_EQ(head.Kind, K::Procedure);
    EXPECT_EQ(head.Name, QStringLiteral("ansi_proc"));
    EXPECT_EQ(Span(sql, head.DefinerFrom, head.DefinerTo),
              QStringLiteral("DEFINER=\"u\"@\"127.0.0.1\""));
}

TEST(DefinitionHead, FindsTheForeignKeysThatReferToAnotherDatabase) {
    struct Case {
        const char* sql;
        const char* without;  // the statement with those keys removed
    };
    const Case cases[] = {
        {"CREATE TABLE `a` (\r\n  `id` int(11) NOT NULL,\r\n  `o` int(11) DEFAULT NULL,\r\n"
         "  PRIMARY KEY (`id`),\r\n  KEY `o` (`o`),\r\n  CONSTRAINT `f1` FOREIGN KEY (`o`) "
         "REFERENCES `other`.`ana` (`id`) ON DELETE CASCADE,\r\n  CONSTRAINT `f2` FOREIGN KEY "
         "(`id`) REFERENCES `b` (`id`)\r\n) ENGINE=InnoDB",
         "CREATE TABLE `a` (\r\n  `id` int(11) NOT NULL,\r\n  `o` int(11) DEFAULT NULL,\r\n"
         "  PRIMARY KEY (`id`),\r\n  KEY `o` (`o`),\r\n  CONSTRAINT `f2` FOREIGN KEY (`id`) "
         "REFERENCES `b` (`id`)\r\n) ENGINE=InnoDB"},
        {"CREATE TABLE a (id INT, FOREIGN KEY (id) REFERENCES o.t (id) ON UPDATE SET NULL)",
         "CREATE TABLE a (id INT)"},
        {"CREATE TABLE a (id INT, CONSTRAINT k FOREIGN KEY (id) REFERENCES `scratch`.t (id))",
         "CREATE TABLE a (id INT, CONSTRAINT k FOREIGN KEY (id) REFERENCES `scratch`.t (id))"},
        {"CREATE TABLE a (c VARCHAR(9) DEFAULT 'x,y) REFERENCES o.t', d INT)",
         "CREATE TABLE a (c VARCHAR(9) DEFAULT 'x,y) REFERENCES o.t', d INT)"},
        {"INSERT INTO a VALUES (1)", "INSERT INTO a VALUES (1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        QString sql = QString::fromUtf8(c.sql);
        // `scratch` counts as the statement's own database: a key that names it stays, and so does
        // one that names no database. The words REFERENCES o.t inside a default string give no
        // span.
        const auto spans = ForeignKeysElsewhere(sql, QStringLiteral("scratch"));
        // The last span goes first, since a removal moves the text behind it and would make the
        // offsets of later spans wrong. This needs the spans in rising order.
        for (auto it = spans.rbegin(); it != spans.rend(); ++it)
            sql.remove(it->first, it->second - it->first);
        // The comma has to go with the key: `(id INT, FOREIGN KEY ...)` must end as `(id INT)`, as
        // a comma before the closing bracket is a syntax error.
        EXPECT_EQ(sql, QString::fromUtf8(c.without));
    }
}

TEST(DefinitionHead, NamesATriggersTable) {
    const TDefinitionHead head = ReadDefinitionHead(
        QStringLiteral("CREATE TRIGGER `t` BEFORE UPDATE ON `o`.`tab` FOR EACH ROW SET @a = 1"));
    EXPECT_EQ(head.TableDatabase, QStringLiteral("o"));
    EXPECT_EQ(head.Table, QStringLiteral("tab"));
}

// SONAME after the return type marks the loadable kind; as the string in RETURN 'SONAME' it is
// mere data and must not count.
TEST(DefinitionHead, TellsALoadableFunctionFromAStoredOne) {
    EXPECT_TRUE(ReadDefinitionHead(QStringLiteral("CREATE FUNCTION f RETURNS STRING SONAME 'x.so'"))
                    .Loadable);
    EXPECT_TRUE(ReadDefinitionHead(
                    QStringLiteral("CREATE AGGREGATE FUNCTION g RETURNS REAL SONAME \"y.so\""))
                    .Loadable);
    EXPECT_FALSE(
        ReadDefinitionHead(QStringLiteral("CREATE FUNCTION f() RETURNS TEXT RETURN 'SONAME'"))
            .Loadable);
}

// The reader does not decide where the type stops but offers the end of each token after RETURNS,
// in rising order, even the one after `varchar(`. The first eight are compared, so ends further
// on, in the body, are left open.
TEST(DefinitionHead, ListsWhereAFunctionsReturnTypeMayEnd) {
    const QString sql = QStringLiteral(
        "CREATE FUNCTION f(a INT, b VARCHAR(3)) RETURNS varchar(10) CHARSET utf8mb4 "
        "COLLATE utf8mb4_bin\r\nreturn b");
    const TDefinitionHead head = ReadDefinitionHead(sql);
    QStringList ends;
    // RETURNS and its blank take 8 characters. RETURNS stands at 39 and the first end is 54, which
    // leaves 54 - 39 - 8 = 7 characters, `varchar`.
    for (const qsizetype end : head.ReturnsEnds)
        ends << sql.mid(sql.indexOf(u"RETURNS") + 8, end - sql.indexOf(u"RETURNS") - 8);
    EXPECT_EQ(ends.mid(0, 8).join(u'|'),
              QStringLiteral("varchar|varchar(|varchar(10|varchar(10)|varchar(10) CHARSET|"
                             "varchar(10) CHARSET utf8mb4|varchar(10) CHARSET utf8mb4 COLLATE|"
                             "varchar(10) CHARSET utf8mb4 COLLATE utf8mb4_bin"));
}

// ON, NOT and DO occur here in several roles. ON COMPLETION NOT PRESERVE is not the status, and
// the `do` of the comment string is not the start of the body, so a plain search for the words
// would stop too early.
TEST(DefinitionHead, FindsAnEventsStatusCommentAndBody) {
    const QString sql = QStringLiteral(
        "CREATE EVENT e ON SCHEDULE EVERY 1 DAY STARTS (NOW() + INTERVAL 1 HOUR) ON COMPLETION "
        "NOT PRESERVE DISABLE ON SLAVE COMMENT 'do not' DO DELETE FROM t");
    const TDefinitionHead head = ReadDefinitionHead(sql);
    EXPECT_EQ(Span(sql, head.StatusFrom, head.StatusTo), QStringLiteral("DISABLE ON SLAVE"));
    EXPECT_TRUE(sql.mid(head.CommentAt).startsWith(QLatin1String("COMMENT 'do not' DO")));
    EXPECT_TRUE(sql.mid(head.BodyAt).startsWith(QLatin1String("DO DELETE")));

    const QString plain =
        QStringLiteral("CREATE EVENT e ON SCHEDULE AT CURRENT_TIMESTAMP DO UPDATE t SET a = 1");
    const TDefinitionHead bare = ReadDefinitionHead(plain);
    // A clause that is absent has the offset -1, and the body is found all the same.
    EXPECT_EQ(bare.StatusFrom, -1);
    EXPECT_EQ(bare.CommentAt, -1);
    EXPECT_TRUE(plain.mid(bare.BodyAt).startsWith(QLatin1String("DO UPDATE")));
}

TEST(DefinitionHead, FindsWhereAFunctionsCharacteristicsEnd) {
    const char* const cases[] = {
        "",
        " MODIFIES SQL DATA",
        " NOT DETERMINISTIC COMMENT 'reads sql data' SQL SECURITY INVOKER",
        " NO SQL CONTAINS SQL LANGUAGE SQL",
        " READS SQL DATA DETERMINISTIC",
    };
    for (const char* characteristics : cases) {
        const QString head = QStringLiteral("CREATE FUNCTION f() RETURNS INT");
        const QString sql = head + QLatin1String(characteristics) +
                            QStringLiteral(" RETURN (SELECT 1 FROM t) -- NO SQL");
        // The second argument is where the return type ends, 31 here. Without characteristics 31
        // has to come back; with ` MODIFIES SQL DATA`, 18 characters, it is 49. The blank before
        // RETURN stays outside, and NO SQL in the closing comment does not count.
        EXPECT_EQ(sql.left(CharacteristicsEnd(sql, head.size())),
                  head + QLatin1String(characteristics));
    }
}

}  // namespace
