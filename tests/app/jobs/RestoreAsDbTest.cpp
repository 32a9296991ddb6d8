// The restore job into another name and of some tables, run as the window
// and the automatic mode run it (a recording report), against the real
// server, with our own backups of the round-trip scenarios: the copy is the
// original under its new name, the original stays exactly as it was, a
// restored table is as it was backed up and everything else of its
// database stays as it is now.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <utility>
#include <vector>

#include "app/check/ContentRecord.h"
#include "app/store/ArchiveStore.h"
#include "platform/db/MyConnection.h"
#include "support/Jobs.h"
#include "support/RoundTrip.h"

using roundtrip::AsOriginal;
using roundtrip::Fingerprint;
using roundtrip::Literal;
using roundtrip::Quote;
using roundtrip::Scalar;
using roundtrip::Unquoted;

namespace {

QString Name(const QString& stem) {
    return QStringLiteral("ra_%1_%2").arg(QCoreApplication::applicationPid()).arg(stem);
}

void RunSql(const QString& sql, const QStringList& extra = {}) {
    const auto r = roundtrip::Client(sql.toUtf8(), extra);
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
}

bool Exists(const QString& db) {
    return Scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE BINARY "
                                 "SCHEMA_NAME = BINARY %1")
                      .arg(Literal(db))) == QLatin1String("1");
}

struct CorpusCase {
    const char* folder;
    // The scenario's database and the other one it names (the names
    // scenario's starts with the first).
    const char* database;
    const char* other;
    int sessions;  // 0: as many as the machine has cores
};

void PrintTo(const CorpusCase& c, std::ostream* os) {
    *os << c.folder << " on " << c.sessions;
}

// The scenarios, each on as many sessions as the machine has cores.
const std::vector<CorpusCase> kCorpora = {
    {"names", "selvira_a", "selvira_ab", 0},   {"code", "code", "code_o", 0},
    {"exact", "exact", "exact_o", 0},          {"types", "types", "types_o", 0},
    {"timezone", "timezone", "timezone_o", 0},
};
const CorpusCase& kNames = kCorpora[0];
const CorpusCase& kCode = kCorpora[1];

class RestoreJobTarget : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        QDir(dir_.path()).mkdir(QStringLiteral("Yedekler"));
        QDir(dir_.path()).mkdir(QStringLiteral("Logs"));
        settings_.backupFolder = dir_.path() + QStringLiteral("/Yedekler");
        settings_.programFolder = (dir_.path() + u'/').toUtf8();
        settings_.automatic = true;
        settings_.operatorPresent = false;
    }
    void TearDown() override {
        for (const QString& db : made_) Drop(db);
    }

    // The databases the test makes, dropped now and at its end (the foreign
    // keys of a copy may refer to another).
    QString Made(const QString& name) {
        made_ << name;
        Drop(name);
        return name;
    }
    static void Drop(const QString& db) {
        RunSql(QStringLiteral("SET FOREIGN_KEY_CHECKS = 0; DROP DATABASE IF EXISTS %1;")
                   .arg(Quote(db)));
    }
    // A scenario of data/roundtrip built under names of the test's own: its
    // database and the other one it names.
    std::pair<QString, QString> Prepare(const CorpusCase& c) {
        const QString db = Made(Name(QString::fromLatin1(c.database)));
        const QString other = Made(Name(QString::fromLatin1(c.other)));
        const auto r = roundtrip::Client(roundtrip::Scenario(
            roundtrip::DataDir() + u'/' + QLatin1String(c.folder) + QStringLiteral("/prepare.sql"),
            db, other));
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        return {db, other};
    }
    // Our backup of `db`: its archive's path.
    QString BackUp(const QString& db) {
        jobtest::RecordingReport report;
        const QString script = ArchiveName::ScriptName(db, QDateTime::currentDateTime());
        const TOutcome made = parts_.Backup(settings_, report, [&](TBackupJob& job) {
            return job.RunOne(db, settings_.backupFolder, script);
        });
        EXPECT_TRUE(made.Ok()) << made.texts.join(u'\n').toStdString();
        return made.backup.archives.value(0);
    }
    // An archive in Yedekler of another tool's script (no record), named as
    // one of `db`: its path.
    QString ScriptArchive(const QString& script, const QString& db) {
        return settings_.backupFolder + u'/' +
               roundtrip::ArchiveOf(script.toUtf8(), settings_.backupFolder, db);
    }
    TOutcome Restore(const QString& archive, const TRestorePlan::TRequest& request) {
        return parts_.Restore(settings_, report_, archive, request);
    }
    // The last line of Logs/Restore.Log.
    QString LastLogLine() const {
        const QByteArray log =
            roundtrip::ReadAll(dir_.path() + QStringLiteral("/Logs/Restore.Log"));
        return QString::fromUtf8(log).trimmed().section(QStringLiteral("\r\n"), -1);
    }

    QTemporaryDir dir_;
    TJobSettings settings_;
    jobtest::Parts parts_;
    jobtest::RecordingReport report_;
    QStringList made_;
};

// --- Another name ----------------------------------------------------------------------

class RestoreAs : public RestoreJobTarget, public testing::WithParamInterface<CorpusCase> {};

// The copy is the original under its new name, definitions that name their
// own database included (they name the copy now), and the check against the
// archive's record passes there; the original and the other database stay
// exactly as they were.
TEST_P(RestoreAs, EveryCorpusComesBackUnderAnotherNameBesideTheOriginal) {
    const CorpusCase& c = GetParam();
    const auto [db, other] = Prepare(c);
    const QString copy = Made(Name(QStringLiteral("kopya")));
    const QString before = Fingerprint(db);
    const QString otherBefore = Fingerprint(other);
    const QString archive = BackUp(db);
    if (c.sessions > 0) settings_.conf.sessions = c.sessions;

    const TOutcome outcome = Restore(archive, {QString(), copy, {}});
    ASSERT_TRUE(outcome.Ok()) << outcome.texts.join(u'\n').toStdString();
    EXPECT_TRUE(outcome.restore.checked);
    EXPECT_EQ(outcome.restore.target, copy);
    EXPECT_EQ(report_.questions, QStringList());
    EXPECT_SAME_FINGERPRINT(Fingerprint(db), before);
    EXPECT_SAME_FINGERPRINT(Fingerprint(other), otherBefore);
    const QString copied = Fingerprint(copy);
    EXPECT_EQ(copied.count(other), before.count(other));
    EXPECT_SAME_FINGERPRINT(AsOriginal(copied, copy, db), before);
    // The closing message and the log name both databases.
    const QString& closing = outcome.texts.value(0);
    EXPECT_TRUE(closing.startsWith(copy + QStringLiteral(" veri tabanı geri yükleme işlemi "
                                                         "tamamlanmıştır.")))
        << closing.toStdString();
    EXPECT_TRUE(closing.contains(QStringLiteral("Yedekteki %1 veri tabanı %2 adıyla geri "
                                                "yüklendi; %1 veri tabanına dokunulmadı.")
                                     .arg(db, copy)))
        << closing.toStdString();
    EXPECT_EQ(closing.contains(other), before.contains(other)) << closing.toStdString();
    EXPECT_TRUE(LastLogLine().contains(
        QStringLiteral("|doğrulandı: %1 tablo ve %2 nesne yedekle aynı|hedef: %3 (yedekteki %4 "
                       "başka adla)")
            .arg(outcome.restore.tables)
            .arg(outcome.restore.objects)
            .arg(copy, db)))
        << LastLogLine().toStdString();
}

// Every scenario, and the names one on a single session as well.
INSTANTIATE_TEST_SUITE_P(Corpora, RestoreAs, testing::ValuesIn([] {
                             std::vector<CorpusCase> cases = kCorpora;
                             cases.push_back({"names", "selvira_a", "selvira_ab", 1});
                             return cases;
                         }()));

// The odd names of the test suites, as names to restore as: each holds the
// copy, definitions that name their database included, and its check passes.
// (A reserved word in another case than the statements' words: the
// fingerprint is read back by a plain replacement.)
TEST_F(RestoreJobTarget, OddNamesWorkAsTargets) {
    const QString db = Prepare(kNames).first;
    const QString before = Fingerprint(db);
    const QString archive = BackUp(db);
    const QStringList names = {
        QStringLiteral("selvira_q/x"),
        QStringLiteral("a`b"),
        QStringLiteral("a\"b"),
        QStringLiteral("a'b"),
        QStringLiteral("a\\b"),
        QStringLiteral("selvira kopya"),
        QStringLiteral("Şükrü_ğüİı"),
        QStringLiteral("x%y"),
        QStringLiteral("a.b"),
        QStringLiteral("Select"),
        QStringLiteral("1e5"),
        QStringLiteral("$x"),
        QString(64, u'ş'),
        QStringLiteral(" bosluk_once"),
        QStringLiteral("SELVIRA_Q"),
        QStringLiteral("mysql_kopya"),
    };
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const QString copy = Made(name);
        const TOutcome outcome = Restore(archive, {QString(), copy, {}});
        ASSERT_TRUE(outcome.Ok()) << outcome.texts.join(u'\n').toStdString();
        EXPECT_TRUE(outcome.restore.checked);
        EXPECT_SAME_FINGERPRINT(Unquoted(AsOriginal(Fingerprint(copy), copy, db), db),
                                Unquoted(before, db));
        Drop(copy);
    }
    EXPECT_SAME_FINGERPRINT(Fingerprint(db), before);
}

// A target that exists is replaced only when someone agrees: the operator,
// or [restore] ReplaceTarget for an automatic run; else nothing is touched.
TEST_F(RestoreJobTarget, AnExistingTargetIsReplacedOnlyWhenSomeoneAgrees) {
    const QString db = Prepare(kCode).first;
    const QString copy = Made(Name(QStringLiteral("kopya")));
    const QString archive = BackUp(db);
    const QString before = Fingerprint(db);
    RunSql(QStringLiteral("CREATE DATABASE %1; CREATE TABLE %1.canli (a INT); INSERT INTO %1.canli "
                          "VALUES (1);")
               .arg(Quote(copy)));
    const QString live = Fingerprint(copy);

    struct Case {
        const char* name;
        bool automatic;
        bool replaceTarget;
        std::deque<bool> answers;
        bool replaced;
    };
    const Case cases[] = {
        {"automatic", true, false, {}, false},
        {"the operator says no", false, false, {false}, false},
        {"the operator says yes", false, false, {true}, true},
        {"automatic with ReplaceTarget=1", true, true, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings_.automatic = c.automatic;
        settings_.operatorPresent = !c.automatic;
        settings_.conf.replaceTarget = c.replaceTarget;
        report_ = jobtest::RecordingReport();
        report_.answers = c.answers;
        const TOutcome outcome = Restore(archive, {QString(), copy, {}});
        EXPECT_EQ(report_.questions.size(), c.automatic ? 0 : 1);
        if (!c.automatic) {
            EXPECT_TRUE(report_.questions.value(0).startsWith(
                QStringLiteral("%1 veri tabanı sunucuda zaten var (1 tablo ya da görünüm); geri "
                               "yükleme onu yedekteki %2 veri tabanının bir kopyasıyla "
                               "değiştirir")
                    .arg(copy, db)))
                << report_.questions.value(0).toStdString();
        }
        EXPECT_SAME_FINGERPRINT(Fingerprint(db), before);
        if (!c.replaced) {
            EXPECT_EQ(outcome.kind, TOutcomeKind::Declined);
            EXPECT_EQ(ExitStatus(outcome.kind), 4);
            EXPECT_SAME_FINGERPRINT(Fingerprint(copy), live);
            EXPECT_TRUE(LastLogLine().contains(QStringLiteral("|YAPILMADI: ")))
                << LastLogLine().toStdString();
            if (c.automatic) {
                EXPECT_TRUE(
                    outcome.texts.value(0).contains(QStringLiteral("[restore] ReplaceTarget=1")))
                    << outcome.texts.value(0).toStdString();
            }
            continue;
        }
        ASSERT_TRUE(outcome.Ok()) << outcome.texts.join(u'\n').toStdString();
        EXPECT_SAME_FINGERPRINT(AsOriginal(Fingerprint(copy), copy, db), before);
        if (c.automatic) {
            EXPECT_TRUE(LastLogLine().contains(
                QStringLiteral("%1 veri tabanı değiştirildi (1 tablo ya da görünüm)").arg(copy)))
                << LastLogLine().toStdString();
        }
        Drop(copy);
        RunSql(QStringLiteral("CREATE DATABASE %1; CREATE TABLE %1.canli (a INT); INSERT INTO "
                              "%1.canli VALUES (1);")
                   .arg(Quote(copy)));
    }
}

// A name the restore may not write is refused before anything is done: the
// server's own databases, a verification's scratch name, a name the server
// cannot hold.
TEST_F(RestoreJobTarget, ServerDatabasesAndInvalidNamesAreRefusedBeforeAnythingIsDone) {
    const QString db = Prepare(kCode).first;
    const QString archive = BackUp(db);
    const QString before = Fingerprint(db);
    // What the server holds under a name: its tables counted, -1 for no such
    // database. (Not the list of all databases: other tests make theirs
    // meanwhile.)
    const auto held = [](const QString& name) {
        return Scalar(QStringLiteral("SELECT IF(EXISTS(SELECT 1 FROM information_schema.SCHEMATA "
                                     "WHERE SCHEMA_NAME = %1), (SELECT COUNT(*) FROM "
                                     "information_schema.TABLES WHERE TABLE_SCHEMA = %1), -1)")
                          .arg(Literal(name)));
    };
    // A name the server cannot hold cannot have been written either.
    const auto plain = [](const QString& name) {
        return std::all_of(name.cbegin(), name.cend(),
                           [](QChar ch) { return ch.unicode() >= 0x20 && ch.unicode() < 0x7f; });
    };
    struct Case {
        QString name;
        const char* why;
    };
    const Case cases[] = {
        {QStringLiteral("mysql"), "mysql sunucunun kendi veri tabanıdır"},
        {QStringLiteral("INFORMATION_SCHEMA"), "sunucunun kendi veri tabanıdır"},
        {QStringLiteral("sys"), "sunucunun kendi veri tabanıdır"},
        {QStringLiteral("arkavo_dogrulama_20260101000000_abcdefgh"),
         "doğrulama çalışmalarının geçici veri tabanlarına ayrılmıştır"},
        {QStringLiteral("kopya "), "boşlukla bitemez"},
        {QString(65, u'x'), "en çok 64 karakter olabilir"},
        {QStringLiteral("a") + QChar(0) + QStringLiteral("b"), "saklayamadığı bir karakter"},
        {QString::fromUcs4(U"kopya😀"), "saklayamadığı bir karakter"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QString heldBefore = plain(c.name) ? held(c.name) : QString();
        const TOutcome outcome = Restore(archive, {QString(), c.name, {}});
        if (plain(c.name)) {
            EXPECT_EQ(held(c.name), heldBefore);
        }
        EXPECT_EQ(outcome.kind, TOutcomeKind::BadInput);
        EXPECT_EQ(ExitStatus(outcome.kind), 2);
        EXPECT_TRUE(outcome.texts.value(0).startsWith(
            QStringLiteral("Hata - Başka adla geri yükleme yapılamaz: ")));
        EXPECT_TRUE(outcome.texts.value(0).contains(QString::fromUtf8(c.why)))
            << outcome.texts.value(0).toStdString();
        EXPECT_TRUE(
            LastLogLine().contains(QStringLiteral("|GEÇERSİZ: Başka adla geri yükleme "
                                                  "yapılamaz: ")))
            << LastLogLine().toStdString();
    }
    EXPECT_SAME_FINGERPRINT(Fingerprint(db), before);
}

// An archive without a record: its database is the first one its script
// creates or selects, and one that writes another database too stops
// before it does; a script that selects none goes into the target.
TEST_F(RestoreJobTarget, AScriptOfAnotherToolWritesTheTargetAndNoOtherDatabase) {
    const QString db = Made(Name(QStringLiteral("el")));
    const QString second = Made(Name(QStringLiteral("ikinci")));
    const QString copy = Made(Name(QStringLiteral("kopya")));
    const QString own = ScriptArchive(
        QStringLiteral("CREATE DATABASE %1;\nUSE %1;\nCREATE TABLE t (a INT);\nINSERT INTO %1.t "
                       "VALUES (1);\nCREATE VIEW v AS SELECT a FROM %1.t;\n")
            .arg(Quote(db)),
        db);
    TOutcome outcome = Restore(own, {QString(), copy, {}});
    ASSERT_TRUE(outcome.Ok())
        << (outcome.texts + report_.failures + report_.statuses).join(u'\n').toStdString()
        << report_.statementFailures;
    EXPECT_FALSE(Exists(db));
    EXPECT_EQ(Scalar(QStringLiteral("SELECT a FROM %1.v").arg(Quote(copy))), QStringLiteral("1"));
    EXPECT_TRUE(Scalar(QStringLiteral("SELECT VIEW_DEFINITION FROM information_schema.VIEWS "
                                      "WHERE TABLE_SCHEMA = %1")
                           .arg(Literal(copy)))
                    .contains(Quote(copy)));
    Drop(copy);
    QFile::remove(own);

    const QString two = ScriptArchive(
        QStringLiteral("CREATE DATABASE %1;\nUSE %1;\nCREATE TABLE t (a INT);\nCREATE DATABASE "
                       "%2;\nUSE %2;\nCREATE TABLE t (a INT);\n")
            .arg(Quote(db), Quote(second)),
        db);
    outcome = Restore(two, {QString(), copy, {}});
    EXPECT_EQ(outcome.kind, TOutcomeKind::Failed);
    EXPECT_TRUE(outcome.texts.value(0).contains(
        QStringLiteral("%1 veri tabanına da yazıyor; başka adla geri yükleme yalnızca %2 veri "
                       "tabanına yazar")
            .arg(second, copy)))
        << outcome.texts.value(0).toStdString();
    EXPECT_FALSE(Exists(db));
    EXPECT_FALSE(Exists(second));
    Drop(copy);
    QFile::remove(two);

    const QString none =
        ScriptArchive(QStringLiteral("CREATE TABLE t (a INT);\nINSERT INTO t VALUES (5);\n"), db);
    outcome = Restore(none, {QString(), copy, {}});
    ASSERT_TRUE(outcome.Ok()) << outcome.texts.join(u'\n').toStdString();
    EXPECT_EQ(Scalar(QStringLiteral("SELECT a FROM %1.t").arg(Quote(copy))), QStringLiteral("5"));
    EXPECT_TRUE(LastLogLine().contains(QStringLiteral("%1 veri tabanı oluşturuldu").arg(copy)))
        << LastLogLine().toStdString();
}

// A restore begins on a session of its own, on no database: not on the one
// an earlier restore of the same runner stopped in, where a script that
// selects none would otherwise write.
TEST_F(RestoreJobTarget, ARestoreAfterOneThatStoppedStartsOnNoDatabase) {
    const QString db = Made(Name(QStringLiteral("yarim")));
    const QString second = Made(Name(QStringLiteral("yarim_iki")));
    const QString copy = Made(Name(QStringLiteral("yarim_kopya")));
    const QString stops = ScriptArchive(
        QStringLiteral("CREATE DATABASE %1;\nUSE %1;\nCREATE TABLE t (a INT);\nCREATE DATABASE "
                       "%2;\n")
            .arg(Quote(db), Quote(second)),
        db);
    EXPECT_EQ(Restore(stops, {QString(), copy, {}}).kind, TOutcomeKind::Failed);
    EXPECT_TRUE(Exists(copy));
    QFile::remove(stops);
    const QString none = ScriptArchive(QStringLiteral("CREATE TABLE u (a INT);\n"), second);
    const TOutcome outcome = Restore(none, {});
    EXPECT_EQ(outcome.kind, TOutcomeKind::StatementsFailed);
    EXPECT_TRUE(outcome.texts.value(0).contains(QStringLiteral("hiçbir veri tabanı seçmiyor")))
        << outcome.texts.value(0).toStdString();
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.TABLES WHERE "
                                    "TABLE_NAME = 'u' AND TABLE_SCHEMA = %1")
                         .arg(Literal(copy))),
              QStringLiteral("0"));
}

// --- Some tables -------------------------------------------------------------------------

// The state of every table of `db` on its own (its definition, rows, history
// rows, triggers), and of the rest of its objects, as the stock client reads
// them.
struct DatabaseState {
    std::map<QString, QString> tables;
    QString rest;  // views, routines and events
};

DatabaseState StateOf(const QString& db) {
    DatabaseState state;
    const QString schema = Literal(db);
    const QString listed = Scalar(
        QStringLiteral("SELECT GROUP_CONCAT(CONCAT(TABLE_TYPE, ':', HEX(TABLE_NAME)) SEPARATOR "
                       "',') FROM information_schema.TABLES WHERE BINARY TABLE_SCHEMA = BINARY %1 "
                       "AND TABLE_TYPE <> 'VIEW'")
            .arg(schema));
    QStringList sql;
    for (const QString& entry : listed.split(u',', Qt::SkipEmptyParts)) {
        const QString name =
            QString::fromUtf8(QByteArray::fromHex(entry.section(u':', 1).toLatin1()));
        const QString type = entry.section(u':', 0, 0);
        const QString t = Quote(db) + u'.' + Quote(name);
        sql << QStringLiteral("SELECT '#table', HEX(%1)").arg(Literal(name))
            << QStringLiteral("SHOW CREATE TABLE ") + t;
        if (type == QLatin1String("SEQUENCE")) {
            sql << QStringLiteral("SELECT * FROM ") + t;
        } else {
            const QString all = type == QLatin1String("SYSTEM VERSIONED")
                                    ? QStringLiteral(" FOR SYSTEM_TIME ALL")
                                    : QString();
            sql << QStringLiteral("CHECKSUM TABLE ") + t
                << QStringLiteral("SELECT COUNT(*) FROM ") + t + all;
        }
        sql << QStringLiteral(
                   "SELECT TRIGGER_NAME, ACTION_ORDER, ACTION_TIMING, EVENT_MANIPULATION, "
                   "SQL_MODE, DEFINER, ACTION_STATEMENT FROM information_schema.TRIGGERS WHERE "
                   "BINARY TRIGGER_SCHEMA = BINARY %1 AND BINARY EVENT_OBJECT_TABLE = BINARY %2 "
                   "ORDER BY 1")
                   .arg(schema, Literal(name));
    }
    sql << QStringLiteral("SELECT '#rest', ''")
        << QStringLiteral(
               "SELECT TABLE_NAME, VIEW_DEFINITION FROM information_schema.VIEWS WHERE "
               "BINARY TABLE_SCHEMA = BINARY %1 ORDER BY 1")
               .arg(schema)
        << QStringLiteral(
               "SELECT ROUTINE_TYPE, ROUTINE_NAME, SQL_MODE, DEFINER, "
               "ROUTINE_DEFINITION FROM information_schema.ROUTINES WHERE BINARY "
               "ROUTINE_SCHEMA = BINARY %1 ORDER BY 1, 2")
               .arg(schema)
        << QStringLiteral(
               "SELECT EVENT_NAME, STATUS, EVENT_DEFINITION FROM "
               "information_schema.EVENTS WHERE BINARY EVENT_SCHEMA = BINARY %1 ORDER "
               "BY 1")
               .arg(schema);
    const auto read = roundtrip::Run(
        QStringLiteral("mariadb"),
        roundtrip::ClientArgs() + QStringList{QStringLiteral("-N"), QStringLiteral("-B")},
        (sql.join(QStringLiteral(";\n")) + QStringLiteral(";\n")).toUtf8());
    EXPECT_EQ(read.status, 0) << read.err.toStdString();
    QString* into = nullptr;
    for (const QByteArray& line : read.out.split('\n')) {
        if (line.startsWith("#table\t")) {
            into = &state.tables[QString::fromUtf8(QByteArray::fromHex(line.mid(7)))];
            continue;
        }
        if (line.startsWith("#rest\t")) {
            into = &state.rest;
            continue;
        }
        // CHECKSUM TABLE names the table with its database.
        if (into)
            *into += QString::fromUtf8(line).replace(db + u'.', QStringLiteral("<db>.")) + u'\n';
    }
    return state;
}

class TableRestore : public RestoreJobTarget, public testing::WithParamInterface<CorpusCase> {};

// Every table of a corpus restored on its own into its database, one after
// another: each comes back as it was backed up, while every other table
// (marked since by a comment of its own, and a table made since) and every
// view, routine and event stay as they are; the check compares the one
// table and its triggers.
TEST_P(TableRestore, EveryTableOfACorpusComesBackAloneAndTheRestStays) {
    const CorpusCase& c = GetParam();
    const QString db = Prepare(c).first;
    const DatabaseState archived = StateOf(db);
    const QString archive = BackUp(db);
    const std::optional<TContentRecord> record = ReadArchiveRecord(archive);
    ASSERT_TRUE(record);
    QStringList tables;
    for (const QString& object : record->objects) {
        const TObjectKey key = TObjectKey::Of(object);
        if (key.IsTable() || key.type == QLatin1String("SEQUENCE"))
            tables << TMyConnection::TextForm(key.name);
    }
    ASSERT_FALSE(tables.isEmpty());
    // Whatever a restore of more than the one table would put back.
    QStringList marks{QStringLiteral("SET SESSION system_versioning_alter_history = KEEP")};
    for (const QString& table : tables)
        marks << QStringLiteral("ALTER TABLE %1.%2 COMMENT = 'sonradan'")
                     .arg(Quote(db), Quote(table));
    marks << QStringLiteral("CREATE TABLE %1.zz_sonradan (a INT)").arg(Quote(db));
    RunSql(marks.join(QStringLiteral(";\n")) + u';', {QStringLiteral("--force")});

    for (const QString& table : tables) {
        SCOPED_TRACE(table.toStdString());
        DatabaseState expected = StateOf(db);
        expected.tables[table] = archived.tables.at(table);
        RunSql(QStringLiteral("SET FOREIGN_KEY_CHECKS = 0; DROP TABLE %1.%2;")
                   .arg(Quote(db), Quote(table)));
        const TOutcome outcome = Restore(archive, {QString(), QString(), {table}});
        ASSERT_TRUE(outcome.Ok()) << outcome.texts.join(u'\n').toStdString();
        EXPECT_TRUE(outcome.restore.checked);
        EXPECT_EQ(outcome.restore.tables, record->tables.count(TMyConnection::EightBitForm(table)));
        const DatabaseState now = StateOf(db);
        for (const auto& [name, state] : expected.tables) {
            SCOPED_TRACE(name.toStdString());
            EXPECT_EQ(now.tables.count(name), 1U);
            if (now.tables.count(name)) {
                EXPECT_EQ(now.tables.at(name), state);
            }
        }
        EXPECT_EQ(now.tables.size(), expected.tables.size());
        EXPECT_EQ(now.rest, expected.rest);
        EXPECT_TRUE(LastLogLine().contains(QStringLiteral("|tablolar: ") + table))
            << LastLogLine().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Corpora, TableRestore, testing::ValuesIn(kCorpora));

// A table list naming a table the archive does not hold, or an archive
// without a record, is refused before anything is done; into another name
// the chosen table comes alone, and what it parts from is named.
TEST_F(RestoreJobTarget, ATableListIsHeldToTheArchivesRecordAndWhatDependsOnItIsNamed) {
    const QString db = Prepare(kCode).first;
    const QString copy = Made(Name(QStringLiteral("kopya")));
    const QString archive = BackUp(db);
    const QString before = Fingerprint(db);

    TOutcome outcome = Restore(archive, {QString(), QString(), {"cari", "yok", "v_cari"}});
    EXPECT_EQ(outcome.kind, TOutcomeKind::BadInput);
    EXPECT_EQ(outcome.texts.value(0),
              QStringLiteral("Hata - Seçilen yedekte şu tablolar yok: yok, v_cari. Geri yükleme "
                             "yapılmadı; hiçbir veri tabanına dokunulmadı."));
    EXPECT_TRUE(
        LastLogLine().contains(QStringLiteral("|GEÇERSİZ: Seçilen yedekte şu tablolar "
                                              "yok: yok, v_cari.")))
        << LastLogLine().toStdString();
    EXPECT_TRUE(LastLogLine().endsWith(QStringLiteral("|tablolar: cari, yok, v_cari")))
        << LastLogLine().toStdString();
    EXPECT_SAME_FINGERPRINT(Fingerprint(db), before);

    const QString stock =
        ScriptArchive(QStringLiteral("CREATE DATABASE %1;\nUSE %1;\nCREATE TABLE cari (a INT);\n")
                          .arg(Quote(copy)),
                      copy);
    outcome = Restore(stock, {QString(), QString(), {"cari"}});
    EXPECT_EQ(outcome.kind, TOutcomeKind::BadInput);
    EXPECT_TRUE(outcome.texts.value(0).contains(QStringLiteral("içeriğinin kaydı yok")));
    EXPECT_FALSE(Exists(copy));

    outcome = Restore(archive, {QString(), copy, {"cari"}});
    ASSERT_TRUE(outcome.Ok()) << outcome.texts.join(u'\n').toStdString();
    EXPECT_EQ(
        Scalar(QStringLiteral("SELECT GROUP_CONCAT(TABLE_NAME) FROM information_schema.TABLES "
                              "WHERE TABLE_SCHEMA = %1")
                   .arg(Literal(copy))),
        QStringLiteral("cari"));
    EXPECT_EQ(StateOf(copy).tables.at(QStringLiteral("cari")),
              StateOf(db).tables.at(QStringLiteral("cari")));
    EXPECT_EQ(outcome.texts.value(0),
              copy + QStringLiteral(" veri tabanı geri yükleme işlemi tamamlanmıştır.\r\n"
                                    "Yedekteki %1 veri tabanı %2 adıyla geri yüklendi; %1 veri "
                                    "tabanına dokunulmadı.\r\n"
                                    "Yalnızca şu tablolar geri yüklendi: cari; %2 veri tabanının "
                                    "diğer tablolarına ve nesnelerine dokunulmadı.\r\n"
                                    "Bu tablolarla bağı olup geri yüklenmeyenler (7): PROCEDURE "
                                    "ansi_proc cari tablosunu adlandırıyor; FUNCTION cari_say cari "
                                    "tablosunu adlandırıyor; PROCEDURE etiketli cari tablosunu "
                                    "adlandırıyor; VIEW z_cari cari tablosunu adlandırıyor; "
                                    "TRIGGER cari_ekle geri yüklenmeyen olay tablosunu "
                                    "adlandırıyor; TRIGGER cari_ekle geri yüklenmeyen v_cari "
                                    "tablosunu adlandırıyor; EVENT e_bolge cari tablosunu "
                                    "adlandırıyor.")
                         .arg(db, copy));
    EXPECT_TRUE(LastLogLine().endsWith(
        QStringLiteral("|hedef: %1 (yedekteki %2 başka adla) / tablolar: cari / bağlı olup geri "
                       "yüklenmeyenler: PROCEDURE ansi_proc, FUNCTION cari_say, PROCEDURE "
                       "etiketli, VIEW z_cari, olay, v_cari, EVENT e_bolge")
            .arg(copy, db)))
        << LastLogLine().toStdString();
    EXPECT_SAME_FINGERPRINT(Fingerprint(db), before);

    // Into its own database, an operator is asked which tables it gets.
    settings_.automatic = false;
    settings_.operatorPresent = true;
    report_.answers = {false};
    outcome = Restore(archive, {QString(), QString(), {"cari", "olay"}});
    EXPECT_EQ(outcome.kind, TOutcomeKind::Declined);
    EXPECT_EQ(report_.questions,
              QStringList{QStringLiteral(
                              "%1 veri tabanı sunucuda zaten var; yedekteki %1 veri tabanının şu "
                              "tabloları onun içine geri yüklenir: cari, olay. Bu adlarda "
                              "tablolar varsa yedekteki halleriyle değiştirilir, içlerindeki "
                              "veriler kaybolur; veri tabanının diğer tablolarına ve nesnelerine "
                              "dokunulmaz.\r\nDevam edilsin mi?")
                              .arg(db)});
    EXPECT_SAME_FINGERPRINT(Fingerprint(db), before);
}

}  // namespace
