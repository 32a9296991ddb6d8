#pragma once

#include <QStringView>

// Whether `word` (in any letter case) is a word the server refuses as a bare
// name of a database, table or column: the reserved words of current MariaDB
// and MySQL servers. A name that is one must stand in quotes. Pure; any
// thread may call it.
bool IsReservedWord(QStringView word);
