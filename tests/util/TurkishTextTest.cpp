/*
 * Checks the Turkish text helpers, largely through tables: a case struct holds the input and the
 * expected result, and a parameterised test applies the call to each row. Single tests cover the
 * helpers that need a few separate assertions. Literals are UTF-8 and go through u8() to become
 * QString, while helpers that work on bytes get them raw. Many rows pin down edge behaviour that
 * callers could depend on, such as empty input, missing separators and positions out of range.
 */
#include "util/TurkishText.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>

#include "platform/rtl/Conversions.h"
#include "support/ProcessFormat.h"

using namespace OrvikUtils;

namespace {

QString u8(const char* s) {
    return QString::fromUtf8(s);
}

// One input serves six functions. upper and western are each expected from two of them; loginName
// is the capital form with Turkish letters replaced by ASCII ones, while western replaces the
// letters but keeps the case, so "Gül Şirin" gives "GUL SIRIN" and "Gul Sirin".
struct MappingCase {
    const char* input;
    const char* upper;
    const char* lower;
    const char* loginName;
    const char* western;
};

class TurkishCaseMappings : public testing::TestWithParam<MappingCase> {};

TEST_P(TurkishCaseMappings, KeepTheDottedAndDotlessIApart) {
    const MappingCase& c = GetParam();
    EXPECT_EQ(UpperCaseEx(u8(c.input)), u8(c.upper));
    EXPECT_EQ(HepsiBuyukHarf(u8(c.input)), u8(c.upper));
    EXPECT_EQ(LowerCaseEx(u8(c.input)), u8(c.lower));
    EXPECT_EQ(LoginTrBuyukHarf_(u8(c.input)), u8(c.loginName));
    EXPECT_EQ(LoginTrPassword_(u8(c.input)), u8(c.western));
    EXPECT_EQ(TrtoWestern_(u8(c.input)), u8(c.western));
}

INSTANTIATE_TEST_SUITE_P(
    Table, TurkishCaseMappings,
    testing::Values(MappingCase{"istanbul ılık", "İSTANBUL ILIK", "istanbul ılık", "ISTANBUL ILIK",
                                "istanbul ilik"},
                    MappingCase{"IŞIK İZİ", "IŞIK İZİ", "ışık izi", "ISIK IZI", "ISIK IZI"},
                    MappingCase{"Gül Şirin", "GÜL ŞİRİN", "gül şirin", "GUL SIRIN", "Gul Sirin"},
                    MappingCase{"Çağrı", "ÇAĞRI", "çağrı", "CAGRI", "Cagri"},
                    MappingCase{"öğün ÖĞÜN", "ÖĞÜN ÖĞÜN", "öğün öğün", "OGUN OGUN", "ogun OGUN"},
                    // other accented letters, digits and signs pass through
                    MappingCase{"âîû 12-x!", "âîû 12-X!", "âîû 12-x!", "âîû 12-X!", "âîû 12-x!"},
                    MappingCase{"", "", "", "", ""}));

TEST(TurkishCase, SingleCharactersAndInitials) {
    EXPECT_EQ(BuyukHarf(u'i'), QChar(0x0130));
    EXPECT_EQ(BuyukHarf(QChar(0x0131)), QChar(u'I'));
    EXPECT_EQ(BuyukHarf(u'7'), QChar(u'7'));
    // The rest of a word is lowered by the Turkish rule too, so "IŞIK" becomes "Işık" with a
    // dotless ı.
    EXPECT_EQ(BasHarflerBuyuk(u8("istanbul IŞIK çarşı")), u8("İstanbul Işık Çarşı"));
    EXPECT_EQ(BasHarfBuyuk(u8("ılık")), QChar(u'I'));
    EXPECT_EQ(BasHarfBuyuk(u8("izmir")), QChar(0x0130));
    EXPECT_EQ(BasHarfBuyuk(u8("şeker")), QChar(0x015E));
    // é is raised to É here, although UpperCaseEx leaves â, î and û unchanged in the table above.
    EXPECT_EQ(BasHarfBuyuk(u8("éclair")), QChar(0x00C9));
    EXPECT_EQ(BasHarfBuyuk(QString()), QChar());
}

// The operands are variants because numbers, dates and nulls are compared as well as text. The
// result is exactly -1, 0 or 1, not just a sign.
struct CompareCase {
    QVariant a;
    QVariant b;
    int expected;
};

class TurkishCollation : public testing::TestWithParam<CompareCase> {};

TEST_P(TurkishCollation, SortsByTheTurkishAlphabet) {
    EXPECT_EQ(CompareStringSeKoHako(GetParam().a, GetParam().b), GetParam().expected);
}

const QDateTime kDay(QDate(2024, 12, 31), QTime(9, 0));

// The operand type decides the order: as text "10" comes before "9", since 1 is compared with 9,
// but as numbers 10 comes after 9. In "ö1" against "o9" the first letter settles it before the
// digits are reached. An unset variant sorts before a database null, and a database null before an
// empty string.
INSTANTIATE_TEST_SUITE_P(
    Table, TurkishCollation,
    testing::Values(CompareCase{u8("çay"), u8("cam"), 1},  // ç ranks after c
                    CompareCase{u8("ıs"), u8("is"), -1},   // ı before i
                    CompareCase{u8("abc"), u8("abcd"), -1}, CompareCase{u8("abcd"), u8("abc"), 1},
                    CompareCase{u8("a!"), u8("a?"), 0},        // outside the alphabet: equal
                    CompareCase{u8("a!"), u8("a "), 0},        // ... and equal to the space
                    CompareCase{u8("Zeynep"), u8("şule"), 1},  // case does not matter
                    CompareCase{u8("IŞIK"), u8("ışık"), 0},    // I lower-cases to ı
                    CompareCase{u8("ö1"), u8("o9"), 1}, CompareCase{u8("10"), u8("9"), -1},
                    CompareCase{QVariant(qint64(10)), QVariant(qint64(9)), 1},
                    CompareCase{QVariant(2.5), QVariant(10.0), -1},
                    CompareCase{QVariant(kDay), QVariant(kDay), 0},
                    CompareCase{QVariant(kDay), QVariant(kDay.addDays(1)), -1},
                    CompareCase{QVariant(), rtl::NullVariant(), -1},
                    CompareCase{rtl::NullVariant(), QVariant(), 1},
                    CompareCase{rtl::NullVariant(), u8(""), -1},
                    CompareCase{u8("a"), QVariant(), 1}, CompareCase{QVariant(), QVariant(), 0}));

// num counts from zero. In "a;b;c" piece 2 is empty because no separator follows the c; with a
// closing separator, "a;b;c;" yields it.
struct SplitCase {
    const char* value;
    int num;
    const char* expected;
};

class SplitStringCases : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitStringCases, CountsOnlyPiecesFollowedByTheSeparator) {
    EXPECT_EQ(SplitString(u8(GetParam().value), u';', GetParam().num), u8(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(Table, SplitStringCases,
                         testing::Values(SplitCase{"a;b;c", 0, "a"}, SplitCase{"a;b;c", 1, "b"},
                                         SplitCase{"a;b;c", 2, ""}, SplitCase{"a;b;c;", 2, "c"},
                                         SplitCase{";;x;", 1, ""}, SplitCase{"abc", 0, ""},
                                         SplitCase{"a;b;c", -1, ""}));  // no index error: empty

// Unlike num above, retNo counts from one.
struct FieldCase {
    const char* source;
    int retNo;
    const char* expected;
};

class GetValueFields : public testing::TestWithParam<FieldCase> {};

TEST_P(GetValueFields, ReturnsTheTrimmedFieldOrItsDefault) {
    EXPECT_EQ(GetValue_(u8(GetParam().source), GetParam().retNo), u8(GetParam().expected));
}

// The rows fit one rule: in a text with n bars, positions 1 to n give the trimmed fields, n + 1
// gives empty text, and other positions give the ten X default. "a|b|c|" has three bars, so 4 is
// empty and 5 is the default; "" has none, so 1 is empty and 2 is the default.
INSTANTIATE_TEST_SUITE_P(Table, GetValueFields,
                         testing::Values(FieldCase{"a|b|c|", 1, "a"}, FieldCase{"a|b|c|", 2, "b"},
                                         FieldCase{"a|  b\t|c|", 2, "b"},
                                         FieldCase{"a|b|c|", 4, ""},
                                         FieldCase{"a|b|c", 3, ""},  // unterminated
                                         FieldCase{"a|b|c|", 5, "XXXXXXXXXX"},
                                         FieldCase{"a|b|c|", 0, "XXXXXXXXXX"}, FieldCase{"", 1, ""},
                                         FieldCase{"", 2, "XXXXXXXXXX"}, FieldCase{"||", 2, ""}));

// The caller passes just the opening tag, and the text ends at the closing tag that belongs to it.
// An empty element, an absent tag and a missing closing tag all compare equal to an empty string,
// so the result does not tell them apart.
TEST(GetWordXML, ReturnsTheTextBetweenTheTags) {
    EXPECT_EQ(GetWordXML_(u8("<kod>12</kod><ad>Çay</ad>"), u8("<ad>")), u8("Çay"));
    EXPECT_EQ(GetWordXML_(u8("<ad></ad>"), u8("<ad>")), QString());
    EXPECT_EQ(GetWordXML_(u8("<kod>12</kod>"), u8("<ad>")), QString());
    EXPECT_EQ(GetWordXML_(u8("</ad><ad>x"), u8("<ad>")),
              QString());  // no closing tag after the opening one
}

struct ReplaceCase {
    const char* s;
    const char* oldPattern;
    const char* newPattern;
    const char* expected;
};

class LeftStringReplaceCases : public testing::TestWithParam<ReplaceCase> {};

TEST_P(LeftStringReplaceCases, ReplacesALeadingRunOrOneInnerOccurrence) {
    const ReplaceCase& c = GetParam();
    EXPECT_EQ(LeftStringReplace(u8(c.s), u8(c.oldPattern), u8(c.newPattern)), u8(c.expected));
}

// For "xababab" the pattern ab is found at place 2, and the next two characters are ab again, so
// it is replaced a second time. That match is at place 1 of its own rest, so just one character,
// a, is compared with ab and the run stops at "x--ab". For the same reason a leading "00" in
// "00001" is replaced once, while a one-character pattern clears its whole leading run. An empty
// pattern changes nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, LeftStringReplaceCases,
    testing::Values(ReplaceCase{"0001234", "0", " ", "   1234"},
                    ReplaceCase{"0001200", "0", "", "1200"},
                    ReplaceCase{"A001200", "0", "-", "A-01200"},
                    // the first p characters of the rest are compared, p being
                    // the 1-based place of the occurrence
                    ReplaceCase{"a00", "0", "-", "a--"}, ReplaceCase{"a001", "0", "-", "a-01"},
                    ReplaceCase{"00001", "00", "x", "x001"},
                    ReplaceCase{"ababX", "ab", "-", "-abX"}, ReplaceCase{"xabab", "ab", "-", "x--"},
                    ReplaceCase{"xababab", "ab", "-", "x--ab"}, ReplaceCase{"x0", "0", "-", "x-"},
                    ReplaceCase{"12345", "0", " ", "12345"}, ReplaceCase{"0000", "0", "1", "1111"},
                    ReplaceCase{"abc", "", "x", "abc"}, ReplaceCase{"", "0", "x", ""}));

TEST(StringToCaseSelect, FindsTheFirstElementIgnoringAsciiCase) {
    const QStringList list{u8("Kaydet"), u8("SIL"), u8("sil")};
    // Elements 1 and 2 both match, and the lower index wins.
    EXPECT_EQ(StringToCaseSelect(u8("sil"), list), 1);
    EXPECT_EQ(StringToCaseSelect(u8("KAYDET"), list), 0);
    EXPECT_EQ(StringToCaseSelect(u8("sİl"), list), -1);  // İ is not an ASCII capital
    EXPECT_EQ(StringToCaseSelect(u8("yok"), list), -1);
    EXPECT_EQ(StringToCaseSelect(u8("x"), {}), -1);
}

TEST(StripHotkeyChange, RemovesOneMarkerCharacter) {
    EXPECT_EQ(StripHotkeyChange(u8("&Kaydet"), false), u8("Kaydet"));
    EXPECT_EQ(StripHotkeyChange(u8("A&&B"), false), u8("A&B"));
    EXPECT_EQ(StripHotkeyChange(u8("Kaydet"), false), u8("Kaydet"));
    EXPECT_EQ(StripHotkeyChange(u8("Kaydet(&S)"), false), u8("Kaydet(S)"));
    // With true the opening parenthesis is the character removed and the ampersand stays. Where
    // there is no parenthesis, as in the last case, the ampersand goes.
    EXPECT_EQ(StripHotkeyChange(u8("Kaydet(&S)"), true), u8("Kaydet&S)"));
    EXPECT_EQ(StripHotkeyChange(u8("&Kaydet"), true), u8("Kaydet"));
}

TEST(TextFilters, KeepOnlyTheirCharacters) {
    QString s = u8("ab1ç-c");
    // The letters are moved out of the argument: it is changed in place and keeps the rest. ç
    // counts as a non-letter here and stays behind.
    EXPECT_EQ(GetAlphaSubstr(s), u8("abc"));
    EXPECT_EQ(s, u8("1ç-"));
    // The three filters differ in the signs they keep. This one keeps the minus but drops the
    // point, so -12.5 reads as -125; the second keeps digits alone, and the third digits and the
    // point.
    EXPECT_EQ(SadeceSayi(u8("-12.5 TL٣")), u8("-125"));
    EXPECT_EQ(SadeceSayi2(u8("-12.5 TL")), u8("125"));
    EXPECT_EQ(SadeceSayi3(u8("-12.5 TL")), u8("12.5"));
    EXPECT_TRUE(SadeceSayiCheck(u8("0123")));
    EXPECT_TRUE(SadeceSayiCheck(QString()));
    EXPECT_FALSE(SadeceSayiCheck(u8("12a")));
    EXPECT_FALSE(SadeceSayiCheck(u8("١٢")));  // only ASCII digits count
    EXPECT_TRUE(Sayi_Kontrol("0123456789"));
    EXPECT_FALSE(Sayi_Kontrol("12 "));
    // Empty input fails here, whereas SadeceSayiCheck accepts it.
    EXPECT_FALSE(Sayi_Kontrol(QByteArray()));
}

TEST(ControlCharacters, BecomeZeroAndZeroBytesGo) {
    // The length is given because the expected bytes below contain zeros, which would end a plain
    // C string early.
    const QByteArray raw("a\rb\n\x0E\x01", 6);
    EXPECT_EQ(RemoveCharacters(raw), QByteArray("a\0b\0\x0E\0", 6));
    // The calls work as a pair: the first turns CR, LF and 0x01 into zero bytes and keeps the
    // length, the second drops the zeros. 0x0E survives both.
    EXPECT_EQ(RemoveNullCharacters(RemoveCharacters(raw)), QByteArray("ab\x0E"));
}

TEST(StringToWideString, ReadsTheGivenCodePageIntoPrecomposedText) {
    EXPECT_EQ(StringToWideString("\xFD\xDE\xF0\xE7", 1254), u8("ıŞğç"));
    EXPECT_EQ(StringToWideString("\xFD\xDE", 28599), u8("ıŞ"));
    // The same byte 0xFD is ı in code page 1254 but ý here.
    EXPECT_EQ(StringToWideString("\xFD", 0), QString(QChar(0xFD)));  // system code page: Latin-1
    const QString decomposed = u8("S\u0327");                        // S + combining cedilla
    // Code page 65001 is UTF-8. The two code points S and U+0327 come back as the single letter
    // U+015E.
    EXPECT_EQ(StringToWideString(decomposed.toUtf8(), 65001), u8("Ş"));
    EXPECT_EQ(StringToWideString(QByteArray(), 1254), QString());
    EXPECT_EQ(StringToWideString("abc", 4711), QString());  // unknown code page
}

}  // namespace
