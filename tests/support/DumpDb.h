#pragma once

// Helpers of the dump's database tests: the fixture scenario, what a restore
// must bring back, and the masking of the values that
// change from run to run (versions, date, database name).

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <memory>

#include "platform/db/MyConnection.h"
#include "platform/db/MyQuery.h"
#include "support/Db.h"
#include "support/TestEnv.h"

// Readable failures: texts print as UTF-8.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace dumptest {

using dbtest::OpenSession;
using dbtest::RunClient;
using dbtest::Scalar;
using dbtest::ScratchDatabase;
using dbtest::UseTestServer;

// What a restore must bring back: every table's checksum and rows, the
// routines' definitions and the triggers with their firing order.
inline QStringList DatabaseState(TMyConnection& session, const QString& database) {
    QStringList state;
    TMyQuery q(&session);
    q.SetSQL(QStringLiteral("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = "
                            "'%1' AND TABLE_TYPE = 'BASE TABLE' ORDER BY TABLE_NAME")
                 .arg(database));
    q.Open();
    // The names are read to the end first, because the loop below runs further queries on the same
    // session and q is given new SQL later.
    QStringList tables;
    for (; !q.Eof(); q.Next()) tables << q.AsString(0);
    for (const QString& table : tables) {
        // A backquote inside a name is doubled, so a`b becomes `a``b`. The name is taken by value
        // because replace changes it in place.
        auto backquoted = [](QString name) {
            return u'`' + name.replace(u'`', QStringLiteral("``")) + u'`';
        };
        const QString quoted = backquoted(database) + u'.' + backquoted(table);
        TMyQuery checksum(&session);
        checksum.SetSQL(QStringLiteral("CHECKSUM TABLE ") + quoted);
        checksum.Open();
        state << table + QStringLiteral(" checksum ") + checksum.AsString(1);
        TMyQuery rows(&session);
        rows.SetSQL(QStringLiteral("SELECT * FROM ") + quoted);
        rows.Open();
        QCryptographicHash hash(QCryptographicHash::Sha256);
        for (; !rows.Eof(); rows.Next())
            for (int i = 0; i < rows.FieldCount(); ++i) {
                // The marker keeps NULL and an empty string apart, since neither need add bytes of
                // its own to the hash.
                hash.addData(rows.IsNull(i) ? QByteArrayView("N") : QByteArrayView("V"));
                hash.addData(QByteArrayView(rows.Value(i).data(),
                                            static_cast<qsizetype>(rows.Value(i).size())));
            }
        state << table + QStringLiteral(" rows %1 %2")
                             .arg(rows.RecordCount())
                             .arg(QString::fromLatin1(hash.result().toHex()));
    }
    q.SetSQL(QStringLiteral("SELECT ROUTINE_TYPE, ROUTINE_NAME FROM information_schema.ROUTINES "
                            "WHERE ROUTINE_SCHEMA = '%1' ORDER BY 1, 2")
                 .arg(database));
    q.Open();
    QList<QPair<QString, QString>> routines;
    for (; !q.Eof(); q.Next()) routines.append({q.AsString(0), q.AsString(1)});
    for (const auto& [type, name] : routines) {
        TMyQuery definition(&session);
        // The three-argument arg fills all places in one pass, so a name that itself contains %1
        // is not substituted again.
        definition.SetSQL(QStringLiteral("SHOW CREATE %1 `%2`.`%3`").arg(type, database, name));
        definition.Open();
        // Column 2 of SHOW CREATE holds the definition; column 1, the SQL mode, does not enter the
        // state.
        state << type + u' ' + name + u' ' + definition.AsString(2);
    }
    q.SetSQL(QStringLiteral("SELECT TRIGGER_NAME, EVENT_MANIPULATION, EVENT_OBJECT_TABLE, "
                            "ACTION_ORDER, ACTION_TIMING, ACTION_STATEMENT FROM "
                            "information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = '%1' ORDER BY 1")
                 .arg(database));
    q.Open();
    for (; !q.Eof(); q.Next()) {
        QStringList fields;
        for (int i = 0; i < q.FieldCount(); ++i) fields << q.AsString(i);
        state << QStringLiteral("trigger ") + fields.join(u'|');
    }
    return state;
}

inline QString DataDir() {
    return testenv::SourceDir() + QStringLiteral("/tests/dump/data");
}

// A session as the restore job opens it: database mysql, Unicode option on,
// then its five session statements.
inline std::unique_ptr<TMyConnection> RestoreSession() {
    auto session = OpenSession(QStringLiteral("mysql"), true);
    for (const char* sql :
         {"SET NAMES utf8mb4", "SET character_set_client = utf8mb4",
          "SET character_set_results = utf8mb4", "SET character_set_connection = utf8mb4",
          "SET collation_connection = utf8mb4_turkish_ci"})
        session->ExecSQL(QString::fromLatin1(sql));
    return session;
}

inline QByteArray ReadFile(const QString& path) {
    QFile f(path);
    // A file that can't be opened gives the same empty result as an empty file.
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

inline void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    // A failed ASSERT returns from this function only, so the calling test is marked failed but
    // runs on. The macro also requires the void return type.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
}

// A script as 8-bit text (byte n as code unit n), or decoded from UTF-16LE
// after its mark.
inline QString ScriptText(const QByteArray& bytes) {
    // The mark is skipped and the rest counted in two-byte units: 8 bytes give (8 - 2) / 2 = 3
    // units.
    if (bytes.startsWith("\xFF\xFE"))
        return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2),
                                  (bytes.size() - 2) / 2);
    return QString::fromLatin1(bytes);
}

inline QByteArray ScriptBytes(const QString& text, bool utf16) {
    // Without utf16 the text must hold only code units up to 0xFF, as ScriptText produces from
    // 8-bit scripts; higher ones have no Latin-1 byte.
    if (!utf16) return text.toLatin1();
    QByteArray out("\xFF\xFE", 2);
    for (const QChar c : text) {
        // Low byte first: U+011F is written as 1F 01.
        out.append(static_cast<char>(c.unicode() & 0xFF));
        out.append(static_cast<char>(c.unicode() >> 8));
    }
    return out;
}

// The script with the values that change between runs replaced: the server
// and client versions, the date, and the scratch database's name.
inline QByteArray Masked(const QByteArray& script, const QString& database,
                         const QString& stableName) {
    // Taken from the raw bytes, because ScriptText drops the mark.
    const bool utf16 = script.startsWith("\xFF\xFE");
    QString text = ScriptText(script);
    for (const char* prefix :
         {"-- MySQL server version: ", "-- MySQL client version: ", "-- Script date "}) {
        const QString p = QString::fromLatin1(prefix);
        const qsizetype at = text.indexOf(p);
        if (at < 0) continue;
        const qsizetype end = text.indexOf(QStringLiteral("\r\n"), at);
        // Prefix and line end stay. With the 15-character date prefix at 40 and the line end at
        // 74, the 74 - 40 - 15 = 19 characters from 55 are replaced.
        text.replace(at + p.size(), end - at - p.size(), QStringLiteral("<masked>"));
    }
    // Replaces the name wherever it occurs, including inside longer words and row data.
    text.replace(database, stableName);
    return ScriptBytes(text, utf16);
}

// The first line where two scripts differ, for a readable failure.
inline std::string FirstDifference(const QByteArray& actual, const QByteArray& expected) {
    const QList<QByteArray> a = actual.split('\n');
    const QList<QByteArray> e = expected.split('\n');
    for (qsizetype i = 0; i < std::max(a.size(), e.size()); ++i) {
        const QByteArray x = i < a.size() ? a[i] : QByteArray("<end>");
        const QByteArray y = i < e.size() ? e[i] : QByteArray("<end>");
        if (x != y)
            return "line " + std::to_string(i + 1) + ":\n  actual:   " + x.toStdString() +
                   "\n  expected: " + y.toStdString();
    }
    return "same lines";
}

}  // namespace dumptest
