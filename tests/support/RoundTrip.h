#pragma once

// Round trips of whole databases: scenario folders under data/roundtrip hold
// the SQL that builds a database (prepare.sql) or a script to restore
// (script*.sql); the stock command-line client loads them and reads the
// fingerprint of what the server then holds.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <type_traits>

#include "app/store/ArchiveName.h"
#include "script/DatabaseRename.h"
#include "support/E2e.h"

namespace roundtrip {

inline QString DataDir() {
    return testenv::SourceDir() + QStringLiteral("/tests/e2e/data/roundtrip");
}

inline QStringList ClientArgs() {
    return {QStringLiteral("--no-defaults"),
            QStringLiteral("--protocol=tcp"),
            QStringLiteral("-h127.0.0.1"),
            QStringLiteral("-P3314"),
            QStringLiteral("-utervalon_net"),
            QStringLiteral("-p") + testenv::Password(),
            QStringLiteral("--default-character-set=utf8mb4")};
}

struct ProcessResult {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// Runs `program` with `args`, feeding `input` on standard input.
inline ProcessResult Run(const QString& program, const QStringList& args,
                         const QByteArray& input = QByteArray()) {
    QProcess p;
    p.start(program, args);
    if (!input.isEmpty()) p.write(input);
    p.closeWriteChannel();
    ProcessResult r;
    if (!p.waitForFinished(300000)) {
        p.kill();
        p.waitForFinished();
        r.err = "timed out";
        return r;
    }
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// Whether this run's test server writes a binary log (the second pass of
// scripts/test.sh).
inline bool ServerLogs() {
    return qEnvironmentVariable("ARKAVO_TEST_SERVER_BINLOG") == QLatin1String("1");
}

// The stock client run on `sql` (comments kept, as a script file is read).
// On a server that writes a binary log the stock client cannot create a
// function that says none of DETERMINISTIC, NO SQL and READS SQL DATA: the
// server trusts function creators while it runs (what is tested there is
// the program, not the fixtures or the stock client).
inline ProcessResult Client(const QByteArray& sql, const QStringList& extra = {}) {
    const QStringList args = ClientArgs() + QStringList{QStringLiteral("--comments")} + extra;
    if (!ServerLogs()) return Run(QStringLiteral("mariadb"), args, sql);
    const QByteArray trust = "SET GLOBAL log_bin_trust_function_creators = ";
    Run(QStringLiteral("mariadb"), ClientArgs(), trust + "1;");
    const ProcessResult r = Run(QStringLiteral("mariadb"), args, sql);
    Run(QStringLiteral("mariadb"), ClientArgs(), trust + "0;");
    return r;
}

// The stock client's answer to `sql`, without column names, trimmed; the
// test fails when the client does.
inline QString Scalar(const QString& sql) {
    const ProcessResult r =
        Run(QStringLiteral("mariadb"), ClientArgs() + QStringList{"-N", "-B", "-e", sql});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    return QString::fromUtf8(r.out).trimmed();
}

// A file's bytes; empty when it cannot be read.
inline QByteArray ReadAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QByteArray();
    return f.readAll();
}

// Where statements added at the end of a backup's script go: before the
// record of what the backup read at its end, and before the line of the
// backup's place in the binary log that comes right before the record.
// -1 when the script has no record.
template <class Text>
qsizetype RecordStart(const Text& script) {
    const auto text = [](const char* s) {
        if constexpr (std::is_same_v<Text, QString>)
            return QLatin1StringView(s);
        else
            return QByteArrayView(s);
    };
    const qsizetype record = script.lastIndexOf(text("-- arkavo-record 1"));
    if (record <= 0) return record;
    const qsizetype place = script.lastIndexOf(text("-- arkavo-binlog "), record);
    if (place >= 0 && script.indexOf(text("\n"), place) + 1 == record) return place;
    return record;
}

// A name inside backquotes, as a statement writes it.
inline QString Quote(const QString& name) {
    QString doubled = name;
    doubled.replace(u'`', QStringLiteral("``"));
    return u'`' + doubled + u'`';
}

// A text as a string literal that no SQL mode reads otherwise.
inline QString Literal(const QString& text) {
    QString out = QStringLiteral("CONVERT(0x");
    out += QString::fromLatin1(text.toUtf8().toHex());
    out += QStringLiteral(" USING utf8mb4)");
    return out;
}

// One field of the client's batch output, unescaped.
inline QString Unescape(const QByteArray& field) {
    QByteArray out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 1 < field.size()) {
            const char c = field[++i];
            out += c == 'n' ? '\n' : c == 't' ? '\t' : c == '0' ? '\0' : c == 'r' ? '\r' : c;
        } else {
            out += field[i];
        }
    }
    return QString::fromUtf8(out);
}

// Column expressions whose text shows every bit of the value.
inline QString ExactExpression(const QString& column, const QString& dataType) {
    const QString q = Quote(column);
    const QString t = dataType.toLower();
    if (t == QLatin1String("float")) return q + QStringLiteral(" + 0e0");
    if (t == QLatin1String("bit")) return q + QStringLiteral(" + 0");
    if (t.contains(QLatin1String("blob")) || t.contains(QLatin1String("binary")) ||
        t == QLatin1String("geometry") || t == QLatin1String("point") ||
        t.contains(QLatin1String("polygon")) || t.contains(QLatin1String("linestring")) ||
        t.contains(QLatin1String("multi")) || t == QLatin1String("geometrycollection"))
        return QStringLiteral("HEX(") + q + u')';
    return q;
}

// Everything a restore must bring back of database `db`, as text: the
// database's defaults; every table's definition, row count, checksum and
// rows (invisible columns, history rows and FLOAT bits included); every
// view, routine, package, trigger (with its firing order) and event with the
// SQL mode and character sets it was created under. TIMESTAMP values are
// read in UTC. Empty when the database does not exist.
inline QString Fingerprint(const QString& db) {
    const QString schema = Literal(db);
    const QString list =
        QStringLiteral(
            "SELECT 'T', TABLE_NAME, TABLE_TYPE, '' FROM information_schema.TABLES WHERE BINARY "
            "TABLE_SCHEMA = BINARY %1 UNION ALL "
            "SELECT 'C', TABLE_NAME, COLUMN_NAME, CONCAT(DATA_TYPE, ':', "
            "IFNULL(GENERATION_EXPRESSION, '')) "
            "FROM information_schema.COLUMNS WHERE "
            "BINARY TABLE_SCHEMA = BINARY %1 UNION ALL "
            "SELECT 'R', ROUTINE_NAME, ROUTINE_TYPE, '' FROM information_schema.ROUTINES WHERE "
            "BINARY ROUTINE_SCHEMA = BINARY %1 UNION ALL "
            "SELECT 'G', TRIGGER_NAME, '', '' FROM information_schema.TRIGGERS WHERE BINARY "
            "TRIGGER_SCHEMA = BINARY %1 UNION ALL "
            "SELECT 'E', EVENT_NAME, '', '' FROM information_schema.EVENTS WHERE BINARY "
            "EVENT_SCHEMA = BINARY %1")
            .arg(schema);
    const ProcessResult listed =
        Run(QStringLiteral("mariadb"),
            ClientArgs() + QStringList{QStringLiteral("-N"), QStringLiteral("-B"),
                                       QStringLiteral("-e"), list});
    EXPECT_EQ(listed.status, 0) << listed.err.toStdString();

    struct TTable {
        QString name;
        QString type;
        QStringList columns;         // exact expressions
        bool periodColumns = false;  // its system-time period has columns of its own
    };
    std::vector<TTable> tables;
    QStringList routines, triggers, events, views;
    for (const QByteArray& line : listed.out.split('\n')) {
        if (line.isEmpty()) continue;
        const QList<QByteArray> f = line.split('\t');
        if (f.size() < 4) continue;
        const QString name = Unescape(f[1]);
        if (f[0] == "T") {
            if (f[2] == "VIEW")
                views << name;
            else
                tables.push_back({name, Unescape(f[2]), {}});
        } else if (f[0] == "C") {
            const QString typeAndExpression = Unescape(f[3]);
            const qsizetype colon = typeAndExpression.indexOf(u':');
            for (TTable& t : tables) {
                if (t.name != name) continue;
                t.columns << ExactExpression(Unescape(f[2]), typeAndExpression.left(colon));
                if (typeAndExpression.mid(colon + 1).startsWith(QLatin1String("ROW ")))
                    t.periodColumns = true;
            }
        } else if (f[0] == "R") {
            routines << Unescape(f[2]) + u' ' + Quote(name);
        } else if (f[0] == "G") {
            triggers << name;
        } else if (f[0] == "E") {
            events << name;
        }
    }
    // The catalogue lists objects in no fixed order.
    std::sort(tables.begin(), tables.end(),
              [](const TTable& a, const TTable& b) { return a.name < b.name; });
    for (QStringList* names : {&routines, &triggers, &events, &views}) names->sort();
    const QString qdb = Quote(db);
    QStringList sql;
    sql << QStringLiteral(
               "SELECT DEFAULT_CHARACTER_SET_NAME, DEFAULT_COLLATION_NAME, SCHEMA_COMMENT "
               "FROM information_schema.SCHEMATA WHERE BINARY SCHEMA_NAME = BINARY %1")
               .arg(schema);
    for (const TTable& t : tables) {
        const QString qt = qdb + u'.' + Quote(t.name);
        sql << QStringLiteral("SHOW CREATE TABLE ") + qt;
        if (t.type == QLatin1String("SEQUENCE")) {
            sql << QStringLiteral("SELECT * FROM ") + qt;
            continue;
        }
        QStringList columns = t.columns;
        QString from = qt;
        if (t.type == QLatin1String("SYSTEM VERSIONED")) {
            if (!t.periodColumns)
                columns << QStringLiteral("row_start") << QStringLiteral("row_end");
            from += QStringLiteral(" FOR SYSTEM_TIME ALL");
        }
        QStringList order;
        for (int i = 1; i <= columns.size(); ++i) order << QString::number(i);
        sql << QStringLiteral("SELECT COUNT(*) FROM ") + from
            << QStringLiteral("CHECKSUM TABLE ") + qt
            << QStringLiteral("SELECT ") + columns.join(u',') + QStringLiteral(" FROM ") + from +
                   QStringLiteral(" ORDER BY ") + order.join(u',');
    }
    for (const QString& v : views)
        sql << QStringLiteral("SHOW CREATE VIEW ") + qdb + u'.' + Quote(v);
    for (const QString& r : routines) {
        const qsizetype space =
            r.indexOf(u' ', r.startsWith(QLatin1String("PACKAGE BODY")) ? 8 : 0);
        sql << QStringLiteral("SHOW CREATE ") + r.left(space) + u' ' + qdb + u'.' +
                   r.mid(space + 1);
    }
    for (const QString& t : triggers) {
        sql << QStringLiteral(
                   "SELECT ACTION_ORDER, ACTION_TIMING, EVENT_MANIPULATION, EVENT_OBJECT_TABLE, "
                   "SQL_MODE, DEFINER, CHARACTER_SET_CLIENT, COLLATION_CONNECTION, "
                   "DATABASE_COLLATION, ACTION_STATEMENT FROM information_schema.TRIGGERS WHERE "
                   "BINARY TRIGGER_SCHEMA = BINARY %1 AND BINARY TRIGGER_NAME = BINARY %2")
                   .arg(schema, Literal(t))
            << QStringLiteral("SHOW CREATE TRIGGER ") + qdb + u'.' + Quote(t);
    }
    for (const QString& e : events) {
        sql << QStringLiteral("SHOW CREATE EVENT ") + qdb + u'.' + Quote(e)
            << QStringLiteral(
                   "SELECT STATUS, ON_COMPLETION, EVENT_DEFINITION FROM "
                   "information_schema.EVENTS WHERE BINARY EVENT_SCHEMA = BINARY %1 AND "
                   "BINARY EVENT_NAME = BINARY %2")
                   .arg(schema, Literal(e));
    }
    const ProcessResult read =
        Run(QStringLiteral("mariadb"),
            ClientArgs() + QStringList{QStringLiteral("-N"), QStringLiteral("-B"),
                                       QStringLiteral("--init-command=SET time_zone='+00:00'")},
            (sql.join(QStringLiteral(";\n")) + QStringLiteral(";\n")).toUtf8());
    EXPECT_EQ(read.status, 0) << read.err.toStdString();
    // SHOW CREATE TRIGGER ends with the moment it was created: not part of it.
    static const QRegularExpression created(
        QStringLiteral("\\t\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d\\d$"));
    QStringList lines;
    for (const QByteArray& line : read.out.split('\n'))
        lines << QString::fromUtf8(line).remove(created);
    return QStringLiteral("tables %1, views %2, routines %3, triggers %4, events %5\n")
               .arg(tables.size())
               .arg(views.size())
               .arg(routines.size())
               .arg(triggers.size())
               .arg(events.size()) +
           lines.join(u'\n');
}

// `fingerprint` of a copy under `copy` read as if it were `original`'s: the
// name in every form the fingerprint shows it (quoted in either quote, as
// the stock client's batch output escapes it, bare).
inline QString AsOriginal(QString fingerprint, const QString& copy, const QString& original) {
    const auto escaped = [](QString name) { return name.replace(u'\\', QStringLiteral("\\\\")); };
    for (const char16_t quote : {u'`', u'"'}) {
        const QString from = QuotedName(copy, quote), to = QuotedName(original, quote);
        fingerprint.replace(escaped(from), escaped(to));
        fingerprint.replace(from, to);
    }
    fingerprint.replace(escaped(copy), escaped(original));
    return fingerprint.replace(copy, original);
}

// `fingerprint` with `name`, a name that can stand bare, bare wherever it
// stands quoted: a copy under a name that cannot stand bare has it quoted
// where the original had it bare.
inline QString Unquoted(QString fingerprint, const QString& name) {
    fingerprint.replace(Quote(name), name);
    return fingerprint.replace(QuotedName(name, u'"'), name);
}

// The lines of two fingerprints that differ, for a failure message.
inline std::string Difference(const QString& actual, const QString& expected) {
    const QStringList a = actual.split(u'\n');
    const QStringList e = expected.split(u'\n');
    std::string out;
    int shown = 0;
    for (qsizetype i = 0; i < std::max(a.size(), e.size()) && shown < 8; ++i) {
        const QString x = a.value(i);
        const QString y = e.value(i);
        if (x == y) continue;
        ++shown;
        out += "line " + std::to_string(i) + "\n  got:      " + x.left(400).toStdString() +
               "\n  expected: " + y.left(400).toStdString() + "\n";
    }
    return out;
}

#define EXPECT_SAME_FINGERPRINT(actual, expected)               \
    do {                                                        \
        const QString a_ = (actual);                            \
        const QString e_ = (expected);                          \
        EXPECT_TRUE(a_ == e_) << roundtrip::Difference(a_, e_); \
    } while (false)

// The SQL of a scenario file with its placeholders filled: {db} the
// database, {other} a second database it may refer to.
inline QByteArray Scenario(const QString& path, const QString& db, const QString& other) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    QByteArray sql = f.readAll();
    sql.replace("{db}", db.toUtf8());
    sql.replace("{other}", other.toUtf8());
    return sql;
}

inline void Drop(const QString& db) {
    const ProcessResult r =
        Client((QStringLiteral("DROP DATABASE IF EXISTS ") + Quote(db) + u';').toUtf8());
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
}

// Puts `script` into a backup archive of the form the program makes,
// <db>_ddmmyyyy_hhnnss_zzz.zip holding <same name>.sql, in `folder`; returns
// the archive's file name.
inline QString ArchiveOf(const QByteArray& script, const QString& folder, const QString& db) {
    const QString base =
        ArchiveName::ScriptName(db, QDateTime(QDate(2026, 1, 1), QTime(0, 0))).chopped(4);
    const QString sqlPath = folder + u'/' + base + QStringLiteral(".sql");
    QFile f(sqlPath);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(script);
    f.close();
    e2e::Tool(QStringLiteral("zip"),
              {QStringLiteral("-jq"), folder + u'/' + base + QStringLiteral(".zip"), sqlPath});
    QFile::remove(sqlPath);
    return base + QStringLiteral(".zip");
}

// UTF-8 text as UTF-16LE with its byte-order mark.
inline QByteArray Utf16WithMark(const QByteArray& utf8) {
    const QString text = QString::fromUtf8(utf8);
    QByteArray out("\xFF\xFE", 2);
    for (const QChar c : text) {
        out += static_cast<char>(c.unicode() & 0xFF);
        out += static_cast<char>(c.unicode() >> 8);
    }
    return out;
}

}  // namespace roundtrip
