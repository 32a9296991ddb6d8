#include "app/housekeeping/DiskGuard.h"

#include <sys/statvfs.h>

#include <QFile>
#include <algorithm>

#include "platform/rtl/Conversions.h"
#include "platform/zip/ZipStreamWriter.h"

namespace DiskGuard {

namespace {

// The archive of a dump usually takes at most this share of what its tables
// take on the server: the rows are written as text and compressed with
// deflate, and InnoDB's pages are never full.
constexpr double kUsualShare = 0.25;
// The margin on top, for data that compresses less well than usual.
constexpr double kMargin = 1.5;
// A database's archive next to its last one: it grows by days, not by half.
constexpr double kGrowthMargin = 1.1;
// The archive's own headers and the job's small files.
constexpr qint64 kOverhead = 64 * 1024;

constexpr qint64 kMostReserve = qint64{64} << 20;
constexpr qint64 kReserveShare = 50;

}  // namespace

qint64 Estimate(qint64 tableBytes) {
    return qint64(double(std::max<qint64>(tableBytes, 0)) * kUsualShare * kMargin) + kOverhead;
}

qint64 EstimateFromArchive(qint64 archiveBytes) {
    return qint64(double(std::max<qint64>(archiveBytes, 0)) * kGrowthMargin) + kOverhead;
}

namespace {

// POSIX: the file system's own figures, asked of the kernel alone (the watch
// asks often; a look at the mount table each time would cost more).
std::optional<struct statvfs> fileSystemOf(const QString& folder) {
    struct statvfs st {};
    if (::statvfs(QFile::encodeName(folder).constData(), &st) != 0) return std::nullopt;
    return st;
}

}  // namespace

qint64 FreeSpace(const QString& folder) {
    const std::optional<struct statvfs> st = fileSystemOf(folder);
    if (!st) return -1;
    return qint64(st->f_bavail) * qint64(st->f_frsize);
}

qint64 Reserve(const QString& folder) {
    const std::optional<struct statvfs> st = fileSystemOf(folder);
    if (!st) return 0;
    return std::min(kMostReserve, qint64(st->f_blocks) * qint64(st->f_frsize) / kReserveShare);
}

QString Refusal(const QString& folder, qint64 free, qint64 estimate) {
    if (free < 0 || free - Reserve(folder) >= estimate) return {};
    return QStringLiteral(
               "Hata - '%1' klasörünün bulunduğu diskte yedek için yeterli boş alan yok: boş "
               "alan %2, yedeğin tahmini boyutu %3. Yedekleme başlatılmadı, hiçbir dosya "
               "yazılmadı ya da silinmedi. Diskte yer açıp tekrar deneyin.")
        .arg(folder, ShownSize(free), ShownSize(estimate));
}

QString ShownSize(qint64 bytes) {
    if (bytes < 1024) return QStringLiteral("%1 bayt").arg(bytes);
    const char* units[] = {"KB", "MB", "GB", "TB"};
    double value = double(bytes);
    int unit = -1;
    while (value >= 1024 && unit < 3) {
        value /= 1024;
        ++unit;
    }
    QString number = QString::number(value, 'f', 1);
    number.replace(u'.', rtl::FormatSettings().DecimalSeparator);
    return number + u' ' + QLatin1String(units[unit]);
}

}  // namespace DiskGuard

namespace {

// How much is written between two looks at the free space: small beside the
// reserve of a small disk, and a statfs call is cheap.
constexpr qint64 kCheckEvery = 256 * 1024;

}  // namespace

TSpaceWatch::TSpaceWatch(TZipStreamWriter& archive, QString folder)
    : archive_(archive), folder_(std::move(folder)), reserve_(DiskGuard::Reserve(folder_)) {
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

qint64 TSpaceWatch::readData(char*, qint64) {
    return -1;
}

qint64 TSpaceWatch::writeData(const char* data, qint64 size) {
    if (stopped_.isEmpty()) {
        unchecked_ += size;
        if (unchecked_ >= kCheckEvery) {
            unchecked_ = 0;
            check();
        }
    }
    if (!stopped_.isEmpty()) {
        setErrorString(stopped_);
        return -1;
    }
    const qint64 written = archive_.write(data, size);
    if (written != size) setErrorString(archive_.errorString());
    return written;
}

void TSpaceWatch::check() {
    const qint64 free = DiskGuard::FreeSpace(folder_);
    if (free < 0) return;
    // What is written and still on its way to the disk takes there what the
    // compression has made of the data so far.
    const TZipStreamWriter::TCompressed done = archive_.Compressed();
    const std::uint64_t written = archive_.Size();
    const double ratio = done.input > 0 ? double(done.output) / double(done.input) : 0.0;
    const auto coming = qint64(double(written - std::min(written, done.input)) * ratio);
    if (free - coming >= reserve_) return;
    stopped_ =
        QStringLiteral(
            "Hata - '%1' klasörünün bulunduğu diskte yedek için yeterli boş alan yok: "
            "yedekleme, disk dolmadan durduruldu (arşivin yazılan kısmı %2, kalan boş "
            "alan %3). Yarım kalan arşiv silindi, eski yedekler silinmedi. Diskte yer "
            "açıp tekrar deneyin.")
            .arg(folder_, DiskGuard::ShownSize(qint64(done.output)), DiskGuard::ShownSize(free));
}
