/*
 * Changes case by Turkish rules, folds Turkish letters to ASCII ones, orders values by the Turkish
 * alphabet, cuts fields out of delimited texts, filters characters and decodes bytes by code page.
 * Whole-text case changes and foldings run a one-character map over a copy, so the length stays
 * the same. Title case and the comparison build on the Turkish lowering, and the comparison turns
 * to text only when the two values are not both integers, both floats or both dates. No call
 * leaves state behind for the next; GetAlphaSubstr alone changes its argument.
 */
#include "util/TurkishText.h"

#include <QLocale>
#include <QStringDecoder>
#include <algorithm>
#include <limits>

#include "platform/rtl/Ascii.h"
#include "platform/rtl/Conversions.h"

namespace OrvikUtils {

namespace {

// Code points of the Turkish letters outside ASCII.
constexpr char16_t kDotlessI = 0x0131, kDottedCapitalI = 0x0130;
constexpr char16_t kSmallC = 0x00E7, kCapitalC = 0x00C7;
constexpr char16_t kSmallG = 0x011F, kCapitalG = 0x011E;
constexpr char16_t kSmallO = 0x00F6, kCapitalO = 0x00D6;
constexpr char16_t kSmallS = 0x015F, kCapitalS = 0x015E;
constexpr char16_t kSmallU = 0x00FC, kCapitalU = 0x00DC;

// The dotted and the dotless i are two letters, each with its own capital: "i" gives "İ" and "ı"
// gives "I". Both must be caught before the ASCII fallback, which would turn "i" into "I".
char16_t upperTr(char16_t c) {
    switch (c) {
        case u'i':
            return kDottedCapitalI;
        case kDotlessI:
            return u'I';
        case kSmallC:
            return kCapitalC;
        case kSmallG:
            return kCapitalG;
        case kSmallO:
            return kCapitalO;
        case kSmallS:
            return kCapitalS;
        case kSmallU:
            return kCapitalU;
        default:
            return rtl::AsciiUpper(c);
    }
}

char16_t lowerTr(char16_t c) {
    switch (c) {
        case u'I':
            return kDotlessI;
        case kDottedCapitalI:
            return u'i';
        case kCapitalC:
            return kSmallC;
        case kCapitalG:
            return kSmallG;
        case kCapitalO:
            return kSmallO;
        case kCapitalS:
            return kSmallS;
        case kCapitalU:
            return kSmallU;
        default:
            return rtl::AsciiLower(c);
    }
}

// Folds case and Turkish marks at once: "i", "ı" and "İ" all become "I", so "İsim", "ısim" and
// "ISIM" give the same text. The result can't be turned back.
char16_t loginUpper(char16_t c) {
    switch (c) {
        case u'i':
        case kDotlessI:
        case kDottedCapitalI:
            return u'I';
        case kSmallC:
        case kCapitalC:
            return u'C';
        case kSmallG:
        case kCapitalG:
            return u'G';
        case kSmallO:
        case kCapitalO:
            return u'O';
        case kSmallS:
        case kCapitalS:
            return u'S';
        case kSmallU:
        case kCapitalU:
            return u'U';
        default:
            return rtl::AsciiUpper(c);
    }
}

// Drops the Turkish marks but keeps the case, unlike loginUpper: "Şifre" becomes "Sifre", and "ı"
// becomes "i".
char16_t western(char16_t c) {
    switch (c) {
        case kDotlessI:
            return u'i';
        case kDottedCapitalI:
            return u'I';
        case kSmallC:
            return u'c';
        case kCapitalC:
            return u'C';
        case kSmallG:
            return u'g';
        case kCapitalG:
            return u'G';
        case kSmallO:
            return u'o';
        case kCapitalO:
            return u'O';
        case kSmallS:
            return u's';
        case kCapitalS:
            return u'S';
        case kSmallU:
            return u'u';
        case kCapitalU:
            return u'U';
        default:
            return c;
    }
}

// The map takes and returns one UTF-16 unit, so it can't lengthen the text. Writing through the
// loop detaches the copy, which leaves the caller's string as it was.
template <typename Map>
QString mapChars(const QString& s, Map map) {
    QString out = s;
    for (QChar& c : out) c = QChar(map(c.unicode()));
    return out;
}

template <typename Keep>
QString keepChars(const QString& s, Keep keep) {
    QString out;
    out.reserve(s.size());
    for (QChar c : s)
        if (keep(c)) out += c;
    return out;
}

// Rank in the Turkish collation alphabet; characters outside it rank as the
// space.
int collationRank(QChar c) {
    static const QString alphabet =
        QStringLiteral(" 0123456789abc\u00E7defg\u011Fh\u0131ijklmno\u00F6pqrs\u015Ftu\u00FCvwxyz");
    // The space is at index 0 and ranks 1, the same as a character that isn't found. Capitals
    // aren't in the alphabet either, so the text must be lowered first.
    const qsizetype i = alphabet.indexOf(c);
    return i < 0 ? 1 : static_cast<int>(i) + 1;
}

// Booleans are kept out, so a boolean against an integer isn't compared as a number.
bool isIntegerVariant(const QVariant& v) {
    return rtl::VarIsOrdinal(v) && v.metaType().id() != QMetaType::Bool;
}

// Compares instead of subtracting, which could overflow or, for unsigned types, wrap around.
template <typename T>
int compareValues(T a, T b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

QString UpperCaseEx(const QString& harf) {
    return mapChars(harf, upperTr);
}
QString HepsiBuyukHarf(const QString& harf) {
    return UpperCaseEx(harf);
}
QChar BuyukHarf(QChar Harf) {
    return QChar(upperTr(Harf.unicode()));
}
QString LowerCaseEx(const QString& harf) {
    return mapChars(harf, lowerTr);
}

QString BasHarflerBuyuk(const QString& Veri) {
    // Lowering comes first so that capitals inside a word go too: "İSTANBUL ŞUBESİ" becomes
    // "İstanbul Şubesi". Only a space starts a new word; a letter after a hyphen or a tab stays
    // small.
    QString out = LowerCaseEx(Veri);
    for (qsizetype i = 0; i < out.size(); ++i)
        if (i == 0 || out[i - 1] == u' ') out[i] = BuyukHarf(out[i]);
    return out;
}

QChar BasHarfBuyuk(const QString& s) {
    // An empty text gives the null character, and s[0] below needs at least one.
    if (s.isEmpty()) return QChar();
    switch (s[0].unicode()) {
        case kSmallC:
            return QChar(kCapitalC);
        case kDotlessI:
            return QChar(u'I');
        case u'i':
            return QChar(kDottedCapitalI);
        case kSmallG:
            return QChar(kCapitalG);
        case kSmallO:
            return QChar(kCapitalO);
        case kSmallS:
            return QChar(kCapitalS);
        case kSmallU:
            return QChar(kCapitalU);
        default:
            // Letters outside the Turkish set take Qt's Unicode capital, so "é" gives "É".
            return s.toUpper()[0];
    }
}

QString LoginTrBuyukHarf_(const QString& Harf) {
    return mapChars(Harf, loginUpper);
}
QString LoginTrPassword_(const QString& Harf) {
    return mapChars(Harf, western);
}
QString TrtoWestern_(const QString& Harf) {
    return LoginTrPassword_(Harf);
}

// Returns -1, 0 or 1. A 0 doesn't mean the texts are identical: case is ignored and characters
// outside the alphabet rank as a space, so "a-b" and "A b" compare equal.
int CompareStringSeKoHako(const QVariant& v1, const QVariant& v2) {
    // The empty variant first, then null, then every other value.
    auto presence = [](const QVariant& v) {
        return rtl::VarIsEmpty(v) ? 0 : (rtl::VarIsNull(v) ? 1 : 2);
    };
    const int p1 = presence(v1), p2 = presence(v2);
    if (p1 != p2) return p1 < p2 ? -1 : 1;
    if (p1 < 2) return 0;

    if (isIntegerVariant(v1) && isIntegerVariant(v2)) {
        const bool u1 = v1.metaType().id() == QMetaType::ULongLong,
                   u2 = v2.metaType().id() == QMetaType::ULongLong;
        if (u1 && u2) return compareValues(v1.toULongLong(), v2.toULongLong());
        // An unsigned value above the signed maximum is greater than whatever the signed side
        // holds. It is settled here because toLongLong below couldn't represent it.
        if (u1 && v1.toULongLong() > static_cast<qulonglong>(std::numeric_limits<qint64>::max()))
            return 1;
        if (u2 && v2.toULongLong() > static_cast<qulonglong>(std::numeric_limits<qint64>::max()))
            return -1;
        return compareValues(v1.toLongLong(), v2.toLongLong());
    }
    if (rtl::VarIsFloat(v1) && rtl::VarIsFloat(v2))
        return compareValues(v1.toDouble(), v2.toDouble());
    if (rtl::VarIsDate(v1) && rtl::VarIsDate(v2))
        return compareValues(rtl::VarDateValue(v1), rtl::VarDateValue(v2));

    // Values of different kinds end up here too, and are ordered as text: the integer 10 comes
    // before the text "9", because "1" ranks below "9".
    const QString s1 = LowerCaseEx(rtl::VarToStr(v1));
    const QString s2 = LowerCaseEx(rtl::VarToStr(v2));
    const qsizetype common = std::min(s1.size(), s2.size());
    for (qsizetype i = 0; i < common; ++i) {
        const int r1 = collationRank(s1[i]), r2 = collationRank(s2[i]);
        if (r1 != r2) return r1 < r2 ? -1 : 1;
    }
    // With equal ranks all along the common part, the shorter text comes first.
    return compareValues(s1.size(), s2.size());
}

// Pieces count from 0, and a piece exists only when a separator ends it: "a;b;c" gives "a" for 0
// and "b" for 1, but an empty text for 2.
QString SplitString(const QString& value, QChar ayrac, int num) {
    if (num < 0) return QString();
    qsizetype start = 0;
    for (int piece = 0;; ++piece) {
        const qsizetype sep = value.indexOf(ayrac, start);
        if (sep < 0) return QString();
        if (piece == num) return value.mid(start, sep - start);
        start = sep + 1;
    }
}

// Fields count from 1. In "a|b", field 1 is "a", field 2 is empty because no bar ends it, and
// field 3 gives the row of X.
QString GetValue_(const QString& Source, int RetNo) {
    const QString notFound = QStringLiteral("XXXXXXXXXX");
    if (RetNo <= 0) return notFound;
    qsizetype start = 0;
    for (int bars = 1;; ++bars) {
        const qsizetype bar = Source.indexOf(u'|', start);
        if (bar < 0)
            return bars == RetNo ? QString() : notFound;  // unterminated field, or none at all
        if (bars == RetNo) return rtl::Trim(Source.mid(start, bar - start).remove(u'|'));
        start = bar + 1;
    }
}

// `Find` is the whole opening tag, brackets included: "<b>" gives the closing "</b>", and the text
// between the first such pair is returned. Nested tags of the same name end at the first closing
// one.
QString GetWordXML_(const QString& Source, const QString& Find) {
    if (Find.isEmpty()) return QString();
    const QString closing = Find.left(1) + u'/' + Find.mid(1);
    const qsizetype open = Source.indexOf(Find);
    if (open < 0) return QString();
    const qsizetype from = open + Find.size();
    const qsizetype close = Source.indexOf(closing, from);
    if (close < 0) return QString();
    return Source.mid(from, close - from);
}

QString LeftStringReplace(const QString& S, const QString& OldPattern, const QString& NewPattern) {
    if (OldPattern.isEmpty()) return S;
    // The text searched and the rest still to copy are cut at the same
    // places, so one string serves as both.
    QString result;
    QStringView rest(S);
    // With "ab" to "x", "zababab" becomes "zxxab": the first match is at 1, so two characters are
    // checked and "ab" goes on; the next is at 0, so only "a" is checked and the loop stops.
    while (!rest.isEmpty()) {
        const qsizetype found = rest.indexOf(OldPattern);
        if (found < 0) break;
        result += rest.left(found);
        result += NewPattern;
        rest = rest.mid(found + OldPattern.size());
        // Go on only while the first p characters of the rest (p = the
        // 1-based place of the occurrence) are the whole pattern: a leading
        // run of a one-character pattern goes as a whole, a longer pattern at
        // the start is replaced once.
        if (rest.left(found + 1) != OldPattern) break;
    }
    result += rest;
    return result;
}

// Gives the index of the first entry that is equal after lowering, or -1; a later duplicate is
// never reached.
int StringToCaseSelect(const QString& Selector, const QStringList& CaseList) {
    const QString wanted = rtl::LowerCase(Selector);
    for (qsizetype i = 0; i < CaseList.size(); ++i)
        if (rtl::LowerCase(CaseList[i]) == wanted) return static_cast<int>(i);
    return -1;
}

bool SystemLocaleIsEastAsian() {
    const QLocale::Language l = QLocale::system().language();
    return l == QLocale::Chinese || l == QLocale::Japanese || l == QLocale::Korean;
}

QString StripHotkeyChange(const QString& Text, bool eastAsian) {
    // UTF-16 text has no lead bytes, so every character is looked at.
    const qsizetype amp = Text.indexOf(u'&');
    if (amp < 0) return Text;
    QString out = Text;
    if (eastAsian && amp > 0 && Text[amp - 1] == u'(' && amp + 2 < Text.size() &&
        Text[amp + 2] == u')')
        out.remove(amp - 1, 1);
    else
        out.remove(amp, 1);
    return out;
}

// Splits the text in two, keeping the order in both parts: "AB12c" returns "ABc" and leaves "12"
// in `Str`.
QString GetAlphaSubstr(QString& Str) {
    QString letters, others;
    for (QChar c : Str) {
        if (rtl::IsAsciiLetter(c))
            letters += c;
        else
            others += c;
    }
    Str = others;
    return letters;
}

// Bytes 0 to 13, tabs and line breaks among them, become zero bytes and the length stays;
// RemoveNullCharacters can then take them out. The cast matters where char is signed: bytes from
// 0x80 up would be negative and be wiped as well.
QByteArray RemoveCharacters(const QByteArray& s) {
    QByteArray out = s;
    for (char& c : out)
        if (static_cast<unsigned char>(c) <= 13) c = '\0';
    return out;
}

QByteArray RemoveNullCharacters(const QByteArray& s) {
    QByteArray out = s;
    out.removeIf([](char c) { return c == '\0'; });
    return out;
}

// The minus is kept wherever it stands, so "12-34 a" gives "12-34", which need not be a number.
QString SadeceSayi(const QString& Text) {
    return keepChars(Text, [](QChar c) { return rtl::IsAsciiDigit(c) || c == u'-'; });
}

QString SadeceSayi2(const QString& Text) {
    return keepChars(Text, [](QChar c) { return rtl::IsAsciiDigit(c); });
}

// Only the point survives as a separator: "1,250.5" gives "1250.5", but "3,5" gives "35".
QString SadeceSayi3(const QString& Text) {
    return keepChars(Text, [](QChar c) { return rtl::IsAsciiDigit(c) || c == u'.'; });
}

// True for an empty text, because no character fails the test; Sayi_Kontrol returns false there.
bool SadeceSayiCheck(const QString& Text) {
    return std::all_of(Text.begin(), Text.end(), [](QChar c) { return rtl::IsAsciiDigit(c); });
}

bool Sayi_Kontrol(const QByteArray& Text) {
    return !Text.isEmpty() &&
           std::all_of(Text.begin(), Text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Known code pages are turned into encoding names, for example 1254 into "windows-1254" and 28599
// into "ISO-8859-9". An empty result means empty input or an encoding Qt has no decoder for.
QString StringToWideString(const QByteArray& s, std::uint16_t codePage) {
    if (s.isEmpty()) return QString();
    QString text;
    switch (codePage) {
        case 0:      // the system code page
        case 28591:  // ISO-8859-1
            text = QString::fromLatin1(s);
            break;
        case 65001:
            text = QString::fromUtf8(s);
            break;
        default: {
            QByteArray name;
            if (codePage == 1200)
                name = "UTF-16LE";
            else if (codePage == 1201)
                name = "UTF-16BE";
            else if (codePage == 20127)
                name = "US-ASCII";
            else if (codePage >= 28592 && codePage <= 28606)
                name = "ISO-8859-" + QByteArray::number(codePage - 28590);
            else if (codePage == 874 || (codePage >= 1250 && codePage <= 1258))
                name = "windows-" + QByteArray::number(codePage);
            else
                name = "cp" + QByteArray::number(codePage);
            QStringDecoder decoder(name.constData(), QStringDecoder::Flag::Stateless);
            if (!decoder.isValid()) return QString();
            text = decoder.decode(s);
        }
    }
    // Composes letters that arrive as base plus mark, so "s" with a combining cedilla becomes the
    // single "ş" that the maps above look for.
    return text.normalized(QString::NormalizationForm_C);
}

}  // namespace OrvikUtils
