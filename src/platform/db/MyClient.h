#pragma once

// Internal to platform/db: the client library's handles under RAII. Includes
// mysql.h, so no other folder may include this header.

#include <errmsg.h>
#include <mysql.h>

#include <memory>
#include <vector>

#include "platform/db/MyColumn.h"
#include "platform/db/MyConnection.h"  // MyResultPtr

struct MyStatementCloser {
    void operator()(MYSQL_STMT* statement) const noexcept { mysql_stmt_close(statement); }
};
using MyStatementPtr = std::unique_ptr<MYSQL_STMT, MyStatementCloser>;

// The columns of a result, names decoded with `utf8` (see TMyColumn).
std::vector<TMyColumn> ReadColumns(MYSQL_RES* result, bool utf8);
