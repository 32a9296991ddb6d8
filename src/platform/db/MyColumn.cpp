/*
 * Turns the client library's column descriptions into values of our own and lists the tables they
 * name. The names are decoded into QStrings, so the columns stay usable after the result is freed.
 */
#include "platform/db/MyColumn.h"

#include <string_view>

#include "platform/db/MyClient.h"
#include "platform/db/MyConnection.h"

namespace {

// A null pointer gives a null QString without touching the length.
QString Text(const char* bytes, unsigned length, bool utf8) {
    return bytes ? TMyConnection::DecodeText(std::string_view(bytes, length), utf8) : QString();
}

}  // namespace

QStringList ResultTables(const std::vector<TMyColumn>& columns) {
    QStringList tables;
    for (const TMyColumn& column : columns) {
        // A self-join of one table under two aliases therefore lists it once. The comparison is
        // case-sensitive.
        const QString& table = column.OrgTable.isEmpty() ? column.Table : column.OrgTable;
        if (!table.isEmpty() && !tables.contains(table)) tables.append(table);
    }
    return tables;
}

std::vector<TMyColumn> ReadColumns(MYSQL_RES* result, bool utf8) {
    const unsigned count = mysql_num_fields(result);
    // This array belongs to `result` and must not be freed here.
    const MYSQL_FIELD* fields = mysql_fetch_fields(result);
    std::vector<TMyColumn> columns;
    columns.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        const MYSQL_FIELD& f = fields[i];
        TMyColumn c;
        c.Name = Text(f.name, f.name_length, utf8);
        c.OrgName = Text(f.org_name, f.org_name_length, utf8);
        c.Table = Text(f.table, f.table_length, utf8);
        c.OrgTable = Text(f.org_table, f.org_table_length, utf8);
        c.Database = Text(f.db, f.db_length, utf8);
        c.TypeCode = static_cast<int>(f.type);
        c.Flags = f.flags;
        c.Binary = (f.flags & BINARY_FLAG) != 0;
        c.CharsetNr = static_cast<int>(f.charsetnr);
        c.Length = f.length;
        c.Decimals = f.decimals;
        columns.push_back(std::move(c));
    }
    return columns;
}
