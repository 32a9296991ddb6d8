/*
 * Feeds SQL statements to GetWhere and compares the text it takes from the outermost SELECT's
 * WHERE condition. Each table row pairs a statement with the expected text, and an empty text
 * stands for no condition found.
 */
#include "util/QueryText.h"

#include <gtest/gtest.h>

namespace {

struct WhereCase {
    const char* sql;
    const char* where;
};

class GetWhere : public testing::TestWithParam<WhereCase> {};

TEST_P(GetWhere, ReturnsTheMainQuerysConditionUntrimmed) {
    // The qualified name is needed because the fixture class here is also called GetWhere.
    EXPECT_EQ(OrvikUtils::GetWhere(QString::fromUtf8(GetParam().sql)),
              QString::fromUtf8(GetParam().where));
}

// The blank after WHERE is kept, while blanks before the ending keyword or at the end of the
// statement are dropped: "WHERE a > 1 ORDER BY a" gives " a > 1". A statement that is not a
// SELECT, such as the UPDATE, gives an empty text even though it has a WHERE. Keywords inside
// brackets, comments or quotes neither start nor end the condition.
INSTANTIATE_TEST_SUITE_P(
    Table, GetWhere,
    testing::Values(
        WhereCase{"SELECT * FROM t WHERE a = 1", " a = 1"},
        WhereCase{"select * from t where a = 1  ", " a = 1"}, WhereCase{"SELECT * FROM t", ""},
        WhereCase{"UPDATE t SET a = 1 WHERE b = 2", ""},
        // Each clause keyword ends the condition.
        WhereCase{"SELECT a FROM t WHERE a > 1 GROUP BY a", " a > 1"},
        WhereCase{"SELECT a FROM t WHERE a > 1 HAVING COUNT(*) > 1", " a > 1"},
        WhereCase{"SELECT a FROM t WHERE a > 1 ORDER BY a", " a > 1"},
        WhereCase{"SELECT a FROM t WHERE a > 1 UNION SELECT b FROM u", " a > 1"},
        WhereCase{"SELECT a FROM t WHERE a > 1 MINUS SELECT b FROM u", " a > 1"},
        WhereCase{"SELECT a FROM t WHERE a > 1 LIMIT 5", " a > 1"},
        WhereCase{"SELECT a FROM t WHERE a > 1 FOR UPDATE", " a > 1"},
        WhereCase{"SELECT a FROM t WHERE a > 1 LOCK IN SHARE MODE", " a > 1"},
        WhereCase{"SELECT a FROM t WHERE a > 1 INTO @x", " a > 1"},
        // Brackets: sub-queries keep their own WHERE and clauses.
        WhereCase{"SELECT a FROM (SELECT a FROM t WHERE a > 1) x", ""},
        WhereCase{"SELECT a FROM (SELECT a FROM t WHERE a > 1 ORDER BY a) x WHERE a < 9 ORDER BY a",
                  " a < 9"},
        WhereCase{"SELECT a FROM t WHERE a IN (SELECT b FROM u WHERE c = 1 GROUP BY b) AND "
                  "(d = 2 OR e = 3) ORDER BY a",
                  " a IN (SELECT b FROM u WHERE c = 1 GROUP BY b) AND (d = 2 OR e = 3)"},
        WhereCase{"WITH c AS (SELECT a FROM t WHERE a > 1) SELECT a FROM c WHERE a < 5", " a < 5"},
        // Comments stay; quoted keywords are no keywords.
        WhereCase{"SELECT a FROM t /* WHERE x */ WHERE a = 'ORDER' -- son\n",
                  " a = 'ORDER' -- son"},
        WhereCase{"SELECT a FROM t WHERE /* koşul */ a = 1 /* sıra */ ORDER BY a",
                  " /* koşul */ a = 1 /* sıra */"},
        WhereCase{"SELECT a FROM t WHERE ORDER BY a", ""},
        WhereCase{"SELECT a FROM t WHERE a = 1\f", ""}));

}  // namespace
