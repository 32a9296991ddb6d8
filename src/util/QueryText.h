#pragma once

#include <QString>

// Reading parts of an SQL query text. Stateless; any thread may call it.

namespace OrvikUtils {

// The condition of the WHERE clause of the query's main SELECT: the text just
// after the keyword WHERE that stands outside every bracket, up to the end of
// the last token before the next clause keyword outside brackets (GROUP,
// HAVING, ORDER, UNION, MINUS, LIMIT, OFFSET, FETCH, FOR, LOCK, INTO,
// RETURNING) or before the end of the text. Not trimmed: the blank after
// WHERE stays, comments inside the condition stay. A leading WITH and its
// bracketed queries are passed over; a WHERE inside brackets (a sub-query)
// does not count. Empty when the query has no such WHERE or cannot be read.
QString GetWhere(const QString& SQL);

}  // namespace OrvikUtils
