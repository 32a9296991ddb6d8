/*
 * Checks the text rules a dump is built on, as plain calls that need no session: quoting and
 * splitting identifiers, choosing the insert verb, and writing names as string literals for
 * lookups. The identifier tests build on each other: recognising and removing quotes comes first,
 * then deciding whether a name needs them, then normalising a qualified name, which combines both.
 * Each test runs a table of inputs with the exact text expected, so a change in one rule shows up
 * as the case that breaks.
 */
#include "dump/MyServices.h"

#include <gtest/gtest.h>

namespace {

const TMyIdentifierRules& Rules() {
    return TMyIdentifierRules::Instance();
}

}  // namespace

// Quote leaves a name that is already enclosed alone, whichever of the three quote characters it
// uses, and otherwise wraps it in backticks and doubles those inside. A lone backtick cannot both
// open and close, so it counts as unquoted and becomes four: one opening, two for the doubled
// character, one closing. A name that opens with one kind of quote and ends with another is
// unquoted too.
TEST(DumpIdentifierRules, QuotedQuotingAndUnquoting) {
    struct Case {
        QString name;
        bool quoted;
        QString quote;
        QString unquote;
    };
    const Case cases[] = {
        {QStringLiteral("stok"), false, QStringLiteral("`stok`"), QStringLiteral("stok")},
        {QStringLiteral("`stok`"), true, QStringLiteral("`stok`"), QStringLiteral("stok")},
        {QStringLiteral("\"stok\""), true, QStringLiteral("\"stok\""), QStringLiteral("stok")},
        {QStringLiteral("'st''ok'"), true, QStringLiteral("'st''ok'"), QStringLiteral("st'ok")},
        {QStringLiteral("ad`soyad"), false, QStringLiteral("`ad``soyad`"),
         QStringLiteral("ad`soyad")},
        {QStringLiteral("`ad``soyad`"), true, QStringLiteral("`ad``soyad`"),
         QStringLiteral("ad`soyad")},
        {QStringLiteral("`"), false, QStringLiteral("````"), QStringLiteral("`")},
        {QStringLiteral("`x\""), false, QStringLiteral("```x\"`"), QStringLiteral("`x\"")},
        {QString(), false, QStringLiteral("``"), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(TDAIdentifierRules::IsQuoted(c.name), c.quoted);
        EXPECT_EQ(Rules().Quote(c.name), c.quote);
        EXPECT_EQ(TDAIdentifierRules::Unquote(c.name), c.unquote);
    }
    // Names the server reports are always enclosed, also when they look quoted.
    EXPECT_EQ(Rules().Enclose(QStringLiteral("\"x\"")), QStringLiteral("`\"x\"`"));
}

// A bare name starts with an ASCII letter and goes on with letters, digits, underscores or dollar
// signs. A leading underscore or digit already calls for quotes. Reserved words match in any case
// but only as a whole, so order needs quotes and orders does not. The empty name is reported as
// needing none.
TEST(DumpIdentifierRules, NamesThatNeedQuotes) {
    struct Case {
        const char* name;
        bool needs;
    };
    const Case cases[] = {
        {"stok", false},
        {"Stok_2024$", false},
        {"Sipariş", true},
        {"_tmp", true},
        {"2024_satis", true},
        {"satis-ozet", true},
        {"ad`soyad", true},
        {"my table", true},
        {"a.b", true},
        {"", false},
        // Reserved words cannot stand bare where a name is expected.
        {"order", true},
        {"ORDER", true},
        {"Desc", true},
        {"key", true},
        {"database", true},
        {"orders", false},
        {"status", false},
        {"name", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Rules().NeedsQuotes(QString::fromUtf8(c.name)), c.needs);
    }
}

// Only a dot outside quotes splits, and only the first one: db.a.b is the name a.b in db, while a
// quoted a.b stays one name. Existing quotes are removed and then put back where needed, or around
// both parts when quoting is asked for.
TEST(DumpIdentifierRules, NormalisingSplitsAtTheFirstDot) {
    struct Case {
        QString name;
        QString bare;    // without quoting asked for
        QString quoted;  // with quoting asked for
        QString unquoted;
    };
    const Case cases[] = {
        {QStringLiteral("stok"), QStringLiteral("stok"), QStringLiteral("`stok`"),
         QStringLiteral("stok")},
        {QStringLiteral("`stok`"), QStringLiteral("stok"), QStringLiteral("`stok`"),
         QStringLiteral("stok")},
        {QStringLiteral("satis-ozet"), QStringLiteral("`satis-ozet`"),
         QStringLiteral("`satis-ozet`"), QStringLiteral("satis-ozet")},
        {QStringLiteral("db.stok"), QStringLiteral("db.stok"), QStringLiteral("`db`.`stok`"),
         QStringLiteral("db.stok")},
        {QStringLiteral("`my db`.`t`"), QStringLiteral("`my db`.t"), QStringLiteral("`my db`.`t`"),
         QStringLiteral("my db.t")},
        {QStringLiteral("`a.b`"), QStringLiteral("`a.b`"), QStringLiteral("`a.b`"),
         QStringLiteral("a.b")},
        {QStringLiteral("db.a.b"), QStringLiteral("db.`a.b`"), QStringLiteral("`db`.`a.b`"),
         QStringLiteral("db.a.b")},
        {QStringLiteral("\"x\""), QStringLiteral("x"), QStringLiteral("`x`"), QStringLiteral("x")},
        {QStringLiteral("order"), QStringLiteral("`order`"), QStringLiteral("`order`"),
         QStringLiteral("order")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(Rules().Normalize(c.name, false), c.bare);
        EXPECT_EQ(Rules().Normalize(c.name, true), c.quoted);
        // The unquoted form cannot be normalised again: a quoted a.b comes out as a.b, which would
        // then split into two names.
        EXPECT_EQ(Rules().NormalizeUnquoted(c.name), c.unquoted);
    }
}

// DELAYED comes before IGNORE when both apply, and the trailing space lets the table name follow
// directly.
TEST(DumpInsertPrefix, VerbByTypeAndDelayed) {
    struct Case {
        int type;
        bool delayed;
        const char* verb;
    };
    const Case cases[] = {
        {itInsert, false, "INSERT INTO "},
        {itInsert, true, "INSERT DELAYED INTO "},
        {itInsertIgnore, false, "INSERT IGNORE INTO "},
        {itInsertIgnore, true, "INSERT DELAYED IGNORE INTO "},
        {itReplaceInto, false, "REPLACE INTO "},
        {itReplaceInto, true, "REPLACE DELAYED INTO "},
    };
    for (const Case& c : cases) EXPECT_EQ(InsertVerb(c.type, c.delayed), QLatin1String(c.verb));
    // The type is a plain int, so values on both sides of the valid range have to be refused.
    EXPECT_THROW(InsertVerb(3, false), Exception);
    EXPECT_THROW(InsertVerb(-1, true), Exception);
}

// The flag tells whether the server reads a backslash as an escape; doubling it where it is not
// one would look up another name. Quotes are doubled either way. A LIKE pattern is escaped twice,
// first for LIKE and then for the literal: a_b% becomes a\_b\% and then 'a\\_b\\%', and a single
// backslash ends up as four.
TEST(DumpLookupLiterals, NamesCannotChangeTheStatement) {
    struct Case {
        QString text;
        QString withBackslash;
        QString withoutBackslash;
        QString likeWithBackslash;
    };
    const Case cases[] = {
        {QStringLiteral("stok"), QStringLiteral("'stok'"), QStringLiteral("'stok'"),
         QStringLiteral("'stok'")},
        {QStringLiteral("x' OR '1'='1"), QStringLiteral("'x'' OR ''1''=''1'"),
         QStringLiteral("'x'' OR ''1''=''1'"), QStringLiteral("'x'' OR ''1''=''1'")},
        {QStringLiteral("a\\'b"), QStringLiteral("'a\\\\''b'"), QStringLiteral("'a\\''b'"),
         QStringLiteral("'a\\\\\\\\''b'")},
        {QStringLiteral("a_b%"), QStringLiteral("'a_b%'"), QStringLiteral("'a_b%'"),
         QStringLiteral("'a\\\\_b\\\\%'")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(LookupLiteral(c.text, true), c.withBackslash);
        EXPECT_EQ(LookupLiteral(c.text, false), c.withoutBackslash);
        EXPECT_EQ(LookupLiteral(ExactLikePattern(c.text), true), c.likeWithBackslash);
    }
}
