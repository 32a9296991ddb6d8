/*
 * Tests the file helpers on real files in a temporary folder that each test gets afresh. The
 * fixture creates files, reads them back and lists a tree as a set of names, so a test can compare
 * everything left after a call. The cases cover deletion by mask, copying, write times, version
 * data and the first line of a parameter file. The version tests also read the running test
 * program and the project's own executable.
 */
#include "util/Files.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include "support/TestEnv.h"

using namespace OrvikUtils;

namespace {

QString u8(const char* s) {
    return QString::fromUtf8(s);
}

class FilesTest : public testing::Test {
  protected:
    // A fatal failure in SetUp keeps the test body from running, so no test works on an invalid
    // folder.
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    // An empty name gives the temporary folder itself, which several tests pass where a file is
    // expected.
    QString path(const QString& relative) const { return dir_.filePath(relative); }

    // Parent folders are made first, since opening a file for writing does not create them. A
    // failed ASSERT leaves just this helper; the calling test goes on with the failure recorded.
    void write(const QString& relative, const QByteArray& data = "x") {
        QDir().mkpath(QFileInfo(path(relative)).path());
        QFile f(path(relative));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }

    // The marker tells a file that can't be opened from one that is empty.
    static QByteArray read(const QString& file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    // Every entry below `relative`, files and links as "name", folders as
    // "name/", without following links.
    QSet<QString> entries(const QString& relative) const {
        QSet<QString> out;
        const QString root = path(relative) + u'/';
        // Hidden covers names that start with a dot, and System covers broken links. Without them
        // such leftovers would go unnoticed.
        QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString p = it.next();
            const QFileInfo info(p);
            // The root ends in a slash, so cutting its length leaves a relative name. isDir
            // follows links, so the isSymLink test is what lists a link to a folder without a
            // slash.
            out.insert(p.mid(root.size()) +
                       (info.isDir() && !info.isSymLink() ? u8("/") : QString()));
        }
        return out;
    }

    // Removes the folder and its contents when the fixture is destroyed.
    QTemporaryDir dir_;
};

using DeleteFilesTest = FilesTest;

TEST_F(DeleteFilesTest, DeletesMatchingFilesAtEveryDepthAndNeverLeavesTheTree) {
    write(u8("root/a.txt"));
    write(u8("root/b.log"));
    write(u8("root/salt-okunur.txt"));
    // A read-only file that matches the mask must go like the others.
    QFile::setPermissions(path(u8("root/salt-okunur.txt")), QFile::ReadOwner | QFile::ReadGroup);
    write(u8("root/sub/c.txt"));
    write(u8("root/sub/keep.log"));
    write(u8("root/sub/deeper/.hidden.txt"));
    write(u8("root/kilitli/e.txt"));
    write(u8("outside/x.txt"), "outside");
    write(u8("outside/target.txt"), "target");
    // One link leads to a folder outside, which the recursion must not enter. The other leads to a
    // file outside, where just the link may be deleted.
    ASSERT_TRUE(QFile::link(path(u8("outside")), path(u8("root/link-to-outside"))));
    ASSERT_TRUE(QFile::link(path(u8("outside/target.txt")), path(u8("root/sub/file-link.txt"))));
    // A folder its owner may not even read: its permissions are reset.
    QFile::setPermissions(path(u8("root/kilitli")), QFileDevice::Permissions());

    // The folder is given with a closing slash here and without one in the second call; both forms
    // must work.
    DeleteFiles(path(u8("root/")), u8("*.txt"), true);

    // sub/deeper/ is now empty but stays, and kilitli/ has lost e.txt, so the locked folder was
    // opened and searched too.
    EXPECT_EQ(entries(u8("root")),
              (QSet<QString>{u8("b.log"), u8("sub/"), u8("sub/keep.log"), u8("sub/deeper/"),
                             u8("kilitli/"), u8("link-to-outside")}));
    EXPECT_EQ(read(path(u8("outside/x.txt"))), "outside");
    EXPECT_EQ(read(path(u8("outside/target.txt"))), "target");  // only the link to it went

    // Every file, the link to the folder outside as a link; the folders stay.
    DeleteFiles(path(u8("root")), u8("*"), true);
    EXPECT_EQ(entries(u8("root")), (QSet<QString>{u8("sub/"), u8("sub/deeper/"), u8("kilitli/")}));
    EXPECT_EQ(entries(u8("outside")), (QSet<QString>{u8("x.txt"), u8("target.txt")}));
}

TEST_F(DeleteFilesTest, LeavesSubfoldersAloneWhenNotRecursive) {
    write(u8("a.txt"));
    write(u8("sub/b.txt"));
    DeleteFiles(path(QString()), u8("*.txt"), false);
    EXPECT_EQ(entries(QString()), (QSet<QString>{u8("sub/"), u8("sub/b.txt")}));
}

// The set names the files that must remain, not those deleted.
struct MaskCase {
    const char* mask;
    QSet<QString> left;
};

class DeleteFilesMasks : public FilesTest, public testing::WithParamInterface<MaskCase> {};

TEST_P(DeleteFilesMasks, MatchStarAndQuestionMarkWithExactCase) {
    // The names differ in case, dot, brackets and a letter that takes two bytes in UTF-8. That
    // letter shows that "?" stands for one character, not one byte.
    for (const char* name : {"a.txt", "ab.txt", "b.txt", "README", "A.TXT", "[x].txt", "şa.txt"})
        write(u8(name));
    DeleteFiles(path(QString()), u8(GetParam().mask), false);
    EXPECT_EQ(entries(QString()), GetParam().left) << GetParam().mask;
}

// "?" needs exactly one character, so "a?.txt" takes ab.txt and leaves a.txt. Brackets are plain
// characters, not a set, and an empty mask deletes nothing.
INSTANTIATE_TEST_SUITE_P(Table, DeleteFilesMasks,
                         testing::Values(MaskCase{"a?.txt",
                                                  {u8("a.txt"), u8("b.txt"), u8("README"),
                                                   u8("A.TXT"), u8("[x].txt"), u8("şa.txt")}},
                                         MaskCase{"*.txt", {u8("README"), u8("A.TXT")}},
                                         MaskCase{"*.*", {}},  // every file, also one without a dot
                                         MaskCase{"*", {}},
                                         MaskCase{"[x].txt",
                                                  {u8("a.txt"), u8("ab.txt"), u8("b.txt"),
                                                   u8("README"), u8("A.TXT"), u8("şa.txt")}},
                                         MaskCase{"?a.txt",
                                                  {u8("a.txt"), u8("ab.txt"), u8("b.txt"),
                                                   u8("README"), u8("A.TXT"), u8("[x].txt")}},
                                         MaskCase{
                                             "",
                                             {u8("a.txt"), u8("ab.txt"), u8("b.txt"), u8("README"),
                                              u8("A.TXT"), u8("[x].txt"), u8("şa.txt")}}));

using CopyFileTest = FilesTest;

TEST_F(CopyFileTest, CopiesEveryByteWhateverTheSize) {
    // An empty file, a small one, two exact multiples of 8192 and one with a remainder: 20000 is 2
    // * 8192 + 3616. A block copy that loses its last part would fail on one of these.
    for (int size : {0, 100, 8192, 16384, 20000}) {
        QByteArray data(size, '\0');
        // Steps through all 256 byte values, zero included, so a copy that treats the data as text
        // would differ.
        for (int i = 0; i < size; ++i) data[i] = static_cast<char>(i * 7 + 3);
        write(u8("source.bin"), data);
        CopyFile(path(u8("source.bin")), path(u8("copy.bin")));
        EXPECT_EQ(read(path(u8("copy.bin"))), data) << size;
    }
    // The source still holds the 20000 bytes of the last round. Emptying the target before reading
    // would lose them.
    CopyFile(path(u8("source.bin")), path(u8("source.bin")));  // onto itself: kept whole
    EXPECT_EQ(read(path(u8("source.bin"))).size(), 20000);
}

TEST_F(CopyFileTest, RaisesTheOpenAndCreateErrors) {
    write(u8("source.txt"), "içerik");
    write(u8("old.txt"), "eski");
    try {
        // The source must be opened before the target is created, or old.txt would be emptied by a
        // copy that can't succeed. The last check confirms that its text is intact.
        CopyFile(path(u8("missing.txt")), path(u8("old.txt")));
        // The checks sit in the catch block, so without this line a call that raises nothing would
        // pass.
        ADD_FAILURE() << "no error raised";
    } catch (const EFOpenError& e) {
        EXPECT_EQ(e.Message(), u8("Error: Can't open file!"));
    }
    EXPECT_THROW(CopyFile(path(QString()), path(u8("old.txt"))), EFOpenError);  // a folder
    try {
        // The source is readable here, but the target's folder does not exist and is not created.
        CopyFile(path(u8("source.txt")), path(u8("no-folder/copy.txt")));
        ADD_FAILURE() << "no error raised";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.Message(), u8("Error: Can't create file!"));
    }
    EXPECT_EQ(read(path(u8("old.txt"))), "eski");
}

using FileLastModifiedTest = FilesTest;

TEST_F(FileLastModifiedTest, GivesTheLocalWriteTimeInTwoSecondSteps) {
    write(u8("dosya.txt"));
    QFile f(path(u8("dosya.txt")));
    // Qt sets a file time only on an open file.
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(QDateTime(QDate(2024, 3, 5), QTime(14, 23, 7, 600)),
                              QFileDevice::FileModificationTime));
    f.close();
    // The time 14:23:07.600 is cut down to the even second 6, not rounded up to 8.
    EXPECT_EQ(FileLastModified(path(u8("dosya.txt"))),
              rtl::FromQDateTime(QDateTime(QDate(2024, 3, 5), QTime(14, 23, 6))));
}

TEST_F(FileLastModifiedTest, RaisesACatchableErrorNamingAMissingFileOrAFolder) {
    // The second name is the folder itself: it exists, but it must raise the same error as a
    // missing file, with the full path in the message.
    for (const QString& name : {path(u8("yok.txt")), path(QString())}) {
        try {
            FileLastModified(name);
            ADD_FAILURE() << "no error raised for " << name.toStdString();
        } catch (const EFOpenError& e) {
            EXPECT_TRUE(e.Message().contains(name)) << e.what();
        }
    }
}

using VersionInfo = FilesTest;

// Two macros are needed because # does not expand its argument. STR expands the version macro to
// its number first, and STR2 then turns that number into text.
#define STR2(x) #x
#define STR(x) STR2(x)
const QString kMajor = QStringLiteral(STR(ARKAVO_VERSION_MAJOR)),
              kMinor = QStringLiteral(STR(ARKAVO_VERSION_MINOR)),
              kPatch = QStringLiteral(STR(ARKAVO_VERSION_PATCH)),
              kTweak = QStringLiteral(STR(ARKAVO_VERSION_TWEAK));

TEST_F(VersionInfo, OurExecutablesCarryTheProjectVersion) {
    const QString self = QCoreApplication::applicationFilePath();
    const QString program = testenv::BinDir() + u8("/arkavo");
    for (const QString& exe : {self, program}) {
        EXPECT_EQ(FileVersion(exe), u8("v") + kMinor + u'.' + kPatch + u'.' + kTweak)
            << exe.toStdString();
        // The entry is found by its lower-case name too, so lookup does not depend on case.
        EXPECT_EQ(FileVersionInfo(exe, u8("productversion")),
                  kMajor + u'.' + kMinor + u'.' + kPatch);
        EXPECT_EQ(FileVersionInfo2(exe, u8("ProductName")), u8("Arkavo"));
        EXPECT_EQ(FileVersionInfo(exe, u8("FileVersion")),
                  kMajor + u'.' + kMinor + u'.' + kPatch + u'.' + kTweak);
        // A name without a text entry gives an empty result, not an error.
        EXPECT_EQ(FileVersionInfo(exe, u8("CompanyName")), QString());
        EXPECT_EQ(FileVersionInfo(exe, u8("FixedFileInfo")), QString());
    }
    EXPECT_EQ(GetBuildInfoAsString(), kMajor + u'.' + kMinor + u'.' + kPatch);
}

TEST_F(VersionInfo, OtherFilesHaveNone) {
    // The file begins with the four bytes that mark an ELF executable, so checking those alone is
    // not enough. The literal is split because a hex escape takes in all hex digits that follow,
    // and E is one.
    write(u8("metin.txt"),
          "\x7f"
          "ELF but not really");
    // A system executable without this version data gives the same empty result as a text file, a
    // missing file and a folder.
    for (const QString& file :
         {u8("/bin/sh"), path(u8("metin.txt")), path(u8("yok")), path(QString())}) {
        EXPECT_EQ(FileVersion(file), QString()) << file.toStdString();
        EXPECT_EQ(FileVersionInfo(file, u8("ProductName")), QString()) << file.toStdString();
    }
}

using ParamFile = FilesTest;

TEST_F(ParamFile, GivesTheFirstLineOrNothing) {
    write(u8("crlf.txt"), "birinci satır\r\nikinci\r\n");
    write(u8("one.txt"), "tek");
    write(u8("empty.txt"), "");
    // The carriage return is removed together with the line feed.
    EXPECT_EQ(loadParamFile(path(u8("crlf.txt"))), u8("birinci satır"));
    EXPECT_EQ(loadParamFile(path(u8("one.txt"))), u8("tek"));
    EXPECT_EQ(loadParamFile(path(u8("empty.txt"))), QString());
    // A missing file and a folder give the same result as an empty file, so a caller can't tell
    // them apart.
    EXPECT_EQ(loadParamFile(path(u8("missing.txt"))), QString());
    EXPECT_EQ(loadParamFile(path(QString())), QString());
}

}  // namespace
