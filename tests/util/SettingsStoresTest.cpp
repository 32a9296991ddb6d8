/*
 * Writes and reads settings through two kinds of store: an INI file beside the executable, and a
 * store addressed by registry-like keys below the XDG configuration folders. The INI tests go down
 * to the byte: they lay down a fixed hand-written file, save one value and compare the whole file
 * with the expected lines. The other store is redirected through environment variables into a
 * temporary folder, which keeps the user's real settings out of the tests.
 */
#include "util/SettingsStores.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <vector>

#include "platform/rtl/Config.h"
#include "support/LocalSystem.h"

using namespace OrvikUtils;

namespace {

QString u8(const char* s) {
    return QString::fromUtf8(s);
}

// An INI store of this test process beside the executable, removed afterwards.
class IniStore : public testing::Test {
  protected:
    // Removes what an interrupted run may have left under the same name, because the first test
    // expects no file at all.
    void SetUp() override { QFile::remove(file_); }
    void TearDown() override { QFile::remove(file_); }

    const QString name_ =
        QStringLiteral("arkavo-ini-test-%1").arg(QCoreApplication::applicationPid());
    // Built from name_, which therefore has to be declared first: members are initialised in the
    // order of their declaration.
    const QString file_ = rtl::ExecutableFolder() + u'/' + name_ + QStringLiteral(".ini");
};

TEST_F(IniStore, EmptyWithoutAFileThenTheValueTheDefaultOrMinusOne) {
    // With no file at all the result is empty and the default is ignored. Once the file exists, a
    // missing key gives the default, or -1 if the default is empty.
    EXPECT_EQ(load_inifile(name_, u8("Ayarlar"), u8("Yol"), u8("x")), QString());

    // Gathers characters that INI readers often treat specially: comma, equals sign, semicolon,
    // hash, backslash and quotes.
    const QString value = u8("/veri/Şişli, Çağ=1;#x \\ \"q\"");
    save_inifile(name_, u8("Ayarlar"), u8("Yol"), value);
    ASSERT_TRUE(QFile::exists(file_));
    EXPECT_EQ(load_inifile(name_, u8("Ayarlar"), u8("Yol"), u8("x")), value);
    EXPECT_EQ(load_inifile(name_, u8("Ayarlar"), u8("Eksik"), QString()), u8("-1"));
    EXPECT_EQ(load_inifile(name_, u8("Ayarlar"), u8("Eksik"), u8("x")), u8("x"));
    EXPECT_EQ(load_inifile(name_, u8("Başka"), u8("Yol"), u8("x")), u8("x"));

    save_inifile(name_, u8("Ayarlar"), u8("Bos"), QString());
    // The key exists but is empty, and that gives -1 even though a default was passed.
    EXPECT_EQ(load_inifile(name_, u8("Ayarlar"), u8("Bos"), u8("x")), u8("-1"));
}

TEST_F(IniStore, ReadsAFileWrittenByHand) {
    QFile f(file_);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Blanks around the equals sign and at the end of the line do not belong to the value, and a
    // comma does not split it into a list.
    f.write(u8("[Firma]\nAdres=Kadıköy, İstanbul\nKod = 42 \n").toUtf8());
    f.close();
    EXPECT_EQ(load_inifile(name_, u8("Firma"), u8("Adres"), QString()), u8("Kadıköy, İstanbul"));
    EXPECT_EQ(load_inifile(name_, u8("Firma"), u8("Kod"), QString()), u8("42"));
}

// A settings file as someone writes it by hand: comments, blank lines,
// names in any case and with blanks, Turkish letters, "\", ";" and "," in
// plain values, Windows line endings but one line with a Unix one, and no
// line ending at the end.
const std::vector<QByteArray> kHandWritten = {
    "; Arkavo ayarlar\xc4\xb1 (elle yaz\xc4\xb1ld\xc4\xb1)\r\n",
    "\r\n",
    "[Firma Bilgi]\r\n",
    "Yol=C:\\Program Files\\Arkavo\r\n",
    "Liste = a,b,c \r\n",
    "Not=ab;cd\n",
    "  \xc5\x9e"
    "ube Ad\xc4\xb1 =  Kad\xc4\xb1k\xc3\xb6y  \r\n",
    "T\xc4\xb1rnak=\"  bo\xc5\x9fluklu  \"\r\n",
    "\r\n",
    "; sunucu\r\n",
    "[ayarlar]\r\n",
    "sunucu=127.0.0.1\r\n",
    "Yol=ikinci bolum\r\n",
    "[Firma Bilgi]\r\n",
    "Yol=ikinci kez yok sayilir",
};

class HandWrittenIni : public IniStore {
  protected:
    void SetUp() override {
        IniStore::SetUp();
        writeFile(kHandWritten);
    }

    void writeFile(const std::vector<QByteArray>& lines) {
        QFile f(file_);
        // Opening with WriteOnly empties the file first, so each call starts from exactly these
        // lines.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        for (const QByteArray& line : lines) f.write(line);
    }

    QByteArray fileBytes() {
        QFile f(file_);
        // The marker keeps an unreadable file from passing for an empty one in a comparison.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
    }

    static QByteArray joined(const std::vector<QByteArray>& lines) {
        QByteArray all;
        for (const QByteArray& line : lines) all += line;
        return all;
    }
};

TEST_F(HandWrittenIni, ReadsRawValuesWithNamesInAnyCase) {
    const struct {
        const char* section;
        const char* key;
        const char* value;
    } cases[] = {
        {"Firma Bilgi", "Yol", "C:\\Program Files\\Arkavo"},
        {"FIRMA BILGI", "yol", "C:\\Program Files\\Arkavo"},
        {"F\xc4\xb0RMA B\xc4\xb0LG\xc4\xb0", "YOL", "C:\\Program Files\\Arkavo"},
        {"firma bilgi", "LISTE", "a,b,c"},
        {"Firma Bilgi", "not", "ab;cd"},
        {" firma bilgi ", "\xc5\x9eUBE ADI", "Kad\xc4\xb1k\xc3\xb6y"},
        {"Firma Bilgi",
         "\xc5\x9f"
         "ube ad\xc4\xb1",
         "Kad\xc4\xb1k\xc3\xb6y"},
        {"Firma Bilgi", "TIRNAK", "  bo\xc5\x9fluklu  "},
        {"AYARLAR", "Sunucu", "127.0.0.1"},
        {"Ayarlar", "Yol", "ikinci bolum"},
        {"Ayarlar", "Not", "varsayilan"},
        {"Yok", "Yol", "varsayilan"},
        {"Arkavo ayarlar\xc4\xb1 (elle yaz\xc4\xb1ld\xc4\xb1)", "Yol", "varsayilan"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(load_inifile(name_, u8(c.section), u8(c.key), u8("varsayilan")), u8(c.value))
            << c.section << " / " << c.key;
}

// Each save changes the one line it writes (or adds one) and leaves every
// other byte of the file as it was; what it wrote reads back the same.
TEST_F(HandWrittenIni, ASaveChangesExactlyOneLine) {
    // Replace swaps the line at the given index, Insert puts a new line in front of it, and
    // Nothing expects the save to be refused with the file untouched.
    enum Change { Replace, Insert, Nothing };
    const struct {
        const char* section;
        const char* key;
        const char* value;
        Change change;
        // Index into kHandWritten, counted from 0; not used for Nothing.
        size_t line;
        const char* text;
    } cases[] = {
        {"FIRMA B\xc4\xb0LG\xc4\xb0", "yol", "D:\\Yeni;Yol,1", Replace, 3,
         "Yol=D:\\Yeni;Yol,1\r\n"},
        {"Firma Bilgi", "not", "", Replace, 5, "Not=\n"},
        {"firma bilgi",
         "\xc5\x9f"
         "ube ad\xc4\xb1",
         "Moda", Replace, 6,
         "  \xc5\x9e"
         "ube Ad\xc4\xb1 =  Moda\r\n"},
        {"Firma Bilgi", "Tirnak", "\"aynen\"", Replace, 7, "T\xc4\xb1rnak=\"\"aynen\"\"\r\n"},
        {"Firma Bilgi", "Vergi No", "12;3", Insert, 8, "Vergi No=12;3\r\n"},
        {"AYARLAR", "Bo\xc5\x9fluk", " a ", Insert, 13, "Bo\xc5\x9fluk=\" a \"\r\n"},
        {"ayarlar", "Yol", "\\\\sunucu\\paylasim", Replace, 12, "Yol=\\\\sunucu\\paylasim\r\n"},
        {"Firma Bilgi", "Satir", "iki\nsatir", Nothing, 0, ""},
        {"Firma Bilgi", "a=b", "x", Nothing, 0, ""},
        {"Firma Bilgi", "; not", "x", Nothing, 0, ""},
    };
    // A replaced line keeps the file's spelling of the key, its indentation and its own line
    // ending, as in "Not=\n". A new key goes behind the section's last key and before the blank
    // line, hence index 8. Values with outer blanks or outer quotes get a further pair of quotes
    // so that they read back unchanged. A line break in the value, an equals sign in the key or a
    // key starting with a semicolon is refused.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.section << " / " << c.key);
        // Each case starts from the original again, so no row sees the change made by the one
        // before.
        writeFile(kHandWritten);
        std::vector<QByteArray> expected = kHandWritten;
        if (c.change == Replace) expected[c.line] = c.text;
        if (c.change == Insert) expected.insert(expected.begin() + c.line, c.text);

        save_inifile(name_, u8(c.section), u8(c.key), u8(c.value));
        EXPECT_EQ(fileBytes(), joined(expected));
        if (c.change != Nothing) {
            // An empty value is saved as such but reads back as -1.
            EXPECT_EQ(load_inifile(name_, u8(c.section), u8(c.key), QString()),
                      c.value[0] ? u8(c.value) : u8("-1"));
        }
    }
}

// A new section goes to the end of the file, after a line ending for a last
// line that has none; new lines take the file's line ending.
TEST_F(HandWrittenIni, NewSectionAndNewLastKeyGoToTheEnd) {
    std::vector<QByteArray> expected = kHandWritten;
    // The file's last line has no ending, so it has to get one or the new section's header would
    // run on in the same line.
    expected.back() += "\r\n";
    expected.push_back("[Yeni B\xc3\xb6l\xc3\xbcm]\r\n");
    expected.push_back("Anahtar Ad\xc4\xb1=C:\\x;y,z\r\n");
    save_inifile(name_, u8("Yeni Bölüm"), u8("Anahtar Adı"), u8("C:\\x;y,z"));
    EXPECT_EQ(fileBytes(), joined(expected));
    EXPECT_EQ(load_inifile(name_, u8("YENİ BÖLÜM"), u8("anahtar adı"), QString()), u8("C:\\x;y,z"));

    // Here the only line ending is a Unix one, so the added endings are too. The section is found
    // as "a" although it is written [A].
    writeFile({"[A]\n", "k=1"});
    save_inifile(name_, u8("a"), u8("m"), u8("2"));
    EXPECT_EQ(fileBytes(), QByteArray("[A]\nk=1\nm=2\n"));
}

// The user's and the system's stores in folders of the test's own.
class Stores : public testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    // Declared before the two variables below, which use its path. Members are destroyed in
    // reverse order, so the folder goes last.
    QTemporaryDir dir_;
    ScopedEnv userConfig_{"XDG_CONFIG_HOME",
                          QFile::encodeName(dir_.filePath(QStringLiteral("user")))};
    // The first folder in the list is never created, so the lookup has to go on to the second.
    ScopedEnv systemConfig_{"XDG_CONFIG_DIRS",
                            QFile::encodeName(dir_.filePath(QStringLiteral("none")) + u':' +
                                              dir_.filePath(QStringLiteral("system")))};
};

TEST_F(Stores, UserStoreGivesTheValueOrMinusOne) {
    const QString key = u8("Software\\Orvik\\Deneme");
    // A missing value gives -1 here whatever default is passed, unlike the INI store.
    EXPECT_EQ(load_register(key, u8("Ayar"), u8("Sunucu"), u8("unused")), u8("-1"));

    save_register(key, u8("Ayar"), u8("Sunucu"), u8("127.0.0.1, Şube 2"));
    EXPECT_TRUE(QFile::exists(dir_.filePath(QStringLiteral("user/OrvikUtils/registry.conf"))));
    EXPECT_EQ(load_register(key, u8("Ayar"), u8("Sunucu"), QString()), u8("127.0.0.1, Şube 2"));
    // Slashes and backslashes in a key lead to the same place.
    EXPECT_EQ(load_register(u8("Software/Orvik/Deneme"), u8("Ayar"), u8("Sunucu"), QString()),
              u8("127.0.0.1, Şube 2"));
    EXPECT_EQ(load_register(key, u8("Ayar"), u8("Port"), QString()), u8("-1"));
    EXPECT_EQ(load_register(key, u8("Diger"), u8("Sunucu"), QString()), u8("-1"));

    save_register(key, u8("Ayar"), u8("Bos"), QString());
    // Here a stored empty value comes back empty, where the INI store would give -1.
    EXPECT_EQ(load_register(key, u8("Ayar"), u8("Bos"), QString()), QString());
    // A value of just "@" reads back as if nothing were stored.
    save_register(key, u8("Ayar"), u8("Varsayilan"), u8("@"));
    EXPECT_EQ(load_register(key, u8("Ayar"), u8("Varsayilan"), QString()), u8("-1"));
}

TEST_F(Stores, SystemStoreListsTheFourNamedValuesOfAKey) {
    EXPECT_EQ(recurse_list(u8("SOFTWARE\\Firma\\Urun")), QString());  // no store

    QDir().mkpath(dir_.filePath(QStringLiteral("system/OrvikUtils")));
    {
        // The inner block matters: QSettings writes its changes out when destroyed, so the file is
        // complete before recurse_list reads it.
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
    // The order is fixed and not that of the setValue calls: BuildGUID, InstallDate, PathName,
    // ProductId. A bar follows each value, the last one too, and "Other" is left out.
    EXPECT_EQ(recurse_list(u8("SOFTWARE\\Firma\\Urun")), u8("{0A1B}|1700000000|/opt/ürün|X-1|"));
    // A key that holds none of the four names gives the same empty text as a key that does not
    // exist.
    EXPECT_EQ(recurse_list(u8("SOFTWARE\\Firma\\Bos")), QString());
    EXPECT_EQ(recurse_list(u8("SOFTWARE\\Yok")), QString());
}

}  // namespace
