// The command line forms of a restore into another name and of some tables,
// through the real program: the fifth and sixth parameters, their exit
// statuses and the restore log's notes.
#include "support/RoundTrip.h"

namespace {

using e2e::Install;
using e2e::RunResult;
using roundtrip::Fingerprint;

QString Name(const char* stem) {
    return QStringLiteral("rae_%1_%2")
        .arg(QCoreApplication::applicationPid())
        .arg(QString::fromUtf8(stem));
}

TEST(RestoreAsCommandLine, RestoresUnderAnotherNameAndOnlySomeTables) {
    const QString db = Name("selvira_a");
    const QString other = Name("selvira_ab");
    // A name that needs quotes everywhere, passed as one parameter.
    const QString copy = Name("kopya dün/1");
    const QString tables = Name("tablolar");
    const QStringList made = {copy, tables, db, other};
    for (const QString& name : made) roundtrip::Drop(name);
    const auto prepared = roundtrip::Client(roundtrip::Scenario(
        roundtrip::DataDir() + QStringLiteral("/names/prepare.sql"), db, other));
    ASSERT_EQ(prepared.status, 0) << prepared.err.toStdString();
    const QString before = Fingerprint(db);
    Install install;
    const RunResult backup = install.Run({"-E", "-B", "-D" + db, "-Lx"});
    ASSERT_EQ(backup.status, 0) << backup.err.toStdString();
    const QString archive = install.Backups().value(0);

    RunResult r = install.Run({"-E", "-R", "-T", "-L" + archive, "-A" + copy});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
    EXPECT_SAME_FINGERPRINT(Fingerprint(db), before);
    EXPECT_SAME_FINGERPRINT(
        roundtrip::Unquoted(roundtrip::AsOriginal(Fingerprint(copy), copy, db), db),
        roundtrip::Unquoted(before, db));
    // Once there, it is replaced only with the setting's leave.
    r = install.Run({"-E", "-R", "-T", "-L" + archive, "-A" + copy});
    EXPECT_EQ(r.status, 4) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("[restore] ReplaceTarget=1"))) << r.err.toStdString();
    install.AppendConf(QStringLiteral("[restore]\nReplaceTarget=1\n"));
    r = install.Run({"-E", "-R", "-T", "-L" + archive, "-A" + copy});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();

    // Some tables, in either order of the two parameters.
    r = install.Run({"-E", "-R", "-T", "-L" + archive, "-Scari, log", "-A" + tables});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(roundtrip::Scalar(QStringLiteral("SELECT GROUP_CONCAT(TABLE_NAME ORDER BY 1) FROM "
                                               "information_schema.TABLES WHERE TABLE_SCHEMA = %1")
                                    .arg(roundtrip::Literal(tables))),
              QStringLiteral("cari,log"));
    r = install.Run({"-E", "-R", "-T", "-L" + archive, "-Syok"});
    EXPECT_EQ(r.status, 2) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("Seçilen yedekte şu tablolar yok: yok.")))
        << r.err.toStdString();
    // A mistyped choice starts nothing at all, and says where the
    // parameters are explained.
    r = install.Run({"-E", "-R", "-T", "-L" + archive, "-a" + copy});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.err.contains(QStringLiteral("5. parametere Farklı Ad / Tablolar")))
        << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("arkavo --help"))) << r.err.toStdString();
    EXPECT_SAME_FINGERPRINT(Fingerprint(db), before);

    const QStringList lines =
        QString::fromUtf8(roundtrip::ReadAll(install.Log())).split(QStringLiteral("\r\n"));
    // The attempt's line and the outcome's for each restore; a parameter that
    // fails its check starts none.
    ASSERT_EQ(lines.size(), 11) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("|hedef: %1 (yedekteki %2 başka adla)")
                                      .arg(QString(copy).replace(u'%', QStringLiteral("%25")), db)))
        << lines[1].toStdString();
    EXPECT_TRUE(lines[3].contains(QStringLiteral("|YAPILMADI: ")));
    EXPECT_TRUE(lines[5].contains(QStringLiteral("%1 veri tabanı değiştirildi").arg(copy)))
        << lines[5].toStdString();
    EXPECT_TRUE(lines[7].contains(QStringLiteral("|doğrulandı: "))) << lines[7].toStdString();
    EXPECT_TRUE(lines[7].contains(QStringLiteral("|hedef: %1 (yedekteki %2 başka adla) / "
                                                 "tablolar: cari, log / bağlı olup geri "
                                                 "yüklenmeyenler: ")
                                      .arg(tables, db)))
        << lines[7].toStdString();
    EXPECT_TRUE(
        lines[9].contains(QStringLiteral("|GEÇERSİZ: Seçilen yedekte şu tablolar yok: "
                                         "yok.")));
    for (const QString& name : made) roundtrip::Drop(name);
}

}  // namespace
