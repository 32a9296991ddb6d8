#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <memory>

#include "platform/db/MyQuery.h"
#include "support/Db.h"
#include "support/DumpDb.h"

namespace e2e {

// A small product database: Turkish text and a four-byte character, every
// byte value in a BLOB, decimals and dates, a procedure, a function and a
// trigger whose body holds semicolons.
inline void createProductDb(TMyConnection& s, const QString& db, int rows = 3) {
    s.SetUnicodeTextMode(true);
    s.ExecSQL(QStringLiteral("DROP DATABASE IF EXISTS `%1`").arg(db));
    s.ExecSQL(
        QStringLiteral("CREATE DATABASE `%1` CHARACTER SET utf8mb4 COLLATE utf8mb4_turkish_ci")
            .arg(db));
    s.SetDatabase(db);
    s.ExecSQL(QStringLiteral(
        "CREATE TABLE stok (id INT PRIMARY KEY AUTO_INCREMENT, ad VARCHAR(100) NOT NULL, "
        "fiyat DECIMAL(10,2), eklendi DATETIME, ham BLOB, notlar TEXT)"));
    s.ExecSQL(
        QStringLiteral("CREATE TABLE stok_log (id INT PRIMARY KEY AUTO_INCREMENT, stok_id INT, "
                       "olay VARCHAR(40))"));
    s.ExecSQL(QStringLiteral(
        "CREATE TRIGGER stok_ekle AFTER INSERT ON stok FOR EACH ROW BEGIN "
        "INSERT INTO stok_log (stok_id, olay) VALUES (NEW.id, 'eklendi; kayıt'); END"));
    s.ExecSQL(QStringLiteral(
        "CREATE PROCEDURE stok_say(OUT adet INT) BEGIN SELECT COUNT(*) INTO adet FROM stok; END"));
    s.ExecSQL(
        QStringLiteral("CREATE FUNCTION kdv(x DECIMAL(10,2)) RETURNS DECIMAL(10,2) DETERMINISTIC "
                       "RETURN x * 1.20"));
    QString allBytes;
    for (int i = 0; i < 256; ++i) allBytes += QStringLiteral("%1").arg(i, 2, 16, QLatin1Char('0'));
    for (int i = 0; i < rows; ++i)
        s.ExecSQL(QStringLiteral(
                      "INSERT INTO stok (ad, fiyat, eklendi, ham, notlar) VALUES "
                      "('Çay bardağı %1 ğüşiöç İ ı 😀', %1.25, '2024-03-05 14:23:01', UNHEX('%2'), "
                      "'O''Brien\\\\\\'in \"notu\"\\nikinci satır')")
                      .arg(i)
                      .arg(allBytes));
}

// What must come back after a restore: every table's checksum and rows, the
// routines and the triggers.
inline QStringList snapshot(TMyConnection& s, const QString& db) {
    return dumptest::DatabaseState(s, db);
}

// The product databases a test makes on an admin session of its own, each
// named by its stem and the test's process (tests run side by side), all
// dropped when the test ends.
class ProductDbs {
  public:
    ProductDbs() : admin_(dbtest::OpenSession(QString(), true)) {}
    ~ProductDbs() {
        for (const QString& db : made_)
            admin_->ExecSQL(QStringLiteral("DROP DATABASE IF EXISTS `%1`").arg(db));
    }
    ProductDbs(const ProductDbs&) = delete;
    ProductDbs& operator=(const ProductDbs&) = delete;

    // Makes the database "<stem>_<process>" with `rows` rows (createProductDb).
    QString Make(const char* stem, int rows = 1) {
        return Make(QStringLiteral("%1_%2")
                        .arg(QLatin1String(stem))
                        .arg(QCoreApplication::applicationPid()),
                    rows);
    }
    // Makes `db` as it is named.
    QString Make(const QString& db, int rows) {
        createProductDb(*admin_, db, rows);
        return DropAtEnd(db);
    }
    // `db`, made by the test itself, goes at the end too.
    QString DropAtEnd(const QString& db) {
        made_ << db;
        return db;
    }
    TMyConnection& Admin() { return *admin_; }

  private:
    std::unique_ptr<TMyConnection> admin_;
    QStringList made_;
};

inline bool databaseExists(TMyConnection& s, const QString& db) {
    return dbtest::Scalar(
               s, QStringLiteral(
                      "SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = '%1'")
                      .arg(db)) == QLatin1String("1");
}

}  // namespace e2e
