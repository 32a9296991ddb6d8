// zipio::TempFile: the temporary files of new archives and extracted files,
// and the clean-up of the ones killed runs left.
#include "platform/zip/TempFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "platform/zip/ZipArchive.h"

namespace {

using zipio::TempFile;

class TempFiles : public testing::Test {
  protected:
    // QDir::Hidden is needed because the temporary names start with a dot; without it the list
    // would be empty while such a file is still there.
    QStringList Files() const {
        return QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
    QTemporaryDir dir_;
};

TEST_F(TempFiles, AreNewHiddenFilesWithTheirModeAndGoUnlessRenamed) {
    // 84 characters, more than the 64 the pattern below lets through, so the name has to be cut
    // and its .zip ending goes with the rest.
    const QString longName = QString(80, u'a') + QStringLiteral(".zip");
    {
        // The inner block ends the object's life without a RenameTo; the check after it sees
        // whether the file went too.
        TempFile file(dir_.path(), longName, 0600);
        ASSERT_GE(file.Fd(), 0) << file.Error();
        const QString name = QFileInfo(file.Path()).fileName();
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\.a{64}\\.[0-9a-f]{8}\\.tmp$"))
                        .match(name)
                        .hasMatch())
            << name.toStdString();
        EXPECT_EQ(QFileInfo(file.Path()).absolutePath(), QDir(dir_.path()).absolutePath());
        struct stat st {};
        ASSERT_EQ(::fstat(file.Fd(), &st), 0);
        // The mask drops the file type bits of st_mode and keeps the permission bits.
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(Files(), QStringList{name});
    }
    EXPECT_TRUE(Files().isEmpty());
}

TEST_F(TempFiles, StayLockedUntilRenamedSoThatACleanUpKeepsThem) {
    const QString target = dir_.filePath(QStringLiteral("db.zip"));
    TempFile file(dir_.path(), QStringLiteral("db.zip"), 0600);
    ASSERT_GE(file.Fd(), 0) << file.Error();
    ASSERT_EQ(::write(file.Fd(), "data", 4), 4);
    ASSERT_EQ(file.Close(), 0);
    // Closed but not yet in place (an archive is read back first): a second
    // run's clean-up must not take it.
    EXPECT_EQ(TZipArchive::RemoveLeftovers(dir_.path()), 0);
    ASSERT_TRUE(QFile::exists(file.Path()));
    ASSERT_TRUE(file.RenameTo(target));
    QFile renamed(target);
    ASSERT_TRUE(renamed.open(QIODevice::ReadOnly));
    EXPECT_EQ(renamed.readAll(), QByteArray("data"));
    // The whole listing is compared, so a temporary name left beside db.zip would fail here too.
    EXPECT_EQ(Files(), QStringList{QStringLiteral("db.zip")});
}

TEST_F(TempFiles, InAFolderThatIsNotThereTellWhy) {
    TempFile file(dir_.filePath(QStringLiteral("missing")), QStringLiteral("db.zip"), 0600);
    // The constructor reports failure without throwing: Fd() is -1 and Error() holds the errno
    // value.
    EXPECT_EQ(file.Fd(), -1);
    EXPECT_EQ(file.Error(), ENOENT);
    EXPECT_TRUE(file.Path().isEmpty());
}

}  // namespace
