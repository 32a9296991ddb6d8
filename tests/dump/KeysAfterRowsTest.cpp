// A large table's definition split into what is created before its rows
// and the keys added after them.
#include "dump/KeysAfterRows.h"

#include <gtest/gtest.h>

#include <QStringList>

using namespace Qt::StringLiterals;

namespace {

// A definition as SHOW CREATE TABLE gives it and the dump writes it (CR LF).
QString Definition(const QStringList& lines, const QString& options = u"ENGINE=InnoDB"_s) {
    // Every definition in these tests is built with the same separators, a comma and CR LF plus
    // two spaces between entries and CR LF before the closing parenthesis. That lets a test
    // rebuild the expected Create from a shorter list and compare the whole text.
    return u"CREATE TABLE `t` (\r\n  "_s + lines.join(u",\r\n  "_s) + u"\r\n) "_s + options +
           u" DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_turkish_ci"_s;
}

TEST(KeysAfterRows, LeavesOutTheUniquePlainAndSpatialKeysAndAddsThemBackInTheirOrder) {
    // The comment of `a` holds a comma, a backslash with an n, the text of a KEY clause, an
    // unmatched parenthesis and a doubled quote. A splitter that ignored quoting would find a
    // false key or a false end of the body there.
    const QStringList columns{
        u"`id` int(11) NOT NULL AUTO_INCREMENT"_s,
        u"`a` varchar(20) DEFAULT NULL COMMENT 'x,\\n  KEY `q` (`a`), ''('"_s,
        u"`b` point NOT NULL"_s,
        u"`c` text DEFAULT NULL"_s,
        u"`d` int(11) DEFAULT 5"_s,
    };
    const QStringList stay{
        u"PRIMARY KEY (`id`)"_s,
    };
    const QStringList unique{
        u"UNIQUE KEY `u` (`d`)"_s,
        u"UNIQUE KEY `u2` (`a`(3),`d`) COMMENT 'ikinci'"_s,
    };
    // The spatial key is expected among the plain ones. The comment of `b_a` again has a comma and
    // an open parenthesis inside its quotes, and its column list has parentheses within
    // parentheses.
    const QStringList plain{
        u"KEY `b_a` (`a`(5) DESC) KEY_BLOCK_SIZE=8 COMMENT 'kc, (x'"_s,
        u"SPATIAL KEY `sp` (`b`)"_s,
        u"KEY `ig` (`d`) IGNORED"_s,
        u"KEY `iki` (`d`,`a`) USING BTREE"_s,
    };
    // These follow the keys that are taken out and yet stay in Create, so the cut has to come out
    // of the middle of the body.
    const QStringList last{
        u"FULLTEXT KEY `ft` (`c`)"_s,
        u"CONSTRAINT `pozitif` CHECK (`d` > 0)"_s,
    };
    const auto split = SplitKeysAfterRows(Definition(columns + stay + unique + plain + last));
    ASSERT_TRUE(split);
    EXPECT_EQ(split->Create, Definition(columns + stay + last));
    // Alter adds all keys in one statement, unique ones first. Unique and Plain hold the same
    // clauses as two statements.
    EXPECT_EQ(split->Alter, u"ALTER TABLE `t` ADD "_s + (unique + plain).join(u", ADD "_s));
    EXPECT_EQ(split->Unique, u"ALTER TABLE `t` ADD "_s + unique.join(u", ADD "_s));
    EXPECT_EQ(split->Plain, u"ALTER TABLE `t` ADD "_s + plain.join(u", ADD "_s));

    // The last definition of the body may go too; without unique keys there
    // is nothing to add apart.
    const auto ending = SplitKeysAfterRows(Definition(columns + stay + plain));
    ASSERT_TRUE(ending);
    // With the last entry removed, the comma before it has to go as well, or Create would not
    // equal the shorter definition.
    EXPECT_EQ(ending->Create, Definition(columns + stay));
    EXPECT_EQ(ending->Alter, u"ALTER TABLE `t` ADD "_s + plain.join(u", ADD "_s));
    EXPECT_TRUE(ending->Unique.isEmpty());
    EXPECT_TRUE(ending->Plain.isEmpty());
}

TEST(KeysAfterRows, KeepsTheDefinitionWhenAKeyMayServeMoreThanTheRows) {
    const QString id = u"`id` int(11) NOT NULL"_s;
    const QString primary = u"PRIMARY KEY (`id`)"_s;
    const QString plain = u"KEY `a` (`a`)"_s;
    const QString a = u"`a` int(11) DEFAULT NULL"_s;
    struct Case {
        const char* why;
        QString definition;
    };
    // Each case must be refused as a whole. The definition with the VECTOR KEY, for example, also
    // has a plain key that could be left out, but one entry of an unknown kind is enough to get no
    // split at all.
    const Case cases[] = {
        {"not InnoDB", Definition({id, a, primary, plain}, u"ENGINE=MyISAM"_s)},
        {"no primary key", Definition({id, a, u"UNIQUE KEY `u` (`id`)"_s, plain})},
        {"a foreign key",
         Definition(
             {id, a, primary, plain, u"CONSTRAINT `f` FOREIGN KEY (`a`) REFERENCES `u` (`id`)"_s})},
        {"AUTO_INCREMENT that needs the key",
         Definition({id, u"`a` int(11) NOT NULL AUTO_INCREMENT"_s, primary, plain})},
        {"partitions", Definition({id, a, primary, plain},
                                  u"ENGINE=InnoDB\r\n PARTITION BY HASH (`id`)\r\nPARTITIONS 2"_s)},
        {"system versioning",
         Definition({id, a, primary, plain}, u"ENGINE=InnoDB WITH SYSTEM VERSIONING"_s)},
        {"a key by hash", Definition({id, a, primary, u"UNIQUE KEY `a` (`a`) USING HASH"_s})},
        {"nothing to leave out", Definition({id, a, primary, u"FULLTEXT KEY `a` (`a`)"_s})},
        {"a definition of an unknown kind",
         Definition({id, a, primary, plain, u"VECTOR KEY `v` (`a`)"_s})},
        {"another statement", u"CREATE TABLE `t` LIKE `u`"_s},
        {"a qualified name", u"CREATE TABLE `d`.`t` (\r\n  "_s + id + u",\r\n  "_s + primary +
                                 u",\r\n  "_s + plain + u"\r\n) ENGINE=InnoDB"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_FALSE(SplitKeysAfterRows(c.definition));
    }
    // An AUTO_INCREMENT column that leads the primary key lets the others go.
    EXPECT_TRUE(SplitKeysAfterRows(Definition(
        {u"`id` int(11) NOT NULL AUTO_INCREMENT"_s, a, u"PRIMARY KEY (`id`,`a`)"_s, plain})));
}

}  // namespace
