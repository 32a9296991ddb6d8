#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

// The logs' lines are fields separated by "|". A field is written as
// LogField gives it: a "|" inside it as "%7C" and a "%" as "%25", so that a
// name holding "|" cannot forge a field, and splitting a line at every "|"
// gives the fields back (undone by replacing "%7C" and then "%25").
QString LogField(const QString& text);
// `fields`, each as LogField gives it, joined by "|".
QString LogLine(const QStringList& fields);
// The fields of a log's line, as they were before LogLine: split at every
// "|", each with "%7C" and then "%25" undone.
QStringList LogFields(const QString& line);
// The lines of the log `path`, without their line breaks; none when it
// cannot be read.
QStringList LogLines(const QByteArray& path);
// Whether a log's outcome or note says that a job failed: "HATA: <why>", or
// a verification's "DOĞRULANAMADI: <why>".
bool IsFailureField(const QString& field);

// Appends one line "<date and time>|<archivePath>" to Logs/Restore.Log in the
// program folder `programFolder` (with its trailing separator) and keeps the
// file below 500 lines by dropping its oldest line. The folder "Logs" is not
// created. The date and time are the standard date-and-time text of the
// process format; lines end with CR LF; the file is UTF-8 text.
//
// Throws Exception("IOError: <n>") when the file cannot be opened for the
// append, with n = 3 when the folder is missing, 5 when access is denied, and
// the system's error number otherwise; nothing is written then. Throws
// Exception with the file's name and the system's reason when the trimmed log
// cannot be rewritten (the line has been appended by then). The rewrite goes
// through a temporary file and a rename, so the log is never left half written.
void WriteRestoreLog(const QByteArray& programFolder, const QString& archivePath);

// The rule every log of the program follows: appends `line` (without its line
// break) to the file `path` and keeps the file below 500 lines by dropping its
// oldest line. A line break or other control character inside `line` is
// written as an escape (rtl::OneLine), so one call is always one line. Throws as WriteRestoreLog
// does; the folder is not created.
void AppendLogLine(const QByteArray& path, const QString& line);
