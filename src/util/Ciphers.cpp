/*
 * Encrypts and decrypts text in three independent formats: AES-256-CBC as Base64, AES-128-ECB as
 * hexadecimal with a length in front, and a 16-bit feedback stream cipher with its own 6-bit text
 * coding. XOR helpers, a SHA-1 digest and a character checksum stand beside them. The overloads
 * without a key structure load it from the "ciphers" settings and pass it to the overload that
 * does the work. Both AES formats go through one OpenSSL helper that adds no padding, so callers
 * bring the data to whole blocks and the key to full length first. Failures come back as empty
 * results.
 */
#include "util/Ciphers.h"

#include <openssl/evp.h>

#include <QSet>
#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>

#include "platform/rtl/Ascii.h"
#include "platform/rtl/Config.h"
#include "platform/rtl/DateTime.h"

namespace OrvikUtils {

namespace {

constexpr int kAes256KeyBytes = 32;
constexpr int kAesBlock = 16;
const char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

bool isPrintable(char c) {
    return c >= '!' && c <= '~';
}

bool validDefaultKey(const QByteArray& k) {
    return k.size() == 32 && std::all_of(k.begin(), k.end(), isPrintable);
}

bool validInitVector(const QByteArray& v) {
    // OpenSSL takes the vector as a bare pointer and reads one block from it, so the length has to
    // be exactly 16 before it gets there.
    if (v.size() != 16 || !std::all_of(v.begin(), v.end(), isPrintable)) return false;
    return std::count_if(v.begin(), v.end(), [](char c) { return !rtl::IsAsciiAlnum(c); }) == 1;
}

bool validKeyFiller(const QByteArray& f) {
    if (f.size() != 41 || !std::all_of(f.begin(), f.end(), isPrintable)) return false;
    // With no repeats, the counts below mean that every capital letter and every digit occurs
    // exactly once. As 26 + 10 + 5 = 41, no lower-case letter fits in.
    if (QSet<char>(f.begin(), f.end()).size() != 41) return false;  // every character once
    const auto upper =
        std::count_if(f.begin(), f.end(), [](char c) { return rtl::IsAsciiUpper(c); });
    const auto digits =
        std::count_if(f.begin(), f.end(), [](char c) { return rtl::IsAsciiDigit(c); });
    const auto signs =
        std::count_if(f.begin(), f.end(), [](char c) { return !rtl::IsAsciiAlnum(c); });
    return upper == 26 && digits == 10 && signs == 5;
}

// An ASCII setting as bytes; nothing when missing or not ASCII.
std::optional<QByteArray> asciiSetting(const char* key) {
    const std::optional<QString> value =
        rtl::ConfigValue(QStringLiteral("ciphers"), QString::fromLatin1(key));
    if (!value) return std::nullopt;
    // Tested before the conversion, because toLatin1 would let 128 to 255 through as bytes and
    // replace higher characters.
    for (QChar c : *value)
        if (c.unicode() > 127) return std::nullopt;
    return value->toLatin1();
}

std::optional<std::uint16_t> uint16Setting(const char* key) {
    const std::optional<QByteArray> text = asciiSetting(key);
    // At most five digits keep the sum below 100000, so it cannot overflow before the range test.
    // Leading zeros are accepted: "00042" gives 42, while "70000" is refused further down.
    if (!text || text->isEmpty() || text->size() > 5) return std::nullopt;
    unsigned value = 0;
    for (char c : *text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

// Runs a block cipher without padding over whole blocks.
std::optional<QByteArray> runCipher(const EVP_CIPHER* cipher, bool encrypt, const QByteArray& key,
                                    const QByteArray* iv, const QByteArray& data) {
    // The deleter frees the context on each of the early returns below.
    std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return std::nullopt;
    // EVP is told no key length: it reads as many bytes as the cipher needs, so `key` must hold at
    // least 32 bytes for AES-256 and 16 for AES-128. `iv` is null for ECB, which uses none.
    const auto* k = reinterpret_cast<const unsigned char*>(key.constData());
    const auto* v = iv ? reinterpret_cast<const unsigned char*>(iv->constData()) : nullptr;
    if (EVP_CipherInit_ex(ctx.get(), cipher, nullptr, k, v, encrypt ? 1 : 0) != 1)
        return std::nullopt;
    // Without padding the output is as long as the input, and the final call fails if the data is
    // not a multiple of 16 bytes.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    // One spare block, because EVP may ask for room beyond the input length when decrypting. The
    // resize at the end cuts it off.
    QByteArray out(data.size() + kAesBlock, '\0');
    int written = 0, final = 0;
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    if (EVP_CipherUpdate(ctx.get(), o, &written,
                         reinterpret_cast<const unsigned char*>(data.constData()),
                         static_cast<int>(data.size())) != 1)
        return std::nullopt;
    if (EVP_CipherFinal_ex(ctx.get(), o + written, &final) != 1) return std::nullopt;
    out.resize(written + final);
    return out;
}

QByteArray zeroFilled(const QByteArray& data, qsizetype multiple) {
    QByteArray out = data;
    const qsizetype rest = out.size() % multiple;
    if (rest != 0) out.append(multiple - rest, '\0');
    return out;
}

QByteArray aes256Key(const QByteArray& yek, const AesTextKeys& keys) {
    // An empty yek selects the default key. A shorter one is completed from the start of the
    // filler, so 24 bytes take 8 filler characters, and a longer one is cut to 32 bytes.
    // Encryption and decryption must both derive the key here to match.
    QByteArray text = yek.isEmpty() ? keys.AesDefaultKey : yek;
    if (!yek.isEmpty() && text.size() < kAes256KeyBytes)
        text += keys.AesKeyFiller.left(kAes256KeyBytes - text.size());
    return zeroFilled(text, kAes256KeyBytes).left(kAes256KeyBytes);
}

QByteArray aes128Key(const QByteArray& h013) {
    QByteArray key = h013.left(16);
    key.append(16 - key.size(), '\0');
    return key;
}

// Steps the stream key from the cipher byte, not the plain one, so both directions run through the
// same keys. The arithmetic is done in 32 unsigned bits and cut to 16; wrapping does not disturb
// the low bits. With k = 65535, byte 1, multiplier 3 and addend 5, the result is 196613, cut to 5.
std::uint16_t nextKey(std::uint16_t k, unsigned char cipherByte, const StreamKeys& keys) {
    const std::uint32_t next =
        (static_cast<std::uint32_t>(cipherByte) + k) * keys.StreamMultiplier + keys.StreamAddend;
    return static_cast<std::uint16_t>(next & 0xFFFF);
}

int base64Digit(char c) {
    const char* p = std::strchr(kBase64Alphabet, c);
    // strchr also finds the terminating zero, which would give 64, hence the test of c. Characters
    // outside the alphabet, "=" included, count as 0.
    return c != '\0' && p ? static_cast<int>(p - kBase64Alphabet) : 0;
}

}  // namespace

bool IsValid(const AesTextKeys& keys) {
    return validDefaultKey(keys.AesDefaultKey) && validInitVector(keys.AesInitVector) &&
           validKeyFiller(keys.AesKeyFiller);
}

std::optional<AesTextKeys> AesTextKeysFromSettings() {
    const auto key = asciiSetting("AesDefaultKey");
    const auto iv = asciiSetting("AesInitVector");
    const auto filler = asciiSetting("AesKeyFiller");
    if (!key || !iv || !filler) return std::nullopt;
    AesTextKeys keys{*key, *iv, *filler};
    if (!IsValid(keys)) return std::nullopt;
    return keys;
}

std::optional<StreamKeys> StreamKeysFromSettings() {
    const auto start = uint16Setting("StreamStart");
    const auto multiplier = uint16Setting("StreamMultiplier");
    const auto addend = uint16Setting("StreamAddend");
    if (!start || !multiplier || !addend) return std::nullopt;
    return StreamKeys{*start, *multiplier, *addend};
}

QByteArray EDString(const QByteArray& value, const QByteArray& yek, const AesTextKeys& keys) {
    if (!IsValid(keys)) return QByteArray();
    // An empty value is encrypted as one block of zeros, so an empty result means failure and not
    // an empty input. A value of 17 bytes grows to 32, one of 16 stays as it is.
    const QByteArray plain =
        value.isEmpty() ? QByteArray(kAesBlock, '\0') : zeroFilled(value, kAesBlock);
    const auto cipher =
        runCipher(EVP_aes_256_cbc(), true, aes256Key(yek, keys), &keys.AesInitVector, plain);
    return cipher ? cipher->toBase64() : QByteArray();
}

QByteArray EDString(const QByteArray& value, const QByteArray& yek) {
    const auto keys = AesTextKeysFromSettings();
    return keys ? EDString(value, yek, *keys) : QByteArray();
}

QByteArray DEString(const QByteArray& value, const QByteArray& yek, const AesTextKeys& keys) {
    if (!IsValid(keys)) return QByteArray();
    QByteArray cipher = QByteArray::fromBase64(value);
    // An incomplete last block is dropped, since the unpadded cipher would reject the whole text
    // because of it.
    cipher.truncate(cipher.size() - cipher.size() % kAesBlock);
    if (cipher.isEmpty()) return QByteArray();
    auto plain =
        runCipher(EVP_aes_256_cbc(), false, aes256Key(yek, keys), &keys.AesInitVector, cipher);
    if (!plain) return QByteArray();
    // Takes away the zero fill, and with it zero bytes anywhere else, so a value comes back
    // unchanged only if it held none.
    plain->removeIf([](char c) { return c == '\0'; });
    return *plain;
}

QByteArray DEString(const QByteArray& value, const QByteArray& yek) {
    const auto keys = AesTextKeysFromSettings();
    return keys ? DEString(value, yek, *keys) : QByteArray();
}

QString aes_encode(const QByteArray& str, const QByteArray& h013) {
    const auto length = static_cast<std::uint32_t>(str.size());
    QByteArray out;
    // The length before zero filling goes in front, lowest byte first: three bytes of text give
    // 03000000 and then 32 hexadecimal digits. An empty text is the header alone.
    for (int i = 0; i < 4; ++i) out += static_cast<char>((length >> (8 * i)) & 0xFF);
    if (!str.isEmpty()) {
        const auto cipher = runCipher(EVP_aes_128_ecb(), true, aes128Key(h013), nullptr,
                                      zeroFilled(str, kAesBlock));
        if (!cipher) return QString();
        out += *cipher;
    }
    return QString::fromLatin1(out.toHex().toUpper());
}

QString aes_decode(const QByteArray& str, const QByteArray& h013) {
    // fromHex skips characters that are not hexadecimal, so damaged text has to be refused
    // beforehand.
    if (str.size() % 2 != 0 || !std::all_of(str.begin(), str.end(), [](char c) {
            return std::isxdigit(static_cast<unsigned char>(c));
        }))
        return QString();
    const QByteArray bytes = QByteArray::fromHex(str);
    if (bytes.size() < 4) return QString();
    // The length header is skipped without being compared. The end of the text is found by
    // trimming instead, which removes zero fill, blanks and control characters at both ends but
    // leaves those inside.
    const QByteArray cipher = bytes.mid(4);
    if (cipher.size() % kAesBlock != 0) return QString();
    const auto plain = runCipher(EVP_aes_128_ecb(), false, aes128Key(h013), nullptr, cipher);
    if (!plain) return QString();
    qsizetype from = 0, to = plain->size();
    auto blank = [&](qsizetype i) { return static_cast<unsigned char>(plain->at(i)) <= ' '; };
    while (from < to && blank(from)) ++from;
    while (to > from && blank(to - 1)) --to;
    return QString::fromLatin1(plain->mid(from, to - from));
}

QByteArray Encrypt(const QByteArray& S, const StreamKeys& keys) {
    std::uint16_t k = keys.StreamStart;
    QByteArray cipher(S.size(), '\0');
    for (qsizetype i = 0; i < S.size(); ++i) {
        // The high byte of k masks the text. With k = 0x1234, "A" (65) becomes 65 ^ 18 = 83, and
        // 83 then feeds the next key.
        const auto c = static_cast<unsigned char>(static_cast<unsigned char>(S[i]) ^ (k >> 8));
        cipher[i] = static_cast<char>(c);
        k = nextKey(k, c, keys);
    }
    QByteArray out;
    out.reserve((S.size() + 2) / 3 * 4);
    for (qsizetype i = 0; i < cipher.size(); i += 3) {
        const qsizetype n = std::min<qsizetype>(3, cipher.size() - i);
        // Bytes and 6-bit digits are both taken lowest first and no "=" is added, so this is not
        // standard Base64: the single byte 65 becomes "BB", not "QQ==". A group of n bytes gives n
        // + 1 characters.
        std::uint32_t group = 0;
        for (qsizetype j = 0; j < n; ++j)
            group |= static_cast<std::uint32_t>(static_cast<unsigned char>(cipher[i + j]))
                     << (8 * j);
        for (qsizetype j = 0; j <= n; ++j) out += kBase64Alphabet[(group >> (6 * j)) & 63];
    }
    return out;
}

QByteArray Encrypt(const QByteArray& S) {
    const auto keys = StreamKeysFromSettings();
    return keys ? Encrypt(S, *keys) : QByteArray();
}

QByteArray Decrypt(const QByteArray& S, const StreamKeys& keys) {
    QByteArray cipher;
    for (qsizetype i = 0; i < S.size(); i += 4) {
        const qsizetype n = std::min<qsizetype>(4, S.size() - i);
        std::uint32_t group = 0;
        for (qsizetype j = 0; j < n; ++j)
            group |= static_cast<std::uint32_t>(base64Digit(S[i + j])) << (6 * j);
        // The reverse of the grouping in Encrypt: n characters hold n - 1 bytes, so a lone last
        // character yields nothing.
        for (qsizetype j = 0; j < n - 1; ++j)
            cipher += static_cast<char>((group >> (8 * j)) & 0xFF);
    }
    std::uint16_t k = keys.StreamStart;
    QByteArray plain(cipher.size(), '\0');
    for (qsizetype i = 0; i < cipher.size(); ++i) {
        const auto c = static_cast<unsigned char>(cipher[i]);
        plain[i] = static_cast<char>(c ^ (k >> 8));
        // Advances with the cipher byte `c`, as Encrypt does; using the plain byte would garble
        // everything after the first character.
        k = nextKey(k, c, keys);
    }
    return plain;
}

QByteArray Decrypt(const QByteArray& S) {
    const auto keys = StreamKeysFromSettings();
    return keys ? Decrypt(S, *keys) : QByteArray();
}

QString StringUpperLower(const QString& InStr, const QString& KeyStr) {
    if (KeyStr.isEmpty()) return QString();
    const QString input = InStr.isEmpty() ? QString::number(rtl::GetTickCount()) : InStr;
    QString out;
    out.reserve(input.size());
    for (qsizetype i = 0; i < input.size(); ++i) {
        const char16_t code = (input[i].unicode() ^ KeyStr[i % KeyStr.size()].unicode()) & 0xFF;
        // Characters equal to their key character in the low byte give 0 and are left out, so the
        // result can be shorter than the input. If none remains, a single zero character is
        // returned, which tells this case from an empty key.
        if (code != 0) out += QChar(code);
    }
    return out.isEmpty() ? QString(QChar(u'\0')) : out;
}

// Works on all 16 bits and keeps zero results, so the length stays the same and a second call with
// the same key restores the text.
QString XorStr(const QString& Stri, const QString& Strk) {
    if (Strk.isEmpty()) return QString();
    QString out = Stri;
    for (qsizetype i = 0; i < out.size(); ++i)
        out[i] = QChar(char16_t(Stri[i].unicode() ^ Strk[i % Strk.size()].unicode()));
    return out;
}

QByteArray encryptStringWithSHA1Hash(const QByteArray& strValue) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(strValue.constData(), static_cast<size_t>(strValue.size()), digest, &length,
                   EVP_sha1(), nullptr) != 1)
        return QByteArray();
    // The 20 digest bytes become 40 lower-case hexadecimal digits. Empty input has a digest too,
    // so an empty result means that hashing failed.
    return QByteArray(reinterpret_cast<const char*>(digest), length).toHex();
}

std::int32_t CalcStrChecksum(const QString& s, bool zerobased) {
    std::uint32_t sum = 0;
    // Unsigned arithmetic wraps, and the cast below turns it into a signed result. With zerobased
    // "AB" gives 1 instead of 131, and "0" gives 48 - 65 = -17.
    for (QChar c : s) sum += c.unicode() - (zerobased ? 65u : 0u);
    return static_cast<std::int32_t>(sum);
}

}  // namespace OrvikUtils
