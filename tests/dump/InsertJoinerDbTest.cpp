// Row units of a dump written with small statements are joined into large
// ones on their way to the server: the same rows in the same order, and a
// failing statement reported as the script has it, at its own line.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QProcess>
#include <QTemporaryDir>

#include "dump/InsertJoiner.h"
#include "dump/MyDump.h"
#include "platform/db/EDAError.h"
#include "script/MyScript.h"
#include "support/DumpDb.h"

using namespace Qt::StringLiterals;
using dumptest::OpenSession;
using dumptest::Scalar;
using dumptest::ScratchDatabase;

namespace {

QString Header(const QString& db) {
    return QStringLiteral(
               "-- Arkavo dump version: 3.0.0\r\n"
               "-- Database: %1\r\n\r\n"
               "/*!40014 SET @OLD_FOREIGN_KEY_CHECKS=@@FOREIGN_KEY_CHECKS, FOREIGN_KEY_CHECKS=0 "
               "*/;\r\n"
               "USE %1;\r\n\r\n")
        .arg(db);
}

// A data section of `table` as a dump writes it, one unit per entry of
// `units` (the rows' texts without their leading blank).
QString Section(const QString& table, const QList<QStringList>& units) {
    QString text = QStringLiteral(
                       "-- \r\n-- Dumping data for table %1\r\n-- \r\n\r\n"
                       "LOCK TABLES `%1` WRITE;\r\n"
                       "/*!40000 ALTER TABLE `%1` DISABLE KEYS */;\r\n")
                       .arg(table);
    for (const QStringList& rows : units) {
        text += QStringLiteral("BEGIN;\r\nINSERT INTO `%1` VALUES\r\n").arg(table);
        for (qsizetype i = 0; i < rows.size(); ++i)
            text += u' ' + rows[i] + (i + 1 < rows.size() ? u",\r\n"_s : u";\r\nCOMMIT;\r\n"_s);
    }
    text += QStringLiteral(
                "/*!40000 ALTER TABLE `%1` ENABLE KEYS */;\r\n"
                "UNLOCK TABLES;\r\n\r\n")
                .arg(table);
    return text;
}

QString Table(const QString& table, const QString& engine) {
    return QStringLiteral(
               "DROP TABLE IF EXISTS `%1`;\r\n"
               "CREATE TABLE `%1` (id INT PRIMARY KEY, ad VARCHAR(40)) ENGINE=%2;\r\n")
        .arg(table, engine);
}

// Four units of two rows; the third unit repeats id 1 in its second row.
const QList<QStringList> kUnits{
    {u"(1,'bir')"_s, u"(2,'it''s \\\\ ok')"_s},
    {u"(3,NULL)"_s, u"(4,'dört')"_s},
    {u"(5,'beş')"_s, u"(1,'yine bir')"_s},
    {u"(6,'altı')"_s, u"(7,'yedi')"_s},
};

// The statement (without delimiter) and 0-based line of the third unit's
// INSERT in `script`.
std::pair<QString, qint64> ThirdInsert(const QString& script) {
    qsizetype at = -1;
    for (int k = 0; k < 3; ++k) at = script.indexOf(u"INSERT INTO"_s, at + 1);
    const qsizetype end = script.indexOf(u';', script.indexOf(u"(1,'yine bir')"_s, at));
    return {script.mid(at, end - at), script.left(at).count(u'\n')};
}

class InsertJoining : public testing::Test {
  protected:
    InsertJoining() : db("join", "t_restore") {
        session = OpenSession(QStringLiteral("mysql"), true);
        session->ExecSQL(QStringLiteral("SET NAMES utf8mb4"));
        dump.SetConnection(session.get());
        dump.OnError = [this](QObject* sender, const Exception& e, const QString& sql,
                              TErrorAction& action) {
            failures << sql;
            lines << static_cast<TDAScript*>(sender)->StartLine();
            messages << e.Message();
            action = eaContinue;
        };
    }

    void Restore(const QString& script) {
        QByteArray bytes = script.toUtf8();
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        dump.RestoreFromStream(&buffer);
    }
    QString Ask(const QString& sql) {
        const auto check = OpenSession(db.Name());
        return Scalar(*check, sql);
    }
    // A counter of the restore's session (COM_INSERT, COM_LOAD).
    int Count(const QString& counter) {
        return Scalar(*session,
                      u"SELECT VARIABLE_VALUE FROM information_schema.SESSION_STATUS WHERE "_s
                      u"VARIABLE_NAME = '"_s +
                          counter + u"'"_s)
            .toInt();
    }

    ScratchDatabase db;
    std::unique_ptr<TMyConnection> session;
    TMyDump dump;
    QStringList failures;
    QList<qint64> lines;
    QStringList messages;
};

TEST_F(InsertJoining, ConsecutiveUnitsOfAnInnoDbTableReachTheServerAsOneInOrder) {
    const QString script = Header(db.Name()) + Table(u"t"_s, u"InnoDB"_s) +
                           Section(u"t"_s, {kUnits[0], kUnits[1], kUnits[3]}) +
                           Table(u"m"_s, u"MyISAM"_s) + Section(u"m"_s, {kUnits[0], kUnits[1]});
    TMyScript script_;
    script_.SetConnection(session.get());
    QStringList sent;
    int joined = 0;
    TInsertJoiner joiner(
        script_, true,
        [&](const QString& text, const TStatementClass&, bool&,
            const std::shared_ptr<const TJoinedInsert>& units) {
            sent << text.trimmed();
            if (units) joined += static_cast<int>(units->Units.size());
            return false;  // run here
        },
        TRowStreams::Off);
    script_.Dispatch = [&](const QString& text, const TStatementClass& kind, bool& stop) {
        return joiner.Dispatch(text, kind, stop);
    };
    script_.SetSQL(script.split(u"\r\n"_s));
    while (script_.ExecuteNext()) {
    }
    bool stop = false;
    joiner.Finish(stop);

    EXPECT_EQ(joiner.JoinedCount(), 1);
    EXPECT_EQ(joined, 3);  // offered with its units, and run here as none took it
    // The InnoDB table's three units came as one; the MyISAM table's as they
    // stand.
    const qsizetype first = sent.indexOf(u"BEGIN"_s);
    ASSERT_GE(first, 0);
    EXPECT_EQ(sent[first + 1],
              u"INSERT INTO `t` VALUES\r\n (1,'bir'),\r\n (2,'it''s \\\\ ok'),\r\n (3,NULL),\r\n "
              u"(4,'dört'),\r\n (6,'altı'),\r\n (7,'yedi')"_s);
    EXPECT_EQ(sent[first + 2], u"COMMIT"_s);
    EXPECT_EQ(sent[first + 3], u"/*!40000 ALTER TABLE `t` ENABLE KEYS */"_s);
    EXPECT_EQ(sent.count(u"BEGIN"_s), 1 + 2);
    EXPECT_EQ(Ask(u"SELECT GROUP_CONCAT(id, ad ORDER BY id) FROM t"_s),
              u"1bir,2it's \\ ok,4dört,6altı,7yedi"_s);
    EXPECT_EQ(Ask(u"SELECT COUNT(*) FROM m"_s), u"4"_s);
}

// The rows of a table's units reach the server as one LOAD DATA stream, in
// their order, each value as its literal has it.
TEST_F(InsertJoining, ConsecutiveUnitsOfAnInnoDbTableReachTheServerAsOneStream) {
    const QString script = Header(db.Name()) + Table(u"t"_s, u"InnoDB"_s) +
                           Section(u"t"_s, {kUnits[0], kUnits[1], kUnits[3]});
    for (const int sessions : {1, 3}) {
        SCOPED_TRACE(sessions);
        dump.SetRestoreSessions(sessions);
        const int loadsBefore = Count(u"COM_LOAD"_s);
        const int insertsBefore = Count(u"COM_INSERT"_s);
        Restore(script);
        EXPECT_TRUE(failures.isEmpty()) << messages.join(u'\n').toStdString();
        EXPECT_EQ(dump.RestoredStreams(), 1);
        if (sessions == 1) {
            EXPECT_EQ(Count(u"COM_LOAD"_s) - loadsBefore, 1);
            EXPECT_EQ(Count(u"COM_INSERT"_s) - insertsBefore, 0);
        }
        EXPECT_EQ(Ask(u"SELECT GROUP_CONCAT(id, ':', IFNULL(ad, '<NULL>') ORDER BY id) FROM t"_s),
                  u"1:bir,2:it's \\ ok,3:<NULL>,4:dört,6:altı,7:yedi"_s);
    }
}

TEST_F(InsertJoining, AFailingRowIsReportedForItsOwnStatementAndLineAndNoRowIsDoubledOrLost) {
    const QString script = Header(db.Name()) + Table(u"t"_s, u"InnoDB"_s) + Section(u"t"_s, kUnits);
    const auto [statement, line] = ThirdInsert(script);
    for (const TRowStreams streams : {TRowStreams::Off, TRowStreams::Tables}) {
        for (const int sessions : {1, 3}) {
            SCOPED_TRACE(sessions);
            SCOPED_TRACE(streams == TRowStreams::Off ? "joined INSERTs" : "a stream");
            failures.clear();
            lines.clear();
            messages.clear();
            dump.SetRestoreSessions(sessions);
            dump.SetRestoreRowStreams(streams);
            const int insertsBefore = Count(u"COM_INSERT"_s);
            const int loadsBefore = Count(u"COM_LOAD"_s);
            Restore(script);
            // On one session: the joined INSERT or the stream, then the four
            // units' own.
            if (sessions == 1) {
                const bool stream = streams != TRowStreams::Off;
                EXPECT_EQ(Count(u"COM_INSERT"_s) - insertsBefore, stream ? 4 : 5);
                EXPECT_EQ(Count(u"COM_LOAD"_s) - loadsBefore, stream ? 1 : 0);
            }
            ASSERT_EQ(failures.size(), 1) << messages.join(u'\n').toStdString();
            // The script is read as 8-bit text, one code unit per byte.
            EXPECT_EQ(failures[0], QString::fromLatin1(statement.toUtf8()));
            EXPECT_TRUE(messages[0].contains(u"Duplicate entry"_s)) << messages[0].toStdString();
            // On one session the script is where the failing statement
            // stands; other sessions report their failures later, from where
            // the script has got to by then.
            if (sessions == 1) {
                EXPECT_EQ(lines[0], line);
            }
            EXPECT_EQ(Ask(u"SELECT GROUP_CONCAT(id ORDER BY id) FROM t"_s), u"1,2,3,4,6,7"_s);
        }
    }
}

// An archive that an earlier version wrote with 16 KB statements restores
// exactly as the stock client loads it, on one session and on several.
TEST(OldArchive, RestoresAsTheStockClientLoadsIt) {
    const QString zip =
        dumptest::DataDir() + u"/oldbudget/t_oldbudget_fixture_15122026_050423_600.zip"_s;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString scriptFile = dir.filePath(u"old.sql"_s);
    QProcess unzip;
    unzip.setStandardOutputFile(scriptFile);
    unzip.start(u"unzip"_s, {u"-p"_s, zip});
    ASSERT_TRUE(unzip.waitForFinished(60000));
    ASSERT_EQ(unzip.exitCode(), 0);
    const QByteArray bytes = dumptest::ReadFile(scriptFile);
    ASSERT_GT(bytes.count("INSERT INTO hareket VALUES"), 3);  // several statements to join

    const QString name = u"t_oldbudget_fixture"_s;
    const auto admin = OpenSession(QStringLiteral("mysql"), true);
    admin->ExecSQL(u"DROP DATABASE IF EXISTS "_s + name);
    ASSERT_EQ(dumptest::RunClient(QString(), scriptFile), 0);
    const QStringList expected = dumptest::DatabaseState(*admin, name);
    ASSERT_FALSE(expected.isEmpty());
    for (const auto& [sessions, streams] :
         {std::pair{1, TRowStreams::Off}, std::pair{3, TRowStreams::Off},
          std::pair{1, TRowStreams::Tables}, std::pair{3, TRowStreams::Tables}}) {
        SCOPED_TRACE(sessions);
        SCOPED_TRACE(streams == TRowStreams::Off ? "joined INSERTs" : "streams");
        admin->ExecSQL(u"DROP DATABASE "_s + name);
        const auto session = OpenSession(QStringLiteral("mysql"), true);
        session->ExecSQL(QStringLiteral("SET NAMES utf8mb4"));
        session->ExecSQL(QStringLiteral("SET collation_connection = utf8mb4_turkish_ci"));
        TMyDump dump;
        dump.SetConnection(session.get());
        dump.SetRestoreSessions(sessions);
        dump.SetRestoreRowStreams(streams);
        QStringList failures;
        dump.OnError = [&failures](QObject*, const Exception& e, const QString&,
                                   TErrorAction& action) {
            failures << e.Message();
            action = eaContinue;
        };
        const auto count = [&session](const QString& counter) {
            return Scalar(*session,
                          u"SELECT VARIABLE_VALUE FROM information_schema.SESSION_STATUS WHERE "
                          u"VARIABLE_NAME = '"_s +
                              counter + u"'"_s)
                .toInt();
        };
        const int inserts = count(u"COM_INSERT"_s);
        const int loads = count(u"COM_LOAD"_s);
        dump.RestoreFromFile(scriptFile);
        EXPECT_TRUE(failures.isEmpty()) << failures.join(u'\n').toStdString();
        // On one session: hareket's five statements (about 80 KB) as two
        // joined INSERTs, sirasiz's two as one, the MyISAM table's one as it
        // stands; or, streamed, hareket's and sirasiz's as a stream each.
        if (sessions == 1) {
            const bool stream = streams != TRowStreams::Off;
            EXPECT_EQ(count(u"COM_INSERT"_s) - inserts, stream ? 1 : 4);
            EXPECT_EQ(count(u"COM_LOAD"_s) - loads, stream ? 2 : 0);
        }
        EXPECT_EQ(dumptest::DatabaseState(*admin, name), expected);
    }
    admin->ExecSQL(u"DROP DATABASE IF EXISTS "_s + name);
}

}  // namespace
