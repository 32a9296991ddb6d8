#include "app/jobs/DiskGuard.h"

#include <QStorageInfo>
#include <algorithm>

#include "platform/rtl/Conversions.h"

namespace DiskGuard {

namespace {

// The archive of a dump usually takes at most this share of what its tables
// take on the server: the rows are written as text and compressed with
// deflate, and InnoDB's pages are never full.
constexpr double kUsualShare = 0.25;
// The margin on top, for data that compresses less well than usual.
constexpr double kMargin = 1.5;
// The archive's own headers and the job's small files.
constexpr qint64 kOverhead = 64 * 1024;

}  // namespace

qint64 Estimate(qint64 tableBytes) {
    return qint64(double(std::max<qint64>(tableBytes, 0)) * kUsualShare * kMargin) + kOverhead;
}

qint64 FreeSpace(const QString& folder) {
    const QStorageInfo storage(folder);
    if (!storage.isValid() || !storage.isReady()) return -1;
    return storage.bytesAvailable();
}

QString Refusal(const QString& folder, qint64 free, qint64 estimate) {
    if (free < 0 || free >= estimate) return {};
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
