/*
 * Checks how single settings are looked up in a file of sections and keys, and what is reported
 * when that file cannot be used. Each test points rtl::SetConfigPath into its own temporary
 * folder, puts a file, a folder or nothing there, and then asks ConfigValue or ConfigFileProblem.
 * The path outlives a single test, so TearDown sets it back.
 */
#include "platform/rtl/Config.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

class Settings : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // Only the path is fixed here. No file exists until write() is called, which the test for
        // the missing file relies on.
        path_ = dir_.path() + QStringLiteral("/arkavo.conf");
        rtl::SetConfigPath(path_);
    }
    void TearDown() override { rtl::SetConfigPath(QString()); }
    // Replaces the former content. The file is closed when f goes out of scope, so a later lookup
    // sees the whole text.
    void write(const char* text) {
        QFile f(path_);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }

    QTemporaryDir dir_;
    QString path_;
};

struct ValueCase {
    const char* name;
    const char* file;
    const char* section;
    const char* key;
    const char* value;  // nullptr: none
};

// Settings already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class SettingValues : public Settings, public testing::WithParamInterface<ValueCase> {};

// A key given twice has its last value, wherever the second one stands: a
// line appended at the end of the file changes the setting.
TEST_P(SettingValues, AreTheLastOneGiven) {
    write(GetParam().file);
    const std::optional<QString> value =
        rtl::ConfigValue(QString::fromUtf8(GetParam().section), QString::fromUtf8(GetParam().key));
    // Keeps a missing key apart from one with an empty value, which counts as given.
    ASSERT_EQ(value.has_value(), GetParam().value != nullptr);
    if (value) {
        EXPECT_EQ(*value, QString::fromUtf8(GetParam().value));
    }
}

// The case with the repeated section also shows that names match regardless of case and that
// spaces around the equals sign are dropped: "keeplast = 7" under [Backup] replaces the 1 under
// [backup].
INSTANTIATE_TEST_SUITE_P(
    Table, SettingValues,
    testing::Values(ValueCase{"Once", "[backup]\nKeepLast=1\n", "backup", "KeepLast", "1"},
                    ValueCase{"AppendedUnderTheOld", "[backup]\nKeepLast=1\nKeepLast=30\n",
                              "backup", "KeepLast", "30"},
                    ValueCase{"InTheSectionGivenAgain",
                              "[backup]\nKeepLast=1\n[cloud]\nFolder=x\n[Backup]\nkeeplast = 7\n",
                              "backup", "KeepLast", "7"},
                    ValueCase{"AnEmptyLastValueCounts", "[backup]\nKeepLast=1\nKeepLast=\n",
                              "backup", "KeepLast", ""},
                    ValueCase{"OtherSectionsKeyIgnored",
                              "[backup]\nKeepLast=1\n[restore]\nKeepLast=9\n", "backup", "KeepLast",
                              "1"},
                    ValueCase{"Missing", "[backup]\nKeepDays=1\n", "backup", "KeepLast", nullptr}),
    [](const testing::TestParamInfo<ValueCase>& info) { return std::string(info.param.name); });

TEST_F(Settings, AFileThatCanBeReadHasNoProblem) {
    write("[connection]\n");
    EXPECT_EQ(rtl::ConfigFileProblem(), QString());
}

TEST_F(Settings, AMissingFileIsNamedAsMissing) {
    EXPECT_EQ(rtl::ConfigFileProblem(),
              QStringLiteral("Ayar dosyası %1 bulunamadı. Programın klasöründe bir arkavo.conf "
                             "dosyası olmalıdır (örneği: arkavo.conf.example).")
                  .arg(path_));
    EXPECT_FALSE(rtl::ConfigValue(QStringLiteral("backup"), QStringLiteral("KeepLast")));
}

TEST_F(Settings, AFolderInItsPlaceIsNamedAsAFolder) {
    ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("arkavo.conf")));
    EXPECT_EQ(rtl::ConfigFileProblem(),
              QStringLiteral("Ayar dosyası %1 okunamadı: bu bir dosya değil, bir klasör. Yerine "
                             "arkavo.conf dosyası konmalıdır.")
                  .arg(path_));
    EXPECT_FALSE(rtl::ConfigValue(QStringLiteral("backup"), QStringLiteral("KeepLast")));
}

}  // namespace
