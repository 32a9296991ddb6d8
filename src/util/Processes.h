#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

// Starting, finding and ending processes, opening files with the desktop's
// handler, and finding top-level windows. Stateless; call them on the
// user-interface thread. Failures are reported through the result.
//
// Linux counterparts:
// - A command line is started without a shell: it is split into the program
//   and its arguments as a POSIX shell splits words (SplitCommandLine) and
//   started with posix_spawn; the program is looked up in PATH when it has
//   no folder. The new process inherits no descriptor beyond standard input,
//   output and error, and starts with default signal handling. A process
//   this library started and no longer waits for is reaped in the
//   background, so none is left behind as a zombie.
// - "Hidden" and the show command have no counterpart: how a program shows
//   its windows is its own affair on X11. They are accepted and ignored.
// - Waiting "until the process is idle for input" has no counterpart; the
//   waiting variants wait for the end alone.
// - Processes are found by walking /proc. A process matches a name when its
//   executable's full path or file name equals the name, ASCII case ignored.
//   The executable of another user's process cannot be read; it matches by
//   the command name the kernel keeps for it (the executable's file name, cut
//   to 15 characters), so names of up to 15 characters find it. Kernel
//   threads and zombies have no executable and never match.
// - Termination is SIGKILL, sent through a descriptor of the process
//   (pidfd), so a process id that was reused meanwhile is never hit. Only
//   processes this user may signal are touched; the system refuses the
//   others.
// - Windows are the top-level windows of the X display named by DISPLAY.
//   Without a display there are none.
namespace OrvikUtils {

// Splits a command line into words the way a POSIX shell does, expanding
// nothing: blanks (space, tab, line break) separate words; single quotes
// keep everything up to the next single quote as it is; within double
// quotes a backslash escapes only $ ` " \ and a line break; outside quotes a
// backslash escapes the next character; a backslash before a line break
// joins the lines. Nothing when a quote is not closed or the text ends in a
// lone backslash.
std::optional<QStringList> SplitCommandLine(const QString& aCmdLine);

// Starts the command line; when `doWait`, waits until the process ends.
// Returns whether the process started (false for an unknown program, an
// empty command line or an unclosed quote). Blocks the calling thread while
// it waits: no events are processed.
bool ExecFileAndWait(const QString& aCmdLine, bool Hidden, bool doWait);

// As ExecFileAndWait; returns the new process's id, 0 when it did not start.
std::uint32_t ExecFileAndWaitpID(const QString& aCmdLine, bool Hidden, bool doWait);

// As ExecFileAndWaitpID, but waits at most `doWait` milliseconds for the end
// (not at all when 0). Returns the process id whether or not it has ended.
std::uint32_t ExecFileAndWaitTime(const QString& aCmdLine, bool Hidden, std::uint32_t doWait);

// Opens `FileName` the way the desktop would, in the folder `DefaultDir`
// (the current folder when empty). A program (an executable file, or a
// name without a folder found in PATH) is started with `Params` split as
// SplitCommandLine splits them; a document or URL is handed to the desktop's
// handler, xdg-open, which takes no parameters, so `Params` is not used for
// it. `ShowCmd` has no counterpart and is ignored. Texts of any length are
// accepted.
//
// Returns a number above 32 for success. Otherwise: 2 when the file does
// not exist (or xdg-open reports a missing file), 3 when `DefaultDir` does
// not exist, 5 when access is denied, 11 when the program cannot be run,
// 31 when no handler is there for the file (or xdg-open is not installed
// or reports that opening failed), 0 for any other failure. xdg-open is
// given five seconds to report; one still running then is taken as
// success, as it is busy opening the file.
int ExecuteFile(const QString& FileName, const QString& Params, const QString& DefaultDir,
                int ShowCmd);

// Whether a process with the executable `exeFileName` (file name or full
// path, ASCII case ignored) runs.
bool processExists(const QString& exeFileName);

// Ends every process with the executable `ExeFileName` (as processExists
// matches it). Returns the result of the last termination, 1 for success
// and 0 for failure; 0 when no process matched. Everything it opens is
// closed again.
int StopProcess(const QString& ExeFileName);

// Ends the process `PID`; nothing happens for 0, for an id that no process
// has and for a process this user may not signal.
void KillProcess(std::uint32_t PID);

// Whether a top-level window whose class (its instance or class name)
// equals `AppWindowName`, ASCII case ignored, exists.
bool WindowExists(const QString& AppWindowName);

// The first top-level window, topmost first, whose title (its first 255
// characters) contains `partialTitle` ignoring ASCII case; 0 when none does
// or `partialTitle` is empty. The result is the X window id.
std::uintptr_t FindWindowExtd(const QString& partialTitle);

// The login session of this process (the kernel's audit session id, which
// the login manager also uses); 0 when it cannot be determined.
std::uint32_t GetCurrentSessionId();

}  // namespace OrvikUtils
