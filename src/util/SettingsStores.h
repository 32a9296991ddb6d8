#pragma once

#include <QString>

// Small settings stores: INI files beside the executable, and the user's and
// the system's settings stores that take the place of the registry. Each
// call opens the store and releases it before it returns; writes are
// complete or not at all (the file is replaced as a whole). Call them from
// one thread at a time. Failures are reported through the result; a write
// that fails is silent.
//
// Linux counterparts:
// - The INI store `fname` is the plain INI file `fname` + ".ini" in the
//   executable's folder, read the way the platform reads INI files: a value
//   is the text after the first "=" less the blanks around it and one pair
//   of matching quotes around it, with no escapes ("\", ";" and "," are
//   text); section and key names are trimmed and compared without regard to
//   case (Turkish letters included: "İ", "I", "ı" and "i" are one letter);
//   the first section and the first key of a name count; lines starting
//   with ";" are comments. A save changes only the line of its key (a new
//   key goes after the last entry of its section, a new section to the end
//   of the file) and leaves every other byte of the file as it was. The
//   file is UTF-8; new lines take the file's line ending.
// - The user's store (HKEY_CURRENT_USER) is OrvikUtils/registry.conf in the
//   user's configuration folder ($XDG_CONFIG_HOME, by default ~/.config), a
//   file in Qt's INI format (QSettings). A key ("Software\Firma\Program",
//   with "\" or "/") is a group of it; a section is a group below the key.
// - The system-wide store (HKEY_LOCAL_MACHINE) is OrvikUtils/registry.conf
//   in the first of the system's configuration folders that has one
//   ($XDG_CONFIG_DIRS, by default /etc/xdg), read only, in the same format.
//   Its values are texts; they are listed in the store's (alphabetical)
//   order.
namespace OrvikUtils {

// Writes `txtvalue` as `txtfield` of `section` in the INI store `fname`,
// creating the file or the section when it is missing. A value with blanks
// at an end, or with matching quotes around it, is written between double
// quotes so that it reads back the same. Nothing is written for what a line
// cannot hold: a line break in the value or a name, a key name that is
// empty, holds "=" or starts with ";" or "[".
void save_inifile(const QString& fname, const QString& section, const QString& txtfield,
                  const QString& txtvalue);

// Empty when the INI file does not exist. Otherwise `txtfield` of `section`,
// `txtvalue` when it is missing, and "-1" when that gives an empty text.
QString load_inifile(const QString& fname, const QString& section, const QString& txtfield,
                     const QString& txtvalue);

// Writes `deger` as value `isim` of `section` below `key` in the user's store.
void save_register(const QString& key, const QString& section, const QString& isim,
                   const QString& deger);

// Value `isim` of `section` below `key` in the user's store; "-1" when it is
// missing or reads "@" (the default that stands for a missing value).
// `deger` is not used.
QString load_register(const QString& key, const QString& section, const QString& isim,
                      const QString& deger);

// The values named "PathName", "ProductId", "InstallDate" and "BuildGUID"
// (ASCII case ignored) of `keyname` in the system-wide store, in the store's
// order, each followed by "|"; empty when the store or the key is missing.
QString recurse_list(const QString& keyname);

}  // namespace OrvikUtils
