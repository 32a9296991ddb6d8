#pragma once

// Our own backup of a database, and its restore as the restore job runs it,
// with each statement renamed to another database and held to a choice of
// tables on its way to the server (the components the job is to use).

#include <gtest/gtest.h>

#include <QBuffer>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

#include "dump/MyDump.h"
#include "dump/TableChoice.h"
#include "platform/db/MyConnection.h"
#include "script/DatabaseRename.h"
#include "script/StatementClass.h"
#include "support/Db.h"

namespace restoreas {

// The script our backup writes of `database`, with the objects and options
// the backup job gives the dump.
inline QByteArray Backup(const QString& database) {
    auto session = dbtest::OpenSession(database);
    TMyDump dump;
    dump.SetConnection(session.get());
    dump.SetObjects({doDatabase, doStoredProcs, doTables, doData, doViews, doTriggers, doEvents});
    dump.Options().SetDisableKeys(true);
    dump.Options().SetCommitBatchSize(50);
    QBuffer script;
    script.open(QIODevice::WriteOnly);
    dump.BackupToStream(&script);
    return script.data();
}

struct TRestore {
    // The archive's database and the one to restore into (empty: the
    // archive's own).
    QString from;
    QString to;
    // The tables chosen (empty: every one).
    QStringList tables;
    int sessions = 1;
};

struct TRestored {
    QStringList errors;     // the statements that failed
    QStringList elsewhere;  // the other databases the statements named
    QStringList missing;    // the chosen tables the archive does not hold
    std::vector<TTableDependency> dependencies;
};

// Restores `script` as the restore job does (a session on no database with
// its session statements, rows on `how.sessions` sessions).
inline TRestored Restore(const QByteArray& script, const TRestore& how) {
    auto session = dbtest::OpenSession({}, true);
    for (const char* sql :
         {"SET NAMES utf8mb4", "SET character_set_client = utf8mb4",
          "SET character_set_results = utf8mb4", "SET character_set_connection = utf8mb4",
          "SET collation_connection = utf8mb4_turkish_ci"})
        session->ExecSQL(QString::fromLatin1(sql));
    const TNameCase names = NameCaseFor(
        dbtest::Scalar(*session, QStringLiteral("SELECT @@lower_case_table_names")).toInt());
    const QString target = how.to.isEmpty() ? how.from : how.to;
    const bool targetExists =
        dbtest::Scalar(*session, QStringLiteral("SELECT COUNT(*) FROM information_schema.SCHEMATA "
                                                "WHERE SCHEMA_NAME = CONVERT(0x%1 USING utf8mb4)")
                                     .arg(QString::fromLatin1(target.toUtf8().toHex()))) ==
        QLatin1String("1");
    TMyDump dump;
    dump.SetConnection(session.get());
    dump.SetRestoreSessions(how.sessions);
    TRestored restored;
    // Made at the first statement: only then is the script's encoding known.
    bool ready = false;
    bool eightBit = false;
    std::optional<TDatabaseRename> rename;
    std::optional<TTableChoice> choice;
    dump.OnStatement = [&](QString& text, const TStatementClass& kind, bool unicode) {
        if (!ready) {
            ready = true;
            eightBit = !unicode;
            const auto form = [unicode](const QString& name) {
                return unicode ? name : TMyConnection::EightBitForm(name);
            };
            if (!how.to.isEmpty()) {
                rename.emplace(form(how.from), form(how.to), names, !unicode);
                rename->RowsAreLiterals = true;  // one of our own archives
            }
            if (!how.tables.isEmpty()) {
                QStringList tables;
                for (const QString& table : how.tables) tables << form(table);
                choice.emplace(tables, names, !unicode);
            }
        }
        const bool escapes = session->BackslashEscapes();
        const bool ansi = session->AnsiQuotes();
        bool renamed = false;
        if (rename) {
            const TRenamed r = rename->Apply(text, escapes, ansi, &kind);
            renamed = r.References > 0;
            for (const QString& other : r.Elsewhere)
                if (!restored.elsewhere.contains(other)) restored.elsewhere << other;
        }
        if (!choice) return true;
        switch (choice->Take(text, renamed ? ClassifyStatement(text) : kind, escapes, ansi)) {
            case TTableVerdict::Run:
                return true;
            case TTableVerdict::CreateDatabase:
                return !targetExists;
            case TTableVerdict::Skip:
                return false;
        }
        return true;
    };
    dump.OnError = [&restored](QObject*, const Exception& e, const QString& sql, TErrorAction&) {
        restored.errors << e.Message() + QStringLiteral(" in ") + sql.left(300);
    };
    QBuffer in;
    in.setData(script);
    in.open(QIODevice::ReadOnly);
    dump.RestoreFromStream(&in);
    // Names as text, whatever the script's encoding.
    const auto text = [eightBit](const QString& name) {
        return eightBit ? TMyConnection::TextForm(name) : name;
    };
    for (QString& other : restored.elsewhere) other = text(other);
    if (choice) {
        for (const QString& table : choice->Missing()) restored.missing << text(table);
        for (TTableDependency dependency : choice->Dependencies()) {
            dependency.Object = text(dependency.Object);
            dependency.Table = text(dependency.Table);
            restored.dependencies.push_back(dependency);
        }
    }
    return restored;
}

}  // namespace restoreas
