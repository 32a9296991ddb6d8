#include "platform/rtl/Config.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace rtl {

namespace {
QString& overridePath() {
    static QString path;
    return path;
}
}  // namespace

QString ConfigPath() {
    if (!overridePath().isEmpty()) return overridePath();
    const QString dir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    return dir + QStringLiteral("/arkavo.conf");
}

void SetConfigPath(const QString& path) { overridePath() = path; }

std::optional<QString> ConfigValue(const QString& section, const QString& key) {
    const QString path = ConfigPath();
    if (!QFileInfo(path).isFile()) return std::nullopt;
    QSettings settings(path, QSettings::IniFormat);
    const QString full = section + u'/' + key;
    if (!settings.contains(full)) return std::nullopt;
    return settings.value(full).toString();
}

}  // namespace rtl
