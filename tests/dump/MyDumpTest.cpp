/*
 * Exercises the dump component through its public interface without a server: how name lists are
 * parsed, which settings it starts with, what Assign carries over, and how backup calls fail
 * early. Name text goes in through a setter and is compared with what the getter returns, so the
 * tests see the parsed and requoted form. Sessions are local objects that the component points to
 * but does not own. The failure tests call the real backup methods, then check that stored
 * settings are unchanged.
 */
#include "dump/MyDump.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include "platform/db/EDAError.h"

// Semicolons and commas both separate names, blank pieces vanish, and reading back joins with
// commas and quotes only the parts that need it. In the last case the split leaves two pieces with
// one backtick each. Neither is a closed pair, so each piece is enclosed and its own backtick
// doubled.
TEST(DumpNameLists, TextIsSplitTrimmedAndUnquoted) {
    struct Case {
        QString text;
        QString readBack;
    };
    const Case cases[] = {
        {QStringLiteral(" a ; b,,`c`"), QStringLiteral("a,b,c")},
        {QString(), QString()},
        {QStringLiteral(" ;, "), QString()},
        {QStringLiteral("`satis-ozet`;Sipariş, order"),
         QStringLiteral("`satis-ozet`,`Sipariş`,`order`")},
        {QStringLiteral("db.stok;`my db`.`t`"), QStringLiteral("db.stok,`my db`.t")},
        // The split also happens inside quotes.
        {QStringLiteral("`a,b`"), QStringLiteral("```a`,`b```")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        TMyDump dump;
        dump.SetTableNames(c.text);
        EXPECT_EQ(dump.TableNames(), c.readBack);
        dump.SetStoredProcNames(c.text);
        EXPECT_EQ(dump.StoredProcNames(), c.readBack);
        dump.SetTriggerNames(c.text);
        EXPECT_EQ(dump.TriggerNames(), c.readBack);
    }
}

TEST(DumpComponent, StartsWithTheDefaults) {
    TMyDump dump;
    const TMyDumpOptions& o = dump.Options();
    EXPECT_TRUE(o.GenerateHeader());
    EXPECT_TRUE(o.AddDrop());
    EXPECT_FALSE(o.QuoteNames());
    EXPECT_FALSE(o.CompleteInsert());
    EXPECT_TRUE(o.AddLock());
    EXPECT_FALSE(o.DisableKeys());
    EXPECT_FALSE(o.HexBlob());
    EXPECT_TRUE(o.UseExtSyntax());
    EXPECT_FALSE(o.UseDelayedIns());
    EXPECT_EQ(o.CommitBatchSize(), 0);
    EXPECT_EQ(o.InsertType(), itInsert);
    EXPECT_FALSE(o.FieldsAsString());
    EXPECT_EQ(dump.Objects(), (TMyDumpObjects{doTables, doData, doViews}));
    EXPECT_EQ(dump.Connection(), nullptr);
    EXPECT_EQ(dump.Processor(), nullptr);
    EXPECT_FALSE(dump.Debug());
    // 3 is none of the three insert types. The setter has to refuse it before storing it, so the
    // next line still finds the default.
    EXPECT_THROW(dump.Options().SetInsertType(static_cast<TMyInsertType>(3)), Exception);
    EXPECT_EQ(dump.Options().InsertType(), itInsert);
}

TEST(DumpComponent, AssignCopiesSettingsListsAndOptions) {
    TMyConnection session;
    TMyDump source;
    source.SetConnection(&session);
    source.SetTableNames(QStringLiteral("a,b"));
    source.SetStoredProcNames(QStringLiteral("p"));
    source.SetTriggerNames(QStringLiteral("t"));
    source.SetSQL({QStringLiteral("SELECT 1;")});
    source.SetDebug(true);
    source.SetObjects({doDatabase, doTriggers});
    source.Options().SetQuoteNames(true);
    source.Options().SetGenerateHeader(false);
    source.Options().SetCommitBatchSize(50);
    source.Options().SetInsertType(itReplaceInto);
    source.Options().SetHexBlob(true);

    // The options set above all differ from their defaults, so one that Assign skipped would show
    // up below.
    TMyDump copy;
    copy.Assign(source);
    EXPECT_EQ(copy.Connection(), &session);
    // QuoteNames is on in the copy, yet the list reads back bare: the option does not change how
    // name lists are returned.
    EXPECT_EQ(copy.TableNames(), QStringLiteral("a,b"));
    EXPECT_EQ(copy.StoredProcNames(), QStringLiteral("p"));
    EXPECT_EQ(copy.TriggerNames(), QStringLiteral("t"));
    EXPECT_EQ(copy.SQL(), QStringList{QStringLiteral("SELECT 1;")});
    EXPECT_TRUE(copy.Debug());
    EXPECT_EQ(copy.Objects(), (TMyDumpObjects{doDatabase, doTriggers}));
    EXPECT_TRUE(copy.Options().QuoteNames());
    EXPECT_FALSE(copy.Options().GenerateHeader());
    EXPECT_EQ(copy.Options().CommitBatchSize(), 50);
    EXPECT_EQ(copy.Options().InsertType(), itReplaceInto);
    EXPECT_TRUE(copy.Options().HexBlob());

    // A generic component takes what the two have in common.
    TDADump generic;
    generic.Assign(source);
    EXPECT_EQ(generic.TableNames(), QStringLiteral("a,b"));
    EXPECT_TRUE(generic.Options().QuoteNames());
}

TEST(DumpComponent, ForgetsASessionThatGoesAway) {
    TMyDump dump;
    {
        // The session is destroyed at the closing brace while the dump lives on. The dump has to
        // drop its pointer by then, or it would dangle.
        TMyConnection session;
        dump.SetConnection(&session);
        EXPECT_EQ(dump.Connection(), &session);
    }
    EXPECT_EQ(dump.Connection(), nullptr);
}

TEST(DumpFailures, NoConnectionWritesNothing) {
    TMyDump dump;
    dump.SetSQL({QStringLiteral("kept")});
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("x.sql"));
    // These entry points send their output to different places, but the missing session has to be
    // noticed before the SQL list is cleared, the buffer written or the file created. The checks
    // after the loop depend on that order.
    const std::function<void()> calls[] = {
        [&] { dump.Backup(); },
        [&] { dump.BackupToStream(&buffer); },
        [&] { dump.BackupToFile(file); },
        [&] { dump.BackupQuery(QStringLiteral("SELECT 1")); },
    };
    for (const auto& call : calls) {
        try {
            call();
            // FAIL leaves the test by returning, not by throwing, so the handler below cannot
            // swallow it.
            FAIL() << "a backup ran without a session";
        } catch (const EDAError& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Connection is not defined"));
        }
    }
    EXPECT_TRUE(buffer.data().isEmpty());
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_EQ(dump.SQL(), QStringList{QStringLiteral("kept")});
}

TEST(DumpFailures, BlankQueryIsRejectedBeforeTheSession) {
    TMyConnection session;  // never connected: no server is asked
    session.SetServer(QStringLiteral("192.0.2.1"));
    TMyDump dump;
    dump.SetConnection(&session);
    dump.SetTableNames(QStringLiteral("a"));
    for (const QString& query : {QString(), QStringLiteral("  \r\n\t ")}) {
        try {
            dump.BackupQuery(query);
            FAIL() << "a blank query was accepted";
        } catch (const EDAError& e) {
            // Had the session been opened first, a connection error would arrive here instead of
            // this message.
            EXPECT_EQ(e.Message(), QStringLiteral("No SQL statement provided"));
        }
    }
    EXPECT_FALSE(session.Connected());
    EXPECT_EQ(dump.TableNames(), QStringLiteral("a"));
}
