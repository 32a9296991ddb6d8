/*
 * Checks how much room a backup is expected to need and when it is refused for lack of it. The
 * estimates are plain arithmetic; the refusal compares free space with the estimate plus a reserve
 * taken from the folder's disk.
 */
#include "app/housekeeping/DiskGuard.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

TEST(DiskGuard, EstimatesFromTheLastArchiveWithATenthMoreAndFromTheStatisticsWithAMargin) {
    // 10,000,000 and a tenth are 11,000,000, plus 65,536. From statistics it is three eighths,
    // 3,750,000, plus the same. An unknown size of -1 leaves only the 65,536.
    EXPECT_EQ(DiskGuard::EstimateFromArchive(10'000'000), 11'000'000 + 64 * 1024);
    EXPECT_EQ(DiskGuard::Estimate(10'000'000), 3'750'000 + 64 * 1024);
    EXPECT_EQ(DiskGuard::Estimate(-1), 64 * 1024);
}

TEST(DiskGuard, RefusesOnlyWhatTheFreeSpaceLessTheReserveCannotHold) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const qint64 reserve = DiskGuard::Reserve(dir.path());
    EXPECT_GT(reserve, 0);
    EXPECT_LE(reserve, qint64{64} << 20);
    const qint64 estimate = 5'000'000;
    // The exact sum still fits; one byte less, below, is refused.
    EXPECT_EQ(DiskGuard::Refusal(dir.path(), estimate + reserve, estimate), QString());
    EXPECT_EQ(DiskGuard::Refusal(dir.path(), -1, estimate), QString());  // cannot be told
    EXPECT_EQ(DiskGuard::Refusal(dir.path(), estimate + reserve - 1, estimate),
              QStringLiteral("Hata - '%1' klasörünün bulunduğu diskte yedek için yeterli boş "
                             "alan yok: boş alan %2, yedeğin tahmini boyutu %3. Yedekleme "
                             "başlatılmadı, hiçbir dosya yazılmadı ya da silinmedi. Diskte yer "
                             "açıp tekrar deneyin.")
                  .arg(dir.path(), DiskGuard::ShownSize(estimate + reserve - 1),
                       DiskGuard::ShownSize(estimate)));
    EXPECT_EQ(DiskGuard::FreeSpace(dir.path() + QStringLiteral("/yok")), -1);
}

}  // namespace
