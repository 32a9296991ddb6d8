#pragma once

// The test server as the database tests meet it: sessions on its account,
// a scratch database of one test, the stock client, and reading results.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "platform/db/MyConnection.h"
#include "platform/db/MyQuery.h"
#include "support/TestEnv.h"

namespace dbtest {

// Points a session at the test server's account.
inline void UseTestServer(TMyConnection& session) {
    session.SetServer(testenv::Host());
    session.SetPort(testenv::Port());
    session.SetUsername(testenv::User());
    session.SetPassword(testenv::Password());
}

// A session on the test server, not yet connected.
inline std::unique_ptr<TMyConnection> NewSession(
    const QString& database = {}, bool useUnicode = false,
    const QString& charset = QStringLiteral("utf8mb4")) {
    auto session = std::make_unique<TMyConnection>();
    UseTestServer(*session);
    session->SetDatabase(database);
    session->SetUseUnicode(useUnicode);
    session->SetCharset(charset);
    return session;
}

// An open session on the test server.
inline std::unique_ptr<TMyConnection> OpenSession(
    const QString& database = {}, bool useUnicode = false,
    const QString& charset = QStringLiteral("utf8mb4")) {
    auto session = NewSession(database, useUnicode, charset);
    session->Connect();
    return session;
}

// The first column of the first row of `sql`, as UTF-8 text; "<NULL>" for NULL.
inline QString Scalar(TMyConnection& session, const QString& sql) {
    TMyQuery query(&session);
    query.SetSQL(sql);
    query.Open();
    if (query.Eof()) return QStringLiteral("<no row>");
    if (query.IsNull(0)) return QStringLiteral("<NULL>");
    return QString::fromUtf8(query.Value(0).data(), static_cast<qsizetype>(query.Value(0).size()));
}

// Every row of `sql`, its columns joined by "|" (NULL as "<NULL>"), read as
// UTF-8 text.
inline QStringList Rows(TMyConnection& session, const QString& sql) {
    const bool utf8 = session.Utf8();
    session.SetUtf8(true);
    TMyQuery query(&session);
    query.SetSQL(sql);
    query.Open();
    QStringList rows;
    for (; !query.Eof(); query.Next()) {
        QStringList fields;
        for (int i = 0; i < query.FieldCount(); ++i)
            fields << (query.IsNull(i) ? QStringLiteral("<NULL>") : query.AsString(i));
        rows << fields.join(u'|');
    }
    session.SetUtf8(utf8);
    return rows;
}

// Runs the stock client with `database` selected and the file `inputFile` on
// its standard input; returns its exit code, its error output in `errors`.
inline int RunClient(const QString& database, const QString& inputFile, QString* errors = nullptr) {
    QProcess client;
    QStringList args = {QStringLiteral("--no-defaults"), QStringLiteral("-h") + testenv::Host(),
                        QStringLiteral("-P%1").arg(testenv::Port()),
                        QStringLiteral("-u") + testenv::User(),
                        QStringLiteral("-p") + testenv::Password(),
                        QStringLiteral("--default-character-set=utf8mb4"),
                        // As large as the test server takes: rows of long values.
                        QStringLiteral("--max-allowed-packet=64M")};
    if (!database.isEmpty()) args << database;
    client.setStandardInputFile(inputFile);
    client.start(QStringLiteral("mariadb"), args);
    if (!client.waitForFinished(120000)) return -1;
    if (errors) *errors = QString::fromUtf8(client.readAllStandardError());
    return client.exitStatus() == QProcess::NormalExit ? client.exitCode() : -1;
}

// A database of its own for one test, named <prefix>_<area>_<process id> so
// that parallel runs never meet; created empty (utf8mb4, general collation)
// and dropped at the end, on a session of its own (the test's sessions may
// be broken by then).
class ScratchDatabase {
  public:
    explicit ScratchDatabase(const char* area, const char* prefix = "t_db")
        : name_(QStringLiteral("%1_%2_%3")
                    .arg(QLatin1String(prefix), QLatin1String(area))
                    .arg(QCoreApplication::applicationPid())),
          admin_(OpenSession()) {
        admin_->ExecSQL(QStringLiteral("DROP DATABASE IF EXISTS ") + name_);
        admin_->ExecSQL(QStringLiteral("CREATE DATABASE ") + name_ +
                        QStringLiteral(" CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci"));
        admin_->SetDatabase(name_);
    }
    ~ScratchDatabase() {
        try {
            OpenSession()->ExecSQL(QStringLiteral("DROP DATABASE IF EXISTS ") + name_);
        } catch (...) {
        }
    }
    ScratchDatabase(const ScratchDatabase&) = delete;
    ScratchDatabase& operator=(const ScratchDatabase&) = delete;

    const QString& Name() const { return name_; }
    // A session of its own with this database selected (8-bit mode).
    TMyConnection& Admin() { return *admin_; }
    // A second session with this database selected and the Unicode option
    // on, as the restore's; opened when first asked for.
    TMyConnection& Session() {
        if (!session_) session_ = OpenSession(name_, true);
        return *session_;
    }
    // Runs a script file of statements on the database with the stock client.
    void Load(const QString& file) {
        QString errors;
        ASSERT_EQ(RunClient(name_, file, &errors), 0) << errors.toStdString();
    }

  private:
    QString name_;
    std::unique_ptr<TMyConnection> admin_;
    std::unique_ptr<TMyConnection> session_;
};

// Records every call of a session's error event; clears `fail` when asked.
struct ErrorRecorder {
    std::vector<int> codes;
    std::vector<QString> messages;
    bool clearFail = false;

    TMyConnection::TErrorEvent Handler() {
        return [this](TMyConnection&, const EDAError& e, bool& fail) {
            codes.push_back(e.ErrorCode());
            messages.push_back(e.Message());
            if (clearFail) fail = false;
        };
    }
};

}  // namespace dbtest
