// The rows of our own dumps as LOAD DATA streams and the keys of large tables
// added after their rows, against the real server: what comes back is what
// the script's own statements give, definitions byte for byte.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>

#include "dump/MyDump.h"
#include "platform/db/EDAError.h"
#include "platform/rtl/ScopeGuard.h"
#include "support/DumpDb.h"

using namespace Qt::StringLiterals;
using dumptest::OpenSession;
using dumptest::RestoreSession;
using dumptest::Scalar;
using dumptest::ScratchDatabase;

namespace {

// Everything of `database` a restore must bring back exactly: every table's
// definition, checksum (every bit of every row) and rows.
QStringList Exactly(const QString& database) {
    auto session = OpenSession(database);
    session->SetUtf8(true);
    QStringList state = dumptest::DatabaseState(*session, database);
    TMyQuery tables(session.get());
    tables.SetSQL(u"SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = '"_s +
                  database + u"' ORDER BY TABLE_NAME"_s);
    tables.Open();
    for (; !tables.Eof(); tables.Next()) {
        TMyQuery create(session.get());
        create.SetSQL(u"SHOW CREATE TABLE `"_s + tables.AsString(0) + u'`');
        create.Open();
        state << create.AsString(1);
    }
    return state;
}

// Our backup of `database`, with the job's options.
QByteArray Backup(const QString& database, bool hexBlob = false) {
    auto source = OpenSession(database);
    TMyDump dump;
    dump.SetConnection(source.get());
    dump.SetObjects({doDatabase, doStoredProcs, doTables, doData, doViews, doTriggers});
    dump.Options().SetDisableKeys(true);
    dump.Options().SetCommitBatchSize(50);
    dump.Options().SetHexBlob(hexBlob);
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    dump.BackupToStream(&out);
    return out.data();
}

struct TRestored {
    QStringList failures;
    qint64 streams = 0;
    qint64 keysLater = 0;
};

TRestored Restore(const QByteArray& script, int sessions, TRowStreams streams,
                  const QSet<QString>& large = {},
                  const std::function<void(TMyDump&)>& prepare = {}) {
    const auto session = RestoreSession();
    TMyDump dump;
    dump.SetConnection(session.get());
    dump.SetRestoreSessions(sessions);
    dump.SetRestoreRowStreams(streams);
    dump.SetRestoreLargeTables(large);
    TRestored restored;
    dump.OnError = [&restored](QObject*, const Exception& e, const QString& sql, TErrorAction&) {
        restored.failures << e.Message() + u" in "_s + sql.left(300);
    };
    if (prepare) prepare(dump);
    QByteArray bytes = script;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    dump.RestoreFromStream(&buffer);
    restored.streams = dump.RestoredStreams();
    restored.keysLater = dump.RestoredKeysLater();
    return restored;
}

// Every kind of column a stream carries, at its limits and with the values a
// field could take for something else (NULL and 'NULL', \N, tabs, line
// breaks, backslashes, every byte).
constexpr char kEveryValue[] = R"(
CREATE TABLE wert (
  id INT NOT NULL PRIMARY KEY,
  ti TINYINT, tu TINYINT UNSIGNED, si SMALLINT, mi MEDIUMINT UNSIGNED,
  bi BIGINT, bu BIGINT UNSIGNED, d DOUBLE, f FLOAT, dz DOUBLE UNSIGNED ZEROFILL,
  dc DECIMAL(65,30), dt DATETIME(6), dd DATE, tm TIME(6), ts TIMESTAMP(6) NULL DEFAULT NULL,
  y YEAR, b1 BIT(1), b64 BIT(64),
  e ENUM('a', 'ş', 'b c', ''), s SET('x', 'y', 'ğ'), j JSON,
  bin BINARY(4), vb VARBINARY(300), lb LONGBLOB, tx TEXT, v VARCHAR(40) COLLATE utf8mb4_bin,
  gv INT AS (id * 2) VIRTUAL, gs VARCHAR(60) AS (CONCAT('#', id * 3)) STORED,
  gizli INT INVISIBLE DEFAULT 7,
  KEY (v), KEY (dt, d)
) ENGINE=InnoDB;
INSERT INTO wert (id, ti, tu, si, mi, bi, bu, d, f, dz, dc, dt, dd, tm, ts, y, b1, b64, e, s, j,
                  bin, vb, lb, tx, v, gizli) VALUES
  (1, -128, 255, -32768, 16777215, -9223372036854775808, 18446744073709551615,
   -1.7976931348623157e308, 3.402823e38, 2.2250738585072014e-308,
   12345678901234567890123456789012345.123456789012345678901234567890,
   '9999-12-31 23:59:59.999999', '1000-01-01', '-838:59:59.000000', '2038-01-19 03:14:07.999999',
   1901, b'1', b'1111111111111111111111111111111111111111111111111111111111111111',
   'ş', 'x,ğ', '{"a": [1, "ş", null], "b": "\\u00e7"}', UNHEX('00FF0A0D'),
   UNHEX('000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F5C272209'),
   REPEAT(UNHEX('5C27220D0A001A09'), 1000), 'NULL', '\\N', -1),
  (2, 127, 0, 32767, 0, 9223372036854775807, 0, 4.9e-324, 1.17549435e-38, 0,
   -0.000000000000000000000000000001, '0000-00-00 00:00:00.000000', '0000-00-00',
   '838:59:59.999999', '1970-01-01 00:00:01.000000', 2155, b'0', b'0', '', '', '[]',
   UNHEX(''), '', '', '', 'sekme\there\nsatır\\ters', 0),
  (3, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 0, NULL,
   NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),
  (4, 0, 1, 2, 3, 4, 5, 0.1, 0.1, 1e-5, 0, '2024-02-29 12:00:00', '2024-02-29', '00:00:00', NULL,
   2000, b'1', b'101', 'b c', 'y', '"ş"', 'abcd', 'it''s', 'NUL\0Z\Zq''d"', 'Çağrı Işık Öztürk',
   'Emoji 😀 ve nota 𝄞', 8);
CREATE TABLE bos_olmayan (id INT PRIMARY KEY, a INT) ENGINE=InnoDB;
INSERT INTO bos_olmayan SELECT seq, seq * 3 FROM seq_1_to_2000;
)";

// Runs `sql` on the database with the stock client.
void LoadInto(const ScratchDatabase& db, const char* sql) {
    const QString file =
        QDir::temp().filePath(db.Name() + u"_%1.sql"_s.arg(QCoreApplication::applicationPid()));
    const rtl::TScopeGuard removed([&file] { QFile::remove(file); });
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(sql);
    out.close();
    QString errors;
    ASSERT_EQ(dumptest::RunClient(db.Name(), file, &errors), 0) << errors.toStdString();
}

TEST(RowStreams, CarryEveryKindOfValueAsTheScriptsInsertsWould) {
    ScratchDatabase db("streams", "t_restore");
    LoadInto(db, kEveryValue);
    const QStringList before = Exactly(db.Name());
    for (const bool hex : {false, true}) {
        const QByteArray script = Backup(db.Name(), hex);
        for (const TRowStreams streams : {TRowStreams::Off, TRowStreams::Every}) {
            for (const int sessions : {1, 3}) {
                SCOPED_TRACE(testing::Message()
                             << (hex ? "hexadecimal" : "escaped") << " binary values, "
                             << (streams == TRowStreams::Off ? "INSERTs" : "streams") << ", "
                             << sessions << " sessions");
                db.Admin().ExecSQL(u"DROP DATABASE "_s + db.Name());
                const TRestored restored = Restore(script, sessions, streams);
                EXPECT_EQ(restored.failures, QStringList());
                // Both tables went as streams, or none did.
                EXPECT_EQ(restored.streams, streams == TRowStreams::Off ? 0 : 2);
                EXPECT_EQ(Exactly(db.Name()), before);
            }
        }
    }
}

// Strings are read as the script's SQL mode reads them: a dump's rows
// written for a server without backslash escapes come back as the stock
// client loads them.
TEST(RowStreams, ReadStringsUnderTheScriptsSqlMode) {
    ScratchDatabase db("streammode", "t_restore");
    const QString script =
        u"-- Arkavo dump version: 3.0.0\r\n\r\n"_s
        u"SET SQL_MODE='NO_BACKSLASH_ESCAPES';\r\n"_s
        u"USE "_s +
        db.Name() +
        u";\r\nCREATE TABLE t (id INT PRIMARY KEY, a VARCHAR(40), b BLOB);\r\n"_s
        u"LOCK TABLES t WRITE;\r\nBEGIN;\r\nINSERT INTO t VALUES\r\n"_s
        u" (1,'a\\b''c\\\\','\\0\\n'),\r\n (2,'it''s','x\tz');\r\nCOMMIT;\r\n"_s
        u"UNLOCK TABLES;\r\n"_s;
    const QString file = QDir::temp().filePath(
        u"t_restore_streammode_%1.sql"_s.arg(QCoreApplication::applicationPid()));
    dumptest::WriteFile(file, script.toUtf8());
    ASSERT_EQ(dumptest::RunClient(db.Name(), file), 0);
    const QStringList expected = Exactly(db.Name());
    db.Admin().ExecSQL(u"DROP TABLE t"_s);
    const TRestored restored = Restore(script.toUtf8(), 1, TRowStreams::Every);
    EXPECT_EQ(restored.failures, QStringList());
    EXPECT_EQ(restored.streams, 1);
    EXPECT_EQ(Exactly(db.Name()), expected);
    QFile::remove(file);
}

// A script's own LOAD DATA LOCAL gets no file, whatever it names: our own
// dump's and another script's alike.
TEST(RowStreams, AScriptsOwnLoadDataLocalReadsNoFile) {
    ScratchDatabase db("hostile", "t_restore");
    ASSERT_GT(QFile(u"/etc/hostname"_s).size(), 0);
    for (const bool own : {true, false}) {
        SCOPED_TRACE(own ? "our dump" : "another script");
        const QString script = (own ? u"-- Arkavo dump version: 3.0.0\r\n\r\n"_s : QString()) +
                               u"USE "_s + db.Name() +
                               u";\r\nDROP TABLE IF EXISTS t;\r\nCREATE TABLE t (a TEXT);\r\n"_s
                               u"LOAD DATA LOCAL INFILE '/etc/hostname' INTO TABLE t;\r\n"_s;
        const TRestored restored = Restore(script.toUtf8(), 2, TRowStreams::Every);
        ASSERT_EQ(restored.failures.size(), 1);
        EXPECT_TRUE(restored.failures[0].contains(u"refused"_s))
            << restored.failures[0].toStdString();
        EXPECT_EQ(Scalar(db.Admin(), u"SELECT COUNT(*) FROM t"_s), u"0"_s);
    }
}

// Tables with every kind of key: a restore that adds the plain keys after
// the rows gives the definitions today's restore gives, byte for byte.
constexpr char kEveryKey[] = R"(
CREATE TABLE anahtar (
  id INT NOT NULL AUTO_INCREMENT,
  a VARCHAR(60) COMMENT 'a, KEY `x` (y)',
  b POINT NOT NULL,
  c TEXT,
  d INT DEFAULT 5,
  e DATETIME,
  PRIMARY KEY (id),
  UNIQUE KEY u_d (d),
  KEY b_a (a(5) DESC) COMMENT 'önek, azalan' KEY_BLOCK_SIZE=8,
  SPATIAL KEY yer (b),
  FULLTEXT KEY metin (c),
  KEY yok_sayilan (d) IGNORED,
  KEY `iki sütun` (e, d) USING BTREE,
  CONSTRAINT pozitif CHECK (d > 0)
) ENGINE=InnoDB COMMENT 'her türden anahtar';
INSERT INTO anahtar (a, b, c, d, e)
SELECT CONCAT('ad ', seq), POINT(seq, seq), CONCAT('metin ', seq), seq, '2024-01-01' + INTERVAL seq MINUTE
FROM seq_1_to_3000;
CREATE TABLE ozet (id INT PRIMARY KEY, k INT, KEY (k)) ENGINE=InnoDB ROW_FORMAT=COMPRESSED KEY_BLOCK_SIZE=4;
INSERT INTO ozet SELECT seq, seq % 17 FROM seq_1_to_3000;
CREATE TABLE ana (id INT PRIMARY KEY, k INT, KEY (k)) ENGINE=InnoDB;
INSERT INTO ana SELECT seq, seq FROM seq_1_to_100;
CREATE TABLE cocuk (id INT PRIMARY KEY, ana_id INT, KEY (ana_id), FOREIGN KEY (ana_id) REFERENCES ana (id)) ENGINE=InnoDB;
INSERT INTO cocuk SELECT seq, seq FROM seq_1_to_100;
CREATE TABLE bagli (id INT PRIMARY KEY, zincir_id INT, KEY (zincir_id)) ENGINE=InnoDB;
INSERT INTO bagli SELECT seq, seq FROM seq_1_to_100;
CREATE TABLE zincir (id INT PRIMARY KEY, k INT, KEY (k)) ENGINE=InnoDB;
INSERT INTO zincir SELECT seq, seq FROM seq_1_to_100;
ALTER TABLE bagli ADD CONSTRAINT FOREIGN KEY (zincir_id) REFERENCES zincir (id);
CREATE TABLE dugum (id INT PRIMARY KEY, k INT, KEY (k)) ENGINE=MyISAM;
INSERT INTO dugum SELECT seq, seq FROM seq_1_to_100;
)";

TEST(KeysAfterTheRows, GiveTheDefinitionsTodaysRestoreGivesByteForByte) {
    ScratchDatabase db("keys", "t_restore");
    LoadInto(db, kEveryKey);
    const QByteArray script = Backup(db.Name());
    db.Admin().ExecSQL(u"DROP DATABASE "_s + db.Name());
    const TRestored today = Restore(script, 1, TRowStreams::Off);
    ASSERT_EQ(today.failures, QStringList());
    ASSERT_EQ(today.keysLater, 0);
    const QStringList expected = Exactly(db.Name());
    const QSet<QString> large{u"anahtar"_s, u"ozet"_s,   u"ana"_s,  u"cocuk"_s,
                              u"bagli"_s,   u"zincir"_s, u"dugum"_s};
    for (const TRowStreams streams : {TRowStreams::Off, TRowStreams::Tables}) {
        for (const int sessions : {1, 3}) {
            SCOPED_TRACE(testing::Message() << (streams == TRowStreams::Off ? "INSERTs" : "streams")
                                            << ", " << sessions << " sessions");
            db.Admin().ExecSQL(u"DROP DATABASE "_s + db.Name());
            const TRestored restored = Restore(script, sessions, streams, large);
            EXPECT_EQ(restored.failures, QStringList());
            // anahtar, ozet and ana (the table whose foreign key refers to
            // it comes later and waits for its keys); not zincir (a table
            // made before it refers to it), not cocuk and bagli (they hold a
            // foreign key), not the MyISAM table.
            EXPECT_EQ(restored.keysLater, 3);
            EXPECT_EQ(Exactly(db.Name()), expected);
        }
    }
}

// A dump's script of one table `t` with the definition `create` and one
// unit of rows `rows` (what follows VALUES), inserted by `verb`.
QByteArray OneTableScript(const QString& database, const QString& create, const QString& verb,
                          const QString& rows) {
    return (u"-- Arkavo dump version: 3.0.0\r\n\r\nUSE "_s + database +
            u";\r\nDROP TABLE IF EXISTS `t`;\r\n"_s + create +
            u";\r\nLOCK TABLES `t` WRITE;\r\nBEGIN;\r\n"_s + verb + u" `t` VALUES\r\n"_s + rows +
            u";\r\nCOMMIT;\r\nUNLOCK TABLES;\r\n"_s)
        .toUtf8();
}

constexpr char16_t kUniqueTable[] =
    u"CREATE TABLE `t` (\r\n  `id` int(11) NOT NULL,\r\n  `k` int(11) DEFAULT NULL,\r\n"
    u"  `a` varchar(10) DEFAULT NULL,\r\n  PRIMARY KEY (`id`),\r\n  UNIQUE KEY `k` (`k`),\r\n"
    u"  KEY `a` (`a`)\r\n) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci";

// Rows that a unique key decides on (INSERT IGNORE, REPLACE) find the key
// in place: the table comes back as today's restore gives it.
TEST(KeysAfterTheRows, AreInBeforeARowThatAUniqueKeyDecidesOn) {
    ScratchDatabase db("keysignore", "t_restore");
    for (const char16_t* verb : {u"INSERT IGNORE INTO", u"REPLACE INTO"}) {
        SCOPED_TRACE(QString::fromUtf16(verb).toStdString());
        const QByteArray script =
            OneTableScript(db.Name(), QString::fromUtf16(kUniqueTable), QString::fromUtf16(verb),
                           u" (1,10,'bir'),\r\n (2,10,'iki'),\r\n (3,30,'üç')"_s);
        ASSERT_EQ(Restore(script, 1, TRowStreams::Off).failures, QStringList());
        const QStringList expected = Exactly(db.Name());
        for (const int sessions : {1, 3}) {
            SCOPED_TRACE(sessions);
            const TRestored restored = Restore(script, sessions, TRowStreams::Every, {u"t"_s});
            EXPECT_EQ(restored.failures, QStringList());
            EXPECT_EQ(restored.keysLater, 1);
            EXPECT_EQ(Exactly(db.Name()), expected);
        }
    }
}

// Rows that break a unique key (a server that compares the values otherwise
// than the one they were read on) cannot have it added: that failure is
// reported, and the plain keys are added all the same.
TEST(KeysAfterTheRows, ReportRowsThatBreakAUniqueKeyAndStillAddThePlainOnes) {
    ScratchDatabase db("keysbroken", "t_restore");
    const QByteArray script =
        OneTableScript(db.Name(), QString::fromUtf16(kUniqueTable), u"INSERT INTO"_s,
                       u" (1,10,'bir'),\r\n (2,10,'iki')"_s);
    for (const int sessions : {1, 3}) {
        SCOPED_TRACE(sessions);
        const TRestored restored = Restore(script, sessions, TRowStreams::Every, {u"t"_s});
        ASSERT_EQ(restored.failures.size(), 1) << restored.failures.join(u'\n').toStdString();
        EXPECT_TRUE(restored.failures[0].contains(u"Duplicate entry"_s))
            << restored.failures[0].toStdString();
        EXPECT_TRUE(restored.failures[0].contains(u"ADD UNIQUE KEY `k`"_s))
            << restored.failures[0].toStdString();
        EXPECT_EQ(Scalar(db.Admin(), u"SELECT COUNT(*) FROM t"_s), u"2"_s);
        const QString definition =
            Scalar(db.Admin(),
                   u"SELECT GROUP_CONCAT(INDEX_NAME ORDER BY INDEX_NAME) FROM "_s
                   u"information_schema.STATISTICS WHERE TABLE_SCHEMA = DATABASE() "_s
                   u"AND TABLE_NAME = 't'"_s);
        EXPECT_EQ(definition, u"a,PRIMARY"_s);
    }
}

// A server that takes no LOAD DATA LOCAL gets the script's INSERTs, and so
// does the rest of a restore once it refused one stream: the rows come back
// exactly all the same.
TEST(RowStreamsRefused, LeaveTheRowsToTheInsertsAndStillRestoreExactly) {
    ScratchDatabase db("refused", "t_restore");
    LoadInto(db, kEveryValue);
    const QStringList before = Exactly(db.Name());
    const QByteArray script = Backup(db.Name());
    const auto admin = OpenSession();
    struct TLocalInfileBack {
        TMyConnection& admin;
        ~TLocalInfileBack() { admin.ExecSQL(u"SET GLOBAL local_infile = 1"_s); }
    } back{*admin};
    for (const bool refusedAtOnce : {true, false}) {
        SCOPED_TRACE(refusedAtOnce ? "off from the start" : "switched off while restoring");
        admin->ExecSQL(refusedAtOnce ? u"SET GLOBAL local_infile = 0"_s
                                     : u"SET GLOBAL local_infile = 1"_s);
        db.Admin().ExecSQL(u"DROP DATABASE "_s + db.Name());
        const TRestored restored =
            Restore(script, 1, TRowStreams::Every, {}, [&admin, refusedAtOnce](TMyDump& dump) {
                if (refusedAtOnce) return;
                // After the first table's units were looked up, before its
                // stream goes.
                dump.OnStatementRun = [&admin](const QString&, const TStatementClass& kind, bool) {
                    if (kind.Kind == TStatementKind::Unlock)
                        admin->ExecSQL(u"SET GLOBAL local_infile = 0"_s);
                };
            });
        EXPECT_EQ(restored.failures, QStringList());
        EXPECT_EQ(restored.streams, refusedAtOnce ? 0 : 1);  // the one refused, none after it
        EXPECT_EQ(Exactly(db.Name()), before);
    }
}

}  // namespace
