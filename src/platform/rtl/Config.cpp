#include "platform/rtl/Config.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

namespace rtl {

namespace {
QString& overridePath() {
    static QString path;
    return path;
}
}  // namespace

QString ExecutableFolder() {
    if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(u'/', 0, -2);
}

QString ConfigPath() {
    if (!overridePath().isEmpty()) return overridePath();
    return ExecutableFolder() + QStringLiteral("/arkavo.conf");
}

void SetConfigPath(const QString& path) {
    overridePath() = path;
}

// A plain INI reader: "[section]" lines, "key=value" lines, ";" and "#"
// comment lines. Values are taken verbatim after the first "=" (only the
// blanks around them are dropped), so keys with commas, quotes or
// backslashes need no escaping. A key given more than once, in one section
// or in a section that comes again, has its last value, as git and systemd
// read their files: a line appended at the end changes a setting.
std::optional<QString> ConfigValue(const QString& section, const QString& key) {
    QFile file(ConfigPath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return std::nullopt;
    QString current;
    std::optional<QString> value;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#')) continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            current = line.mid(1, line.size() - 2).trimmed();
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0) continue;
        if (current.compare(section, Qt::CaseInsensitive) == 0 &&
            line.left(eq).trimmed().compare(key, Qt::CaseInsensitive) == 0)
            value = line.mid(eq + 1).trimmed();
    }
    return value;
}

std::optional<bool> ConfigSwitch(const QString& section, const QString& key, bool byDefault,
                                 QString& value) {
    const std::optional<QString> setting = ConfigValue(section, key);
    const QString text = setting ? setting->trimmed() : QString();
    if (text.isEmpty()) return byDefault;
    if (text == QLatin1String("1")) return true;
    if (text == QLatin1String("0")) return false;
    value = *setting;
    return std::nullopt;
}

QString ConfigFileProblem() {
    const QString path = ConfigPath();
    const QFileInfo info(path);
    if (!info.exists())
        return QStringLiteral(
                   "Ayar dosyası %1 bulunamadı. Programın klasöründe bir arkavo.conf dosyası "
                   "olmalıdır (örneği: arkavo.conf.example).")
            .arg(path);
    if (info.isDir())
        return QStringLiteral(
                   "Ayar dosyası %1 okunamadı: bu bir dosya değil, bir klasör. Yerine "
                   "arkavo.conf dosyası konmalıdır.")
            .arg(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral(
                   "Ayar dosyası %1 okunamadı (%2). Dosya, programı çalıştıran kullanıcı "
                   "tarafından okunabilir olmalıdır.")
            .arg(path, file.errorString());
    return {};
}

}  // namespace rtl
