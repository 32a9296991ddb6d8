// The program as it is installed: `cmake --install` into a temporary prefix,
// the installed program run from there against the real server, and the
// Debian package that scripts/package.sh makes of the same build tree.
#include <sys/stat.h>
#include <iostream>

#include "platform/rtl/Config.h"
#include "support/E2e.h"
#include "support/ProductDb.h"

namespace {

// The permission bits of `path` itself (a symbolic link is not followed).
int mode(const QString& path) {
    struct stat st {};
    // A path that cannot be read gives -1, which equals no permission value, so a missing file
    // fails the comparison in the caller instead of passing as mode 0.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return -1;
    // The mask drops the file type but keeps setuid, setgid and sticky: a folder with mode 02700
    // does not pass as 0700. As the type is lost here, callers that need a folder check isDir() as
    // well.
    return static_cast<int>(st.st_mode & 07777);
}

// A file that does not open is recorded as a failure but does not end the test, since ASSERT_TRUE
// cannot be used in a function that returns a value. The caller goes on with an empty text.
QString readAll(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return QString::fromUtf8(f.readAll());
}

// Every setting of arkavo.conf: those read today, and those of the restore's
// parallel sessions and of the cloud copy.
const std::pair<const char*, const char*> kSettings[] = {
    {"connection", "EncodedPassword"},
    {"ciphers", "AesDefaultKey"},
    {"ciphers", "AesInitVector"},
    {"ciphers", "AesKeyFiller"},
    {"ciphers", "StreamStart"},
    {"ciphers", "StreamMultiplier"},
    {"ciphers", "StreamAddend"},
    {"backup", "KeepLast"},
    {"backup", "KeepDays"},
    {"backup", "DiskGuard"},
    {"restore", "Sessions"},
    {"restore", "Verify"},
    {"cloud", "Folder"},
    {"cloud", "RcloneConfig"},
    {"cloud", "Timeout"},
    {"notify", "MailTo"},
    {"notify", "MailOn"},
    {"notify", "Sendmail"},
    {"status", "WarnHours"},
    {"status", "CritHours"},
};

// Each test gets a fresh installation under a temporary folder of its own, so a test may overwrite
// the settings or add backups without the next one seeing it. The server session is opened only by
// a test that needs a database.
class Installed : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(tmp_.isValid());
        // A prefix whose folders do not exist yet, as /opt/arkavo on a new machine.
        prefix_ = tmp_.path() + QStringLiteral("/opt/arkavo");
        // Runs after prefix_ is set, because both the install and at() build on it.
        install();
    }
    // The settings path outlives a test, while the files the tests point it to lie in tmp_ and go
    // with the fixture. It is therefore reset here, whatever the test did with it.
    void TearDown() override {
        rtl::SetConfigPath(QString());
        // admin_ is still null in tests that use no database, and in one that failed before it
        // opened the session.
        if (admin_)
            for (const QString& db : dropAtEnd_)
                admin_->ExecSQL(QStringLiteral("DROP DATABASE IF EXISTS `%1`").arg(db));
    }
    // Used by SetUp for the first installation and called again by a test for the upgrade. Both
    // write to the same prefix_, which is what makes the second call a reinstall.
    void install() const {
        e2e::Tool(testenv::CMake(), {"--install", testenv::BuildDir(), "--prefix", prefix_});
    }
    // Joins the text as it stands, so a trailing slash in `relative` is kept: at("Yedekler/") can
    // be followed directly by a file name.
    QString at(const QString& relative) const { return prefix_ + u'/' + relative; }

    QTemporaryDir tmp_;
    QString prefix_;
    std::unique_ptr<TMyConnection> admin_;
    // A name is added once its database has been created, and TearDown drops what is listed even
    // when the test stops early.
    QStringList dropAtEnd_;
};

TEST_F(Installed, LaysOutTheProgramWithOwnerOnlyBackupsLogAndSettings) {
    for (const char* file : {"arkavo", "arkavo-encode-password"})
        EXPECT_TRUE(QFileInfo(at(QString::fromUtf8(file))).isExecutable()) << file;
    for (const char* file :
         {"arkavo.conf.example", "LICENSES/README", "share/applications/arkavo.desktop",
          "share/icons/hicolor/scalable/apps/arkavo.svg",
          "lib/systemd/system/arkavo-backup.service", "lib/systemd/system/arkavo-backup.timer",
          "lib/systemd/system/arkavo-verify.service", "lib/systemd/system/arkavo-verify.timer",
          "lib/systemd/system/arkavo-binlog.service", "lib/systemd/system/arkavo-alert@.service"})
        EXPECT_TRUE(QFileInfo(at(QString::fromUtf8(file))).isFile()) << file;

    EXPECT_EQ(mode(at("Yedekler")), 0700);
    EXPECT_EQ(mode(at("Logs")), 0700);
    EXPECT_EQ(mode(at("arkavo.conf")), 0600);
    EXPECT_TRUE(QFileInfo(at("Yedekler")).isDir());
    EXPECT_TRUE(QFileInfo(at("Logs")).isDir());

    // LICENSES names the libraries the executable links, each with its text.
    const QString licences = readAll(at("LICENSES/README"));
    for (const char* library :
         {"libQt6Core.so.6", "libmariadb.so.3", "libz.so.1", "libstdc++.so.6"})
        EXPECT_TRUE(licences.contains(QString::fromUtf8(library))) << library << "\n"
                                                                   << licences.toStdString();
    const QRegularExpression text(QStringLiteral("licences in (\\S+\\.copyright)"));
    for (auto it = text.globalMatch(licences); it.hasNext();) {
        const QString file = it.next().captured(1);
        EXPECT_GT(QFileInfo(at(QStringLiteral("LICENSES/") + file)).size(), 0)
            << file.toStdString();
    }

    // The desktop entry and the units name this prefix.
    const QString desktop = readAll(at("share/applications/arkavo.desktop"));
    EXPECT_TRUE(desktop.contains(QStringLiteral("\nExec=") + at("arkavo") +
                                 QStringLiteral(" -H -B -T -Lx\n")))
        << desktop.toStdString();
    EXPECT_TRUE(desktop.contains(QStringLiteral("\nIcon=") +
                                 at("share/icons/hicolor/scalable/apps/arkavo.svg")))
        << desktop.toStdString();
    e2e::Tool(QStringLiteral("desktop-file-validate"), {at("share/applications/arkavo.desktop")});
    // The three services run as the service user, confined alike, each its
    // own task; a failure of the backup or the verification is mailed by
    // the alert's unit.
    struct Unit {
        const char* file;
        const char* task;
        bool alerted;
    };
    for (const Unit& unit : {Unit{"arkavo-backup.service", " -E -B -T -Lx", true},
                             Unit{"arkavo-verify.service", " -E -V -T -L", true},
                             Unit{"arkavo-alert@.service", " --alert %i", false}}) {
        const QString text = readAll(at("lib/systemd/system/") + QLatin1String(unit.file));
        QStringList lines{
            QStringLiteral("ExecStart=") + at("arkavo") + QLatin1String(unit.task),
            QStringLiteral("User=arkavo"), QStringLiteral("ProtectSystem=strict"),
            QStringLiteral("ReadWritePaths=\"%1\" \"%2\"").arg(at("Yedekler"), at("Logs")),
            QStringLiteral("Type=oneshot")};
        if (unit.alerted) lines << QStringLiteral("OnFailure=arkavo-alert@%N.service");
        for (const QString& line : std::as_const(lines))
            EXPECT_TRUE(text.contains(u'\n' + line + u'\n'))
                << unit.file << ": " << line.toStdString() << "\n"
                << text.toStdString();
    }
    // The nightly backup and the weekly verification.
    struct Timer {
        const char* file;
        const char* calendar;
    };
    for (const Timer& timer : {Timer{"arkavo-backup.timer", "OnCalendar=*-*-* 02:30:00"},
                               Timer{"arkavo-verify.timer", "OnCalendar=Sun *-*-* 04:30:00"}}) {
        const QString text = readAll(at("lib/systemd/system/") + QLatin1String(timer.file));
        for (const char* line : {timer.calendar, "Persistent=true", "WantedBy=timers.target"})
            EXPECT_TRUE(text.contains(u'\n' + QString::fromUtf8(line) + u'\n'))
                << timer.file << ": " << line;
    }
    // The log archiver: the same confinement, running until it is stopped
    // and taken up again after a run that ended.
    const QString archiver = readAll(at("lib/systemd/system/arkavo-binlog.service"));
    for (const QString& line :
         {QStringLiteral("ExecStart=") + at("arkavo") + QStringLiteral(" -E -G -T -Lx"),
          QStringLiteral("User=arkavo"), QStringLiteral("ProtectSystem=strict"),
          QStringLiteral("ReadWritePaths=\"%1\" \"%2\"").arg(at("Yedekler"), at("Logs")),
          QStringLiteral("Type=simple"), QStringLiteral("Restart=always"),
          QStringLiteral("WantedBy=multi-user.target")})
        EXPECT_TRUE(archiver.contains(u'\n' + line + u'\n')) << line.toStdString() << "\n"
                                                             << archiver.toStdString();
}

TEST_F(Installed, ExampleCommentsEverySettingAndTheFirstSettingsFileIsTheExample) {
    // Commented: the settings reader finds none of them in the example.
    rtl::SetConfigPath(at("arkavo.conf.example"));
    for (const auto& [section, key] : kSettings)
        EXPECT_FALSE(rtl::ConfigValue(QString::fromUtf8(section), QString::fromUtf8(key))) << key;

    // Uncommented, each is found in its section.
    QString example = readAll(at("arkavo.conf.example"));
    // Compared before the replacement below, which changes `example` in place.
    EXPECT_EQ(readAll(at("arkavo.conf")), example);
    // (?m) lets ^ match at the start of every line. ";KeepLast=3" becomes "KeepLast=3", while ";
    // KeepLast=3" stays a comment, because a word character must follow the semicolon directly.
    example.replace(QRegularExpression(QStringLiteral("(?m)^;(\\w+=)")), QStringLiteral("\\1"));
    const QString uncommented = tmp_.path() + QStringLiteral("/uncommented.conf");
    QFile out(uncommented);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(example.toUtf8());
    // Closing writes out what is still buffered. The settings reader opens the file by its path
    // and could otherwise find it incomplete.
    out.close();
    rtl::SetConfigPath(uncommented);
    for (const auto& [section, key] : kSettings)
        EXPECT_TRUE(rtl::ConfigValue(QString::fromUtf8(section), QString::fromUtf8(key))) << key;
}

TEST_F(Installed, InstalledProgramBacksUpAndAReinstallKeepsSettingsAndBackups) {
    const e2e::RunResult version = e2e::RunHeadless(at("arkavo"), prefix_, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, QStringLiteral("arkavo ") + testenv::Version() + u'\n');

    // The test account's password, written into the installed file so its
    // mode stays the install's.
    const QByteArray settings =
        readAll(testenv::BinDir() + QStringLiteral("/arkavo.conf")).toUtf8();
    {
        // Truncating keeps the same file, and with it the 0600 set by the install; deleting and
        // creating it anew would give it default permissions. The block closes the file before the
        // program is run.
        QFile conf(at("arkavo.conf"));
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly | QIODevice::Truncate));
        conf.write(settings);
    }
    // Kept in the fixture rather than in a local variable, because TearDown drops the database
    // through this session.
    admin_ = dbtest::OpenSession(QString(), true);
    // The process id keeps two test runs on one server from using the same database.
    const QString db =
        QStringLiteral("selvira_e2e_installed_%1").arg(QCoreApplication::applicationPid());
    e2e::createProductDb(*admin_, db, 2);
    dropAtEnd_ << db;

    const e2e::RunResult backup =
        e2e::RunHeadless(at("arkavo"), prefix_, {"-E", "-B", "-D" + db, "-Lx"});
    ASSERT_EQ(backup.status, 0) << backup.err.toStdString();
    const QStringList archives = QDir(at("Yedekler")).entryList(QDir::Files);
    // Has to stop the test on failure, since front() on an empty list is not allowed. The list is
    // also the reference for the check after the reinstall.
    ASSERT_EQ(archives.size(), 1) << archives.join(u' ').toStdString();
    EXPECT_TRUE(archives.front().startsWith(db + u'_')) << archives.front().toStdString();
    e2e::ExpectArchiveTests(at("Yedekler/") + archives.front());

    // An upgrade in place: the settings, the backups and the modes stay.
    install();
    // The first installation put the example here and the test replaced it with its own settings.
    // Finding those again shows that the second install did not copy the example over them.
    EXPECT_EQ(readAll(at("arkavo.conf")).toUtf8(), settings);
    EXPECT_EQ(QDir(at("Yedekler")).entryList(QDir::Files), archives);
    EXPECT_EQ(mode(at("arkavo.conf")), 0600);
    EXPECT_EQ(mode(at("Yedekler")), 0700);
    EXPECT_EQ(mode(at("Logs")), 0700);
}

// No package is made without its maintainer in Debian's form: the
// placeholder address of old (a host that is no domain) is refused as well,
// and the message says how to give one.
TEST(Package, IsNotMadeWithoutAMaintainer) {
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    for (const QStringList& given :
         {QStringList{}, QStringList{"--maintainer", "Arkavo maintainers <arkavo@localhost>"},
          QStringList{"--maintainer", "sinama@arkavo.com.tr"}}) {
        SCOPED_TRACE(given.join(u' ').toStdString());
        QProcess package;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"ARKAVO_PACKAGE_MAINTAINER", "DEBEMAIL", "DEBFULLNAME"})
            env.remove(QString::fromLatin1(name));
        package.setProcessEnvironment(env);
        package.start(
            testenv::SourceDir() + QStringLiteral("/scripts/package.sh"),
            given + QStringList{"--from-build", testenv::BuildDir(), "--output", out.path()});
        ASSERT_TRUE(package.waitForFinished(60000));
        EXPECT_NE(package.exitCode(), 0);
        EXPECT_TRUE(package.readAllStandardError().contains("--maintainer \"Name <address>\""));
        EXPECT_TRUE(QDir(out.path()).entryList({QStringLiteral("*.deb")}).isEmpty());
    }
}

// The maintainer a package of the tests is made with.
const QString kMaintainer = QStringLiteral("Arkavo Sınama <sinama@arkavo.com.tr>");

// The Debian package of this build tree, made by scripts/package.sh with
// CPack on the tree as it is built.
TEST(Package, DebianPackageHoldsTheProgramUnitsAndMaintainerScriptsButNoUserFiles) {
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    const QString printed = e2e::Tool(
        testenv::SourceDir() + QStringLiteral("/scripts/package.sh"),
        {"--maintainer", kMaintainer, "--from-build", testenv::BuildDir(), "--output", out.path()},
        600000);
    const QString deb = printed.trimmed().split(u'\n').last();
    const QString arch = e2e::Tool(QStringLiteral("dpkg"), {"--print-architecture"}).trimmed();
    EXPECT_EQ(deb, out.path() + QStringLiteral("/arkavo_%1_%2.deb").arg(testenv::Version(), arch));
    ASSERT_TRUE(QFileInfo(deb).isFile()) << printed.toStdString();

    auto field = [&](const char* name) {
        return e2e::Tool(QStringLiteral("dpkg-deb"), {"-f", deb, QString::fromUtf8(name)})
            .trimmed();
    };
    EXPECT_EQ(field("Package"), QStringLiteral("arkavo"));
    EXPECT_EQ(field("Version"), testenv::Version());
    EXPECT_EQ(field("Architecture"), arch);
    EXPECT_EQ(field("Recommends"), QStringLiteral("rclone, qt6-translations-l10n"));
    EXPECT_EQ(field("Maintainer"), kMaintainer);
    EXPECT_FALSE(field("Description").isEmpty());
    // Depends names the packages of exactly the libraries LICENSES names
    // (what the executables link; OpenSSL only where a build links it),
    // and passwd for the service user.
    QStringList depends;
    for (const QString& entry : field("Depends").split(QStringLiteral(", ")))
        depends << entry.section(u' ', 0, 0);
    for (const char* package : {"libqt6core6", "libqt6gui6", "libqt6widgets6", "libmariadb3",
                                "zlib1g", "libc6", "passwd"})
        EXPECT_TRUE(depends.contains(QString::fromUtf8(package))) << package;
    EXPECT_TRUE(depends.filter(QRegularExpression(QStringLiteral("^libzip\\d"))).size() == 1)
        << depends.join(u',').toStdString();

    QStringList paths;
    for (const QString& line :
         e2e::Tool(QStringLiteral("dpkg-deb"), {"-c", deb}).split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList columns = line.simplified().split(u' ');
        ASSERT_GE(columns.size(), 6) << line.toStdString();
        EXPECT_EQ(columns[1], QStringLiteral("root/root")) << line.toStdString();
        paths << columns[5];
    }
    for (const char* path :
         {"./opt/arkavo/arkavo", "./opt/arkavo/arkavo-encode-password",
          "./opt/arkavo/arkavo.conf.example", "./opt/arkavo/LICENSES/README",
          "./usr/lib/systemd/system/arkavo-backup.service",
          "./usr/lib/systemd/system/arkavo-backup.timer",
          "./usr/lib/systemd/system/arkavo-verify.service",
          "./usr/lib/systemd/system/arkavo-verify.timer",
          "./usr/lib/systemd/system/arkavo-binlog.service",
          "./usr/lib/systemd/system/arkavo-alert@.service",
          "./usr/share/applications/arkavo.desktop",
          "./usr/share/icons/hicolor/scalable/apps/arkavo.svg", "./usr/share/doc/arkavo/copyright",
          "./usr/share/doc/arkavo/changelog.gz", "./usr/share/lintian/overrides/arkavo"})
        EXPECT_TRUE(paths.contains(QString::fromUtf8(path))) << path;
    // What belongs to the installation is made by postinst, so dpkg never
    // replaces or removes it.
    for (const char* path :
         {"./opt/arkavo/arkavo.conf", "./opt/arkavo/Yedekler/", "./opt/arkavo/Logs/"})
        EXPECT_FALSE(paths.contains(QString::fromUtf8(path))) << path;

    // The units name the package's prefix and nothing enables them.
    const QString unpacked = out.path() + QStringLiteral("/root");
    e2e::Tool(QStringLiteral("dpkg-deb"), {"-x", deb, unpacked});
    QStringList licensed{QStringLiteral("passwd")};
    const QRegularExpression package(QStringLiteral("Debian package (\\S+),"));
    for (auto it =
             package.globalMatch(readAll(unpacked + QStringLiteral("/opt/arkavo/LICENSES/README")));
         it.hasNext();)
        licensed << it.next().captured(1);
    licensed.removeDuplicates();
    licensed.sort();
    depends.sort();
    EXPECT_EQ(depends, licensed);
    const QString service =
        readAll(unpacked + QStringLiteral("/usr/lib/systemd/system/arkavo-backup.service"));
    EXPECT_TRUE(service.contains(QStringLiteral("\nExecStart=/opt/arkavo/arkavo -E -B -T -Lx\n")))
        << service.toStdString();
    EXPECT_TRUE(service.contains(
        QStringLiteral("\nReadWritePaths=\"/opt/arkavo/Yedekler\" \"/opt/arkavo/Logs\"\n")));
    EXPECT_TRUE(readAll(unpacked + QStringLiteral("/usr/lib/systemd/system/arkavo-verify.service"))
                    .contains(QStringLiteral("\nExecStart=/opt/arkavo/arkavo -E -V -T -L\n")));
    // The changelog's newest entry is the package's version, by its maintainer.
    const QString changelog = e2e::Tool(
        QStringLiteral("zcat"), {unpacked + QStringLiteral("/usr/share/doc/arkavo/changelog.gz")});
    EXPECT_TRUE(changelog.startsWith(QStringLiteral("arkavo (%1) ").arg(testenv::Version())))
        << changelog.toStdString();
    EXPECT_TRUE(changelog.contains(QStringLiteral("\n -- ") + kMaintainer + QStringLiteral("  ")))
        << changelog.toStdString();

    // Debian's own checker finds neither an error nor a warning; where the
    // package departs from Debian's rules on purpose, its overrides say why.
    QProcess lintian;
    lintian.start(QStringLiteral("lintian"),
                  {QStringLiteral("--fail-on"), QStringLiteral("error,warning"), deb});
    ASSERT_TRUE(lintian.waitForFinished(300000));
    EXPECT_EQ(lintian.exitCode(), 0) << lintian.readAllStandardOutput().toStdString();

    const QString control = out.path() + QStringLiteral("/control");
    e2e::Tool(QStringLiteral("dpkg-deb"), {"-e", deb, control});
    for (const char* script : {"postinst", "prerm", "postrm"}) {
        const QString path = control + u'/' + QString::fromUtf8(script);
        EXPECT_EQ(mode(path), 0755) << script;
        EXPECT_FALSE(readAll(path).contains(QStringLiteral("systemctl enable"))) << script;
    }

    // The maintainer scripts run as dpkg runs them, in a namespace of their own.
    if (::geteuid() != 0) {
        std::cerr << "[  NOTE    ] not root: the maintainer scripts are not run\n";
        return;
    }
    const QString scratch = out.path() + QStringLiteral("/scratch");
    ASSERT_TRUE(QDir().mkpath(scratch));
    e2e::Tool(
        QStringLiteral("unshare"),
        {"--mount", "--propagation", "private", "sh",
         testenv::SourceDir() + QStringLiteral("/tests/e2e/maintainer-scripts.sh"), deb, scratch});
}

}  // namespace
