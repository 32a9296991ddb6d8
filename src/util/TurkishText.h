#pragma once

#include <QByteArray>
#include <QChar>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdint>

// Turkish text helpers of the utility library: case mappings that keep to the
// dotted and dotless i, the plain-Latin log-in forms, a comparison in the
// order of the Turkish alphabet, and small splitting and cleaning helpers.
// Stateless; any thread may call them. Failures are reported by the result
// (an empty text), never by an exception. 8-bit texts are QByteArray.

namespace OrvikUtils {

// Upper case the Turkish way: i -> İ, ı -> I, ç ğ ö ş ü -> Ç Ğ Ö Ş Ü, a-z ->
// A-Z. Every other character (digits, capitals, â î û ...) stays.
QString UpperCaseEx(const QString& harf);
QString HepsiBuyukHarf(const QString& harf);  // the same mapping
QChar BuyukHarf(QChar Harf);                  // the same mapping, one character

// Lower case the Turkish way: I -> ı, İ -> i, Ç Ğ Ö Ş Ü -> ç ğ ö ş ü, A-Z ->
// a-z. Every other character stays.
QString LowerCaseEx(const QString& harf);

// Capitalised words: the text in Turkish lower case, then the first
// character and every character after a space in Turkish upper case
// ("istanbul IŞIK" -> "İstanbul Işık").
QString BasHarflerBuyuk(const QString& Veri);

// The first character of `s` in upper case: the Turkish capitals for
// ç ı i ğ ö ş ü, otherwise the first character of the locale-independent
// Unicode upper case of `s`. A null character for an empty text.
QChar BasHarfBuyuk(const QString& s);

// The log-in name form: plain ASCII capitals for every letter (Ş -> S, ı and
// i and İ -> I, ...).
QString LoginTrBuyukHarf_(const QString& Harf);

// The log-in password form and plain-Latin output: Turkish marks removed,
// case kept (Ç -> C, ğ -> g, ı -> i, İ -> I, ...).
QString LoginTrPassword_(const QString& Harf);
QString TrtoWestern_(const QString& Harf);  // the same mapping

// Compares two values for sorting: -1, 0 or 1. Two integers, two floating
// point numbers or two dates compare by value. Otherwise both become text,
// are lower-cased with LowerCaseEx and compare by their rank in the alphabet
// " 0123456789abcçdefgğhıijklmnoöpqrsştuüvwxyz"; a character outside it
// ranks like the space, so "a!" equals "a?". Over the common length the
// first differing rank decides, then the shorter text comes first. The
// empty variant sorts before every other value, null before every value
// except the empty one.
int CompareStringSeKoHako(const QVariant& v1, const QVariant& v2);

// Piece number `num` (from 0) of `value` cut at `ayrac`; only pieces followed
// by a separator count ("a;b;c" has the pieces "a" and "b"). Empty when
// there is no such piece, also for a negative `num`.
QString SplitString(const QString& value, QChar ayrac, int num);

// Field `RetNo` (from 1) of a text whose fields end with "|", trimmed. An
// unterminated last field gives an empty text ("a|b|c|" with 4); a field
// beyond that, or a `RetNo` below 1, gives "XXXXXXXXXX".
QString GetValue_(const QString& Source, int RetNo);

// The text between the first opening tag `Find` ("<ad>") and the first
// closing tag ("</ad>") after it; empty when either is missing.
QString GetWordXML_(const QString& Source, const QString& Find);

// Replaces the first occurrence of `OldPattern` (exact case) by
// `NewPattern` and goes on replacing while the first p characters of the
// rest after it are exactly the pattern, where p is the 1-based place of the
// occurrence (or all of the rest when it is shorter). So a leading run of a
// one-character pattern goes as a whole ("0001234" with "0" and " " gives
// "   1234"), a longer pattern at the start is replaced once ("ababX" with
// "ab" and "-" gives "-abX"), and an occurrence further inside is replaced
// once ("A001200" with "0" and "-" gives "A-01200") unless its place equals
// the pattern's length and the pattern follows it ("a00" with "0" and "-"
// gives "a--"). An empty `OldPattern` changes nothing.
QString LeftStringReplace(const QString& S, const QString& OldPattern, const QString& NewPattern);

// Index of the first element equal to `Selector` ignoring ASCII case; -1
// when none is.
int StringToCaseSelect(const QString& Selector, const QStringList& CaseList);

// Removes the hot-key marker: the first "&" of the caption ("A&&B" ->
// "A&B"). With an East Asian system locale and the form "(&X)", the opening
// parenthesis goes instead. Only one character is removed. `eastAsian`
// defaults to the system locale's language being Chinese, Japanese or
// Korean.
bool SystemLocaleIsEastAsian();
QString StripHotkeyChange(const QString& Text, bool eastAsian = SystemLocaleIsEastAsian());

// Moves every ASCII letter out of `Str` into the result, in order; `Str`
// keeps the other characters.
QString GetAlphaSubstr(QString& Str);

// Every byte of value 13 or less becomes 0 (length kept).
QByteArray RemoveCharacters(const QByteArray& s);
// Every 0 byte is removed.
QByteArray RemoveNullCharacters(const QByteArray& s);

QString SadeceSayi(const QString& Text);   // keeps digits 0-9 and "-"
QString SadeceSayi2(const QString& Text);  // keeps digits 0-9
QString SadeceSayi3(const QString& Text);  // keeps digits 0-9 and "."
// True when every character is a digit 0-9 (also for an empty text).
bool SadeceSayiCheck(const QString& Text);
// True when the text is not empty and every byte is one of "0123456789".
bool Sayi_Kontrol(const QByteArray& Text);

// 8-bit text in the Windows code page `codePage` (1254, 1252, 65001 for
// UTF-8, 28599 for ISO-8859-9, 0 for the system code page, which is
// Latin-1 here ...) as UTF-16 with precomposed characters. Empty for an
// empty text and for a code page this system cannot read.
QString StringToWideString(const QByteArray& s, std::uint16_t codePage);

}  // namespace OrvikUtils
