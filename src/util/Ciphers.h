#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

// String ciphers and digests of the utility library. Texts these ciphers
// handle are 8-bit (QByteArray). Stateless; any thread may call them.
// Failures are reported by an empty result, never by an exception.
//
// The keys of the AES-256 text cipher and of the 16-bit key-stream cipher
// are not part of the program. They are read from section [ciphers] of
// arkavo.conf (rtl::ConfigValue) on every call of the overloads without a
// key argument:
//
//   [ciphers]
//   AesDefaultKey    = 32 printable ASCII characters (letters, digits,
//                      signs; no blank): the key when no key text is given
//   AesInitVector    = 16 characters: letters and digits and exactly one
//                      sign; the CBC initialisation vector
//   AesKeyFiller     = 41 characters: each of A-Z and 0-9 once and five
//                      different signs, in an order of your own; lengthens
//                      a short key text
//   StreamStart      = 0..65535, decimal: the key stream's start value
//   StreamMultiplier = 0..65535, decimal
//   StreamAddend     = 0..65535, decimal
//
// A text enciphered under one set of values reads back only under the same
// set. When a setting a cipher needs is missing or malformed, the cipher
// gives an empty result; there is no built-in fallback key.

namespace OrvikUtils {

struct AesTextKeys {
    QByteArray AesDefaultKey;
    QByteArray AesInitVector;
    QByteArray AesKeyFiller;
};

struct StreamKeys {
    std::uint16_t StreamStart = 0;
    std::uint16_t StreamMultiplier = 0;
    std::uint16_t StreamAddend = 0;
};

// True when the values have the forms above.
bool IsValid(const AesTextKeys& keys);

// The keys from arkavo.conf; nothing when one is missing or malformed.
std::optional<AesTextKeys> AesTextKeysFromSettings();
std::optional<StreamKeys> StreamKeysFromSettings();

// AES-256-CBC text cipher with Base64 output. The key is `yek`, lengthened
// with the start of the key filler to 32 bytes when shorter and cut to 32
// bytes when longer, or the default key when `yek` is empty. The plain text
// is padded with zero bytes to whole 16-byte blocks (an empty text is one
// block), so DEString drops every zero byte of the result, including any
// that belonged to the plain text. DEString reads what it can of a text that
// is not Base64 and deciphers the whole blocks; the result of a wrong key is
// unreadable bytes, not an error. Empty when the keys are missing or
// malformed.
QByteArray EDString(const QByteArray& value, const QByteArray& yek);
QByteArray EDString(const QByteArray& value, const QByteArray& yek, const AesTextKeys& keys);
QByteArray DEString(const QByteArray& value, const QByteArray& yek);
QByteArray DEString(const QByteArray& value, const QByteArray& yek, const AesTextKeys& keys);

// AES-128-ECB with hexadecimal output. The key is the first 16 bytes of
// `h013`, zero-filled. aes_encode writes the length of `str` as four bytes
// (little-endian), then the cipher blocks of `str` zero-filled to whole
// blocks, all as upper-case hexadecimal: 8 + 32 × ceil(length / 16) digits.
// aes_decode reverses it (the stored length is not used) and returns the
// plain text (bytes as Latin-1) without leading and trailing blanks and
// control characters. aes_decode gives an empty text when `str` is not
// hexadecimal, holds fewer than four bytes, or its blocks are not whole
// 16-byte blocks.
QString aes_encode(const QByteArray& str, const QByteArray& h013);
QString aes_decode(const QByteArray& str, const QByteArray& h013);

// The 16-bit key-stream cipher with a compact text form: each group of
// three cipher bytes becomes four characters of the Base64 alphabet, lowest
// six bits first, without padding (a last group of two bytes gives three
// characters, of one byte two). Decrypt counts characters outside the
// alphabet as 0 and ignores a last group of a single character, which
// Encrypt never writes. Empty when the stream keys are missing or malformed.
QByteArray Encrypt(const QByteArray& S);
QByteArray Encrypt(const QByteArray& S, const StreamKeys& keys);
QByteArray Decrypt(const QByteArray& S);
QByteArray Decrypt(const QByteArray& S, const StreamKeys& keys);

// XOR of the low eight bits of each character of `InStr` with those of the
// key character at the same position (the key repeats); a character that
// becomes 0 is dropped. An empty `InStr` is replaced by the decimal text of
// the tick count; an all-dropped result is a single character with code 0.
// Empty when `KeyStr` is empty.
QString StringUpperLower(const QString& InStr, const QString& KeyStr);

// XOR of each 16-bit character of `Stri` with the repeated key; applying it
// twice restores the text. Empty when `Strk` is empty.
QString XorStr(const QString& Stri, const QString& Strk);

// SHA-1 of the bytes as 40 lower-case hexadecimal digits; empty if the
// digest cannot be computed.
QByteArray encryptStringWithSHA1Hash(const QByteArray& strValue);

// The sum of the 16-bit character codes, each less 65 when `zerobased`
// ("AB" -> 131, or 1). Wraps around in 32 bits.
std::int32_t CalcStrChecksum(const QString& s, bool zerobased);

}  // namespace OrvikUtils
