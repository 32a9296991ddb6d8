#pragma once

// Helpers of the script's database tests: a scratch database t_script_...
// made for one test and dropped after it, and a session like the restore
// job's (utf8mb4, Unicode option on).

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStringList>
#include <memory>

#include "platform/db/MyConnection.h"
#include "platform/db/MyQuery.h"
#include "support/TestEnv.h"

namespace scripttest {

// A session on the test server, not yet connected.
inline std::unique_ptr<TMyConnection> NewSession(const QString& database = {},
                                                 bool useUnicode = true) {
    auto session = std::make_unique<TMyConnection>();
    session->SetServer(testenv::Host());
    session->SetPort(testenv::Port());
    session->SetUsername(testenv::User());
    session->SetPassword(testenv::Password());
    session->SetDatabase(database);
    session->SetUseUnicode(useUnicode);
    session->SetCharset(QStringLiteral("utf8mb4"));
    return session;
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

// A database of one test, `<prefix>_<pid>`, created empty (utf8mb4) with
// an open session on it, and dropped at the end.
class ScratchDatabase {
  public:
    explicit ScratchDatabase(const QString& prefix)
        : name_(QStringLiteral("%1_%2").arg(prefix).arg(QCoreApplication::applicationPid())),
          session_(NewSession()) {
        session_->ExecSQL(QStringLiteral("DROP DATABASE IF EXISTS ") + name_);
        session_->ExecSQL(QStringLiteral("CREATE DATABASE ") + name_ +
                          QStringLiteral(" CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci"));
        session_->SetDatabase(name_);
    }
    ~ScratchDatabase() {
        try {
            TMyConnection cleanup;
            cleanup.SetServer(testenv::Host());
            cleanup.SetPort(testenv::Port());
            cleanup.SetUsername(testenv::User());
            cleanup.SetPassword(testenv::Password());
            cleanup.ExecSQL(QStringLiteral("DROP DATABASE IF EXISTS ") + name_);
        } catch (...) {
        }
    }
    ScratchDatabase(const ScratchDatabase&) = delete;
    ScratchDatabase& operator=(const ScratchDatabase&) = delete;

    const QString& Name() const { return name_; }
    // An open session on the database (Unicode option on).
    TMyConnection& Session() { return *session_; }

  private:
    QString name_;
    std::unique_ptr<TMyConnection> session_;
};

}  // namespace scripttest
