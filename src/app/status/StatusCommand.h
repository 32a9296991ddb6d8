#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

#include "app/status/BackupStatus.h"

// "arkavo --status [-D<database>]": how the backups stand, for a person and
// for a monitoring system that runs it as its check. Needs no window and no
// server.
namespace StatusCommand {

// The report on `programFolder` (with its trailing separator) at `now`, of
// every product database or only of `only`, with the ages of [status] read
// and checked by the settings table; Unknown, saying why, when one is bad.
struct TCurrent {
    TStatusReport report;
    TStatusSettings settings;
    QDateTime now;
};
TCurrent Current(const QString& programFolder, const QString& only, const QDateTime& now);

// Answers "--status" in argv[1] (with "-D<database>" in argv[2] for one
// database): prints StatusText for the executable's folder on standard
// output, in English when `english` (the locale asks for it), and returns
// the report's exit status: 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN (also
// for parameters it does not take). Nothing for any other command line.
std::optional<int> Answer(int argc, char** argv, bool english);

// The window's status line at start-up: StatusLine of the program folder
// `programFolder` now.
QString WindowLine(const QString& programFolder);

}  // namespace StatusCommand
