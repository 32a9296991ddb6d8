/*
 * Runs the installed program as a child process and checks how it answers or refuses before a
 * backup or restore is done: the parameter messages, the help and version texts, and the errors
 * about an arkavo.conf it can't read. A run goes through an e2e::Install and comes back as an exit
 * status plus the two output streams, which the tests compare with fixed Turkish or English texts.
 * runHeadless serves the tests that need only the status and standard error, while runInLocale
 * controls the locale variables, because the help's language depends on them. The wider checks are
 * tables of cases, so a new case is normally a new row.
 */
#include <gtest/gtest.h>

#include "app/settings/Settings.h"
#include "support/E2e.h"

namespace {

// The installation lives only for this call, so a test that needs its path or files afterwards has
// to make its own Install. Standard output is dropped.
std::pair<int, QString> runHeadless(const QStringList& args) {
    const e2e::Install install;
    const e2e::RunResult r = install.Run(args);
    return {r.status, r.err};
}

TEST(Startup, WithoutParametersPrintsTheFourMessagesInOrderAndFails) {
    const auto [status, err] = runHeadless({});
    EXPECT_NE(status, 0);
    // The order of this list matters: the loop below looks for each message only after the one
    // before it.
    const QStringList expected = {
        QStringLiteral("1. parametere Otomatik İşlem: -E[vet]/-H[ayır] olabilir."),
        QStringLiteral("2. parametere Görev: -B[ackup]/-R[estore] olabilir."),
        QStringLiteral("3. parametere Vt: -T veya -D[atabase]DbName olabilir."),
        QStringLiteral("4. parametere Lokasyon: -L[okal]DosyaAdı/-C[loud]HizmetAdı olabilir."),
    };
    // Each message is followed by the line that says where the parameters
    // are explained.
    const QString hint = QStringLiteral("Parametrelerin açıklaması için: arkavo --help");
    // Where the next search starts. A message printed too early lies before this point, so indexOf
    // returns -1 and the check fails.
    qsizetype at = 0;
    for (const QString& m : expected) {
        const qsizetype found = err.indexOf(m, at);
        EXPECT_GE(found, at) << m.toStdString() << "\nin:\n" << err.toStdString();
        // Leaves `at` where it was, so one missing message doesn't stop the later ones from being
        // found and checked.
        if (found < 0) continue;
        const qsizetype hinted = err.indexOf(hint, found);
        EXPECT_GE(hinted, found) << m.toStdString();
        // Counts the line breaks from the start of the message to its hint. One break means the
        // hint is on the very next line; the fourth message has three, so two more lines stand
        // between it and its hint.
        EXPECT_EQ(err.mid(found, hinted - found).count(u'\n'), m.startsWith(u'4') ? 3 : 1)
            << err.mid(found, hinted - found).toStdString();
        at = found + m.size();
    }
    // The loop looks only at the first hint after each message, so this total is what catches an
    // extra one.
    EXPECT_EQ(e2e::Count(err, hint), 4) << err.toStdString();
}

TEST(Startup, InteractiveRunWithoutADisplayEndsAtOnce) {
    // All four parameters have forms that the messages above allow; -H is the choice that asks for
    // a run that isn't automatic.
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
    // Also selects the stream that must stay empty: standard error when true, standard output when
    // false.
    bool answered;
    QString expected;  // on standard output when answered, else on standard error
};

// Runs the program with no locale asked for (the help is then Turkish), or
// with the locale variables `locale` (NAME=value) set and the others unset.
e2e::RunResult runInLocale(const e2e::Install& install, const QStringList& args,
                           const QStringList& locale = {}) {
    // LC_ALL overrides LC_MESSAGES, which overrides LANG, so a value inherited from the tester's
    // shell could change the language. The assignments in `locale` must follow the -u options,
    // since env reads its options first.
    return install.Run(
        args, QStringList{"env", "-u", "LC_ALL", "-u", "LC_MESSAGES", "-u", "LANG"} + locale);
}

TEST(Startup, OnlyHelpAndVersionAsFirstParameterAreAnsweredWithoutAJob) {
    // One installation serves the whole table, because an expected text below contains its path
    // and must match the run.
    const e2e::Install install;
    const QString first =
        QStringLiteral("1. parametere Otomatik İşlem: -E[vet]/-H[ayır] olabilir.");
    const QString second = QStringLiteral("2. parametere Görev: -B[ackup]/-R[estore] olabilir.");
    // The refused rows differ from the real options by case, by one dash or by one letter. In the
    // last row -E is a valid first parameter, so "--version" is judged as the second and the
    // second message is expected.
    const FirstParameterCase cases[] = {
        {{"--version"}, true, QStringLiteral("arkavo ") + testenv::Version() + u'\n'},
        {{"--version", "-B", "-T", "-Lx"},
         true,
         QStringLiteral("arkavo ") + testenv::Version() + u'\n'},
        {{"--help"}, true, QStringLiteral("Kullanım: arkavo <kip> <görev> <veri tabanı> <konum>")},
        {{"--help", "-B"},
         true,
         QStringLiteral("Programın yazdığı dosyalar, ") + install.Path() +
             QStringLiteral(" içinde:")},
        {{"--HELP", "-B", "-T", "-Lx"}, false, first},
        {{"-help", "-B", "-T", "-Lx"}, false, first},
        {{"--versions", "-B", "-T", "-Lx"}, false, first},
        {{"-E", "--version", "-T", "-Lx"}, false, second},
    };
    for (const FirstParameterCase& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const e2e::RunResult r = runInLocale(install, c.args);
        if (c.answered) {
            EXPECT_EQ(r.status, 0) << r.err.toStdString();
            EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
            // The version is compared whole, line end included, so the job parameters after it
            // can't add any output. The help is long and is only searched for a part.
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

struct HelpCase {
    // Becomes the last part of the test's name, where GoogleTest accepts only letters, digits and
    // underscores.
    const char* name;
    // NAME=value entries; an empty list leaves all three variables unset.
    QStringList locale;  // the locale variables set
    bool english;
};

class Help : public testing::TestWithParam<HelpCase> {};

// "--help" is Turkish like every other text of the program, English where
// the locale asks for it, and names in either language the command line,
// the settings and every file the program writes.
TEST_P(Help, ShowsTheCommandLineTheSettingsAndTheFilesInTheLocalesLanguage) {
    const e2e::Install install;
    const e2e::RunResult r = runInLocale(install, {"--help"}, GetParam().locale);
    // Stops here on failure, since a run without help text would only add a failure for each part
    // searched below.
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    const bool english = GetParam().english;
    // Expected in both languages. The Turkish parameter labels are among them, so the English help
    // has to keep them as they are.
    QStringList parts = {"-E",
                         "-H",
                         "-B",
                         "-R",
                         "-V",
                         "-G",
                         "-T",
                         "-L<",
                         "-C<",
                         "-A<",
                         "-S<",
                         "5, 6. Farklı Ad / Tablolar",
                         "1. Otomatik İşlem: -E[vet]/-H[ayır]",
                         "2. Görev: -B[ackup]/-R[estore]",
                         "3. Vt: -T veya -D[atabase]DbName",
                         "4. Lokasyon: -L[okal]DosyaAdı/-C[loud]HizmetAdı",
                         "arkavo -E -B -Dselvira_db -Lx",
                         "arkavo -H -R -T -Lselvira_db_05032024_142301_007.zip",
                         "arkavo.conf",
                         "[connection] EncodedPassword",
                         "[backup] KeepLast=N",
                         "[backup] KeepDays=",
                         "[restore] Verify=0|1",
                         "[restore] Sessions=N",
                         "Yedekler/",
                         "Logs/Backup.Log",
                         "Logs/Restore.Log",
                         "Logs/Verify.Log",
                         "Logs/Cloud.Log",
                         "Logs/Binlog.Log",
                         "Yedekler/binlog/",
                         "arkavo -E -G -T -Lx",
                         "log_bin, binlog_format=ROW, server_id=1",
                         "Logs/Notify.Log",
                         "[notify] MailTo=",
                         "[notify] MailOn=failure|always",
                         "[notify] Sendmail=",
                         "[status] WarnHours=",
                         "arkavo --status [-D<",
                         "arkavo --alert <",
                         "arkavo-alert@.service",
                         "0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN",
                         "printf '%s' '",
                         "%2C",
                         "%25"};
    // Only the wording that depends on the language; each list is searched for in its own language
    // alone.
    parts << (english ? QStringList{"Usage: arkavo <mode> <task> <database> <location> [-A<name>]",
                                    "Exit status, by what the job came to:", "  2  a parameter",
                                    "  9  stopped", "Files the program writes, in ",
                                    "a bad [notify] value does not stop the job"}
                      : QStringList{"Kullanım: arkavo <kip> <görev> <veri tabanı> <konum> [-A<ad>]",
                                    "Çıkış durumu, işin sonucuna göre:", "  2  geçersiz",
                                    "  9  iş yarıda", "Programın yazdığı dosyalar, ",
                                    "[notify] ayarlarından biri geçersizse iş yine yapılır"});
    // Every setting a job takes, as the settings' table has it.
    for (const TSettingRow& row : SettingRows()) {
        // Rows marked as used by no job are not required in the help. For the others, section and
        // key are separate parts, so this proves that both appear, not that they stand together.
        if (row.uses == kNoJob) continue;
        parts << u'[' + QString(row.section) + QStringLiteral("] ") << QString(row.key);
    }
    // The outcome lines of the restore log.
    parts << "doğrulandı: "
          << "DOĞRULANAMADI: "
          << "YAPILMADI: "
          << "DURDURULDU: "
          << "BOZUK: "
          << "MEŞGUL: ";
    // EXPECT rather than ASSERT, so one run reports every missing part.
    for (const QString& part : std::as_const(parts))
        EXPECT_TRUE(r.out.contains(part)) << part.toStdString() << "\nin:\n" << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(install.Path()));
    // A phrase of the Turkish text, checked both ways: it must appear in the Turkish help and must
    // not be left in the English one.
    EXPECT_EQ(r.out.contains(QStringLiteral("yedekler ve")), !english);
}

// Two rows pin the precedence of the variables. In PlainC, LC_ALL=C beats an English LANG and the
// help stays Turkish; in EnglishMessages, LC_MESSAGES beats a Turkish LANG and the help is
// English.
INSTANTIATE_TEST_SUITE_P(
    Table, Help,
    testing::Values(HelpCase{"NoLocale", {}, false},
                    HelpCase{"Turkish", {"LANG=tr_TR.UTF-8"}, false},
                    HelpCase{"PlainC", {"LANG=en_US.UTF-8", "LC_ALL=C"}, false},
                    HelpCase{"English", {"LANG=en_US.UTF-8"}, true},
                    HelpCase{
                        "EnglishMessages", {"LANG=tr_TR.UTF-8", "LC_MESSAGES=en_GB.UTF-8"}, true}),
    [](const testing::TestParamInfo<HelpCase>& info) { return info.param.name; });

struct SettingsFileCase {
    const char* name;
    // Gets the path of arkavo.conf as "$1", which needs its quotes in case the path holds spaces.
    const char* prepare;  // sh, in the install folder
    const char* message;  // %1: the file's path, %2: the system's reason
    bool unprivileged;    // run without root's right to read any file
};

class SettingsFile : public testing::TestWithParam<SettingsFileCase> {};

// What keeps arkavo.conf from being read is said, not a missing password.
TEST_P(SettingsFile, ThatCannotBeReadIsNamedWithWhatIsWrong) {
    const e2e::Install install;
    // The argument after the script becomes $0, so the second "sh" is a placeholder that makes the
    // path $1.
    e2e::Tool(QStringLiteral("sh"), {"-c", QString::fromUtf8(GetParam().prepare), "sh",
                                     install.Path() + QStringLiteral("/arkavo.conf")});
    // Root may read a file even with mode 000, so as root the Unreadable case would meet no error.
    // Taking these two capabilities out of the bounding set keeps the started program from having
    // them.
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
    // Any text without parentheses, but at least one character, so an empty "()" fails. Messages
    // without %2 have no REASON and are not changed.
    pattern.replace(QStringLiteral("REASON"), QStringLiteral("[^()]+"));
    // Exactly one match, so the same error reported twice fails too.
    EXPECT_EQ(r.err.count(QRegularExpression(pattern)), 1) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QStringLiteral("EncodedPassword"))) << r.err.toStdString();
    EXPECT_TRUE(install.Backups().isEmpty());
}

// The first two rows need no wrapper, because a missing file or a folder in its place can't be
// read as a file by root either.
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
