#include "util/SettingsStores.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>

#include "platform/rtl/Config.h"
#include "platform/rtl/Conversions.h"

namespace OrvikUtils {

namespace {

const QString kStoreFile = QStringLiteral("/OrvikUtils/registry.conf");

QString iniPath(const QString& fname) {
    return rtl::ExecutableFolder() + u'/' + fname + QStringLiteral(".ini");
}

// ---- INI files, read and written line by line --------------------------

// An INI file as its lines, each line's text apart from its line ending, so
// that a save writes every line it does not change back byte for byte.
struct IniLines {
    QList<QByteArray> text;
    QList<QByteArray> end;  // "\n" or "\r\n"; empty for a last line without one
};

IniLines splitLines(const QByteArray& data) {
    IniLines lines;
    qsizetype from = 0;
    while (from < data.size()) {
        const qsizetype nl = data.indexOf('\n', from);
        const qsizetype stop = nl < 0 ? data.size() : nl;
        const qsizetype textEnd = stop > from && data[stop - 1] == '\r' ? stop - 1 : stop;
        lines.text.append(data.mid(from, textEnd - from));
        lines.end.append(data.mid(textEnd, nl < 0 ? stop - textEnd : stop + 1 - textEnd));
        from = stop + 1;
    }
    return lines;
}

// The ending new lines take: the file's first one, else a plain newline.
QByteArray lineEnding(const IniLines& lines) {
    for (const QByteArray& end : lines.end)
        if (!end.isEmpty()) return end;
    return QByteArrayLiteral("\n");
}

bool isBlank(QChar c) {
    return c == u' ' || c == u'\t';
}

QStringView trimBlanks(QStringView s) {
    while (!s.isEmpty() && isBlank(s.front())) s = s.mid(1);
    while (!s.isEmpty() && isBlank(s.back())) s.chop(1);
    return s;
}

// A name as names are compared: without regard to case, and with the
// Turkish "İ" and "ı" as the same letter as "I" and "i", so that a name
// written in capitals by Turkish or by English rules finds the same entry.
QString nameKey(QStringView name) {
    QString key = trimBlanks(name).toString().toUpper();  // "ı" and "i" give "I"
    key.replace(QChar(0x0130), u'I');
    return key;
}

struct IniLine {
    enum Kind { Other, Comment, Section, Entry } kind = Other;
    QString name;   // of a section or a key, as compared
    QString value;  // of a key, as read
};

// What a line is, the way the platform reads it: "[name]" up to the last
// "]" is a section, "name=value" a key; blanks around names and values do
// not count, and one pair of matching quotes around a value is dropped.
IniLine readLine(const QByteArray& bytes, bool firstOfFile) {
    QString all = QString::fromUtf8(bytes);
    if (firstOfFile && all.startsWith(QChar(0xFEFF))) all.remove(0, 1);
    const QStringView text = trimBlanks(all);
    IniLine line;
    if (text.startsWith(u';')) {
        line.kind = IniLine::Comment;
    } else if (text.startsWith(u'[') && text.lastIndexOf(u']') > 0) {
        line.kind = IniLine::Section;
        line.name = nameKey(text.mid(1, text.lastIndexOf(u']') - 1));
    } else if (const qsizetype eq = text.indexOf(u'='); eq >= 0) {
        line.kind = IniLine::Entry;
        line.name = nameKey(text.left(eq));
        QStringView value = trimBlanks(text.mid(eq + 1));
        if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
            value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        line.value = value.toString();
    }
    return line;
}

// Where a key is in the file: its section's header, its own line, and the
// line a new key of the section goes after; -1 for what is missing. The
// first section and the first key of a name count, as for the platform.
struct IniPlace {
    qsizetype section = -1;
    qsizetype key = -1;
    qsizetype lastOfSection = -1;
    QString value;
};

IniPlace findKey(const IniLines& lines, const QString& section, const QString& key) {
    const QString sectionName = nameKey(section), keyName = nameKey(key);
    IniPlace place;
    for (qsizetype i = 0; i < lines.text.size(); ++i) {
        const IniLine line = readLine(lines.text[i], i == 0);
        if (line.kind == IniLine::Section) {
            if (place.section >= 0) break;
            if (line.name == sectionName) place.section = place.lastOfSection = i;
        } else if (place.section >= 0 && line.kind != IniLine::Comment &&
                   !lines.text[i].trimmed().isEmpty()) {
            place.lastOfSection = i;
            if (line.kind == IniLine::Entry && line.name == keyName && place.key < 0) {
                place.key = i;
                place.value = line.value;
            }
        }
    }
    return place;
}

bool holdsLineBreak(const QString& s) {
    return s.contains(u'\n') || s.contains(u'\r');
}

// A value as written: between double quotes when reading would otherwise
// take blanks at its ends or quotes around it away.
QByteArray writtenValue(const QString& value) {
    const bool quote = !value.isEmpty() &&
                       (isBlank(value.front()) || isBlank(value.back()) ||
                        (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
                         value.back() == value.front()));
    return quote ? '"' + value.toUtf8() + '"' : value.toUtf8();
}

bool readFile(const QString& path, QByteArray& data) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    data = file.readAll();
    return file.error() == QFileDevice::NoError;
}

// A key of the stores: "Software\Firma\Program" and "Software/Firma/Program"
// are the same group.
QString storeKey(const QString& key, const QString& section, const QString& name) {
    QString path = key;
    path.replace(u'\\', u'/');
    return path + u'/' + section + u'/' + name;
}

QString userStorePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + kStoreFile;
}

// The system-wide store, or empty when no system configuration folder has one.
QString systemStorePath() {
    QString dirs = qEnvironmentVariable("XDG_CONFIG_DIRS");
    if (dirs.isEmpty()) dirs = QStringLiteral("/etc/xdg");
    for (const QString& dir : dirs.split(u':', Qt::SkipEmptyParts))
        if (QFileInfo(dir + kStoreFile).isFile()) return dir + kStoreFile;
    return QString();
}

// A value as text: a text as it is, an integer in decimal, anything else
// empty. An unquoted value with commas reads as a list; it is given back as
// it was written, less blanks around the commas.
QString text(const QVariant& v) {
    switch (v.typeId()) {
        case QMetaType::QString:
            return v.toString();
        case QMetaType::QStringList:
            return v.toStringList().join(QStringLiteral(", "));
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            return v.toString();
        default:
            return QString();
    }
}

}  // namespace

void save_inifile(const QString& fname, const QString& section, const QString& txtfield,
                  const QString& txtvalue) {
    const QString key = trimBlanks(txtfield).toString();
    if (holdsLineBreak(section) || holdsLineBreak(key) || holdsLineBreak(txtvalue) ||
        key.isEmpty() || key.contains(u'=') || key.startsWith(u';') || key.startsWith(u'['))
        return;
    const QString path = iniPath(fname);
    QByteArray data;
    if (QFileInfo::exists(path) && !readFile(path, data))
        return;  // never replace what we can't read

    IniLines lines = splitLines(data);
    const QByteArray eol = lineEnding(lines);
    const IniPlace place = findKey(lines, section, key);
    const QByteArray value = writtenValue(txtvalue);
    if (place.key >= 0) {
        // The line keeps everything up to its value: its indent, its key as
        // spelled there and the blanks around "=".
        QByteArray& text = lines.text[place.key];
        qsizetype at = text.indexOf('=') + 1;
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
        text = text.left(at) + value;
    } else {
        QList<QByteArray> added;
        if (place.section < 0) added.append('[' + trimBlanks(section).toString().toUtf8() + ']');
        added.append(key.toUtf8() + '=' + value);
        qsizetype at = place.section < 0 ? lines.text.size() : place.lastOfSection + 1;
        if (at > 0 && lines.end[at - 1].isEmpty()) lines.end[at - 1] = eol;
        for (const QByteArray& text : added) {
            lines.text.insert(at, text);
            lines.end.insert(at++, eol);
        }
    }

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return;
    for (qsizetype i = 0; i < lines.text.size(); ++i) {
        file.write(lines.text[i]);
        file.write(lines.end[i]);
    }
    file.commit();
}

QString load_inifile(const QString& fname, const QString& section, const QString& txtfield,
                     const QString& txtvalue) {
    const QString path = iniPath(fname);
    if (!QFileInfo(path).isFile()) return QString();
    QByteArray data;
    const IniPlace place =
        readFile(path, data) ? findKey(splitLines(data), section, txtfield) : IniPlace();
    const QString value = place.key >= 0 ? place.value : txtvalue;
    return value.isEmpty() ? QStringLiteral("-1") : value;
}

void save_register(const QString& key, const QString& section, const QString& isim,
                   const QString& deger) {
    QSettings store(userStorePath(), QSettings::IniFormat);
    store.setValue(storeKey(key, section, isim), deger);
    store.sync();
}

QString load_register(const QString& key, const QString& section, const QString& isim,
                      const QString&) {
    const QSettings store(userStorePath(), QSettings::IniFormat);
    const QString value = text(store.value(storeKey(key, section, isim), QStringLiteral("@")));
    return value == QLatin1String("@") ? QStringLiteral("-1") : value;
}

QString recurse_list(const QString& keyname) {
    const QString path = systemStorePath();
    if (path.isEmpty()) return QString();
    QSettings store(path, QSettings::IniFormat);
    QString group = keyname;
    store.beginGroup(group.replace(u'\\', u'/'));
    static const QStringList wanted{QStringLiteral("PathName"), QStringLiteral("ProductId"),
                                    QStringLiteral("InstallDate"), QStringLiteral("BuildGUID")};
    QString out;
    for (const QString& name : store.childKeys())
        for (const QString& w : wanted)
            if (rtl::SameText(name, w)) out += text(store.value(name)) + u'|';
    return out;
}

}  // namespace OrvikUtils
