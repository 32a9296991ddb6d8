#pragma once

#include <QString>
#include <QtGlobal>

// The check before a backup that its archives will fit: the free space of
// the backup folder's file system against an estimate of the archives' size
// from the server's table sizes. The estimate errs on the large side, so a
// refusal means clearly too little room; the backup's own handling of a full
// disk remains for data that compresses worse than usual.
namespace DiskGuard {

// The archives' expected size for tables whose data take `tableBytes` on the
// server: the share the compression usually leaves, with a margin.
qint64 Estimate(qint64 tableBytes);

// The bytes free to this process on the file system of `folder`; -1 when it
// cannot be told (the folder does not exist).
qint64 FreeSpace(const QString& folder);

// The Turkish message of a backup refused for room: names the folder, its
// free space and the estimate. Empty when `free` (unknown: -1) suffices.
QString Refusal(const QString& folder, qint64 free, qint64 estimate);

// `bytes` as an operator reads it: "512 bayt", "12,3 KB", "4,5 MB", "1,2 GB".
QString ShownSize(qint64 bytes);

}  // namespace DiskGuard
