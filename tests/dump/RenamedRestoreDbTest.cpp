// Our own backups of the round-trip scenarios restored into a database of
// another name, every statement renamed on its way to the server: the copy
// is the original (by the strict fingerprint, its name read back as the
// original's), the original stays as it was, and what the definitions name
// works in the copy.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "dump/RestoreAs.h"
#include "support/RoundTrip.h"

using restoreas::Backup;
using restoreas::Restore;
using roundtrip::Fingerprint;

namespace {

QString Name(const QString& stem) {
    return QStringLiteral("rn_%1_%2").arg(QCoreApplication::applicationPid()).arg(stem);
}

struct RenamedCase {
    const char* folder;
    int sessions;
    // The scenario's database and the other one it names.
    const char* database;
    const char* other;
};

void PrintTo(const RenamedCase& c, std::ostream* os) {
    *os << c.folder << " on " << c.sessions;
}

class RenamedRestore : public testing::TestWithParam<RenamedCase> {
  protected:
    void SetUp() override {
        const RenamedCase& c = GetParam();
        db_ = Name(QString::fromLatin1(c.database));
        other_ = Name(QString::fromLatin1(c.other));
        copy_ = Name(QStringLiteral("kopya_") + QString::fromLatin1(c.folder));
        for (const QString& db : {copy_, db_, other_}) roundtrip::Drop(db);
    }
    void TearDown() override {
        for (const QString& db : {copy_, db_, other_}) roundtrip::Drop(db);
    }
    QString db_, other_, copy_;
};

TEST_P(RenamedRestore, CopyIsTheOriginalUnderTheNewNameAndTheOriginalStays) {
    const RenamedCase& c = GetParam();
    const auto prepared = roundtrip::Client(roundtrip::Scenario(
        roundtrip::DataDir() + u'/' + QLatin1String(c.folder) + QStringLiteral("/prepare.sql"), db_,
        other_));
    ASSERT_EQ(prepared.status, 0) << prepared.err.toStdString();
    const QString before = Fingerprint(db_);
    const QString otherBefore = Fingerprint(other_);

    const restoreas::TRestored restored = Restore(Backup(db_), {db_, copy_, {}, c.sessions});
    EXPECT_EQ(restored.errors, QStringList());
    EXPECT_SAME_FINGERPRINT(Fingerprint(db_), before);
    EXPECT_SAME_FINGERPRINT(Fingerprint(other_), otherBefore);
    QString copy = Fingerprint(copy_);
    // Every mention of the other database stays (the old name starts it).
    EXPECT_EQ(copy.count(other_), before.count(other_));
    EXPECT_SAME_FINGERPRINT(copy.replace(copy_, db_), before);
    // The dump's USE mysql, and the other database where definitions name it.
    QStringList elsewhere{QStringLiteral("mysql")};
    if (before.contains(other_)) elsewhere << other_;
    EXPECT_EQ(restored.elsewhere, elsewhere);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, RenamedRestore,
                         testing::Values(RenamedCase{"names", 1, "selvira_a", "selvira_ab"},
                                         RenamedCase{"names", 3, "selvira_a", "selvira_ab"},
                                         RenamedCase{"code", 1, "code", "code_o"},
                                         RenamedCase{"exact", 2, "exact", "exact_o"},
                                         RenamedCase{"types", 1, "types", "types_o"},
                                         RenamedCase{"timezone", 1, "timezone", "timezone_o"}));

// The copy's definitions reach the copy's tables and the other database's,
// not the original's: the original changed after the restore shows nowhere
// in the copy.
TEST(RenamedRestoreNames, DefinitionsOfTheCopyWorkOnTheCopy) {
    const QString db = Name(QStringLiteral("selvira_a"));
    const QString other = Name(QStringLiteral("selvira_ab"));
    const QString copy = Name(QStringLiteral("selvira_kopya"));
    for (const QString& name : {copy, db, other}) roundtrip::Drop(name);
    const auto prepared = roundtrip::Client(roundtrip::Scenario(
        roundtrip::DataDir() + QStringLiteral("/names/prepare.sql"), db, other));
    ASSERT_EQ(prepared.status, 0) << prepared.err.toStdString();
    EXPECT_EQ(Restore(Backup(db), {db, copy, {}, 1}).errors, QStringList());

    const auto run = [](const QString& sql) {
        const auto r = roundtrip::Client(sql.toUtf8());
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
    };
    const QString d = roundtrip::Quote(db), k = roundtrip::Quote(copy);
    run(QStringLiteral("DELETE FROM %1.log; DELETE FROM %1.cari; DELETE FROM %1.%1;").arg(d));
    EXPECT_EQ(roundtrip::Scalar(QStringLiteral("SELECT GROUP_CONCAT(ad, oran ORDER BY id) FROM "
                                               "%1.v_cari")
                                    .arg(k)),
              QStringLiteral("Ayşe32.50,Şükrü35.25"));
    EXPECT_EQ(roundtrip::Scalar(QStringLiteral("SELECT deger FROM %1.v_ad").arg(k)), "7");
    EXPECT_EQ(roundtrip::Scalar(QStringLiteral("SELECT %1.kur_of(2)").arg(k)), "35.25");
    run(QStringLiteral("CALL %1.yaz(1); INSERT INTO %1.cari VALUES (3, 'Can', 2);").arg(k));
    EXPECT_EQ(roundtrip::Scalar(QStringLiteral("SELECT GROUP_CONCAT(m ORDER BY n SEPARATOR '|') "
                                               "FROM %1.log")
                                    .arg(k)),
              QStringLiteral("Ayşe 32.50 %1.cari|yeni Can 35.25").arg(db));
    EXPECT_EQ(roundtrip::Scalar(QStringLiteral("SELECT %1 FROM %2.%1").arg(d, k)), "8");
    EXPECT_EQ(roundtrip::Scalar(QStringLiteral("SELECT COUNT(*) FROM %1.log").arg(d)), "0");
    const auto ansi = roundtrip::Run(
        QStringLiteral("mariadb"),
        roundtrip::ClientArgs() + QStringList{QStringLiteral("-N"), QStringLiteral("-B"),
                                              QStringLiteral("-e"),
                                              QStringLiteral("CALL %1.ansi_oku()").arg(k)});
    EXPECT_EQ(QString::fromUtf8(ansi.out).trimmed(), QStringLiteral("Ayşe\nŞükrü\nCan"));
    EXPECT_EQ(roundtrip::Scalar(QStringLiteral("SELECT EVENT_DEFINITION FROM "
                                               "information_schema.EVENTS WHERE EVENT_SCHEMA = %1")
                                    .arg(roundtrip::Literal(copy))),
              QStringLiteral("DELETE FROM %1.log WHERE n < (SELECT MAX(n) FROM `%1`.log) - 100")
                  .arg(copy));
    for (const QString& name : {copy, db, other}) roundtrip::Drop(name);
}

}  // namespace
