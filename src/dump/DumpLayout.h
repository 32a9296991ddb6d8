#pragma once

// The layout of a dump script: what the dump writes (TDADumpProcessor's
// header, TCustomMyDumpProcessor's sections and row units) and what the
// restore's readers of that layout (TInsertJoiner, TParallelRestore)
// recognise, in one place, so that a change of layout is made once.
//
// The texts are ASCII, usable as QLatin1StringView and in byte output alike.
// The recognising side works on the splitter's class of a statement
// (TStatementClass), never on the statement's text again.

#include <QString>
#include <QStringView>

#include "script/StatementClass.h"

namespace dumplayout {

// --- The header ------------------------------------------------------------

// The start of a dump's first line: a script whose first statement (its
// comments included) starts with it was written by this dump.
inline constexpr char kHeaderMarker[] = "-- Arkavo dump version:";

// The header's lines, CR LF each, with an empty line after them; %s stands,
// in order, for the dump's version, the server's and the client library's
// versions, the date, the server and the database.
QString HeaderPattern();

// Whether `firstStatement`, the script's first statement as the splitter
// hands it over, carries the header.
bool IsDumpScript(QStringView firstStatement);

// --- Section comment blocks ------------------------------------------------

// "-- \r\n-- <title>\r\n-- \r\n\r\n"; %1 stands for the object's name.
inline constexpr char kDatabaseBlock[] = "-- \r\n-- Database %1 structure\r\n-- \r\n\r\n";
inline constexpr char kUsersBlock[] = "-- \r\n-- User permissions\r\n-- \r\n\r\n";
inline constexpr char kRoutineBlock[] = "-- \r\n-- StoredProc %1\r\n-- \r\n\r\n";
inline constexpr char kStructureBlock[] = "-- \r\n-- Table structure for table %1\r\n-- \r\n\r\n";
inline constexpr char kDataBlock[] = "-- \r\n-- Dumping data for table %1\r\n-- \r\n\r\n";
inline constexpr char kTriggerBlock[] = "-- \r\n-- Trigger %1\r\n-- \r\n\r\n";
inline constexpr char kEventBlock[] = "-- \r\n-- Event %1\r\n-- \r\n\r\n";

// --- A table's data section ------------------------------------------------
//
//   LOCK TABLES <table> WRITE;                         (unless no lock)
//   /*!40000 ALTER TABLE <table> DISABLE KEYS */;      (the keys' switch)
//   /*M!101100 SET ... INSERT_HISTORY=1 */;            (system-versioned)
//   the row units: BEGIN; INSERT ...; COMMIT;  (or INSERTs alone)
//   /*M!101100 SET ... INSERT_HISTORY=@OLD... */;
//   /*!40000 ALTER TABLE <table> ENABLE KEYS */;
//   UNLOCK TABLES;

// The statement lines, each with its delimiter.
QString LockTablesLine(const QString& table);
inline constexpr char kUnlockTablesLine[] = "UNLOCK TABLES;";
QString KeysSwitchLine(const QString& table, bool enable);
inline constexpr char kHistoryOnLine[] =
    "/*M!101100 SET @OLD_INSERT_HISTORY=@@SYSTEM_VERSIONING_INSERT_HISTORY, "
    "SYSTEM_VERSIONING_INSERT_HISTORY=1 */;";
inline constexpr char kHistoryOffLine[] =
    "/*M!101100 SET SYSTEM_VERSIONING_INSERT_HISTORY=@OLD_INSERT_HISTORY */;";
// A row unit's first and last lines; an extended INSERT's last row line
// ends with ";" and, in a unit, goes on with a line break and kCommitLine.
inline constexpr char kBeginLine[] = "BEGIN;";
inline constexpr char kCommitLine[] = "COMMIT;";

// The versions of the executable comments above.
inline constexpr int kKeysSwitchVersion = 40000;
inline constexpr int kHistoryVersion = 101100;

// "LOCK TABLE[S] <table> WRITE" alone: opens the section of the table
// (TStatementClass::Table).
inline bool OpensSection(const TStatementClass& s) {
    return s.Kind == TStatementKind::Lock && !s.Table.isEmpty();
}
// "UNLOCK TABLE[S]": ends the section.
inline bool ClosesSection(const TStatementClass& s) {
    return s.Kind == TStatementKind::Unlock;
}
// "BEGIN" alone: opens a row unit.
inline bool OpensUnit(const TStatementClass& s) {
    return s.Kind == TStatementKind::Begin && s.Bare;
}
// "COMMIT ...": ends a row unit.
inline bool ClosesUnit(const TStatementClass& s) {
    return s.Kind == TStatementKind::Commit;
}
// INSERT or REPLACE: rows.
inline bool IsRows(const TStatementClass& s) {
    return s.Kind == TStatementKind::Insert;
}
inline bool IsKeysSwitch(const TStatementClass& s) {
    return s.Kind == TStatementKind::AlterTable && s.Version == kKeysSwitchVersion &&
           !s.MariaDbOnly;
}
inline bool IsHistorySwitch(const TStatementClass& s) {
    return s.Kind == TStatementKind::Set && s.Version == kHistoryVersion && s.MariaDbOnly;
}
// What the dump writes between the section's lock and its end.
inline bool IsSectionStatement(const TStatementClass& s) {
    return IsRows(s) || OpensUnit(s) || ClosesUnit(s) || IsKeysSwitch(s) || IsHistorySwitch(s);
}

}  // namespace dumplayout
