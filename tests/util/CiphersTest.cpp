/*
 * Checks the text ciphers, the SHA-1 hash and the checksum, using the openssl and sha1sum command
 * line tools as independent references where a standard algorithm is involved. Tests that read
 * keys from the settings use the CipherSettings fixture, which writes a settings file into a
 * temporary directory and points the process at it; they must write the settings before they call
 * a cipher. The other tests pass their keys explicitly and need no file. Expected AES results are
 * built by zero-filling the plain text, running openssl and encoding its output as the cipher
 * does.
 */
#include "util/Ciphers.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "platform/rtl/Config.h"

using namespace OrvikUtils;

namespace {

// The lengths matter: 32 bytes for the default key, 16 for the initial vector and 41 different
// characters for the filler. The validation tests below change one of these at a time.
const QByteArray kDefaultKey = "Kx7#pQ2!mZ9$wR4&tY6*uI8(oP0)aS1^";
const QByteArray kInitVector = "Ab3dEf6hIj9lMn0!";
const QByteArray kKeyFiller = "QWERTYUIOPASDFGHJKLZXCVBNM7418529630+-*/.";

// The zero byte comes first, which lets a test that expects zeros to be dropped compare with
// mid(1).
QByteArray allByteValues() {
    QByteArray all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    return all;
}

// Fills to whole 16-byte blocks. Empty data becomes one block of zeros, 17 bytes become 32, and
// data of exactly 16 bytes stays as it is, unlike PKCS#7 padding, which would add a block.
QByteArray zeroPadded(QByteArray data) {
    if (data.isEmpty() || data.size() % 16) data.append(16 - data.size() % 16, '\0');
    return data;
}

// The reference: the openssl command line tool over the same bytes.
QByteArray opensslEnc(const QStringList& args, const QByteArray& input) {
    QProcess p;
    // The input is already whole blocks; without -nopad openssl would add a padding block and the
    // outputs would differ.
    p.start(QStringLiteral("openssl"),
            QStringList{QStringLiteral("enc")} + args + QStringList{QStringLiteral("-nopad")});
    p.write(input);
    // Signals the end of the input. Without it openssl would keep waiting for more and the wait
    // below would time out.
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return p.readAllStandardOutput();
}

// Capital -K and -iv take raw hexadecimal values, so openssl derives nothing from a password and
// writes no salt header.
QByteArray opensslAes256Cbc(const QByteArray& key, const QByteArray& iv, const QByteArray& plain) {
    return opensslEnc(
        {QStringLiteral("-aes-256-cbc"), QStringLiteral("-K"), QString::fromLatin1(key.toHex()),
         QStringLiteral("-iv"), QString::fromLatin1(iv.toHex())},
        plain);
}

QByteArray opensslAes128Ecb(const QByteArray& key, const QByteArray& plain) {
    return opensslEnc(
        {QStringLiteral("-aes-128-ecb"), QStringLiteral("-K"), QString::fromLatin1(key.toHex())},
        plain);
}

// Points the process at a settings file of the test's own and back.
class CipherSettings : public testing::Test {
  protected:
    // Runs after a failed test too, so the next one does not inherit a path into a directory that
    // is deleted with dir_.
    void TearDown() override { rtl::SetConfigPath(QString()); }

    void writeSettings(const QByteArray& body) {
        // An ASSERT needs a void function and leaves only this helper, so the calling test still
        // goes on after a failure here.
        ASSERT_TRUE(dir_.isValid());
        const QString path = dir_.filePath(QStringLiteral("arkavo.conf"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(body);
        // Closing flushes the buffered bytes, so the file is complete before its path is handed
        // over.
        f.close();
        rtl::SetConfigPath(path);
    }

    // One key has spaces around its equals sign and the others have none, so both spellings must
    // be read. StreamStart 4660 is 0x1234, the value the explicit stream keys use.
    void writeValidSettings() {
        writeSettings(
            "[connection]\nEncodedPassword=x\n\n[ciphers]\nAesDefaultKey = " + kDefaultKey +
            "\nAesInitVector=" + kInitVector + "\nAesKeyFiller=" + kKeyFiller +
            "\nStreamStart=4660\nStreamMultiplier=52845\nStreamAddend=22719\n");
    }

    QTemporaryDir dir_;
};

TEST_F(CipherSettings, AesTextCipherMatchesAnIndependentAes256Cbc) {
    writeValidSettings();
    const QByteArray plain = "Merhaba D\xFCnya, 12.345,67 TL";
    // A short key is lengthened with the start of the filler.
    const QByteArray keyText = "kisa" + kKeyFiller.left(28);
    const QByteArray expected =
        opensslAes256Cbc(keyText, kInitVector, zeroPadded(plain)).toBase64();
    EXPECT_EQ(EDString(plain, "kisa"), expected);
    EXPECT_EQ(DEString(expected, "kisa"), plain);
    // No key: the default key.
    EXPECT_EQ(EDString(plain, QByteArray()),
              opensslAes256Cbc(kDefaultKey, kInitVector, zeroPadded(plain)).toBase64());
}

TEST_F(CipherSettings, AesTextCipherOfAnEmptyValueIsOneBlock) {
    writeValidSettings();
    const QByteArray cipher = EDString(QByteArray(), "anahtar");
    // One block of 16 bytes is 24 Base64 characters.
    EXPECT_EQ(cipher.size(), 24);
    EXPECT_EQ(cipher,
              opensslAes256Cbc("anahtar" + kKeyFiller.left(25), kInitVector, QByteArray(16, '\0'))
                  .toBase64());
    EXPECT_EQ(DEString(cipher, "anahtar"), QByteArray());
}

TEST_F(CipherSettings, AesTextCipherCutsALongKeyTo32Bytes) {
    writeValidSettings();
    const QByteArray key40 = "0123456789abcdefghijABCDEFGHIJ!#%&/()=?";
    // The appended Z makes the key 40 bytes, well past the 32 that count.
    ASSERT_EQ(key40.size(), 39);
    const QByteArray longKey = key40 + "Z";
    EXPECT_EQ(EDString("gizli", longKey), EDString("gizli", longKey.left(32)));
    // The 31-byte key is short by one, so it is lengthened with the filler's first character,
    // which differs from byte 32 of the long key.
    EXPECT_NE(EDString("gizli", longKey), EDString("gizli", longKey.left(31)));
}

TEST_F(CipherSettings, AesTextCipherDropsZeroBytesAndReadsBadInputAsNoise) {
    writeValidSettings();
    // The explicit length is needed; built from the literal alone, the array would end at the zero
    // byte.
    const QByteArray withZero("a\0b", 3);
    EXPECT_EQ(DEString(EDString(withZero, "k"), "k"), QByteArray("ab"));
    const QByteArray all = allByteValues();
    EXPECT_EQ(DEString(EDString(all, "k"), "k"), all.mid(1));
    EXPECT_NE(DEString(EDString("gizli", "k"), "baska"), QByteArray("gizli"));
    // Not Base64: what can be read is deciphered into noise, no error.
    const QByteArray noise = DEString("this is no Base64 text, only some words!", "k");
    EXPECT_FALSE(noise.isEmpty());
    EXPECT_FALSE(noise.contains("words"));
    EXPECT_EQ(DEString(QByteArray(), "k"), QByteArray());
}

TEST_F(CipherSettings, MissingOrMalformedKeysGiveAnEmptyResultNeverABuiltInKey) {
    // The file can be read but has no ciphers section, so the keys themselves are missing.
    writeSettings("[connection]\nEncodedPassword=x\n");
    EXPECT_EQ(EDString("gizli", "k"), QByteArray());
    EXPECT_EQ(DEString("AAAAAAAAAAAAAAAAAAAAAA==", "k"), QByteArray());
    EXPECT_EQ(Encrypt("gizli"), QByteArray());
    EXPECT_EQ(Decrypt("abcd"), QByteArray());

    const QByteArray good = "AesDefaultKey=" + kDefaultKey + "\nAesInitVector=" + kInitVector +
                            "\nAesKeyFiller=" + kKeyFiller + "\n";
    // Only a stream value is out of range here. The AES cipher still works, which shows that the
    // two key sets are checked separately.
    writeSettings("[ciphers]\n" + good + "StreamStart=65536\nStreamMultiplier=1\nStreamAddend=1\n");
    EXPECT_FALSE(EDString("gizli", "k").isEmpty());
    EXPECT_EQ(Encrypt("gizli"), QByteArray());  // start value beyond 16 bits
    writeSettings("[ciphers]\n" + good + "StreamStart=12\nStreamMultiplier=-1\nStreamAddend=1\n");
    EXPECT_EQ(Encrypt("gizli"), QByteArray());
    writeSettings("[ciphers]\nAesDefaultKey=" + kDefaultKey + "\nAesInitVector=" + kInitVector +
                  "\n");
    // The default key is already 32 bytes and needs no lengthening, yet the missing filler still
    // refuses the call: the three AES values are valid only together.
    EXPECT_EQ(EDString("gizli", QByteArray()), QByteArray());  // the filler is missing
}

TEST(AesTextKeys, AreValidatedForTheirFormsAndLengths) {
    const AesTextKeys good{kDefaultKey, kInitVector, kKeyFiller};
    EXPECT_TRUE(IsValid(good));
    // Applies one change to a fresh copy of the good keys, so each failure below has a single
    // cause.
    auto with = [&](auto change) {
        AesTextKeys k = good;
        change(k);
        return IsValid(k);
    };
    EXPECT_FALSE(with([](AesTextKeys& k) { k.AesDefaultKey.chop(1); }));
    EXPECT_FALSE(with([](AesTextKeys& k) { k.AesDefaultKey[5] = ' '; }));
    EXPECT_FALSE(with([](AesTextKeys& k) { k.AesInitVector = "Ab3dEf6hIj9lMn0"; }));   // 15
    EXPECT_FALSE(with([](AesTextKeys& k) { k.AesInitVector = "Ab3dEf6hIj9lMn0x"; }));  // no sign
    EXPECT_FALSE(with([](AesTextKeys& k) { k.AesInitVector = "Ab3dEf6hIj9lMn!!"; }));  // two signs
    EXPECT_FALSE(with([](AesTextKeys& k) { k.AesKeyFiller[0] = 'W'; }));   // W twice, Q missing
    EXPECT_FALSE(with([](AesTextKeys& k) { k.AesKeyFiller[40] = 'a'; }));  // a small letter
    EXPECT_FALSE(with([](AesTextKeys& k) { k.AesKeyFiller.chop(1); }));
    // The explicit overloads refuse malformed keys too.
    AesTextKeys bad = good;
    bad.AesInitVector.chop(1);
    EXPECT_EQ(EDString("gizli", "k", bad), QByteArray());
}

TEST(AesHexCipher, MatchesAnIndependentAes128EcbAndHasTheFixedLengths) {
    const QByteArray key = "h013-anahtar";  // shorter than 16: zero-filled
    const QByteArray key16 = key + QByteArray(4, '\0');
    EXPECT_EQ(aes_encode(QByteArray(), key), QStringLiteral("00000000"));
    const QByteArray sixteen = "0123456789ABCDEF";
    const QString enc16 = aes_encode(sixteen, key);
    EXPECT_EQ(enc16.size(), 40);
    // The first eight digits hold the plain length as four bytes, lowest first: 16 is 10000000 and
    // 17 is 11000000. Whole blocks in capital hexadecimal follow, giving 8+32 = 40 digits here and
    // 8+64 = 72 for 17 bytes.
    EXPECT_EQ(enc16, QStringLiteral("10000000") +
                         QString::fromLatin1(opensslAes128Ecb(key16, sixteen).toHex().toUpper()));
    const QByteArray seventeen = sixteen + "G";
    const QString enc17 = aes_encode(seventeen, key);
    EXPECT_EQ(enc17.size(), 72);
    EXPECT_EQ(enc17, QStringLiteral("11000000") +
                         QString::fromLatin1(
                             opensslAes128Ecb(key16, zeroPadded(seventeen)).toHex().toUpper()));
    EXPECT_EQ(aes_decode(enc17.toLatin1(), key), QString::fromLatin1(seventeen));
    // Only the first 16 bytes of the key count.
    EXPECT_EQ(aes_encode("x", "0123456789abcdefZZZ"), aes_encode("x", "0123456789abcdef"));
}

TEST(AesHexCipher, DecodeTrimsTheEndsAndRefusesMalformedInput) {
    const QByteArray key = "k";
    // The byte FC comes back as the letter ü, so the deciphered bytes are read as Latin-1.
    EXPECT_EQ(aes_decode(aes_encode("  Merhaba D\xFCnya\r\n", key).toLatin1(), key),
              QStringLiteral("Merhaba Dünya"));
    EXPECT_EQ(aes_decode(aes_encode("abc", key).toLower().toLatin1(), key), QStringLiteral("abc"));
    const QByteArray good = aes_encode("abc", key).toLatin1();
    // "abc" gives 8+32 digits; two fewer leave 30 digits, no longer a whole block.
    EXPECT_EQ(aes_decode(good.left(good.size() - 2), key), QString());  // 15 bytes of blocks
    EXPECT_EQ(aes_decode(good.left(good.size() - 1), key), QString());  // odd digit count
    EXPECT_EQ(aes_decode("0300000G" + good.mid(8), key), QString());    // not hexadecimal
    EXPECT_EQ(aes_decode("030000", key), QString());                    // no length field
    EXPECT_EQ(aes_decode("03000000", key), QString());                  // length only
}

TEST(KeyStreamCipher, RoundTripsAllByteValuesInACompactForm) {
    const StreamKeys keys{0x1234, 52845, 22719};
    const QByteArray all = allByteValues();
    const QByteArray cipher = Encrypt(all, keys);
    // There is no filling with equals signs: one byte left over gives two characters and two give
    // three, so the size is 340+2 = 342.
    EXPECT_EQ(cipher.size(), 256 / 3 * 4 + 2);  // 85 groups of three, one byte left
    for (char c : cipher)
        EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/');
    EXPECT_EQ(Decrypt(cipher, keys), all);
    // Lengths 0 to 7 cover groups of three with nothing, one byte and two bytes left over.
    for (int n = 0; n <= 7; ++n)
        EXPECT_EQ(Decrypt(Encrypt(all.mid(100, n), keys), keys), all.mid(100, n)) << n;
    EXPECT_EQ(Encrypt("abc", keys).size(), 4);
    EXPECT_EQ(Encrypt("abcd", keys).size(), 6);
    EXPECT_EQ(Encrypt("ab", keys).size(), 3);
    // Both start values have the high byte 0x12, so the first byte enciphers alike and the
    // difference must come from later ones.
    EXPECT_NE(Encrypt(all, keys), Encrypt(all, StreamKeys{0x1235, 52845, 22719}));
}

TEST(KeyStreamCipher, FirstByteIsXoredWithTheHighByteOfTheStartValue) {
    // 'A' (0x41) XOR 0x12 = 0x53 = 83: six-bit digits 19 ('T') and 1 ('B').
    EXPECT_EQ(Encrypt("A", StreamKeys{0x1234, 1, 1}), QByteArray("TB"));
    EXPECT_EQ(Decrypt("TB", StreamKeys{0x1234, 1, 1}), QByteArray("A"));
    // A lone last character carries no whole byte and is ignored.
    EXPECT_EQ(Decrypt("TBx", StreamKeys{0x1234, 1, 1}).size(), 2);
    // Four characters give three bytes and the fifth is ignored, while the three characters above
    // gave two bytes.
    EXPECT_EQ(Decrypt("TBxyz", StreamKeys{0x1234, 1, 1}).size(), 3);
}

TEST_F(CipherSettings, KeyStreamCipherReadsItsKeysFromTheSettings) {
    writeValidSettings();
    const QByteArray all = allByteValues();
    EXPECT_EQ(Encrypt(all), Encrypt(all, StreamKeys{4660, 52845, 22719}));
    EXPECT_EQ(Decrypt(Encrypt(all)), all);
}

TEST(XorCiphers, RestoreTheTextWhenAppliedTwice) {
    const QString text = QStringLiteral("Çağrı 123 ~");
    const QString key = QStringLiteral("xyz");
    // Each character here is below U+0100, so the eight-bit cipher can restore it; the text with ğ
    // and ı is kept for XorStr.
    const QString latin1 = QStringLiteral("Çay 123 ~");
    EXPECT_EQ(StringUpperLower(StringUpperLower(latin1, key), key), latin1);
    // Only the low eight bits take part: ğ (U+011F) comes back as U+001F.
    EXPECT_EQ(StringUpperLower(StringUpperLower(QStringLiteral("ğ"), key), key),
              QString(QChar(0x1F)));
    // Three characters equal to the key's give a single zero character, and in the next check only
    // the last difference, 0x64 XOR 0x63 = 7, remains. XorStr below keeps all three positions.
    EXPECT_EQ(StringUpperLower(QStringLiteral("abc"), QStringLiteral("abc")),
              QString(QChar(u'\0')));
    EXPECT_EQ(StringUpperLower(QStringLiteral("abd"), QStringLiteral("abc")),
              QString(QChar(u'd' ^ u'c')));
    EXPECT_EQ(StringUpperLower(text, QString()), QString());
    EXPECT_FALSE(
        StringUpperLower(QString(), key).isEmpty());  // the tick count takes the empty text's place

    EXPECT_EQ(XorStr(XorStr(text, key), key), text);
    EXPECT_EQ(XorStr(QStringLiteral("abc"), QStringLiteral("abc")), QString(3, QChar(u'\0')));
    // All sixteen bits take part here: 0x015E XOR 0x0100 is 0x005E.
    EXPECT_EQ(XorStr(QStringLiteral("\u015E"), QStringLiteral("\u0100")), QString(QChar(0x005E)));
    EXPECT_EQ(XorStr(text, QString()), QString());
    EXPECT_EQ(XorStr(QString(), key), QString());
}

TEST(Sha1, MatchesSha1sum) {
    for (const QByteArray& data : {QByteArray(), QByteArray("abc"), allByteValues()}) {
        QProcess p;
        p.start(QStringLiteral("sha1sum"), {});
        p.write(data);
        p.closeWriteChannel();
        ASSERT_TRUE(p.waitForFinished(20000));
        // sha1sum prints the 40 hexadecimal digits and then a file name, which is cut off.
        EXPECT_EQ(encryptStringWithSHA1Hash(data), p.readAllStandardOutput().left(40));
    }
    EXPECT_EQ(encryptStringWithSHA1Hash("abc"),
              QByteArray("a9993e364706816aba3e25717850c26c9cd0d89d"));
}

TEST(CalcStrChecksum, SumsCharacterCodes) {
    EXPECT_EQ(CalcStrChecksum(QStringLiteral("AB"), false), 131);
    // With true, 65, the code of 'A', is taken off each character: (65-65)+(66-65) = 1. A small
    // 'a' gives 97-65 = 32, so case is not folded.
    EXPECT_EQ(CalcStrChecksum(QStringLiteral("AB"), true), 1);
    EXPECT_EQ(CalcStrChecksum(QStringLiteral("Z"), true), 25);
    EXPECT_EQ(CalcStrChecksum(QStringLiteral("a"), true), 32);
    EXPECT_EQ(CalcStrChecksum(QString(), false), 0);
    EXPECT_EQ(CalcStrChecksum(QStringLiteral("\u015E!"), false), 350 + 33);
}

}  // namespace
