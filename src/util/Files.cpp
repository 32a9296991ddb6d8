/*
 * Deletes and copies files and reads facts about them, such as version texts, times and a first
 * line. Deletion works on folder descriptors, each level opening its subfolders relative to the
 * one above, so it does not build paths again from names. Version queries go through versionTexts,
 * which finds one named section of an ELF file and splits it into name and value pairs;
 * fixedVersion takes the four numbers from these. CopyFile and FileLastModified raise exceptions,
 * while the version queries and loadParamFile answer with an empty or default text.
 */
#include "util/Files.h"

#include <dirent.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "platform/rtl/Conversions.h"
#include "platform/rtl/UniqueFd.h"

namespace OrvikUtils {

namespace {

// ---- Masks and deletion ---------------------------------------------------

bool maskMatches(QStringView name, QStringView mask) {
    // Matches without recursion by remembering the latest star. On a mismatch the star takes one
    // more character and matching resumes behind it: for "abcbd" and "a*bd" the star first takes
    // nothing, "b" matches but "c" is not "d", so it grows to "bc" and "bd" then matches. An
    // earlier star need not be tried again. Letter case counts.
    qsizetype n = 0, m = 0, starMask = -1, starName = 0;
    while (n < name.size()) {
        if (m < mask.size() && (mask[m] == u'?' || mask[m] == name[n])) {
            ++n;
            ++m;
        } else if (m < mask.size() && mask[m] == u'*') {
            starMask = m++;
            starName = n;
        } else if (starMask >= 0) {
            m = starMask + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == u'*') ++m;
    return m == mask.size();
}

// Adds `bits` to the permissions of the entry that `pathFd` (an O_PATH
// descriptor) refers to. Going through the descriptor changes the entry that
// was opened, never what a link put in its place meanwhile points to.
void addPermissions(int pathFd, mode_t bits) {
    struct stat st {};
    if (::fstat(pathFd, &st) != 0 || (st.st_mode & bits) == bits) return;
    // fchmod does not accept an O_PATH descriptor, so the change goes through its entry in /proc.
    // The mask 07777 keeps the existing permission bits and drops the file type.
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(pathFd);
    ::chmod(self.constData(), (st.st_mode & 07777) | bits);
}

std::vector<QByteArray> entryNames(int folderFd) {
    std::vector<QByteArray> names;
    // Opens the folder anew because closedir also closes the descriptor under it, and folderFd
    // belongs to the caller. Only when fdopendir fails is listFd still ours to close.
    const int listFd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) return names;
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(listFd), ::closedir);
    if (!dir) {
        ::close(listFd);
        return names;
    }
    while (const dirent* e = ::readdir(dir.get())) {
        const QByteArray name(e->d_name);
        if (name != "." && name != "..") names.push_back(name);
    }
    return names;
}

void deleteIn(int folderFd, const QString& Mask, bool everyFile, bool recursive) {
    // The names are collected in full before anything is deleted, so the deletions do not disturb
    // the reading of the folder. Subfolders wait until the files of this level are done, and they
    // are emptied but not removed themselves.
    std::vector<QByteArray> folders;
    for (const QByteArray& name : entryNames(folderFd)) {
        struct stat st {};
        // Links are not followed: a link to a folder counts as a file here, so the mask applies to
        // it and the link itself is deleted, not what it points to.
        if (::fstatat(folderFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            // The mask is not applied to folder names, only to the files within them.
            if (recursive) folders.push_back(name);
            continue;
        }
        if (!everyFile && !maskMatches(QFile::decodeName(name), Mask)) continue;
        if (::unlinkat(folderFd, name.constData(), 0) == 0) continue;
        if (S_ISREG(st.st_mode)) {
            const rtl::UniqueFd entry(
                ::openat(folderFd, name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
            if (entry) addPermissions(entry.get(), S_IWUSR);
        }
        ::unlinkat(folderFd, name.constData(), 0);
    }
    for (const QByteArray& name : folders) {
        // O_NOFOLLOW: a folder replaced by a link meanwhile is not entered.
        const rtl::UniqueFd entry(
            ::openat(folderFd, name.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!entry) continue;
        // Must come before the next openat: an O_PATH open succeeds without read permission on the
        // folder, but listing it and deleting in it need the owner's rights.
        addPermissions(entry.get(), S_IRWXU);
        const rtl::UniqueFd sub(::openat(entry.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (sub) deleteIn(sub.get(), Mask, everyFile, recursive);
    }
}

// ---- Version information ----------------------------------------------------

// Our executables carry their version as "name=value" texts, each ended by
// a zero byte, in this section; an empty text ends the list. The four
// version numbers are the value named kFixedVersion.
constexpr char kVersionSection[] = ".arkavo.version";
constexpr char kFixedVersion[] = "FixedFileInfo";
// The sizes come from the file being read, so these limits bound the memory a damaged file can
// claim.
constexpr qint64 kMaxVersionBlock = 64 * 1024;
constexpr qint64 kMaxSectionNames = 16 * 1024 * 1024;

// Gives all the bytes asked for or none. A short read looks like a failed one, so callers need
// only test for an empty result.
QByteArray readAt(QFile& f, qint64 offset, qint64 size) {
    if (offset < 0 || size < 0 || !f.seek(offset)) return {};
    QByteArray out = f.read(size);
    return out.size() == size ? out : QByteArray();
}

// The 32-bit and 64-bit forms of ELF differ in field widths but not in field names, so one body
// serves both.
template <class Ehdr, class Shdr>
QByteArray elfSection(QFile& f, const char* wanted) {
    Ehdr eh{};
    const QByteArray header = readAt(f, 0, sizeof eh);
    if (header.isEmpty()) return {};
    std::memcpy(&eh, header.constData(), sizeof eh);
    // An offset of 0 means that there is no section table. The entry size must equal that of Shdr,
    // because the table is copied as a whole into an array of them.
    if (eh.e_shoff == 0 || eh.e_shentsize != sizeof(Shdr)) return {};

    Shdr first{};
    const QByteArray firstBytes = readAt(f, static_cast<qint64>(eh.e_shoff), sizeof first);
    if (firstBytes.isEmpty()) return {};
    std::memcpy(&first, firstBytes.constData(), sizeof first);
    // Files with very many sections keep the true counts in section 0.
    const qint64 count = eh.e_shnum ? eh.e_shnum : static_cast<qint64>(first.sh_size);
    // SHN_XINDEX says that the index does not fit the header's 16-bit field and stands in sh_link
    // of section 0.
    const qint64 namesIndex = eh.e_shstrndx == SHN_XINDEX ? first.sh_link : eh.e_shstrndx;
    // Limits the table to 1048576 entries and makes namesIndex a valid position in the array built
    // below.
    if (count <= 0 || count > 1 << 20 || namesIndex >= count) return {};

    const QByteArray table =
        readAt(f, static_cast<qint64>(eh.e_shoff), count * qint64(sizeof(Shdr)));
    if (table.isEmpty()) return {};
    std::vector<Shdr> sections(static_cast<size_t>(count));
    std::memcpy(sections.data(), table.constData(), table.size());
    const Shdr& namesSection = sections[static_cast<size_t>(namesIndex)];
    if (namesSection.sh_size > kMaxSectionNames) return {};
    const QByteArray names = readAt(f, static_cast<qint64>(namesSection.sh_offset),
                                    static_cast<qint64>(namesSection.sh_size));
    // A section is passed over when its name would start beyond the name table or when it is
    // SHT_NOBITS, which occupies no bytes in the file. If the name table could not be read, its
    // size is 0 and no section matches.
    for (const Shdr& s : sections) {
        // The name ends at a zero byte at the latest at the end of the table,
        // as QByteArray keeps one after its data.
        if (s.sh_name >= static_cast<decltype(s.sh_name)>(names.size()) || s.sh_type == SHT_NOBITS)
            continue;
        if (qstrcmp(names.constData() + s.sh_name, wanted) != 0) continue;
        if (s.sh_size > kMaxVersionBlock) return {};
        return readAt(f, static_cast<qint64>(s.sh_offset), static_cast<qint64>(s.sh_size));
    }
    return {};
}

// The version texts of the file, in order; empty when it carries none.
std::vector<std::pair<QString, QString>> versionTexts(const QString& path) {
    std::vector<std::pair<QString, QString>> texts;
    QFile f(path);
    if (QFileInfo(path).isDir() || !f.open(QIODevice::ReadOnly)) return texts;
    const QByteArray ident = readAt(f, 0, EI_NIDENT);
    if (ident.isEmpty() || !ident.startsWith(ELFMAG)) return texts;
    // The headers are copied byte for byte into native structures, so a file of the other byte
    // order cannot be read and counts as having no version.
    constexpr unsigned char nativeOrder =
        QSysInfo::ByteOrder == QSysInfo::LittleEndian ? ELFDATA2LSB : ELFDATA2MSB;
    if (static_cast<unsigned char>(ident[EI_DATA]) != nativeOrder) return texts;
    QByteArray block;
    if (ident[EI_CLASS] == ELFCLASS64)
        block = elfSection<Elf64_Ehdr, Elf64_Shdr>(f, kVersionSection);
    else if (ident[EI_CLASS] == ELFCLASS32)
        block = elfSection<Elf32_Ehdr, Elf32_Shdr>(f, kVersionSection);
    // When no section was found, the split gives a single empty entry and the loop ends at once.
    for (const QByteArray& entry : block.split('\0')) {
        if (entry.isEmpty()) break;
        // Only the first "=" separates, so a value may contain more of them; an entry with no name
        // before it is left out.
        const qsizetype eq = entry.indexOf('=');
        if (eq > 0)
            texts.emplace_back(QString::fromUtf8(entry.left(eq)),
                               QString::fromUtf8(entry.mid(eq + 1)));
    }
    return texts;
}

// The four version numbers of the file.
std::optional<std::vector<int>> fixedVersion(const QString& path) {
    // The first entry of this name decides: if it is malformed, the result is empty and no later
    // one is tried.
    for (const auto& [name, value] : versionTexts(path)) {
        if (name != QLatin1String(kFixedVersion)) continue;
        const QStringList parts = value.split(u'.');
        if (parts.size() != 4) return std::nullopt;
        std::vector<int> numbers;
        for (const QString& p : parts) {
            bool ok = false;
            numbers.push_back(p.toInt(&ok));
            if (!ok || numbers.back() < 0 || numbers.back() > 65535) return std::nullopt;
        }
        return numbers;
    }
    return std::nullopt;
}

}  // namespace

void DeleteFiles(const QString& Path, const QString& Mask, bool recursive) {
    const QByteArray folder = QFile::encodeName(Path.isEmpty() ? QStringLiteral(".") : Path);
    const rtl::UniqueFd top(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!top) return;
    // "*.*" stands for all files, including names without a dot, which maskMatches would refuse.
    deleteIn(top.get(), Mask, Mask == QLatin1String("*.*"), recursive);
}

void CopyFile(const QString& FileName, const QString& DestName) {
    QFile source(FileName);
    if (QFileInfo(FileName).isDir() || !source.open(QIODevice::ReadOnly))
        throw EFOpenError(QStringLiteral("Error: Can't open file!"));
    // QSaveFile writes to a temporary file and puts it in place on commit, so an exception before
    // that leaves an existing destination as it was.
    QSaveFile dest(DestName);
    if (QFileInfo(DestName).isDir() || !dest.open(QIODevice::WriteOnly))
        throw EFCreateError(QStringLiteral("Error: Can't create file!"));
    char block[8192];
    for (;;) {
        const qint64 n = source.read(block, sizeof block);
        if (n < 0)
            throw EInOutError(QStringLiteral("Error: Can't read file \"%1\": %2")
                                  .arg(FileName, source.errorString()));
        if (n > 0 && dest.write(block, n) != n) break;  // commit reports it below
        // A block that is not full marks the end. A file of exactly 8192 bytes takes a second
        // read, which gives 0.
        if (n < qint64(sizeof block)) break;
    }
    if (!dest.commit())
        throw EInOutError(
            QStringLiteral("Error: Can't write file \"%1\": %2").arg(DestName, dest.errorString()));
}

rtl::TDateTime FileLastModified(const QString& TheFile) {
    const QFileInfo info(TheFile);
    if (!info.exists())
        throw EFOpenError(QStringLiteral("File \"%1\" does not exist").arg(TheFile));
    if (info.isDir())
        throw EFOpenError(QStringLiteral("\"%1\" is a folder, not a file").arg(TheFile));
    QDateTime written = info.lastModified();
    const QTime t = written.time();
    // Rounds down to an even second and drops the milliseconds: 09:05:07.250 becomes 09:05:06.
    // Callers comparing times must expect this two-second step.
    written.setTime(QTime(t.hour(), t.minute(), t.second() - t.second() % 2));
    return rtl::FromQDateTime(written);
}

QString FileVersion(const QString& FileName) {
    const std::optional<std::vector<int>> v = fixedVersion(FileName);
    if (!v) return QString();
    return QStringLiteral("v%1.%2.%3").arg((*v)[1]).arg((*v)[2]).arg((*v)[3]);
}

QString FileVersionInfo(const QString& sAppNamePath, const QString& gValue) {
    // The entry with the four numbers is kept out of the text queries, whatever the letter case of
    // the request.
    if (rtl::SameText(gValue, QLatin1String(kFixedVersion))) return QString();
    for (const auto& [name, value] : versionTexts(sAppNamePath))
        if (rtl::SameText(name, gValue)) return value;
    return QString();
}

QString FileVersionInfo2(const QString& sAppNamePath, const QString& gValue) {
    return FileVersionInfo(sAppNamePath, gValue);
}

QString GetBuildInfoAsString() {
    // This link leads to the executable of the running process, so the answer does not depend on
    // the working directory or the program's name.
    const std::optional<std::vector<int>> v = fixedVersion(QStringLiteral("/proc/self/exe"));
    if (!v) return QStringLiteral("0.0.0");
    return QStringLiteral("%1.%2.%3").arg((*v)[0]).arg((*v)[1]).arg((*v)[2]);
}

QString SystemDir() {
    return QStringLiteral("/usr/bin");
}

QByteArray GetShortDir(const QString& APath) {
    return QFile::encodeName(APath);
}

QString loadParamFile(const QString& fName) {
    QFile f(fName);
    if (QFileInfo(fName).isDir() || !f.open(QIODevice::ReadOnly)) return QString();
    QByteArray line = f.readLine();
    // The line feed has to go first, since a carriage return is at the end only after that; this
    // handles both line-end styles. An empty first line gives the same result as an unreadable
    // file.
    if (line.endsWith('\n')) line.chop(1);
    if (line.endsWith('\r')) line.chop(1);
    return QString::fromUtf8(line);
}

}  // namespace OrvikUtils
