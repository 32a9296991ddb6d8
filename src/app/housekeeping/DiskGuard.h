#pragma once

#include <QIODevice>
#include <QString>
#include <QtGlobal>

class TZipStreamWriter;

// The checks that a backup's archives fit on the disk of the backup folder.
// Before the backup: the free space against an estimate of the archives'
// size, from what the database's last archive took where there is one, else
// from the server's table sizes (its statistics, which can be far off, as
// after a large load); a refusal means clearly too little room. During the
// backup: TSpaceWatch stops it, with the same kind of message, before the
// disk is full. Both keep a reserve free for the other users of the disk
// (the server's own files may live there). A disk that fills anyway (the
// watch looks only every so often) still makes the backup fail cleanly.
namespace DiskGuard {

// The archive's expected size for tables whose data take `tableBytes` on the
// server: the share the compression usually leaves, with a margin.
qint64 Estimate(qint64 tableBytes);
// The expected size of a database's next archive when its last one took
// `archiveBytes`: that, with a margin for its growth.
qint64 EstimateFromArchive(qint64 archiveBytes);

// The bytes free to this process on the file system of `folder`; -1 when it
// cannot be told (the folder does not exist).
qint64 FreeSpace(const QString& folder);
// What a backup leaves free on the file system of `folder` at least: a
// fiftieth of its size, at most 64 MiB; 0 when it cannot be told.
qint64 Reserve(const QString& folder);

// The Turkish message of a backup refused for room: names the folder, its
// free space and the estimate. Empty when `free` (unknown: -1), less the
// folder's Reserve, holds `estimate`.
QString Refusal(const QString& folder, qint64 free, qint64 estimate);

// `bytes` as an operator reads it: "512 bayt", "12,3 KB", "4,5 MB", "1,2 GB".
QString ShownSize(qint64 bytes);

}  // namespace DiskGuard

// The script's way into its archive while the disk is watched: writes pass
// to `archive`; every 256 KiB or so the watch asks the file system of
// `folder` for its free space and stops the backup (the write fails, with
// Stopped() saying why) once what has been written and not yet reached the
// disk, at the compression's ratio so far, would leave less than the
// Reserve. Used from the writing thread; `archive` must outlive it.
class TSpaceWatch : public QIODevice {
  public:
    TSpaceWatch(TZipStreamWriter& archive, QString folder);

    // The Turkish message of a stopped backup; empty while it runs.
    const QString& Stopped() const { return stopped_; }

    bool isSequential() const override { return true; }

  protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

  private:
    // Stops the backup when the disk cannot hold what is under way.
    void check();

    TZipStreamWriter& archive_;
    QString folder_;
    qint64 reserve_;
    qint64 unchecked_ = 0;  // bytes written since the last look
    QString stopped_;
};
