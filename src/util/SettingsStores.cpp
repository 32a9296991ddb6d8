#include "util/SettingsStores.h"

#include <QFileInfo>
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

// QSettings keeps the keys outside any group in the section [General], so a
// section of that name is its top level.
QString iniKey(const QString& section, const QString& name) {
    return section == QLatin1String("General") ? name : section + u'/' + name;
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
    QSettings ini(iniPath(fname), QSettings::IniFormat);
    ini.setValue(iniKey(section, txtfield), txtvalue);
    ini.sync();
}

QString load_inifile(const QString& fname, const QString& section, const QString& txtfield,
                     const QString& txtvalue) {
    const QString path = iniPath(fname);
    if (!QFileInfo(path).isFile()) return QString();
    const QSettings ini(path, QSettings::IniFormat);
    const QString value = text(ini.value(iniKey(section, txtfield), txtvalue));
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
