/*
 * Checks how TMacros replaces &name references in SQL text, and how a script's macro list follows
 * its lines. The parameterized cases give Expand one text each with two macros defined. The plain
 * tests then cover the list itself, first filled by Scan and then by a script's SetSQL. Each test
 * builds its own objects and needs no database session.
 */
#include "script/ScriptMacros.h"

#include <gtest/gtest.h>

#include "script/MyScript.h"

namespace {

// The name ends up in the GoogleTest test name, so it must be unique in the table and made of
// letters, digits or underscores.
struct ExpandCase {
    const char* name;
    QString text;
    QString expected;
};

class MacroExpansion : public testing::TestWithParam<ExpandCase> {};

TEST_P(MacroExpansion, ReplacesOnlyUnquotedReferencesToDefinedMacros) {
    TMacros macros;
    macros.SetParserClass(ParserClassOf<TMyParser>());
    macros.Add(QStringLiteral("tbl"), QStringLiteral("users"));
    // Defined with a capital, while the table refers to it as &cond, so a lookup that minds case
    // would fail there.
    macros.Add(QStringLiteral("Cond"), QStringLiteral("id = 1"));
    EXPECT_EQ(macros.Expand(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, MacroExpansion,
    testing::Values(
        ExpandCase{"InsideString", "SELECT 'Tom &x' FROM t", "SELECT 'Tom &x' FROM t"},
        ExpandCase{"InsideDoubleQuotes", "SELECT \"a&b\"", "SELECT \"a&b\""},
        ExpandCase{"InsideQuotedIdentifier", "SELECT `a&b` FROM t", "SELECT `a&b` FROM t"},
        ExpandCase{"InsideComments", "SELECT 1 /* &c */ # &d", "SELECT 1 /* &c */ # &d"},
        // A bitwise AND in a routine body is no macro: it stays as written.
        ExpandCase{"UndefinedNameStays", "SELECT a &col FROM t", "SELECT a &col FROM t"},
        ExpandCase{"BitwiseAndInABody", "RETURN (p_durum&p_maske);", "RETURN (p_durum&p_maske);"},
        ExpandCase{"DefinedNamesAnyCase", "SELECT * FROM &TBL WHERE &cond;",
                   "SELECT * FROM users WHERE id = 1;"},
        ExpandCase{"KeywordAsUndefinedName", "SELECT 1 &where", "SELECT 1 &where"},
        ExpandCase{"BlankAfterAmpersandStays", "SELECT 1 & 2", "SELECT 1 & 2"},
        ExpandCase{"NumberAfterAmpersandStays", "SELECT 1 &2", "SELECT 1 &2"},
        ExpandCase{"DoubleAmpersandStays", "SELECT a &&b", "SELECT a &&b"},
        ExpandCase{"StringAfterAmpersandStays", "SELECT &'s'", "SELECT &'s'"},
        ExpandCase{"AmpersandAtTheEnd", "SELECT 1 &", "SELECT 1 &"}),
    [](const testing::TestParamInfo<ExpandCase>& info) { return std::string(info.param.name); });

TEST(Macros, ScanListsTheReferencedNamesOnceAndKeepsKnownValues) {
    TMacros macros;
    macros.Add(QStringLiteral("a"), QStringLiteral("1"));
    macros.Add(QStringLiteral("gone"), QStringLiteral("2"));
    // The list follows first appearance: &A makes item 0, &b item 1, and &a is A again. The names
    // in the string and in the comment don't count.
    macros.Scan(QStringLiteral("SELECT &A, &b, &a, '&c' -- &d\r\nFROM t"));
    ASSERT_EQ(macros.Count(), 2);
    EXPECT_EQ(macros.Items(0).Name, QStringLiteral("A"));
    // The value was given to "a"; the rescan carries it over to the spelling found in the text.
    EXPECT_EQ(macros.Items(0).Value(), QStringLiteral("1"));
    EXPECT_TRUE(macros.Items(0).Defined());
    EXPECT_EQ(macros.Items(1).Name, QStringLiteral("b"));
    EXPECT_FALSE(macros.Items(1).Defined());
    EXPECT_EQ(macros.FindMacro(QStringLiteral("gone")), nullptr);
    try {
        // FindMacro answers an absent name with null, MacroByName with an exception.
        macros.MacroByName(QStringLiteral("gone"));
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Macro gone not found"));
    }
}

TEST(Macros, ScriptLinesAreScannedWhenTheyChange) {
    TMyScript script;
    script.SetSQL({QStringLiteral("INSERT INTO &tbl"), QStringLiteral("VALUES (1);")});
    EXPECT_EQ(script.Macros().Expand(script.SQL().join(u' ')),
              QStringLiteral("INSERT INTO &tbl VALUES (1);"));  // not defined yet
    // SetSQL has already listed the macro as tbl, without a value; setting one makes it defined,
    // so the same lines now expand.
    script.MacroByName(QStringLiteral("TBL")).SetValue(QStringLiteral("t"));
    EXPECT_EQ(script.Macros().Expand(script.SQL().join(u' ')),
              QStringLiteral("INSERT INTO t VALUES (1);"));
    script.SetSQL({QStringLiteral("SELECT 1;")});
    EXPECT_EQ(script.FindMacro(QStringLiteral("tbl")), nullptr);
}

}  // namespace
