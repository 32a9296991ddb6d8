/*
 * Tests of how the [notify] settings are turned into values. One group passes recipient lists
 * straight to ParseRecipients; the other writes a settings file through the fixture and then reads
 * it with TNotifySettings::Read, so the file has to be written before each read. Both calls give
 * an optional and fill a problem text, and the tests check the two together: a value for good
 * input, or no value and a message that names the setting. The last test covers how FindSendmail
 * picks a program, for which it changes PATH for the whole process and puts it back.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/notify/NotifySettings.h"
#include "support/SettingsFile.h"

namespace {

// Whether a case is accepted is told by an empty problem, not by the address list: "Empty" and
// "Blank" have no addresses and are still accepted, as a setting that mails nobody.
struct RecipientsCase {
    const char* name;
    const char* value;
    QStringList addresses;  // accepted: these; refused: empty
    const char* problem;    // refused: a part of the message
};

class Recipients : public testing::TestWithParam<RecipientsCase> {};

TEST_P(Recipients, AreTakenOnlyAsPlainAddressesSeparatedByCommas) {
    const RecipientsCase& c = GetParam();
    QString problem;
    const std::optional<QStringList> parsed = ParseRecipients(QString::fromUtf8(c.value), problem);
    if (*c.problem == '\0') {
        // This has to stop the test, since the next line dereferences the optional.
        ASSERT_TRUE(parsed) << problem.toStdString();
        EXPECT_EQ(*parsed, c.addresses);
        // A successful parse must leave the message empty, so that a caller showing it has nothing
        // to show.
        EXPECT_TRUE(problem.isEmpty());
    } else {
        EXPECT_FALSE(parsed);
        EXPECT_TRUE(problem.startsWith(
            QStringLiteral("Hata - arkavo.conf dosyasındaki [notify] MailTo değeri geçersiz")))
            << problem.toStdString();
        // The fragment tells the reasons apart: "denetim" for line breaks, "İki virgül arasında"
        // for an empty place, and for most others the refused entry in quotes. QuotedLocalPart
        // holds a comma inside its quotes, so it checks the general wording and leaves open which
        // piece is quoted.
        EXPECT_TRUE(problem.contains(QString::fromUtf8(c.problem))) << problem.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    MailTo, Recipients,
    testing::Values(RecipientsCase{"Empty", "", {}, ""}, RecipientsCase{"Blank", "   ", {}, ""},
                    RecipientsCase{"One", "bt@ornek.com.tr", {"bt@ornek.com.tr"}, ""},
                    RecipientsCase{"TwoWithBlanks",
                                   " ayse.yilmaz@ornek.com.tr ,  bt+yedek@ornek.com.tr ",
                                   {"ayse.yilmaz@ornek.com.tr", "bt+yedek@ornek.com.tr"},
                                   ""},
                    RecipientsCase{"OnceEach", "a@x.tr, A@x.tr", {"a@x.tr"}, ""},
                    RecipientsCase{"LineBreakAddsAHeader", "a@x.tr\r\nBcc: b@y.tr", {}, "denetim"},
                    RecipientsCase{"LineFeed", "a@x.tr\nb@y.tr", {}, "denetim"},
                    RecipientsCase{"NamedAddress", "Ayşe <a@x.tr>", {}, "'Ayşe <a@x.tr>'"},
                    RecipientsCase{"AngleBrackets", "<a@x.tr>", {}, "'<a@x.tr>'"},
                    RecipientsCase{"QuotedLocalPart", "\"a,b\"@x.tr", {}, "bir posta adresi değil"},
                    RecipientsCase{
                        "TwoAddressesInOnePlace", "a@x.tr b@y.tr", {}, "'a@x.tr b@y.tr'"},
                    RecipientsCase{"SemicolonList", "a@x.tr;b@y.tr", {}, "'a@x.tr;b@y.tr'"},
                    RecipientsCase{"EmptyPlace", "a@x.tr,,b@y.tr", {}, "İki virgül arasında"},
                    RecipientsCase{"TrailingComma", "a@x.tr,", {}, "İki virgül arasında"},
                    RecipientsCase{"NoDomain", "root", {}, "'root'"},
                    RecipientsCase{"TwoAts", "a@b@x.tr", {}, "'a@b@x.tr'"},
                    RecipientsCase{"EmptyLabel", "a@x..tr", {}, "'a@x..tr'"},
                    RecipientsCase{"ProgramDelivery", "|/bin/sh@x.tr", {}, "'|/bin/sh@x.tr'"},
                    RecipientsCase{"RouteThroughAHost", "a%b@x.tr", {}, "'a%b@x.tr'"},
                    RecipientsCase{"NonAsciiDomain", "a@şirket.tr", {}, "'a@şirket.tr'"}),
    [](const testing::TestParamInfo<RecipientsCase>& info) { return info.param.name; });

class Settings : public testing::Test {
  protected:
    // A failed assertion here keeps the test body from running, so no test builds paths from a
    // folder that was not made.
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    void conf(const QByteArray& text) { settings_.Write(text); }

    QTemporaryDir dir_;  // the test's other files
    testenv::SettingsFile settings_;
};

TEST_F(Settings, WithoutTheSectionNobodyIsMailed) {
    conf("[connection]\nEncodedPassword=x\n");
    QString problem;
    const std::optional<TNotifySettings> s = TNotifySettings::Read(problem);
    ASSERT_TRUE(s) << problem.toStdString();
    // A missing section is not an error: Read still gives a value, with the default MailOn and no
    // recipients.
    EXPECT_FALSE(s->Enabled());
    // The argument says whether the run failed. Even a failed run is not mailed when there is
    // nobody to mail.
    EXPECT_FALSE(s->Mails(true));
    EXPECT_EQ(s->mailOn, TMailOn::Failure);
    EXPECT_TRUE(s->sendmail.isEmpty());
}

TEST_F(Settings, MailOnSaysWhetherARunThatWentWellIsMailed) {
    struct Case {
        const char* value;
        bool failureMailed;
        bool successMailed;
    };
    // An empty MailOn acts like "failure", and "Always" like "always", so the case of the letters
    // does not matter.
    for (const Case& c : {Case{"", true, false}, Case{"failure", true, false},
                          Case{"Always", true, true}, Case{"always", true, true}}) {
        conf(QByteArray("[notify]\nMailTo=bt@ornek.com.tr\nMailOn=") + c.value + "\n");
        QString problem;
        const std::optional<TNotifySettings> s = TNotifySettings::Read(problem);
        ASSERT_TRUE(s) << c.value << ": " << problem.toStdString();
        EXPECT_EQ(s->mailTo, QStringList{"bt@ornek.com.tr"});
        EXPECT_EQ(s->Mails(true), c.failureMailed) << c.value;
        EXPECT_EQ(s->Mails(false), c.successMailed) << c.value;
    }
}

// The whole message is compared, not a part of it, so a change of wording in the settings code has
// to be made here too.
TEST_F(Settings, ABadValueIsNamedWithTheSetting) {
    struct Case {
        const char* conf;
        const char* message;
    };
    for (const Case& c : {
             Case{"MailTo=bt@ornek.com.tr\nMailOn=sometimes\n",
                  "Hata - arkavo.conf dosyasındaki [notify] MailOn değeri geçersiz: "
                  "'sometimes'. failure (yalnızca başarısız işler) ya da always (her iş) "
                  "olmalıdır."},
             Case{"MailTo=bt@ornek.com.tr\nSendmail=msmtp\n",
                  "Hata - arkavo.conf dosyasındaki [notify] Sendmail değeri geçersiz: 'msmtp'. "
                  "sendmail programının tam yolu olmalıdır (örneğin /usr/sbin/sendmail)."},
             Case{"MailTo=Bilgi İşlem <bt@ornek.com.tr>\n",
                  "Hata - arkavo.conf dosyasındaki [notify] MailTo değeri geçersiz: 'Bilgi "
                  "İşlem <bt@ornek.com.tr>'. 'Bilgi İşlem <bt@ornek.com.tr>' bir posta adresi "
                  "değil. Yalnızca ad@alan.adi biçiminde, virgülle ayrılmış adresler "
                  "yazılabilir (ad, köşeli ayraç, tırnak olmadan)."},
         }) {
        // The bytes are written as they stand in the source, and the message is decoded as UTF-8
        // below, so "Bilgi İşlem" has to survive the way through the file.
        conf(QByteArray("[notify]\n") + c.conf);
        QString problem;
        EXPECT_FALSE(TNotifySettings::Read(problem)) << c.conf;
        EXPECT_EQ(problem, QString::fromUtf8(c.message));
    }
}

TEST_F(Settings, SendmailIsTheSettingElseTheOneOnThePath) {
    // A sendmail of its own on a PATH of its own.
    const QString bin = dir_.path() + QStringLiteral("/bin");
    ASSERT_TRUE(QDir().mkpath(bin));
    QFile program(bin + QStringLiteral("/sendmail"));
    ASSERT_TRUE(program.open(QIODevice::WriteOnly));
    program.write("#!/bin/sh\nexit 0\n");
    program.close();
    program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // PATH belongs to the process, so later tests would see the change. Between here and the line
    // that puts it back there are just EXPECT checks: an ASSERT would leave the function early and
    // skip that line.
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", bin.toUtf8());
    EXPECT_EQ(FindSendmail(QString()), bin + QStringLiteral("/sendmail"));
    // A path given in the settings wins, although PATH still leads to the script made above.
    EXPECT_EQ(FindSendmail(QStringLiteral("/usr/bin/msmtp")), QStringLiteral("/usr/bin/msmtp"));
    // Without one on the path, the places of the transfer agents, if any.
    qputenv("PATH", (dir_.path() + QStringLiteral("/nothing")).toUtf8());
    const QString found = FindSendmail(QString());
    // The result depends on the machine the test runs on, so both fixed places and an empty string
    // are accepted.
    EXPECT_TRUE(found.isEmpty() || found == QLatin1String("/usr/sbin/sendmail") ||
                found == QLatin1String("/usr/lib/sendmail"))
        << found.toStdString();
    qputenv("PATH", path);
}

}  // namespace
