#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include <QProcess>
#include <QTemporaryDir>

#include "app/jobs/ConnectionProfile.h"
#include "app/uAna.h"
#include "platform/rtl/Config.h"
#include "platform/ui/Application.h"
#include "support/TestEnv.h"

namespace {

// The window's session against the real server, with the profile read from
// the arkavo.conf the test server wrote beside the test binaries.
class Profile : public testing::Test {
  protected:
    // The window is a member and so is built before this runs; Param is cleared after its
    // construction.
    void SetUp() override {
        Param = TParam{};
        testenv::Recorder().Clear();
        ui::Application::ResetForTests();
    }
    void TearDown() override {
        // Undoes the path some tests set, so that it does not reach the next one.
        rtl::SetConfigPath(QString());
        ui::Application::ResetForTests();
    }

    template <class F>
    static std::string outcome(F action) {
        // Exception stands last so that it cannot take the two more specific kinds. A type not
        // listed here passes on to the test framework.
        try {
            action();
            return "ok";
        } catch (const EAbort&) {
            return "abort";
        } catch (const EDAError& e) {
            return "EDAError " + std::to_string(e.ErrorCode());
        } catch (const Exception& e) {
            return "Exception " + e.Message().toStdString();
        }
    }
    static QStringList shown() { return testenv::Recorder().Contents(); }

    TfAna window{{{}, testenv::BinDir() + QStringLiteral("/arkavo"), true}};
};

TEST_F(Profile, ConnectsWithTheDecodedPasswordAndSelectsTheDatabase) {
    EXPECT_EQ(outcome([&] { window.ConnectSession(QStringLiteral("mysql"), false); }), "ok");
    EXPECT_EQ(window.MyCon.Server(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(window.MyCon.Port(), 3314);
    EXPECT_EQ(window.MyCon.Username(), QStringLiteral("tervalon_net"));
    EXPECT_EQ(window.MyCon.Password(), testenv::Password());
    // Asks the server itself which database is selected, not the client's settings.
    window.qSQL.SetSQL(QStringLiteral("SELECT DATABASE()"));
    window.qSQL.Open();
    EXPECT_EQ(window.qSQL.AsString(0), QStringLiteral("mysql"));
    EXPECT_TRUE(shown().isEmpty());
}

// Once the process holds the password, a crash leaves no core file with it.
TEST_F(Profile, AProcessHoldingThePasswordCannotBeDumped) {
    ASSERT_EQ(ConnectionProfile::Password(), testenv::Password());
    // The call returns the flag itself and -1 on failure, so a failed call cannot pass for 0. The
    // core size limit checked below is a separate barrier.
    EXPECT_EQ(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
    struct rlimit core {};
    ASSERT_EQ(::getrlimit(RLIMIT_CORE, &core), 0);
    EXPECT_EQ(core.rlim_cur, 0u);
}

TEST_F(Profile, UnknownDatabaseShowsTheMessageOnceAndEndsTheApplication) {
    EXPECT_EQ(outcome([&] { window.ConnectSession(QStringLiteral("t_app_no_such_db"), false); }),
              "abort");
    // Comparing the whole list also proves that no second message was shown.
    EXPECT_EQ(shown(),
              QStringList{QStringLiteral("'MySQL' sunucusu üzerinde veri tabanı bulunamadı.")});
    EXPECT_TRUE(ui::Application::Terminated());
}

TEST_F(Profile, WrongPasswordShows1045) {
    QTemporaryDir dir;
    QProcess encoder;
    // The wrong password goes through the real encoder, so the attempt fails at the server's login
    // and not while decoding. Closing the write channel gives the encoder its end of input.
    encoder.start(testenv::BinDir() + QStringLiteral("/arkavo-encode-password"));
    encoder.write("not-the-password\n");
    encoder.closeWriteChannel();
    ASSERT_TRUE(encoder.waitForFinished(10000));
    QFile conf(dir.path() + QStringLiteral("/arkavo.conf"));
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    conf.write("[connection]\nEncodedPassword=" + encoder.readAllStandardOutput());
    // Closed before the connection is tried, so that the buffered text is in the file when it is
    // read.
    conf.close();
    rtl::SetConfigPath(conf.fileName());
    EXPECT_EQ(outcome([&] { window.ConnectSession(QString(), false); }), "abort");
    // The text is compared exactly, including the two spaces after "veya".
    EXPECT_EQ(shown(),
              QStringList{QStringLiteral(
                  "'Kullanıcı Adı' ya da 'Parola' hatalı veya  kullanıcının erişim hakkı yok.")});
}

TEST_F(Profile, MissingPasswordSettingIsAClearErrorAndNoConnectionIsTried) {
    QTemporaryDir dir;
    QFile conf(dir.path() + QStringLiteral("/arkavo.conf"));
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    conf.write("[connection]\n; EncodedPassword=\n");
    conf.close();
    rtl::SetConfigPath(conf.fileName());
    const std::string result = outcome([&] { window.ConnectSession(QString(), false); });
    EXPECT_NE(result.find("EncodedPassword ayarı olmalı"), std::string::npos) << result;
    EXPECT_FALSE(window.MyCon.Connected());
}

// A file that cannot be read has no setting to miss: what is wrong is the file.
TEST_F(Profile, AMissingSettingsFileIsNamedAsMissingAndNoConnectionIsTried) {
    rtl::SetConfigPath(QStringLiteral("/nonexistent/arkavo.conf"));
    const std::string result = outcome([&] { window.ConnectSession(QString(), false); });
    EXPECT_EQ(result,
              "Exception Veri tabanı parolası okunamadı. Ayar dosyası /nonexistent/arkavo.conf "
              "bulunamadı. Programın klasöründe bir arkavo.conf dosyası olmalıdır (örneği: "
              "arkavo.conf.example).");
    EXPECT_FALSE(window.MyCon.Connected());
}

TEST_F(Profile, ConnectErrorOutsideTheTableIsShownByTheGuardAndTheJobStops) {
    // 70 characters exceed MySQL's limit of 64 for a database name, so the server rejects the name
    // itself. Unlike an unknown database, this leaves the application running.
    EXPECT_EQ(outcome([&] { window.ConnectSession(QString(70, u'x'), false); }), "abort");
    ASSERT_EQ(shown().size(), 1);
    EXPECT_TRUE(shown()[0].contains(QStringLiteral("Incorrect database name")))
        << shown()[0].toStdString();
    EXPECT_FALSE(ui::Application::Terminated());
}

TEST_F(Profile, MissingTableShowsTheTextWithTheServersOwnAndEnds) {
    // Called outside outcome(), so a failed connection fails the test here and is not mistaken for
    // the expected abort.
    window.ConnectSession(QStringLiteral("mysql"), true);
    EXPECT_EQ(
        outcome([&] { window.MyCon.ExecSQL(QStringLiteral("SELECT * FROM t_app_no_such_table")); }),
        "abort");
    ASSERT_EQ(shown().size(), 1);
    // The text ends in "Table " because the server's own message follows the Turkish sentence; the
    // table's name is checked separately.
    EXPECT_TRUE(shown()[0].startsWith(
        QStringLiteral("Gerçekleştirilmek istenen işlem için tablo bulunamadı. Table ")))
        << shown()[0].toStdString();
    EXPECT_TRUE(shown()[0].contains(QStringLiteral("t_app_no_such_table")));
    EXPECT_TRUE(ui::Application::Terminated());
}

TEST_F(Profile, OtherCodesReachTheCallerWithoutAMessage) {
    window.ConnectSession(QStringLiteral("mysql"), false);
    // The misspelt keyword is deliberate: it provokes syntax error 1064, which must arrive as
    // EDAError with its code intact.
    EXPECT_EQ(outcome([&] { window.MyCon.ExecSQL(QStringLiteral("SELEC 1")); }), "EDAError 1064");
    EXPECT_TRUE(shown().isEmpty());
    EXPECT_FALSE(ui::Application::Terminated());
}

}  // namespace
