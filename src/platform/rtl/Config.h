#pragma once

#include <QString>
#include <optional>

namespace rtl {

// The settings file arkavo.conf beside the executable (INI format, sections
// such as [connection] and [ciphers]). It holds keys and encoded secrets, so
// values are never logged. Read on demand; nothing is cached, so a test may
// point the process at another file.

// The folder of the running executable, without a trailing separator. The
// application object's view of it when one exists, else the link the system
// keeps for the process.
QString ExecutableFolder();

// The path in use: SetConfigPath's value, else arkavo.conf in the folder of
// the running executable.
QString ConfigPath();

// Points the process at another settings file; an empty path restores the
// default. For tests and tools.
void SetConfigPath(const QString& path);

// The value of `key` in `section`, or nothing when the file or the key is
// missing (or the file cannot be read). An empty value counts as present. A
// key given more than once has its last value.
std::optional<QString> ConfigValue(const QString& section, const QString& key);

// A switch of `section`: true for "1", false for "0", `byDefault` when
// missing or empty; nothing for any other value, which `value` then holds
// (for the caller's message naming the setting).
std::optional<bool> ConfigSwitch(const QString& section, const QString& key, bool byDefault,
                                 QString& value);

// What keeps the file ConfigPath() from being read, in Turkish and naming
// it: missing, a folder in its place, or unreadable (with the system's
// reason); an empty text when it can be read.
QString ConfigFileProblem();

}  // namespace rtl
