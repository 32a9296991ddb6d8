// Restores of some tables of our own backups of the round-trip scenarios:
// into the database itself, where the chosen tables come back as they were
// backed up and everything else stays as it is now, and into another name.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "dump/RestoreAs.h"
#include "support/RoundTrip.h"

using restoreas::Backup;
using restoreas::Restore;
using roundtrip::Fingerprint;
using TRelation = TTableDependency::TRelation;

inline void PrintTo(const TTableDependency& d, std::ostream* os) {
    *os << d.Object.toStdString() << " " << static_cast<int>(d.Relation) << " "
        << d.Table.toStdString();
}

namespace {

QString Name(const char* stem) {
    return QStringLiteral("tc_%1_%2")
        .arg(QCoreApplication::applicationPid())
        .arg(QString::fromUtf8(stem));
}

void RunSql(const QString& sql) {
    const auto r = roundtrip::Client(sql.toUtf8());
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
}

class TableChoiceRestore : public testing::Test {
  protected:
    void Prepare(const char* folder) {
        for (const QString& db : {copy_, db_, other_}) roundtrip::Drop(db);
        const auto prepared = roundtrip::Client(roundtrip::Scenario(
            roundtrip::DataDir() + u'/' + QLatin1String(folder) + QStringLiteral("/prepare.sql"),
            db_, other_));
        ASSERT_EQ(prepared.status, 0) << prepared.err.toStdString();
    }
    void TearDown() override {
        for (const QString& db : {copy_, db_, other_}) roundtrip::Drop(db);
    }
    // The fingerprint of `table` of `database` alone: its definition,
    // checksum, rows and triggers.
    static QString TableState(const QString& database, const QString& table) {
        const QString t = roundtrip::Quote(database) + u'.' + roundtrip::Quote(table);
        QString state;
        for (const QString& sql :
             {QStringLiteral("SHOW CREATE TABLE ") + t, QStringLiteral("CHECKSUM TABLE ") + t,
              QStringLiteral("SELECT * FROM ") + t + QStringLiteral(" ORDER BY 1"),
              QStringLiteral("SELECT TRIGGER_NAME, ACTION_ORDER, ACTION_STATEMENT FROM "
                             "information_schema.TRIGGERS WHERE EVENT_OBJECT_SCHEMA = %1 AND "
                             "EVENT_OBJECT_TABLE = %2 ORDER BY 1")
                  .arg(roundtrip::Literal(database), roundtrip::Literal(table))})
            state += roundtrip::Scalar(sql) + u'\n';
        // CHECKSUM TABLE names the table with its database.
        return state.replace(database + u'.', QStringLiteral("<db>."));
    }

    QString db_ = Name("db");
    QString other_ = Name("db_o");
    QString copy_ = Name("kopya");
};

// The chosen table and its triggers come back as backed up; the other
// table's rows changed since, and everything else, stay as they are.
TEST_F(TableChoiceRestore, OneTableIntoItsDatabaseLeavesTheRestAsItIs) {
    Prepare("code");
    const QString d = roundtrip::Quote(db_);
    RunSql(QStringLiteral("INSERT INTO %1.olay (mesaj) VALUES ('önce');").arg(d));
    const QByteArray archive = Backup(db_);
    RunSql(QStringLiteral("DELETE FROM %1.olay; INSERT INTO %1.olay (mesaj) VALUES ('sonra');")
               .arg(d));
    const QString expected = Fingerprint(db_);
    RunSql(QStringLiteral("DELETE FROM %1.cari WHERE id = 1; UPDATE %1.cari SET ad = 'x'; "
                          "DROP TRIGGER %1.cari_ilk;")
               .arg(d));
    const restoreas::TRestored restored = Restore(archive, {db_, {}, {QStringLiteral("cari")}, 1});
    EXPECT_EQ(restored.errors, QStringList());
    EXPECT_EQ(restored.missing, QStringList());
    EXPECT_SAME_FINGERPRINT(Fingerprint(db_), expected);
    // Named, not restored: the views that read it, the routines and events
    // that name it, and what its triggers name.
    QStringList named;
    for (const TTableDependency& dependency : restored.dependencies)
        named << dependency.Object + u':' + QString::number(static_cast<int>(dependency.Relation)) +
                     u':' + dependency.Table;
    EXPECT_EQ(named, (QStringList{"PROCEDURE ansi_proc:0:cari", "FUNCTION cari_say:0:cari",
                                  "PROCEDURE etiketli:0:cari", "VIEW z_cari:0:cari",
                                  "TRIGGER cari_ekle:3:olay", "TRIGGER cari_ekle:3:v_cari",
                                  "EVENT e_bolge:0:cari"}));
}

// Into another name that does not exist yet: the database with the chosen
// table alone, its foreign keys as they were; what it parts from is named,
// and a name the archive holds no table of is said to be missing.
TEST_F(TableChoiceRestore, OneTableIntoAnotherName) {
    Prepare("exact");
    const restoreas::TRestored restored =
        Restore(Backup(db_), {db_, copy_, {QStringLiteral("dugum_a"), QStringLiteral("yok")}, 2});
    EXPECT_EQ(restored.errors, QStringList());
    EXPECT_EQ(restored.missing, QStringList{QStringLiteral("yok")});
    EXPECT_EQ(roundtrip::Scalar(QStringLiteral("SELECT GROUP_CONCAT(TABLE_NAME) FROM "
                                               "information_schema.TABLES WHERE TABLE_SCHEMA = %1")
                                    .arg(roundtrip::Literal(copy_))),
              QStringLiteral("dugum_a"));
    EXPECT_EQ(TableState(copy_, QStringLiteral("dugum_a")),
              TableState(db_, QStringLiteral("dugum_a")));
    const std::vector<TTableDependency> expected = {
        {QStringLiteral("TABLE dugum_b"), TRelation::ForeignKeyTo, QStringLiteral("dugum_a")},
        {QStringLiteral("TABLE dugum_b"), TRelation::ForeignKeyFrom, QStringLiteral("dugum_a")},
        {QStringLiteral("VIEW diger"), TRelation::Names, QStringLiteral("dugum_a")},
    };
    EXPECT_EQ(restored.dependencies, expected);
}

// Names that need quotes and case twins: Stok is not stok.
TEST_F(TableChoiceRestore, TablesNamedAsTheServerNamesThem) {
    Prepare("types");
    const restoreas::TRestored restored = Restore(
        Backup(db_),
        {db_,
         copy_,
         {QStringLiteral("Stok"), QStringLiteral("a`b"), QStringLiteral("Sipariş Kalemi")}});
    EXPECT_EQ(restored.errors, QStringList());
    EXPECT_EQ(restored.missing, QStringList());
    EXPECT_EQ(roundtrip::Scalar(QStringLiteral("SELECT GROUP_CONCAT(TABLE_NAME ORDER BY "
                                               "TABLE_NAME) FROM information_schema.TABLES WHERE "
                                               "TABLE_SCHEMA = %1")
                                    .arg(roundtrip::Literal(copy_))),
              QStringLiteral("a`b,Sipariş Kalemi,Stok"));
    for (const char* table : {"Stok", "a`b", "Sipariş Kalemi"}) {
        EXPECT_EQ(TableState(copy_, QString::fromUtf8(table)),
                  TableState(db_, QString::fromUtf8(table)));
    }
}

}  // namespace
