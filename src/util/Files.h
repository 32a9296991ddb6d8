#pragma once

#include <QByteArray>
#include <QString>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"

// Deleting and copying files, their dates and version information, and a few
// folders. Stateless; any thread may call them. Failures are reported
// through the result, except where a comment says an operation raises.
//
// Linux counterparts:
// - Masks hold * (any run of characters) and ? (one character); names are
//   compared with their exact case, as the file system keeps them. "*.*"
//   means every file, as it always has for callers of this family.
// - The read-only attribute is the owner's write permission; a folder's
//   attributes are reset by giving its owner read, write and search
//   permission.
// - The version information lives in a section of our own executables,
//   which carry the project version the build was made with (the four
//   numbers major, minor, release and build, and the texts ProductName,
//   ProductVersion and FileVersion). Other files have none.
// - The system folder is /usr/bin; there are no short (8.3) names.
namespace OrvikUtils {

// The file errors of the runtime's file streams.
class EFileStreamError : public Exception {
  public:
    using Exception::Exception;
};
class EFOpenError : public EFileStreamError {
  public:
    using EFileStreamError::EFileStreamError;
};
class EFCreateError : public EFileStreamError {
  public:
    using EFileStreamError::EFileStreamError;
};
// A read or write that failed half-way.
class EInOutError : public Exception {
  public:
    using Exception::Exception;
};

// Deletes every entry of the folder `Path` (with or without a trailing "/")
// that matches `Mask` and is not a folder: files, and symbolic links as
// links, never what they point to. An entry whose deletion fails is given
// its owner's write permission and deleted again; one that still cannot be
// deleted stays. When `recursive`, does the same in every subfolder, at any
// depth, resetting each one's permissions as it goes. Folders themselves are
// never removed, and a symbolic link to a folder is never entered. Reports
// nothing.
void DeleteFiles(const QString& Path, const QString& Mask, bool recursive);

// Copies the file `FileName` to `DestName`, replacing it. Raises EFOpenError
// "Error: Can't open file!" when the source cannot be opened (it is missing,
// unreadable or a folder) and EFCreateError "Error: Can't create file!" when
// the destination cannot be created. The destination appears only complete:
// it is written under a temporary name and renamed, so a failure half-way
// (EInOutError) leaves any earlier destination as it was, and copying a
// file onto itself keeps it whole.
void CopyFile(const QString& FileName, const QString& DestName);

// The time the file was last written, in local time, with two-second
// resolution (odd seconds and milliseconds go). Raises EFOpenError, with the
// file's name in the message, for a file that does not exist and for a
// folder.
rtl::TDateTime FileLastModified(const QString& TheFile);

// "v" followed by the second, third and fourth version numbers of the file
// ("v0.0.0" for 3.0.0.0); empty when the file has no version information.
QString FileVersion(const QString& FileName);

// The version text named `gValue` (ASCII case ignored; e.g. "ProductName")
// of the file; empty when the file has no version information or no such
// text. The two are the same.
QString FileVersionInfo(const QString& sAppNamePath, const QString& gValue);
QString FileVersionInfo2(const QString& sAppNamePath, const QString& gValue);

// The version of the running executable as major.minor.release ("3.0.0");
// "0.0.0" when it has no version information.
QString GetBuildInfoAsString();

// The folder of the system's programs.
QString SystemDir();

// The path itself, as 8-bit (UTF-8) text.
QByteArray GetShortDir(const QString& APath);

// The first line of the text file (UTF-8, without its line break); empty
// when the file cannot be opened or read.
QString loadParamFile(const QString& fName);

}  // namespace OrvikUtils
