/*
 * Runs scripts on a scratch MySQL database and judges each run by the rows left in table t, the
 * handlers called and the error boxes held by the test recorder. Script() binds a text to the
 * fixture's session; a test then sets its handlers and drives the run one statement at a time
 * through ExecuteNext, or as a whole through Execute, ExecuteStream or ExecuteFile. Handlers steer
 * the run through reference parameters: the action after an error, the text to send, the omit
 * flag. Script and checks mostly share one session, so a handler or an unread result left on it
 * would disturb the next query.
 */
#include "script/MyScript.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QTemporaryDir>

#include <chrono>
#include <future>
#include <optional>
#include <thread>

#include "platform/db/EDAError.h"
#include "script/ScriptMacros.h"
#include "support/Db.h"

using dbtest::Rows;
using dbtest::ScratchDatabase;

// Readable failures: texts print as UTF-8.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

// The server rejects this text with error 1064. It has no delimiter and no outer blanks, so a test
// can put its own around it and still compare the text given to OnError exactly.
const QString kSyntaxError = QStringLiteral("INSERT INTO t VALUES (2, 'b' oops)");

// googletest builds a new fixture for each test, so table t is created anew and starts empty; ids
// such as 1 can be used in every test without a duplicate key.
class ScriptDb : public testing::Test {
  protected:
    // The primary key turns an INSERT that runs twice into an error, and utf8mb4 lets column s
    // hold four-byte characters such as the emoji of the text mode tests. The limit of 100
    // characters is what the long statement of the batch abort test exceeds.
    ScriptDb() : db("script", "t") {
        db.Session().ExecSQL(
            QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, s VARCHAR(100)) CHARSET utf8mb4"));
        // The recorder is reached through a global function, so boxes left by an earlier test
        // would otherwise count in this one.
        testenv::Recorder().Clear();
    }

    // A MySQL script on the test database's session holding `text` (lines
    // separated by CR LF).
    std::unique_ptr<TMyScript> Script(const QString& text) {
        auto script = std::make_unique<TMyScript>();
        script->SetConnection(&db.Session());
        // The list holds the lines without their CR LF, yet offsets reported by the script still
        // count two characters for each line end.
        script->SetSQL(text.split(QStringLiteral("\r\n")));
        return script;
    }

    // Sorted by id, so the comparison does not depend on the order in which the server returns
    // rows. With one column each string is just the id; several columns are joined by a vertical
    // bar, as in "1|a".
    QStringList Ids() { return Rows(db.Session(), QStringLiteral("SELECT id FROM t ORDER BY id")); }

    // Scripts keep the address of this database's session. As a fixture member it outlives the
    // scripts, which are local to the test bodies.
    ScratchDatabase db;
};

// Calls ExecuteNext until it returns false; the number of true calls.
int RunAll(TDAScript& script) {
    // The final false call is not counted, but omitted statements and failures that the run
    // survives are. An exception from ExecuteNext leaves the loop and reaches the test.
    int calls = 0;
    while (script.ExecuteNext()) ++calls;
    return calls;
}

// --- Error actions ------------------------------------------------------------------------

struct ActionCase {
    const char* name;
    std::optional<TErrorAction> action;  // none: no OnError handler
    bool raises;                         // the failing statement's error leaves ExecuteNext
    // A box is expected only where the action is eaException, whether chosen by the handler or
    // left as the default.
    int errorBoxes;
    QStringList ids;  // rows after the run
};

class ScriptErrorAction : public ScriptDb, public testing::WithParamInterface<ActionCase> {};

// Only the middle one of three statements fails. Stepping by hand, one good call, the failing call
// and then up to two more, shows each action's effect at the very call where it happens.
TEST_P(ScriptErrorAction, DecidesWhatFollowsAFailingStatement) {
    const ActionCase& c = GetParam();
    // The two blanks after the line end belong to no statement, so the failing one starts at 30 +
    // 2 + 2 = 34, the length of this prefix.
    const QString first = QStringLiteral("INSERT INTO t VALUES (1, 'a');\r\n  ");
    auto script =
        Script(first + kSyntaxError + QStringLiteral("  ;\r\nINSERT INTO t VALUES (3, 'c');"));
    int calls = 0;
    if (c.action) {
        script->OnError = [&](QObject* sender, const Exception& e, const QString& sql,
                              TErrorAction& action) {
            ++calls;
            EXPECT_EQ(sender, script.get());
            // The action arrives preset, so a handler that leaves it alone gets the same result as
            // having no handler.
            EXPECT_EQ(action, eaException);
            EXPECT_EQ(sql, kSyntaxError);  // trimmed at both ends
            const auto* error = dynamic_cast<const EDAError*>(&e);
            EXPECT_TRUE(error && error->ErrorCode() == 1064);
            action = *c.action;
        };
    }
    ASSERT_TRUE(script->ExecuteNext());
    bool raised = false;
    try {
        const bool more = script->ExecuteNext();
        // Reached only if nothing was thrown. An empty optional also differs from eaAbort, so the
        // case without a handler expects true here.
        EXPECT_EQ(more, c.action != eaAbort);
    } catch (const EDAError& e) {
        raised = true;
        EXPECT_EQ(e.ErrorCode(), 1064);
    }
    EXPECT_EQ(raised, c.raises);
    EXPECT_EQ(script->ErrorOffset(), first.size());
    if (c.action != eaAbort) {
        // The run goes on after the failing statement, also after eaFail.
        EXPECT_TRUE(script->ExecuteNext());
        EXPECT_FALSE(script->ExecuteNext());
    }
    EXPECT_EQ(calls, c.action ? 1 : 0);
    EXPECT_EQ(testenv::Recorder().Shown().size(), c.errorBoxes);
    if (c.errorBoxes > 0) {
        EXPECT_TRUE(testenv::Recorder().Shown()[0].content.contains(QStringLiteral("syntax")));
    }
    EXPECT_EQ(Ids(), c.ids);
}

// Only eaAbort loses row 3. eaFail and eaContinue leave the same rows and differ in whether the
// error leaves ExecuteNext; eaException and the missing handler both show one box in place of
// raising.
INSTANTIATE_TEST_SUITE_P(
    Actions, ScriptErrorAction,
    testing::Values(ActionCase{"Abort", eaAbort, false, 0, {"1"}},
                    ActionCase{"Fail", eaFail, true, 0, {"1", "3"}},
                    ActionCase{"Exception", eaException, false, 1, {"1", "3"}},
                    ActionCase{"NoHandler", std::nullopt, false, 1, {"1", "3"}},
                    ActionCase{"Continue", eaContinue, false, 0, {"1", "3"}}),
    [](const testing::TestParamInfo<ActionCase>& info) { return std::string(info.param.name); });

TEST_F(ScriptDb, DefaultActionRaisesAgainWhenTheProgramHasNoCentralHandler) {
    const rtl::TCentralExceptionHandler installed = rtl::CentralExceptionHandler();
    // With no central handler there is nothing to show the error, so the default action lets it
    // out of ExecuteNext.
    rtl::SetCentralExceptionHandler(nullptr);
    auto script = Script(QStringLiteral("INSERT INTO t VALUES (1, 'a');\r\n") + kSyntaxError +
                         QStringLiteral(";\r\nINSERT INTO t VALUES (3, 'c');"));
    EXPECT_TRUE(script->ExecuteNext());
    EXPECT_THROW(script->ExecuteNext(), EDAError);
    // Restored because the setting is global to the program. The EXPECT macros above do not return
    // on failure, so this line is reached even when they fail.
    rtl::SetCentralExceptionHandler(installed);
    EXPECT_TRUE(testenv::Recorder().Shown().isEmpty());
    EXPECT_EQ(Ids(), QStringList{"1"});
}

// The session's own error event comes before the script's. Setting fail to false turns the
// database error into EAbort, which leaves Execute without a call to OnError and without a box,
// and the third statement is not run.
TEST_F(ScriptDb, SessionErrorEventThatDeclinesEndsTheRunWithoutOnError) {
    db.Session().OnError = [](TMyConnection&, const EDAError&, bool& fail) { fail = false; };
    auto script = Script(QStringLiteral("INSERT INTO t VALUES (1, 'a');\r\n") + kSyntaxError +
                         QStringLiteral(";\r\nINSERT INTO t VALUES (3, 'c');"));
    int calls = 0;
    script->OnError = [&](QObject*, const Exception&, const QString&, TErrorAction&) { ++calls; };
    EXPECT_THROW(script->Execute(), EAbort);
    // The lambda sits on the session that Ids() queries below, so it is taken off first.
    db.Session().OnError = nullptr;
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(testenv::Recorder().Shown().isEmpty());
    EXPECT_EQ(Ids(), QStringList{"1"});
}

TEST_F(ScriptDb, ErrorOffsetPointsAtTheFailingStatementUntilTheNextStarts) {
    auto script = Script(QStringLiteral("SELECT 1;\r\n\r\n   SELECT nosuchcolumn;\r\nSELECT 2;"));
    script->OnError = [](QObject*, const Exception&, const QString&, TErrorAction& action) {
        action = eaContinue;
    };
    ASSERT_TRUE(script->ExecuteNext());
    EXPECT_EQ(script->ErrorOffset(), 0);
    ASSERT_TRUE(script->ExecuteNext());
    // The first statement with its semicolon takes 9 characters, the two line ends 4 and the
    // indentation 3: 9 + 4 + 3 = 16.
    EXPECT_EQ(script->ErrorOffset(), 16);
    ASSERT_TRUE(script->ExecuteNext());
    // Zero here means that no error is pending; it is not the position of SELECT 2.
    EXPECT_EQ(script->ErrorOffset(), 0);
}

// --- Events -------------------------------------------------------------------------------

TEST_F(ScriptDb, BeforeExecuteMayChangeTheTextOrOmitTheStatement) {
    auto script =
        Script(QStringLiteral("INSERT INTO t VALUES (1, 'küçük');\r\n"
                              "INSERT INTO t VALUES (2, 'omit me');\r\n"
                              "INSERT INTO t VALUES (3, 'c');"));
    QStringList after;
    script->BeforeExecute = [&](QObject* sender, QString& sql, bool& omit) {
        EXPECT_EQ(sender, script.get());
        EXPECT_FALSE(omit);
        sql.replace(QStringLiteral("küçük"), QStringLiteral("BÜYÜK"));
        omit = sql.contains(QStringLiteral("omit me"));
    };
    // Receives the text as BeforeExecute left it, and is not called for the omitted statement, so
    // two entries are expected from three statements.
    script->AfterExecute = [&](QObject*, const QString& sql) { after << sql; };
    // An omitted statement still makes ExecuteNext return true, hence 3 although only two rows are
    // inserted.
    EXPECT_EQ(RunAll(*script), 3);
    EXPECT_EQ(Rows(db.Session(), QStringLiteral("SELECT id, s FROM t ORDER BY id")),
              (QStringList{"1|BÜYÜK", "3|c"}));
    EXPECT_EQ(after,
              (QStringList{"INSERT INTO t VALUES (1, 'BÜYÜK')", "INSERT INTO t VALUES (3, 'c')"}));
}

TEST_F(ScriptDb, DelimiterCommandsReachBeforeExecuteOmittedAndNeverRun) {
    auto script = Script(QStringLiteral(
        "DELIMITER $$\r\n"
        "CREATE PROCEDURE p() BEGIN INSERT INTO t VALUES (5, 'p'); SELECT * FROM t; END $$\r\n"
        "DELIMITER ;\r\n"
        "CALL p();\r\n"
        "SELECT * FROM t;\r\n"
        "SHOW TABLES;\r\n"
        "INSERT INTO t VALUES (6, 'after results');"));
    QStringList before;
    QStringList after;
    script->BeforeExecute = [&](QObject*, QString& sql, bool& omit) {
        // The handler only reads omit, which is already true for the DELIMITER lines, and writes
        // it into the text so that one list shows both.
        before << sql + (omit ? QStringLiteral(" [omit]") : QString());
    };
    script->AfterExecute = [&](QObject*, const QString& sql) { after << sql; };
    EXPECT_EQ(RunAll(*script), 7);
    ASSERT_EQ(before.size(), 7);
    EXPECT_EQ(before[0], QStringLiteral("DELIMITER $$ [omit]"));
    EXPECT_EQ(before[2], QStringLiteral("DELIMITER ; [omit]"));
    // Seven statements minus the two DELIMITER commands.
    EXPECT_EQ(after.size(), 5);
    EXPECT_FALSE(after.join(u'\n').contains(QStringLiteral("DELIMITER")));
    // SELECT, SHOW and a CALL returning rows leave the session ready.
    EXPECT_EQ(Ids(), (QStringList{"5", "6"}));
    EXPECT_TRUE(testenv::Recorder().Shown().isEmpty());
}

TEST_F(ScriptDb, MacrosReplaceOnlyDefinedReferencesAndLeaveEveryOtherAmpersand) {
    auto script =
        Script(QStringLiteral("INSERT INTO t VALUES (1, 'Tom & Jerry &co');\r\n"
                              "INSERT INTO t VALUES (6&FLOOR(3.5), \"a&b\");\r\n"
                              "INSERT INTO &tbl VALUES (3, 'macro');"));
    // Only tbl is defined, so "&co", "&b" and "&FLOOR" must stay as they are. The server then
    // computes 6&FLOOR(3.5) as a bitwise and, 6 & 3 = 2, which is the id of the second row.
    script->MacroByName(QStringLiteral("tbl")).SetValue(QStringLiteral("t"));
    QStringList after;
    script->AfterExecute = [&](QObject*, const QString& sql) { after << sql; };
    EXPECT_EQ(RunAll(*script), 3);
    EXPECT_EQ(Rows(db.Session(), QStringLiteral("SELECT id, s FROM t ORDER BY id")),
              (QStringList{"1|Tom & Jerry &co", "2|a&b", "3|macro"}));
    EXPECT_EQ(after[1], QStringLiteral("INSERT INTO t VALUES (6&FLOOR(3.5), \"a&b\")"));
}

// --- Execute ------------------------------------------------------------------------------

TEST_F(ScriptDb, ExecuteKeepsTheDelimiterAlsoAfterAFailure) {
    auto script = Script(QStringLiteral(
        "DELIMITER $$\r\nINSERT INTO t VALUES (1, 'a') $$\r\nSELECT nosuchcolumn $$"));
    // Without OnError the failure ends in a box and Execute returns normally. The error occurs
    // while $$ is in force, so the checks below show that the semicolon is put back.
    script->Execute();
    EXPECT_EQ(script->Delimiter(), QStringLiteral(";"));
    EXPECT_EQ(script->Processor()->CurrDelimiter(), QStringLiteral(";"));
    EXPECT_EQ(testenv::Recorder().Shown().size(), 1);

    script->OnError = [](QObject*, const Exception&, const QString&, TErrorAction& action) {
        action = eaFail;
    };
    // Row 1 is still in the table from the first run, so this run already fails at its INSERT with
    // a duplicate key. The exception must not keep the delimiter from being put back.
    EXPECT_THROW(script->Execute(), EDAError);
    EXPECT_EQ(script->Processor()->CurrDelimiter(), QStringLiteral(";"));
    EXPECT_EQ(script->Processor()->DelimiterState(), dsNone);
}

TEST_F(ScriptDb, ExecuteNeedsASessionAndOpensAClosedOneForTheRunOnly) {
    TMyScript orphan;
    orphan.SetSQL({QStringLiteral("SELECT 1;")});
    try {
        orphan.Execute();
        FAIL() << "no exception";
    } catch (const EDAError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Connection is not defined"));
    }

    auto closed = dbtest::NewSession(db.Name(), true);
    TMyScript script;
    script.SetConnection(closed.get());
    script.SetSQL({QStringLiteral("INSERT INTO t VALUES (1, 'a'), (2, 'b');"),
                   QStringLiteral("UPDATE t SET s = 'x';")});
    script.Execute();
    EXPECT_FALSE(closed->Connected());
    // Affected rows add up over the whole run: 2 inserted and 2 updated.
    EXPECT_EQ(script.RowsAffected(), 4);
    EXPECT_EQ(Ids(), (QStringList{"1", "2"}));
}

TEST_F(ScriptDb, TheStatementListRunsItsEntriesOnTheSession) {
    auto script = Script(QStringLiteral(
        "INSERT INTO t VALUES (1, 'a');\r\n"
        "DELIMITER //\r\n"
        "CREATE TRIGGER tr BEFORE INSERT ON t FOR EACH ROW BEGIN SET NEW.s = 'tr'; END //\r\n"
        "DELIMITER ;\r\n"
        "INSERT INTO t VALUES (2, 'b');"));
    // Asking for the list splits the whole text. DELIMITER commands are entries too: two of them,
    // two INSERTs and the trigger make 5.
    ASSERT_EQ(script->Statements().Count(), 5);
    EXPECT_TRUE(Ids().isEmpty());  // split, not run
    script->Execute();
    // The trigger exists only from the third entry on, so row 1 keeps its 'a' and row 2 gets 'tr'.
    EXPECT_EQ(Rows(db.Session(), QStringLiteral("SELECT id, s FROM t ORDER BY id")),
              (QStringList{"1|a", "2|tr"}));
}

TEST_F(ScriptDb, BreakExecFromAnotherThreadStopsBetweenStatements) {
    auto script =
        Script(QStringLiteral("INSERT INTO t VALUES (1, 'a');\r\n"
                              "INSERT INTO t VALUES (2, 'b');\r\n"
                              "INSERT INTO t VALUES (3, 'c');"));
    std::future<void> stopper;
    std::promise<void> requested;
    script->AfterExecute = [&](QObject*, const QString&) {
        // Guards against a second call: set_value on the same promise would throw.
        if (stopper.valid()) return;
        stopper = std::async(std::launch::async, [&] {
            requested.set_value();
            script->BreakExec();  // waits for the statement being run
        });
        // Waits only until the other thread is about to call BreakExec. Waiting for the thread
        // itself would deadlock, since BreakExec waits for the statement whose handler is still
        // running here.
        requested.get_future().wait();
        // Gives the other thread time to get into BreakExec before this statement ends; otherwise
        // the second INSERT could start first.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    };
    script->Execute();
    ASSERT_TRUE(stopper.valid());
    EXPECT_EQ(stopper.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(Ids(), QStringList{"1"});
    EXPECT_EQ(script->Processor()->Parser(), nullptr);
}

// --- Batching -----------------------------------------------------------------------------

TEST_F(ScriptDb, OptimizationSendsStatementsTogetherWithinExecuteOnly) {
    auto script =
        Script(QStringLiteral("DELIMITER $$\r\n"
                              "INSERT INTO t VALUES (1, 'a') $$\r\n"
                              "INSERT INTO t VALUES (2, 'b' oops) $$\r\n"
                              "INSERT INTO t VALUES (3, 'c') $$"));
    script->SetUseOptimization(true);
    QString failed;
    script->OnError = [&](QObject*, const Exception&, const QString& sql, TErrorAction& action) {
        failed = sql;
        action = eaContinue;
    };
    // The $$ delimiters become semicolons in the joined text, while the blanks before them stay.
    // OnError gets the whole batch, not just the statement at fault.
    script->Execute();
    // One text for the server, its statements joined by semicolons: the
    // failing one ends the batch.
    EXPECT_EQ(failed, QStringLiteral("INSERT INTO t VALUES (1, 'a') ;\r\n"
                                     "INSERT INTO t VALUES (2, 'b' oops) ;\r\n"
                                     "INSERT INTO t VALUES (3, 'c')"));
    EXPECT_EQ(Ids(), QStringList{"1"});
    // Sending several statements in one text needs a session mode, which must not stay on after
    // the run.
    EXPECT_FALSE(db.Session().MultiStatements());

    // Without this the second run would fail on row 1 with a duplicate key.
    db.Session().ExecSQL(QStringLiteral("DELETE FROM t"));
    failed.clear();
    // The DELIMITER command counts as a call. Since each statement is sent alone, the failure of
    // row 2 no longer takes row 3 with it.
    EXPECT_EQ(RunAll(*script), 4);  // ExecuteNext runs one statement at a time
    EXPECT_EQ(failed, QStringLiteral("INSERT INTO t VALUES (2, 'b' oops)"));
    EXPECT_EQ(Ids(), (QStringList{"1", "3"}));
}

TEST_F(ScriptDb, AbortInsideABatchRunsNothingMore) {
    auto script =
        Script(QStringLiteral("INSERT INTO t VALUES (1, 'a');\r\n") +
               QStringLiteral("INSERT INTO t VALUES (2, '%1');\r\n").arg(QString(70000, u'x')) +
               QStringLiteral("INSERT INTO t VALUES (3, 'c');"));
    script->SetUseOptimization(true);
    script->OnError = [](QObject*, const Exception&, const QString&, TErrorAction& action) {
        action = eaAbort;
    };
    // In strict mode 70000 characters for a VARCHAR(100) are an error. Otherwise the server could
    // cut the value with a warning, and OnError would not be called.
    db.Session().ExecSQL(QStringLiteral("SET SESSION sql_mode = 'STRICT_ALL_TABLES'"));
    script->Execute();
    // The long statement does not fit with the first: the first runs alone,
    // the long one fails at the end and the third never runs.
    EXPECT_EQ(Ids(), QStringList{"1"});
}

// --- Text mode ----------------------------------------------------------------------------

struct EncodingCase {
    const char* name;
    // The whole stream content, including the byte order mark if the case has one.
    QByteArray bytes;
};

// The length 2 is given explicitly for the mark. The text follows as its UTF-16 units in host
// order, two bytes each, which agrees with this little-endian mark only on a little-endian host.
QByteArray Utf16(const QString& text) {
    return QByteArray("\xFF\xFE", 2) +
           QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

// Mixes letters of two UTF-8 bytes with an emoji that takes four bytes there and two units in
// UTF-16, so a wrong decoding or a split pair changes the text.
const QString kTurkish = QStringLiteral("Işık ğüşöç İĞÜŞÖÇ 😀");
// Built from kTurkish at start-up, so it has to stand below it: constants of one source file are
// initialized in order.
const QString kInsert = QStringLiteral("INSERT INTO t VALUES (1, '") + kTurkish +
                        QStringLiteral("');\r\nINSERT INTO t VALUES (2, 'ş');\r\n");

class ScriptTextMode : public ScriptDb, public testing::WithParamInterface<EncodingCase> {};

TEST_P(ScriptTextMode, StreamTextReachesTheServerUnchangedAndTheModeIsPutBack) {
    for (const bool optimize : {false, true}) {
        SCOPED_TRACE(optimize ? "batched" : "one by one");
        // Both passes insert ids 1 and 2, so the table is emptied before each.
        db.Session().ExecSQL(QStringLiteral("DELETE FROM t"));
        // QBuffer takes a pointer to a non-const array, while the test parameter is const; hence
        // the copy.
        QByteArray bytes = GetParam().bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        TMyScript script;
        script.SetConnection(&db.Session());
        script.SetUseOptimization(optimize);
        script.ExecuteStream(&buffer);
        EXPECT_EQ(script.Stream(), nullptr);
        // The run may switch the session's text mode to suit the stream, but afterwards the
        // session must have this mode again, batched or not.
        EXPECT_EQ(db.Session().TextMode(), (TMyTextMode{true, true}));
        EXPECT_EQ(Rows(db.Session(), QStringLiteral("SELECT s FROM t ORDER BY id")),
                  (QStringList{kTurkish, "ş"}));
    }
    EXPECT_TRUE(testenv::Recorder().Shown().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Encodings, ScriptTextMode,
    testing::Values(EncodingCase{"NoMark", kInsert.toUtf8()},
                    EncodingCase{"Utf8Mark", "\xEF\xBB\xBF" + kInsert.toUtf8()},
                    EncodingCase{"Utf16Mark", Utf16(kInsert)}),
    [](const testing::TestParamInfo<EncodingCase>& info) { return std::string(info.param.name); });

TEST_F(ScriptDb, ExecuteFileNamesTheFileItCannotOpen) {
    QTemporaryDir dir;
    // A new temporary directory is empty, so this file cannot exist.
    const QString missing = dir.filePath(QStringLiteral("yok.sql"));
    TMyScript script;
    script.SetConnection(&db.Session());
    try {
        script.ExecuteFile(missing);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(
            e.Message(),
            QStringLiteral("Cannot open file \"%1\". No such file or directory").arg(missing));
    }

    const QString file = dir.filePath(QStringLiteral("var.sql"));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QStringLiteral("INSERT INTO t VALUES (7, 'dosya');").toUtf8());
    // Closing flushes the text to disk before ExecuteFile opens the file by its name.
    out.close();
    script.ExecuteFile(file);
    EXPECT_EQ(Ids(), QStringList{"7"});
}

}  // namespace
