#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// "arkavo --alert <unit>": the mail alert of a unit of the service manager
// that failed, run by arkavo-alert@.service, which the backup and
// verification units name in OnFailure=. It covers the runs that could not
// mail their own outcome: a program that crashed, was killed or timed out,
// did not start, or whose own mail failed. Needs no window and no server.
namespace AlertCommand {

// Answers "--alert <unit>" in argv[1] and argv[2]: runs Run for the
// executable's folder and returns its exit status; nothing for any other
// command line.
std::optional<int> Answer(int argc, char** argv);

// Mails the failure of `unit` (the unit the service manager names in
// $MONITOR_UNIT wins; a name without a suffix is a ".service") as SendAlert
// does, with the [notify] settings, with what the service manager tells of it
// ($MONITOR_SERVICE_RESULT, $MONITOR_EXIT_CODE, $MONITOR_EXIT_STATUS) and the last lines of the
// job's log in `programFolder` (with its trailing separator). Sends nothing when Logs/Notify.Log
// shows that the failed run ($MONITOR_INVOCATION_ID) has mailed its outcome itself. Returns 0 when
// the mail was sent or none was due, 1 when it could not be sent, 2 without a unit; says on
// standard output what it did.
int Run(const QString& unit, const QByteArray& programFolder);

}  // namespace AlertCommand
