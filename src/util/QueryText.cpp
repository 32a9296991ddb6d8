#include "util/QueryText.h"

#include <algorithm>
#include <array>

#include "script/CRParser.h"

namespace {

// Keyword codes of the generic SQL keyword table.
constexpr int kSELECT = 147;
constexpr int kWHERE = 155;
constexpr std::array kClauseEnds = {
    118,  // GROUP
    119,  // HAVING
    135,  // ORDER
    152,  // UNION
    129,  // MINUS
    127,  // LIMIT
    131,  // OFFSET
    114,  // FETCH
    115,  // FOR
    128,  // LOCK
    123,  // INTO
    143,  // RETURNING
};

bool EndsClause(int code) {
    return std::find(kClauseEnds.begin(), kClauseEnds.end(), code) != kClauseEnds.end();
}

}  // namespace

namespace OrvikUtils {

QString GetWhere(const QString& SQL) {
    try {
        TSQLParser parser(SQL);
        if (parser.ToLexem(kSELECT, true) != kSELECT) return QString();
        int depth = 0;
        qint64 start = -1;
        qint64 end = -1;
        for (int code = parser.GetNext(); code != tcEnd; code = parser.GetNext()) {
            if (code == lxLeftParenthesis) {
                ++depth;
            } else if (code == lxRightParenthesis) {
                --depth;
            } else if (depth == 0 && start < 0 && code == kWHERE) {
                start = end = parser.CurrPos();
                continue;
            } else if (depth == 0 && start >= 0 && EndsClause(code)) {
                break;
            }
            end = parser.CurrPos();
        }
        if (start < 0) return QString();
        return SQL.mid(start, end - start);
    } catch (const Exception&) {
        return QString();  // a character the lexer cannot read
    }
}

}  // namespace OrvikUtils
