#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include "platform/rtl/Config.h"

namespace testenv {

// A settings file of the test's own, in a folder of its own: once written,
// the process reads it in place of arkavo.conf, until the object goes.
class SettingsFile {
  public:
    SettingsFile() { EXPECT_TRUE(dir_.isValid()); }
    ~SettingsFile() { rtl::SetConfigPath(QString()); }
    SettingsFile(const SettingsFile&) = delete;
    SettingsFile& operator=(const SettingsFile&) = delete;

    // Gives the file the text `text` and points the process at it.
    void Write(const QByteArray& text) {
        QFile f(Path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
        f.close();
        rtl::SetConfigPath(Path());
    }
    QString Path() const { return dir_.path() + QStringLiteral("/arkavo.conf"); }

  private:
    QTemporaryDir dir_;
};

}  // namespace testenv
