#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QString>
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

// An open session on the test server.
inline std::unique_ptr<TMyConnection> OpenSession(
    const QString& database = {}, bool useUnicode = false,
    const QString& charset = QStringLiteral("utf8mb4")) {
    auto session = std::make_unique<TMyConnection>();
    UseTestServer(*session);
    session->SetDatabase(database);
    session->SetUseUnicode(useUnicode);
    session->SetCharset(charset);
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

// A database of its own for one test, named <prefix>_<area>_<process id> so
// that parallel runs never meet; created empty (utf8mb4, general collation)
// and dropped at the end.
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
            admin_->ExecSQL(QStringLiteral("DROP DATABASE IF EXISTS ") + name_);
        } catch (...) {
        }
    }
    ScratchDatabase(const ScratchDatabase&) = delete;
    ScratchDatabase& operator=(const ScratchDatabase&) = delete;

    const QString& Name() const { return name_; }
    // A session of its own with this database selected.
    TMyConnection& Admin() { return *admin_; }

  private:
    QString name_;
    std::unique_ptr<TMyConnection> admin_;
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
