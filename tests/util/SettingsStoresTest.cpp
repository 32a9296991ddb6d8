#include "util/SettingsStores.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include "platform/rtl/Config.h"
#include "util/LocalSystem.h"

using namespace OrvikUtils;

namespace {

QString u8(const char* s) {
    return QString::fromUtf8(s);
}

// An INI store of this test process beside the executable, removed afterwards.
class IniStore : public testing::Test {
  protected:
    void SetUp() override { QFile::remove(file_); }
    void TearDown() override { QFile::remove(file_); }

    const QString name_ =
        QStringLiteral("arkavo-ini-test-%1").arg(QCoreApplication::applicationPid());
    const QString file_ = rtl::ExecutableFolder() + u'/' + name_ + QStringLiteral(".ini");
};

TEST_F(IniStore, EmptyWithoutAFileThenTheValueTheDefaultOrMinusOne) {
    EXPECT_EQ(load_inifile(name_, u8("Ayarlar"), u8("Yol"), u8("x")), QString());

    const QString value = u8("/veri/Şişli, Çağ=1;#x \\ \"q\"");
    save_inifile(name_, u8("Ayarlar"), u8("Yol"), value);
    ASSERT_TRUE(QFile::exists(file_));
    EXPECT_EQ(load_inifile(name_, u8("Ayarlar"), u8("Yol"), u8("x")), value);
    EXPECT_EQ(load_inifile(name_, u8("Ayarlar"), u8("Eksik"), QString()), u8("-1"));
    EXPECT_EQ(load_inifile(name_, u8("Ayarlar"), u8("Eksik"), u8("x")), u8("x"));
    EXPECT_EQ(load_inifile(name_, u8("Başka"), u8("Yol"), u8("x")), u8("x"));

    save_inifile(name_, u8("Ayarlar"), u8("Bos"), QString());
    EXPECT_EQ(load_inifile(name_, u8("Ayarlar"), u8("Bos"), u8("x")), u8("-1"));
}

TEST_F(IniStore, ReadsAFileWrittenByHand) {
    QFile f(file_);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(u8("[Firma]\nAdres=Kadıköy, İstanbul\nKod = 42 \n").toUtf8());
    f.close();
    EXPECT_EQ(load_inifile(name_, u8("Firma"), u8("Adres"), QString()), u8("Kadıköy, İstanbul"));
    EXPECT_EQ(load_inifile(name_, u8("Firma"), u8("Kod"), QString()), u8("42"));
}

// The user's and the system's stores in folders of the test's own.
class Stores : public testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    QTemporaryDir dir_;
    ScopedEnv userConfig_{"XDG_CONFIG_HOME",
                          QFile::encodeName(dir_.filePath(QStringLiteral("user")))};
    ScopedEnv systemConfig_{"XDG_CONFIG_DIRS",
                            QFile::encodeName(dir_.filePath(QStringLiteral("none")) + u':' +
                                              dir_.filePath(QStringLiteral("system")))};
};

TEST_F(Stores, UserStoreGivesTheValueOrMinusOne) {
    const QString key = u8("Software\\Orvik\\Deneme");
    EXPECT_EQ(load_register(key, u8("Ayar"), u8("Sunucu"), u8("unused")), u8("-1"));

    save_register(key, u8("Ayar"), u8("Sunucu"), u8("127.0.0.1, Şube 2"));
    EXPECT_TRUE(QFile::exists(dir_.filePath(QStringLiteral("user/OrvikUtils/registry.conf"))));
    EXPECT_EQ(load_register(key, u8("Ayar"), u8("Sunucu"), QString()), u8("127.0.0.1, Şube 2"));
    EXPECT_EQ(load_register(u8("Software/Orvik/Deneme"), u8("Ayar"), u8("Sunucu"), QString()),
              u8("127.0.0.1, Şube 2"));
    EXPECT_EQ(load_register(key, u8("Ayar"), u8("Port"), QString()), u8("-1"));
    EXPECT_EQ(load_register(key, u8("Diger"), u8("Sunucu"), QString()), u8("-1"));

    save_register(key, u8("Ayar"), u8("Bos"), QString());
    EXPECT_EQ(load_register(key, u8("Ayar"), u8("Bos"), QString()), QString());
    save_register(key, u8("Ayar"), u8("Varsayilan"), u8("@"));
    EXPECT_EQ(load_register(key, u8("Ayar"), u8("Varsayilan"), QString()), u8("-1"));
}

TEST_F(Stores, SystemStoreListsTheFourNamedValuesOfAKey) {
    EXPECT_EQ(recurse_list(u8("SOFTWARE\\Firma\\Urun")), QString());  // no store

    QDir().mkpath(dir_.filePath(QStringLiteral("system/OrvikUtils")));
    {
        QSettings store(dir_.filePath(QStringLiteral("system/OrvikUtils/registry.conf")),
                        QSettings::IniFormat);
        store.beginGroup(u8("SOFTWARE/Firma/Urun"));
        store.setValue(u8("ProductId"), u8("X-1"));
        store.setValue(u8("PathName"), u8("/opt/ürün"));
        store.setValue(u8("Other"), u8("no"));
        store.setValue(u8("InstallDate"), 1700000000);
        store.setValue(u8("BuildGUID"), u8("{0A1B}"));
        store.endGroup();
        store.setValue(u8("SOFTWARE/Firma/Bos/Other"), u8("no"));
    }
    EXPECT_EQ(recurse_list(u8("SOFTWARE\\Firma\\Urun")), u8("{0A1B}|1700000000|/opt/ürün|X-1|"));
    EXPECT_EQ(recurse_list(u8("SOFTWARE\\Firma\\Bos")), QString());
    EXPECT_EQ(recurse_list(u8("SOFTWARE\\Yok")), QString());
}

}  // namespace
