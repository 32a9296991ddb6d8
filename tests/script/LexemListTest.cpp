/*
 * Checks the numbered word tables that script parsing works with, and the list class that holds
 * them. The first tests look up known keys in the built-in generic, SQL and MySQL tables, whose
 * numbers are fixed because they serve as token codes. The later tests build small lists of their
 * own and mix adding, sorting, deleting and looking up, since the order and the length index
 * derived from the entries must stay in step with them.
 */
#include <gtest/gtest.h>

#include <QStringList>

#include <set>

#include "platform/rtl/Exception.h"
#include "script/LexemList.h"

namespace {

// Gives -1 for a key that is missing, so one comparison covers both the presence of a key and its
// number; no expected number is negative.
int ValueOf(const TLexemList& list, const char* key) {
    int value = -1;
    return list.FindLexem(QString::fromLatin1(key), value) ? value : -1;
}

TEST(LexemTables, GenericSymbolsNumberTheTwentyEightSymbolCharacters) {
    const char* symbols = "!\"#$%&'()*+,-./:;<=>?@[\\]^_`";
    const TLexemList& table = GenericSymbolLexems();
    ASSERT_EQ(table.Count(), 28);
    for (int i = 0; i < 28; ++i) {
        // The place in the string gives the number: "!" at index 0 is 1 and "`" at index 27 is 28.
        // The byte array turns one character into the NUL-terminated key that ValueOf takes.
        EXPECT_EQ(ValueOf(table, QByteArray(1, symbols[i]).constData()), i + 1) << symbols[i];
    }
    // The keywords go on from 29, right after the 28 symbols, so none of these three can be taken
    // for a symbol.
    EXPECT_EQ(ValueOf(GenericKeywordLexems(), "and"), 29);
    EXPECT_EQ(ValueOf(GenericKeywordLexems(), "Not"), 30);
    EXPECT_EQ(ValueOf(GenericKeywordLexems(), "OR"), 31);
}

TEST(LexemTables, SqlSymbolsAreElevenSingleCharacters) {
    const TLexemList& table = SQLSymbolLexems();
    EXPECT_EQ(table.Count(), 11);
    EXPECT_EQ(table.MaxLength(), 1);
    // The numbers are those of the generic table, so a code means the same character under both:
    // "*" is the tenth character there and is 10 here too.
    const std::pair<const char*, int> expected[] = {{"*", 10}, {",", 12}, {".", 14}, {"/", 15},
                                                    {":", 16}, {";", 17}, {"=", 19}, {"(", 8},
                                                    {")", 9},  {"@", 22}, {"?", 21}};
    for (const auto& [key, value] : expected) EXPECT_EQ(ValueOf(table, key), value) << key;
    EXPECT_EQ(ValueOf(table, "-"), -1);
    EXPECT_EQ(ValueOf(table, "$"), -1);
}

TEST(LexemTables, SqlAndMySqlKeywordsCarryTheirFixedNumbers) {
    const TLexemList& sql = SQLKeywordLexems();
    const TLexemList& my = MySQLKeywordLexems();
    EXPECT_EQ(sql.Count(), 50);
    EXPECT_EQ(my.Count(), 78);
    const std::pair<const char*, int> cases[] = {{"ALL", 100},
                                                 {"BEGIN", 103},
                                                 {"COMMIT", 106},
                                                 {"DELETE", 108},
                                                 {"END", 112},
                                                 {"INTO", 123},
                                                 {"OR", 134},
                                                 {"ORDER", 135},
                                                 {"OUTER", 137},
                                                 {"RELEASE", 142},
                                                 {"VALUES", 157},
                                                 {"ALTER", 1000},
                                                 {"CREATE", 1003},
                                                 {"DELIMITER", 1005},
                                                 {"FUNCTION", 1011},
                                                 {"PROCEDURE", 1016},
                                                 {"STRAIGHT_JOIN", 1022},
                                                 {"TRIGGER", 1023},
                                                 {"WHILE", 1027}};
    for (const auto& [key, value] : cases) {
        EXPECT_EQ(ValueOf(my, key), value) << key;
        // Numbers below 1000 must be in both tables, those from 1000 on in the MySQL table alone:
        // OR is 134 in both, while WHILE is 1027 in one and -1 in the other.
        if (value < 1000) {
            EXPECT_EQ(ValueOf(sql, key), value) << key;
        } else {
            EXPECT_EQ(ValueOf(sql, key), -1) << key;
        }
    }
    std::set<int> used;
    for (int i = 0; i < my.Count(); ++i) used.insert(my.GetValue(i));
    // These gaps in the numbering must stay unused. 100 to 157 spans 58 numbers, and without the 8
    // gaps that leaves the 50 that the SQL table counts.
    for (int hole : {107, 122, 133, 136, 138, 139, 140, 141}) EXPECT_EQ(used.count(hole), 0u);
    EXPECT_EQ(ValueOf(my, "NULL"), -1);
}

TEST(LexemTables, LookupFoldsOnlyAsciiLetters) {
    const TLexemList& my = MySQLKeywordLexems();
    EXPECT_EQ(ValueOf(my, "delimiter"), 1005);
    EXPECT_EQ(ValueOf(my, "DeLiMiTeR"), 1005);
    EXPECT_EQ(ValueOf(my, "straight_join"), 1022);
    int value = 0;
    // The Turkish capital I with dot (U+0130) is no ASCII letter.
    EXPECT_FALSE(my.FindLexem(u"BEG\u0130N", value));
    // A longer word does not match by the keyword it starts with, and an empty key finds nothing.
    EXPECT_FALSE(my.FindLexem(u"BEGINS", value));
    EXPECT_FALSE(my.FindLexem(u"", value));
}

TEST(LexemList, SortedListRefusesADuplicateKeyWithItsText) {
    TLexemList list;
    list.Add(QStringLiteral("Alpha"), 1);
    list.Sort();
    try {
        list.Add(QStringLiteral("ALPHA"), 2);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        // The message quotes the text being added, not the stored "Alpha". The refused entry must
        // leave the list as it was, hence the count of 1 below.
        EXPECT_EQ(e.Message(), QStringLiteral("String \"ALPHA\" is already in the list"));
    }
    EXPECT_EQ(list.Count(), 1);
}

TEST(LexemList, SortedListInsertsAtTheSortedPlace) {
    TLexemList list;
    for (const char* key : {"delta", "Bravo", "alpha", "_x", "Charlie"}) {
        list.Add(QString::fromLatin1(key), 0);
    }
    list.Sort();
    // BETA goes between alpha and Bravo, as E (69) comes before R (82), and no second Sort is
    // needed.
    list.Add(QStringLiteral("BETA"), 0);
    QStringList keys;
    for (int i = 0; i < list.Count(); ++i) keys << list.Strings(i);
    // a-z compare as A-Z, so "_" (95) sorts after every letter.
    EXPECT_EQ(keys, (QStringList{"alpha", "BETA", "Bravo", "Charlie", "delta", "_x"}));
}

TEST(LexemList, AnyChangeDropsTheLengthIndex) {
    TLexemList list;
    list.Add(QStringLiteral("ONE"), 1);
    list.Sort();
    // The lookup has to come before the next Add. It puts the index to use, so a stale one would
    // then show as a miss for THREE, whose 5 letters exceed the old maximum of 3.
    EXPECT_EQ(ValueOf(list, "one"), 1);
    EXPECT_EQ(list.MaxLength(), 3);
    list.Add(QStringLiteral("THREE"), 3);
    EXPECT_EQ(ValueOf(list, "three"), 3);
    EXPECT_EQ(list.MaxLength(), 5);
    // Sorted order puts ONE at index 0.
    list.Delete(0);
    EXPECT_EQ(ValueOf(list, "one"), -1);
    list.Clear();
    EXPECT_EQ(ValueOf(list, "three"), -1);
    EXPECT_EQ(list.MaxLength(), 0);
}

TEST(LexemList, UnsortedListStillFindsItsKeys) {
    TLexemList list;
    // A binary search over zz, aa, mm, bb would turn right at aa and miss zz, so finding it shows
    // that the lookup does not rely on order here.
    for (const char* key : {"zz", "aa", "mm", "bb"}) list.Add(QString::fromLatin1(key), key[0]);
    EXPECT_FALSE(list.Sorted());
    EXPECT_EQ(ValueOf(list, "AA"), 'a');
    EXPECT_EQ(ValueOf(list, "zz"), 'z');
    EXPECT_EQ(ValueOf(list, "bb"), 'b');
}

}  // namespace
