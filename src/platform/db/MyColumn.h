#pragma once

#include <QString>
#include <QStringList>
#include <vector>

// The MySQL protocol type codes a result column can carry, as the server sends
// them. A MariaDB server sends ENUM and SET columns as String with the Enum or
// Set flag, JSON as Blob text, and every TEXT/BLOB size as Blob.
namespace MyType {
inline constexpr int Decimal = 0;
inline constexpr int Tiny = 1;
inline constexpr int Short = 2;
inline constexpr int Long = 3;
inline constexpr int Float = 4;
inline constexpr int Double = 5;
inline constexpr int Null = 6;
inline constexpr int Timestamp = 7;
inline constexpr int LongLong = 8;
inline constexpr int Int24 = 9;
inline constexpr int Date = 10;
inline constexpr int Time = 11;
inline constexpr int DateTime = 12;
inline constexpr int Year = 13;
inline constexpr int NewDate = 14;
inline constexpr int VarChar = 15;
inline constexpr int Bit = 16;
inline constexpr int Json = 245;
inline constexpr int NewDecimal = 246;
inline constexpr int Enum = 247;
inline constexpr int Set = 248;
inline constexpr int TinyBlob = 249;
inline constexpr int MediumBlob = 250;
inline constexpr int LongBlob = 251;
inline constexpr int Blob = 252;
inline constexpr int VarString = 253;
inline constexpr int String = 254;
inline constexpr int Geometry = 255;
}  // namespace MyType

// Column flags as the server sends them (TMyColumn::Flags).
namespace MyFlag {
inline constexpr unsigned NotNull = 1;
inline constexpr unsigned PrimaryKey = 2;
inline constexpr unsigned Unsigned = 32;
inline constexpr unsigned Zerofill = 64;
inline constexpr unsigned Binary = 128;
inline constexpr unsigned Enum = 256;
inline constexpr unsigned AutoIncrement = 512;
inline constexpr unsigned Set = 2048;
}  // namespace MyFlag

// The character-set (collation) number of binary data: BLOB, BINARY,
// VARBINARY, GEOMETRY, and numbers and dates.
inline constexpr int MyBinaryCharsetNr = 63;

// One result column as the server describes it. The names are decoded with
// the session's UTF-8 flag as it stood when the result was opened, so a name
// read in 8-bit mode turns back into the server's bytes through the same mode.
struct TMyColumn {
    QString Name;              // the column's name or alias in the result
    QString OrgName;           // the underlying column's name; empty for an expression
    QString Table;             // the owning table as the statement names it (alias)
    QString OrgTable;          // the underlying table's real name; empty for an expression
    QString Database;          // the underlying table's database
    int TypeCode = 0;          // MyType
    unsigned Flags = 0;        // MyFlag bits
    bool Binary = false;       // the Binary flag: also set for numbers, dates and _bin collations
    int CharsetNr = 0;         // 63 for binary data
    unsigned long Length = 0;  // display length in bytes
    unsigned Decimals = 0;
};

// The distinct tables a result's columns come from, in the order of their
// first column: OrgTable, or Table where the server gives no OrgTable.
// Expression columns belong to no table. Empty when no column has a table.
QStringList ResultTables(const std::vector<TMyColumn>& columns);
