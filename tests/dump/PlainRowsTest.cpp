#include <gtest/gtest.h>

#include "dump/InsertJoiner.h"

namespace {

TEST(PlainRows, TellsRowsOfLiteralsFromRowsWithExpressions) {
    struct Case {
        const char* rows;  // what follows VALUES
        bool escapes;      // backslashes escape in strings
        bool plain;
    };
    const Case cases[] = {
        {" (1,'bir',NULL,0x0aFF,-1.5e3)", true, true},
        {"\r\n (1,'a'),\r\n (2,'b')", true, true},
        {" (1,'it''s'),(2,'\\'x\\\\')", true, true},
        {" (1,'a\\\\'),(f())", true, false},
        // Without escapes the backslash ends nothing: the string ends at the
        // quote after it, and what follows is a function.
        {" (1,'a\\'),(f())", false, false},
        {" (1,'a\\'),(2)", true, false},  // the string never ends
        {" (1,'a''),(f())')", true, true},
        {" (1,'abc'", true, false},
        {" (f(1))", true, false},
        {" (1) ON DUPLICATE KEY UPDATE id = 2", true, false},
        {" (1,(SELECT 2))", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows);
        EXPECT_EQ(PlainRows(QString::fromUtf8(c.rows), 0, c.escapes), c.plain);
    }
}

}  // namespace
