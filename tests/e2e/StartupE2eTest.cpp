#include <gtest/gtest.h>

#include "support/E2e.h"

namespace {

std::pair<int, QString> runHeadless(const QStringList& args) {
    const e2e::Install install;
    const e2e::RunResult r = install.Run(args);
    return {r.status, r.err};
}

TEST(Startup, WithoutParametersPrintsTheFourMessagesInOrderAndFails) {
    const auto [status, err] = runHeadless({});
    EXPECT_NE(status, 0);
    const QStringList expected = {
        QStringLiteral("1. parametere Otomatik İşlem: -E[vet]/-H[ayır] olabilir."),
        QStringLiteral("2. parametere Görev: -B[ackup]/-R[estore] olabilir."),
        QStringLiteral("3. parametere Vt: -T veya -D[atabase]DbName olabilir."),
        QStringLiteral("4. parametere Lokasyon: -L[okal]DosyaAdı/-C[loud]HizmetAdı olabilir."),
    };
    qsizetype at = 0;
    for (const QString& m : expected) {
        const qsizetype found = err.indexOf(m, at);
        EXPECT_GE(found, at) << m.toStdString() << "\nin:\n" << err.toStdString();
        if (found >= 0) at = found + m.size();
    }
}

TEST(Startup, InteractiveRunWithoutADisplayEndsAtOnce) {
    const auto [status, err] = runHeadless({"-H", "-B", "-Dselvira_db", "-Lx"});
    EXPECT_NE(status, 0);
    EXPECT_TRUE(err.contains(QStringLiteral("-H"))) << err.toStdString();
}

}  // namespace

namespace {

// "--help" and "--version" as the first parameter are answered on standard
// output with status 0; any other first parameter, however close, meets the
// parameter checks and their messages.
struct FirstParameterCase {
    QStringList args;
    bool answered;
    QString expected;  // on standard output when answered, else on standard error
};

TEST(Startup, OnlyHelpAndVersionAsFirstParameterAreAnsweredWithoutAJob) {
    const e2e::Install install;
    const QString first =
        QStringLiteral("1. parametere Otomatik İşlem: -E[vet]/-H[ayır] olabilir.");
    const QString second = QStringLiteral("2. parametere Görev: -B[ackup]/-R[estore] olabilir.");
    const FirstParameterCase cases[] = {
        {{"--version"}, true, QStringLiteral("arkavo ") + testenv::Version() + u'\n'},
        {{"--version", "-B", "-T", "-Lx"},
         true,
         QStringLiteral("arkavo ") + testenv::Version() + u'\n'},
        {{"--help"}, true, QStringLiteral("Usage: arkavo <mode> <task> <database> <location>")},
        {{"--help", "-B"},
         true,
         QStringLiteral("Files beside the executable, in ") + install.Path()},
        {{"--HELP", "-B", "-T", "-Lx"}, false, first},
        {{"-help", "-B", "-T", "-Lx"}, false, first},
        {{"--versions", "-B", "-T", "-Lx"}, false, first},
        {{"-E", "--version", "-T", "-Lx"}, false, second},
    };
    for (const FirstParameterCase& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const e2e::RunResult r = install.Run(c.args);
        if (c.answered) {
            EXPECT_EQ(r.status, 0) << r.err.toStdString();
            EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
            if (c.args.front() == QLatin1String("--version")) {
                EXPECT_EQ(r.out, c.expected);
            } else {
                EXPECT_TRUE(r.out.contains(c.expected)) << r.out.toStdString();
            }
        } else {
            EXPECT_NE(r.status, 0);
            EXPECT_TRUE(r.err.contains(c.expected)) << r.err.toStdString();
            EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
        }
    }
}

TEST(Startup, HelpShowsTheCommandLineOfTheReadme) {
    const e2e::Install install;
    const e2e::RunResult r = install.Run({"--help"});
    ASSERT_EQ(r.status, 0);
    for (const char* part :
         {"-E", "-H", "-B", "-R", "-T", "-D<name>", "-L<file>", "-C<service>",
          "arkavo -E -B -Dselvira_db -Lx", "arkavo -H -R -T -Lselvira_db_05032024_142301_007.zip",
          "Exit status: 0", "non-zero", "arkavo.conf", "EncodedPassword", "Yedekler/",
          "Logs/Restore.Log"})
        EXPECT_TRUE(r.out.contains(QString::fromUtf8(part))) << part;
}

struct SettingsFileCase {
    const char* name;
    const char* prepare;  // sh, in the install folder
    const char* message;  // %1: the file's path, %2: the system's reason
    bool unprivileged;    // run without root's right to read any file
};

class SettingsFile : public testing::TestWithParam<SettingsFileCase> {};

// What keeps arkavo.conf from being read is said, not a missing password.
TEST_P(SettingsFile, ThatCannotBeReadIsNamedWithWhatIsWrong) {
    const e2e::Install install;
    e2e::Tool(QStringLiteral("sh"), {"-c", QString::fromUtf8(GetParam().prepare), "sh",
                                     install.Path() + QStringLiteral("/arkavo.conf")});
    const QStringList wrapper =
        GetParam().unprivileged
            ? QStringList{"setpriv", "--bounding-set=-dac_override,-dac_read_search", "--"}
            : QStringList{};
    const e2e::RunResult r = install.Run({"-E", "-B", "-Dselvira_e2e_ayarsiz", "-Lx"}, wrapper);
    EXPECT_NE(r.status, 0);
    // The system's reason (%2) is in the words of the system's language.
    QString pattern = QRegularExpression::escape(QString::fromUtf8(GetParam().message)
                                                     .replace(QStringLiteral("%1"), "FILEPATH")
                                                     .replace(QStringLiteral("%2"), "REASON"));
    pattern.replace(QStringLiteral("FILEPATH"),
                    QRegularExpression::escape(install.Path() + QStringLiteral("/arkavo.conf")));
    pattern.replace(QStringLiteral("REASON"), QStringLiteral("[^()]+"));
    EXPECT_EQ(r.err.count(QRegularExpression(pattern)), 1) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QStringLiteral("EncodedPassword"))) << r.err.toStdString();
    EXPECT_TRUE(install.Backups().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, SettingsFile,
    testing::Values(
        SettingsFileCase{"Missing", "rm \"$1\"",
                         "Veri tabanı parolası okunamadı. Ayar dosyası %1 bulunamadı. Programın "
                         "klasöründe bir arkavo.conf dosyası olmalıdır (örneği: "
                         "arkavo.conf.example).",
                         false},
        SettingsFileCase{"AFolder", "rm \"$1\" && mkdir \"$1\"",
                         "Veri tabanı parolası okunamadı. Ayar dosyası %1 okunamadı: bu bir dosya "
                         "değil, bir klasör. Yerine arkavo.conf dosyası konmalıdır.",
                         false},
        SettingsFileCase{"Unreadable", "chmod 000 \"$1\"",
                         "Veri tabanı parolası okunamadı. Ayar dosyası %1 okunamadı (%2). Dosya, "
                         "programı çalıştıran kullanıcı tarafından okunabilir "
                         "olmalıdır.",
                         true}),
    [](const testing::TestParamInfo<SettingsFileCase>& info) {
        return std::string(info.param.name);
    });

}  // namespace
