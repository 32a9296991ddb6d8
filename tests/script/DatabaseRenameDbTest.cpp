#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include "platform/db/EDAError.h"
#include "script/DatabaseRename.h"
#include "script/MyScript.h"
#include "support/Db.h"

using dbtest::OpenSession;
using dbtest::Rows;

// Readable failures: texts print as UTF-8.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

// A script of a database {x} whose name is also one of its tables, a column
// of it and an alias in its definitions, beside a database {z} that {x}'s
// name starts (and that its definitions read), with the definitions in
// every form the rename must follow: qualified, bare and quoted, in
// executable comments, under ANSI_QUOTES and NO_BACKSLASH_ESCAPES.
const char16_t kScript[] =
    u"CREATE DATABASE {x} CHARACTER SET utf8mb4;\r\n"
    u"USE `{x}`;\r\n"
    u"CREATE TABLE {x} (id INT PRIMARY KEY, {x} INT);\r\n"
    u"INSERT INTO {x}.{x} VALUES (1, 10), (2, 20);\r\n"
    u"CREATE TABLE log (n INT AUTO_INCREMENT PRIMARY KEY, m VARCHAR(200));\r\n"
    u"CREATE VIEW v AS SELECT {x}.{x} AS a, {x}.{x}.id AS b FROM {x}.{x} AS {x};\r\n"
    u"/*!50001 CREATE VIEW `{x}`.w AS SELECT t.id, z.v FROM `{x}`.`{x}` t JOIN {z}.t z ON "
    u"z.id = t.id */;\r\n"
    u"DELIMITER $$\r\n"
    u"CREATE FUNCTION {x}.f(p INT) RETURNS INT READS SQL DATA\r\n"
    u"  RETURN p * (SELECT COUNT(*) FROM {x}.{x}) $$\r\n"
    u"CREATE PROCEDURE p()\r\n"
    u"BEGIN\r\n"
    u"  DECLARE r ROW TYPE OF {x}.{x};\r\n"
    u"  SET r.{x} = (SELECT {x} FROM {x}.{x} WHERE id = 2);\r\n"
    u"  INSERT INTO `{x}`.log (m) VALUES (CONCAT('p ', {x}.f(1), ' ', r.{x}, ' {x}.log'));\r\n"
    u"END $$\r\n"
    u"CREATE TRIGGER {x}.tr AFTER INSERT ON {x}.{x} FOR EACH ROW\r\n"
    u"  INSERT INTO {x}.log (m) VALUES (CONCAT('tr ', NEW.{x}, ' ',\r\n"
    u"    (SELECT v FROM {z}.t WHERE id = 1))) $$\r\n"
    u"CREATE EVENT {x}.e ON SCHEDULE EVERY 1 DAY DISABLE DO DELETE FROM {x}.log $$\r\n"
    u"DELIMITER ;\r\n"
    u"SET sql_mode = 'ANSI_QUOTES,NO_BACKSLASH_ESCAPES';\r\n"
    u"CREATE PROCEDURE \"{x}\".q() SELECT \"id\", 'a\\' FROM \"{x}\".\"{x}\" ORDER BY 1;\r\n"
    u"SET sql_mode = DEFAULT;\r\n";

// A database's name of this test process.
QString Name(const char* stem) {
    return QStringLiteral("rn_%1_%2")
        .arg(QCoreApplication::applicationPid())
        .arg(QString::fromUtf8(stem));
}

// A text as a string literal that no SQL mode reads otherwise.
QString Literal(const QString& text) {
    return QStringLiteral("CONVERT(0x%1 USING utf8mb4)")
        .arg(QString::fromLatin1(text.toUtf8().toHex()));
}

class RenameOnServer : public testing::TestWithParam<const char*> {
  protected:
    RenameOnServer()
        : x_(Name("eski")),
          z_(x_ + QStringLiteral("b")),
          y_(Name(GetParam())),
          admin_(OpenSession({}, true)) {
        for (const QString& db : {x_, y_, z_}) Drop(db);
        admin_->ExecSQL(QStringLiteral("CREATE DATABASE ") + QuotedName(z_));
        admin_->ExecSQL(
            QStringLiteral("CREATE TABLE %1.t (id INT, v VARCHAR(10))").arg(QuotedName(z_)));
        admin_->ExecSQL(
            QStringLiteral("INSERT INTO %1.t VALUES (1, 'zz'), (2, 'yy')").arg(QuotedName(z_)));
    }
    ~RenameOnServer() override {
        for (const QString& db : {x_, y_, z_}) Drop(db);
    }
    void Drop(const QString& db) {
        admin_->ExecSQL(QStringLiteral("DROP DATABASE IF EXISTS ") + QuotedName(db));
    }
    QStringList Query(const QString& sql) { return Rows(*admin_, sql); }
    QString Y() const { return QuotedName(y_); }

    QString x_, z_, y_;
    std::unique_ptr<TMyConnection> admin_;
};

// Every statement of the script runs renamed, on the server: the objects
// are made under the new name and work there, reading the new database's
// tables and the other database's; the old database never comes to be.
TEST_P(RenameOnServer, DefinitionsMadeUnderTheNewNameWorkThere) {
    auto session = OpenSession({}, true);
    ASSERT_EQ(NameCaseFor(Query(QStringLiteral("SELECT @@lower_case_table_names")).front().toInt()),
              TNameCase::Exact);
    TMyScript script;
    script.SetConnection(session.get());
    QString text = QString::fromUtf16(kScript);
    text.replace(QStringLiteral("{x}"), x_).replace(QStringLiteral("{z}"), z_);
    script.SetSQL(text.split(QStringLiteral("\r\n")));
    TDatabaseRename rename(x_, y_);
    int references = 0;
    QStringList elsewhere;
    script.BeforeExecute = [&](QObject*, QString& sql, bool&) {
        const TRenamed renamed =
            rename.Apply(sql, session->BackslashEscapes(), session->AnsiQuotes());
        references += renamed.References;
        elsewhere << renamed.Elsewhere;
    };
    QStringList errors;
    script.OnError = [&errors](QObject*, const Exception& e, const QString& sql, TErrorAction& a) {
        errors << e.Message() + QStringLiteral(" in ") + sql;
        a = eaContinue;
    };
    while (script.ExecuteNext()) {
    }
    EXPECT_EQ(errors, QStringList());
    // The database's own CREATE and USE, and every qualifier of the old
    // database: none of the column, the alias, the record's field and the
    // string named like it.
    EXPECT_EQ(references, 20);
    elsewhere.removeDuplicates();
    EXPECT_EQ(elsewhere, QStringList{z_});
    EXPECT_EQ(Query(QStringLiteral("SHOW DATABASES LIKE '%1'").arg(x_)), QStringList());

    EXPECT_EQ(Query(QStringLiteral("SELECT a, b FROM %1.v ORDER BY b").arg(Y())),
              (QStringList{"10|1", "20|2"}));
    EXPECT_EQ(Query(QStringLiteral("SELECT id, v FROM %1.w ORDER BY id").arg(Y())),
              (QStringList{"1|zz", "2|yy"}));
    EXPECT_EQ(Query(QStringLiteral("SELECT %1.f(2)").arg(Y())), QStringList{"4"});
    admin_->ExecSQL(QStringLiteral("CALL %1.p()").arg(Y()));
    admin_->ExecSQL(QStringLiteral("INSERT INTO %1.%2 VALUES (3, 30)").arg(Y(), QuotedName(x_)));
    EXPECT_EQ(Query(QStringLiteral("SELECT m FROM %1.log ORDER BY n").arg(Y())),
              (QStringList{QStringLiteral("p 2 20 %1.log").arg(x_), "tr 30 zz"}));
    EXPECT_EQ(Query(QStringLiteral("SELECT %1.f(1)").arg(Y())), QStringList{"3"});
    EXPECT_EQ(
        Query(QStringLiteral("SELECT EVENT_DEFINITION FROM information_schema.EVENTS WHERE "
                             "EVENT_SCHEMA = %1")
                  .arg(Literal(y_))),
        QStringList{
            QStringLiteral("DELETE FROM %1.log").arg(CanStandBare(y_) ? y_ : QuotedName(y_))});
    EXPECT_EQ(Query(QStringLiteral("CALL %1.q()").arg(Y())),
              (QStringList{"1|a\\", "2|a\\", "3|a\\"}));
    // The view keeps the column and the alias named as the old database.
    const QStringList view = Query(QStringLiteral("SHOW CREATE VIEW %1.v").arg(Y()));
    ASSERT_EQ(view.size(), 1);
    EXPECT_TRUE(view.front().contains(QStringLiteral("`%1`.`%1` AS `a`").arg(x_)))
        << view.front().toStdString();
    // The server compares names as written: the new one in another case is
    // another database.
    EXPECT_THROW(admin_->ExecSQL(QStringLiteral("USE ") + QuotedName(y_.toUpper())), EDAError);
}

// A plain name, and one that needs quotes where the old one stood bare.
INSTANTIATE_TEST_SUITE_P(Targets, RenameOnServer, testing::Values("yeni", "yeni `db`. ş"));

}  // namespace
