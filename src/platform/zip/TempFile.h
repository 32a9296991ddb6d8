#pragma once

#include <QString>

#include "platform/rtl/UniqueFd.h"

// Internal to platform/zip: the one way the archive code makes a file that
// users rely on (a new archive, an extracted file), so that it appears under
// its name only when it is complete.
namespace zipio {

// A file written under a temporary name beside the place it is to take and
// renamed into place once complete. The name is ".<name>.<8 hex digits>.tmp"
// (the name cut to 64 characters) in the same folder, so that the rename
// stays on one file system. The file is created new (never an existing file
// or a link) and locked (flock) for as long as this object lives, closed or
// not, so that RemoveLeftovers keeps it while its run goes on and removes it
// once that run has gone (a killed run's lock goes with its process). It is
// removed with this object unless it was renamed into place.
class TempFile {
  public:
    // Creates the file in `folder` for the file `name`, open for reading and
    // writing, with permission bits `mode` (the umask applies). Never throws:
    // Fd() is -1 and Error() the errno when it could not be created.
    TempFile(const QString& folder, const QString& name, unsigned mode);
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    // The descriptor to write with; -1 when the file could not be created
    // or after Close().
    int Fd() const { return fd_.get(); }
    int Error() const { return error_; }
    // The temporary file's path; empty when it could not be created.
    const QString& Path() const { return path_; }

    // Closes Fd() and returns what close() did (0, or -1 with errno set), as
    // a write may only fail there. The file stays locked.
    int Close();
    // Renames the file to `target`, replacing a file there; it is then kept.
    // False with errno set when the rename failed.
    bool RenameTo(const QString& target);

    // Removes from `folder` the files that carry a temporary name and are not
    // locked, the leftovers of runs that were killed. Returns how many.
    static int RemoveLeftovers(const QString& folder);

  private:
    QString path_;
    rtl::UniqueFd fd_;
    // A second descriptor of the same open file: it holds the lock until the
    // file is renamed or removed, also after Close().
    rtl::UniqueFd lock_;
    int error_ = 0;
    bool kept_ = false;
};

}  // namespace zipio
