/*
 * Builds the layout's texts that need more than a constant, the header and the lines that name a
 * table, and recognises a dump script by its header.
 */
#include "dump/DumpLayout.h"

namespace dumplayout {

QString HeaderPattern() {
    return QLatin1String(kHeaderMarker) +
           QLatin1String(
               " %s\r\n"
               "-- MySQL server version: %s\r\n"
               "-- MySQL client version: %s\r\n"
               "-- Script date %s\r\n"
               "-- ---------------------------------------------------------------------- \r\n"
               "-- Server: %s\r\n"
               "-- Database: %s\r\n"
               "\r\n");
}

bool IsDumpScript(QStringView firstStatement) {
    return firstStatement.trimmed().startsWith(QLatin1String(kHeaderMarker));
}

QString LockTablesLine(const QString& table) {
    return QStringLiteral("LOCK TABLES ") + table + QStringLiteral(" WRITE;");
}

QString KeysSwitchLine(const QString& table, bool enable) {
    // The version is filled in before the table name is appended, so a %1 inside the name stays as
    // it is.
    return QStringLiteral("/*!%1 ALTER TABLE ").arg(kKeysSwitchVersion) + table +
           (enable ? QStringLiteral(" ENABLE KEYS */;") : QStringLiteral(" DISABLE KEYS */;"));
}

}  // namespace dumplayout
