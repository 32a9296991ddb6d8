/*
 * Checks how a verification's statements are rewritten so that they run in a scratch database
 * under the sandbox's account. The first test sends statements through the dump's OnStatement
 * hook, where a rename stage and a sandbox stage change the same text one after the other. The
 * second calls ChangeForSandbox directly and also checks what it reports about its changes. Both
 * compare whole statements, so a change in quoting, spacing or version comments fails as well. No
 * server is needed, since the session is never connected.
 */
#include <gtest/gtest.h>

#include "app/jobs/ScratchRedirect.h"
#include "app/jobs/TargetStages.h"
#include "dump/MyDump.h"
#include "platform/db/MyConnection.h"

namespace {

// A verification's statements through its stages "rename" and "sandbox",
// as the restore hands them on: every reference to the real database turned
// to the scratch one, definitions that name it included (they are checked
// there now), each definition the account's.
TEST(ScratchRedirect, TurnsEveryReferenceToTheScratchDatabaseAndDefinesAsTheAccount) {
    struct Case {
        const char* statement;
        const char* becomes;  // null: left out
    };
    // All cases run in this order through the same two stages, so what the rename stage gathers
    // for Elsewhere adds up over the whole table.
    const Case cases[] = {
        {"USE `stok`", "USE `arkavo_dogrulama_x`"},
        {"USE stok", "USE arkavo_dogrulama_x"},
        {"DROP DATABASE IF EXISTS `stok`", "DROP DATABASE IF EXISTS `arkavo_dogrulama_x`"},
        {"CREATE DATABASE `stok` /*!40100 DEFAULT CHARACTER SET utf8mb4 */",
         "CREATE DATABASE `arkavo_dogrulama_x` /*!40100 DEFAULT CHARACTER SET utf8mb4 */"},
        // Where a dump goes before it drops its database: left out, since the
        // verification's account may not select it.
        {"USE mysql", nullptr},
        // Another database is left to the restore's claim, which refuses it.
        {"USE `baska`", "USE `baska`"},
        {"INSERT INTO t VALUES ('stok.x')", "INSERT INTO t VALUES ('stok.x')"},
        {"CREATE TABLE stoklar (stok INT)", "CREATE TABLE stoklar (stok INT)"},
        {"CREATE DEFINER=`u`@`%` TRIGGER `trg` AFTER INSERT ON t FOR EACH ROW INSERT INTO "
         "`stok`.`log` VALUES (1)",
         "CREATE DEFINER=`arkavo_dogrulama_x`@`127.0.0.1` TRIGGER `trg` AFTER INSERT ON t FOR "
         "EACH ROW INSERT INTO `arkavo_dogrulama_x`.`log` VALUES (1)"},
        {"/*!50001 CREATE ALGORITHM=UNDEFINED VIEW `v` AS select * from STOK . t */",
         "/*!50001 CREATE ALGORITHM=UNDEFINED VIEW `v` AS select * from STOK . t */"},
        {"/*!50001 CREATE ALGORITHM=UNDEFINED VIEW `v` AS select * from stok . t */",
         "/*!50001 CREATE ALGORITHM=UNDEFINED VIEW `v` AS select * from arkavo_dogrulama_x . t "
         "*/"},
        // A statement inside a string stays a string: the server refuses it
        // the account when it runs.
        {"CREATE PROCEDURE p() BEGIN PREPARE s FROM 'SELECT * FROM stok.t'; END",
         "CREATE DEFINER=`arkavo_dogrulama_x`@`127.0.0.1` PROCEDURE p() BEGIN PREPARE s FROM "
         "'SELECT * FROM stok.t'; END"},
        {"CREATE PACKAGE BODY `pk` AS FUNCTION f() RETURNS INT RETURN (SELECT 1 FROM stok.t); END",
         "CREATE DEFINER=`arkavo_dogrulama_x`@`127.0.0.1` PACKAGE BODY `pk` AS FUNCTION f() "
         "RETURNS INT RETURN (SELECT 1 FROM arkavo_dogrulama_x.t); END"},
        {"ALTER TABLE `stok`.`t` ADD KEY (a)", "ALTER TABLE `arkavo_dogrulama_x`.`t` ADD KEY (a)"},
    };
    const TMyConnection session;  // not connected: the default quoting rules
    // Exact makes the comparison of names depend on case, which is why the view on STOK . t keeps
    // its text while the one on stok . t is turned.
    TRenameTurn rename(QStringLiteral("stok"), QStringLiteral("arkavo_dogrulama_x"),
                       TNameCase::Exact, session);
    // The account comes already quoted, as user and host, and appears in exactly this form after
    // DEFINER= in the expected texts.
    TScratchTurn sandbox(QStringLiteral("arkavo_dogrulama_x"),
                         QStringLiteral("`arkavo_dogrulama_x`@`127.0.0.1`"), session);
    TStatementStages stages;
    // Stages run in the order they are added. The rename comes first, so the sandbox stage, which
    // is told only the scratch name, gets a text that already uses it.
    stages.Add(rename, TStatementStages::kTurn);
    stages.Add(sandbox, TStatementStages::kTurn);
    TMyDump dump;
    const TStatementStages::TInstalled installed = stages.InstallOn(dump);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        QString text = QString::fromUtf8(c.statement);
        // The argument is classified before the hook is entered, so the class describes the
        // statement as it was before a stage changed it.
        const bool runs = dump.OnStatement(text, ClassifyStatement(text), true);
        EXPECT_EQ(runs, c.becomes != nullptr);
        // For a statement that is left out only the hook's answer counts; what the stages did to
        // its text is not compared.
        if (c.becomes) {
            EXPECT_EQ(text, QString::fromUtf8(c.becomes));
        }
    }
    // Names compare as the server compares them: STOK is not stok here.
    EXPECT_EQ(rename.Elsewhere(), (QStringList{QStringLiteral("baska"), QStringLiteral("STOK")}));
}

TEST(ScratchRedirect, DefinesEveryObjectAsTheAccountsAndEveryEventDisabled) {
    const QString account = QStringLiteral("`arkavo_dogrulama_x`@`127.0.0.1`");
    struct Case {
        const char* statement;
        const char* becomes;
        // What the returned change must report: whether a definer was written, and whether an
        // event was turned off.
        bool definer, disabled;
    };
    // An existing definer is replaced, also inside a version comment, and a missing one is put
    // right after CREATE. The plain view and ALTER EVENT get none. For an event, ENABLE becomes
    // DISABLE; where no state is given, DISABLE goes in after the schedule and before COMMENT, as
    // the grammar of CREATE EVENT wants it. Words inside a string, as in the INSERT, change
    // nothing.
    const Case cases[] = {
        {"CREATE DEFINER=`root`@`localhost` PROCEDURE `p`() SELECT 1",
         "CREATE DEFINER=`arkavo_dogrulama_x`@`127.0.0.1` PROCEDURE `p`() SELECT 1", true, false},
        {"CREATE ALGORITHM=UNDEFINED DEFINER=`a`@`%` SQL SECURITY DEFINER VIEW `v` AS select 1",
         "CREATE ALGORITHM=UNDEFINED DEFINER=`arkavo_dogrulama_x`@`127.0.0.1` SQL SECURITY "
         "DEFINER VIEW `v` AS select 1",
         true, false},
        {"CREATE VIEW v AS SELECT 1", "CREATE VIEW v AS SELECT 1", false, false},
        {"CREATE TRIGGER t BEFORE INSERT ON x FOR EACH ROW SET NEW.a = 1",
         "CREATE DEFINER=`arkavo_dogrulama_x`@`127.0.0.1` TRIGGER t BEFORE INSERT ON x FOR EACH "
         "ROW SET NEW.a = 1",
         true, false},
        {"CREATE DEFINER=`u`@`h` EVENT `ev` ON SCHEDULE EVERY 1 DAY STARTS '2027-01-04' ON "
         "COMPLETION NOT PRESERVE ENABLE DO delete from t",
         "CREATE DEFINER=`arkavo_dogrulama_x`@`127.0.0.1` EVENT `ev` ON SCHEDULE EVERY 1 DAY "
         "STARTS '2027-01-04' ON COMPLETION NOT PRESERVE DISABLE DO delete from t",
         true, true},
        {"CREATE EVENT e ON SCHEDULE AT CURRENT_TIMESTAMP COMMENT 'x' DO DELETE FROM t",
         "CREATE DEFINER=`arkavo_dogrulama_x`@`127.0.0.1` EVENT e ON SCHEDULE AT "
         "CURRENT_TIMESTAMP DISABLE COMMENT 'x' DO DELETE FROM t",
         true, true},
        {"ALTER EVENT e ENABLE", "ALTER EVENT e DISABLE", false, true},
        {"/*!50003 CREATE*/ /*!50020 DEFINER=`root`@`localhost`*/ /*!50003 FUNCTION `f`() "
         "RETURNS int RETURN 1 */",
         "/*!50003 CREATE*/ /*!50020 DEFINER=`arkavo_dogrulama_x`@`127.0.0.1`*/ /*!50003 "
         "FUNCTION `f`() RETURNS int RETURN 1 */",
         true, false},
        {"INSERT INTO t VALUES ('CREATE DEFINER=x PROCEDURE')",
         "INSERT INTO t VALUES ('CREATE DEFINER=x PROCEDURE')", false, false},
        {"CREATE DEFINER=`a`@`b` PACKAGE p AS FUNCTION f RETURN INT; END",
         "CREATE DEFINER=`arkavo_dogrulama_x`@`127.0.0.1` PACKAGE p AS FUNCTION f RETURN INT; "
         "END",
         true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        QString text = QString::fromUtf8(c.statement);
        // Rewrites text in place and returns only a summary, so both the text and the summary need
        // checking.
        const TSandboxChange change =
            ChangeForSandbox(text, ClassifyStatement(text), account,
                             QStringLiteral("arkavo_dogrulama_x"), true, false);
        EXPECT_EQ(text, QString::fromUtf8(c.becomes));
        EXPECT_EQ(change.definer, c.definer);
        EXPECT_EQ(change.eventDisabled, c.disabled);
    }
    // The key refers to a table in baska, which is neither the scratch database nor part of it.
    // The constraint goes together with the comma before it, while the column o that it was built
    // on stays.
    QString table = QStringLiteral(
        "CREATE TABLE a (id INT, o INT, CONSTRAINT f FOREIGN KEY (o) REFERENCES `baska`.t (id))");
    // This call also does the rewriting, so it has to come before the comparison of the table's
    // text below.
    EXPECT_EQ(ChangeForSandbox(table, ClassifyStatement(table), account,
                               QStringLiteral("arkavo_dogrulama_x"), true, false)
                  .foreignKeys,
              1);
    EXPECT_EQ(table, QStringLiteral("CREATE TABLE a (id INT, o INT)"));
}

}  // namespace
