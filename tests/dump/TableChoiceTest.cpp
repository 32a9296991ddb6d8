#include "dump/TableChoice.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <ostream>
#include <vector>

#include "script/MyScript.h"

using TRelation = TTableDependency::TRelation;

inline void PrintTo(const TTableDependency& d, std::ostream* os) {
    *os << d.Object.toStdString() << " " << static_cast<int>(d.Relation) << " "
        << d.Table.toStdString();
}

namespace {

// An archive in our layout, small: a routine, a chosen table with its data
// section and a foreign key to a table not chosen, that table, a table with
// a foreign key to the chosen one, a chosen sequence, a view, a trigger of
// each kind, an event. Each statement ends with its verdict in a comment
// (R run, S skip, C create the database), where the splitter keeps it with
// the statement that follows.
const char16_t kArchive[] =
    u"-- Arkavo dump version: 3.0.0\r\n"
    u"/*!40101 SET NAMES utf8mb4 */;\r\n"  // R
    u"/*!40014 SET @OLD_FOREIGN_KEY_CHECKS=@@FOREIGN_KEY_CHECKS, FOREIGN_KEY_CHECKS=0 "
    u"*/;\r\n"                                                           // R
    u"USE mysql;\r\n"                                                    // S
    u"DROP DATABASE IF EXISTS d;\r\n"                                    // S
    u"CREATE DATABASE d /*!40100 DEFAULT CHARACTER SET utf8mb4 */;\r\n"  // C
    u"USE d;\r\n"                                                        // R
    u"DELIMITER $$\r\n"
    u"SET @ARKAVO_SQL_MODE=@@SQL_MODE, SQL_MODE='' $$\r\n"  // R
    u"DROP FUNCTION IF EXISTS say $$\r\n"                   // S
    u"CREATE DEFINER=`u`@`%` FUNCTION `say`() RETURNS int\r\nRETURN (SELECT COUNT(*) FROM "
    u"cari) $$\r\n"                          // S
    u"SET SQL_MODE=@ARKAVO_SQL_MODE $$\r\n"  // R
    u"DELIMITER ;\r\n"
    u"DROP TABLE IF EXISTS cari;\r\n"  // R
    u"CREATE TABLE `cari` (\r\n  `id` int NOT NULL,\r\n  `grup` int,\r\n  PRIMARY KEY "
    u"(`id`),\r\n"
    u"  CONSTRAINT `f1` FOREIGN KEY (`grup`) REFERENCES `grup` (`id`),\r\n"
    u"  CONSTRAINT `f2` FOREIGN KEY (`id`) REFERENCES `dis`.`ana` (`id`)\r\n) "
    u"ENGINE=InnoDB;\r\n"                                                               // R
    u"LOCK TABLES cari WRITE;\r\n"                                                      // R
    u"/*!40000 ALTER TABLE cari DISABLE KEYS */;\r\n"                                   // R
    u"BEGIN;\r\n"                                                                       // R
    u"INSERT INTO cari VALUES\r\n (1,1);\r\n"                                           // R
    u"COMMIT;\r\n"                                                                      // R
    u"/*!40000 ALTER TABLE cari ENABLE KEYS */;\r\n"                                    // R
    u"UNLOCK TABLES;\r\n"                                                               // R
    u"DROP TABLE IF EXISTS grup;\r\n"                                                   // S
    u"CREATE TABLE `grup` (\r\n  `id` int NOT NULL,\r\n  PRIMARY KEY (`id`)\r\n);\r\n"  // S
    u"LOCK TABLES grup WRITE;\r\n"                                                      // S
    u"INSERT INTO grup VALUES\r\n (1);\r\n"                                             // S
    u"UNLOCK TABLES;\r\n"                                                               // S
    u"CREATE TABLE `hareket` (\r\n  `id` int,\r\n  `cari_id` int,\r\n"
    u"  CONSTRAINT `f3` FOREIGN KEY (`cari_id`) REFERENCES `cari` (`id`)\r\n);\r\n"  // S
    u"INSERT INTO hareket VALUES (1,1);\r\n"                                         // S
    u"DROP TABLE IF EXISTS s;\r\n"                                                   // R
    u"CREATE SEQUENCE `s` start with 1 minvalue 1 maxvalue 9 increment by 1 cache 1 "
    u"nocycle;\r\n"                    // R
    u"SELECT SETVAL(s, 5, 0, 0);\r\n"  // R
    u"DELIMITER $$\r\n"
    u"DROP VIEW IF EXISTS v $$\r\n"  // S
    u"CREATE ALGORITHM=UNDEFINED DEFINER=`u`@`%` SQL SECURITY DEFINER VIEW `v` AS select "
    u"`cari`.`id` AS `id` from `cari` $$\r\n"  // S
    u"CREATE DEFINER=`u`@`%` TRIGGER tr AFTER INSERT ON cari FOR EACH ROW INSERT INTO "
    u"hareket "
    u"VALUES (NEW.id, NEW.id) $$\r\n"  // R
    u"CREATE DEFINER=`u`@`%` TRIGGER tg BEFORE INSERT ON grup FOR EACH ROW SET NEW.id = "
    u"(SELECT MAX(id) FROM cari) $$\r\n"  // S
    u"DROP EVENT IF EXISTS e $$\r\n"      // S
    u"CREATE DEFINER=`u`@`%` EVENT `e` ON SCHEDULE EVERY 1 DAY DO DELETE FROM `d`.`cari` "
    u"$$\r\n"  // S
    u"DELIMITER ;\r\n"
    u"/*!40014 SET FOREIGN_KEY_CHECKS=@OLD_FOREIGN_KEY_CHECKS */;\r\n";  // R

const char kVerdicts[] = "RRSSCRRSSRRRRRRRRRRSSSSSSSRRRSSRSSSR";

char Letter(TTableVerdict verdict) {
    switch (verdict) {
        case TTableVerdict::Run:
            return 'R';
        case TTableVerdict::Skip:
            return 'S';
        case TTableVerdict::CreateDatabase:
            return 'C';
    }
    return '?';
}

// The verdicts on the archive's statements, as the splitter hands them over.
QString Verdicts(TTableChoice& choice) {
    TMyScript splitter;
    QString verdicts;
    splitter.Dispatch = [&](const QString& text, const TStatementClass& kind, bool&) {
        verdicts += QLatin1Char(Letter(choice.Take(text, kind, true, false)));
        return true;
    };
    splitter.SetSQL(QString::fromUtf16(kArchive).split(QStringLiteral("\r\n")));
    while (splitter.ExecuteNext()) {
    }
    return verdicts;
}

TEST(TableChoice, KeepsTheChosenTablesDefinitionsRowsAndTriggers) {
    TTableChoice choice({QStringLiteral("cari"), QStringLiteral("s"), QStringLiteral("yok")});
    EXPECT_EQ(Verdicts(choice), QString::fromLatin1(kVerdicts));
    EXPECT_EQ(choice.Missing(), QStringList{QStringLiteral("yok")});
    const std::vector<TTableDependency> expected = {
        {QStringLiteral("FUNCTION say"), TRelation::Names, QStringLiteral("cari")},
        {QStringLiteral("TABLE grup"), TRelation::ForeignKeyTo, QStringLiteral("cari")},
        {QStringLiteral("TABLE hareket"), TRelation::ForeignKeyFrom, QStringLiteral("cari")},
        {QStringLiteral("VIEW v"), TRelation::Names, QStringLiteral("cari")},
        {QStringLiteral("TRIGGER tr"), TRelation::TriggerNames, QStringLiteral("hareket")},
        {QStringLiteral("TRIGGER tg"), TRelation::Names, QStringLiteral("cari")},
        {QStringLiteral("EVENT e"), TRelation::Names, QStringLiteral("cari")},
    };
    EXPECT_EQ(choice.Dependencies(), expected);
}

// Table names compare as the server compares them: Cari is another table
// where names are kept as written.
TEST(TableChoice, ComparesNamesAsTheServer) {
    TTableChoice exact({QStringLiteral("Cari")});
    EXPECT_EQ(Verdicts(exact).count(u'R'), 6);  // the session's statements only
    EXPECT_EQ(exact.Missing(), QStringList{QStringLiteral("Cari")});
    TTableChoice folded({QStringLiteral("Cari")}, TNameCase::Folded);
    Verdicts(folded);
    EXPECT_EQ(folded.Missing(), QStringList());
}

}  // namespace
