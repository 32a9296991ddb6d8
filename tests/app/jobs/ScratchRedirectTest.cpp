/*
 * Checks how the statements of a dump are turned from the real database to a scratch one. Each row
 * gives RedirectStatement a text that it may rewrite in place, and then looks at whether the
 * statement is to be run, how it reads, and which object was given up if it is skipped.
 */
#include <gtest/gtest.h>

#include "app/jobs/ScratchRedirect.h"

namespace {

TEST(ScratchRedirect, TurnsTheDatabaseAndSkipsWhatNamesTheRealOne) {
    struct Case {
        const char* statement;
        const char* becomes;  // null: skipped
        const char* object;   // the skipped object
    };
    // What counts is a reference, not the bare word: stok.x inside an inserted value and the table
    // stoklar pass unchanged, while stok.t inside a routine's quoted SQL causes a skip. Case and
    // spaces around the dot do not hide one, as STOK . t shows.
    const Case cases[] = {
        {"USE `stok`", "USE `arkavo_dogrulama_x`", ""},
        {"USE stok", "USE `arkavo_dogrulama_x`", ""},
        {"DROP DATABASE IF EXISTS `stok`", "DROP DATABASE IF EXISTS `arkavo_dogrulama_x`", ""},
        {"CREATE DATABASE `stok` /*!40100 DEFAULT CHARACTER SET utf8mb4 */",
         "CREATE DATABASE `arkavo_dogrulama_x` /*!40100 DEFAULT CHARACTER SET utf8mb4 */", ""},
        {"USE mysql", "USE mysql", ""},
        // Another database is left to the restore's claim, which refuses it.
        {"USE `baska`", "USE `baska`", ""},
        {"INSERT INTO t VALUES ('stok.x')", "INSERT INTO t VALUES ('stok.x')", ""},
        {"CREATE TABLE stoklar (stok INT)", "CREATE TABLE stoklar (stok INT)", ""},
        {"CREATE DEFINER=`u`@`%` TRIGGER `trg` AFTER INSERT ON t FOR EACH ROW INSERT INTO "
         "`stok`.`log` VALUES (1)",
         nullptr, "TRIGGER trg"},
        {"/*!50001 CREATE ALGORITHM=UNDEFINED VIEW `v` AS select * from STOK . t */", nullptr,
         "VIEW v"},
        {"CREATE PROCEDURE p() BEGIN PREPARE s FROM 'SELECT * FROM stok.t'; END", nullptr,
         "PROCEDURE p"},
        {"CREATE PACKAGE BODY `pk` AS FUNCTION f() RETURNS INT RETURN (SELECT 1 FROM stok.t); END",
         nullptr, "PACKAGE_BODY pk"},
        {"ALTER TABLE `stok`.`t` ADD KEY (a)", nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        QString text = QString::fromUtf8(c.statement);
        const TRedirect r =
            RedirectStatement(text, QStringLiteral("stok"), QStringLiteral("arkavo_dogrulama_x"));
        EXPECT_EQ(r.run, c.becomes != nullptr);
        // The text is compared only for statements that run; what a skipped one holds afterwards
        // is left open.
        if (c.becomes) {
            EXPECT_EQ(text, QString::fromUtf8(c.becomes));
        }
        EXPECT_EQ(r.object, QString::fromUtf8(c.object));
    }
}

}  // namespace
