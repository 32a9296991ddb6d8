#pragma once

#include <QByteArray>
#include <QString>

#include "platform/ui/MessagePresenter.h"

// Facts about the test environment, from the environment CTest sets, with the
// build's values as fallback so a test binary also runs by hand.
namespace testenv {

inline QString Env(const char* name, const char* fallback) {
    const QByteArray v = qgetenv(name);
    return QString::fromUtf8(v.isEmpty() ? QByteArray(fallback) : v);
}

// The test server's account.
inline QString Host() {
    return QStringLiteral("127.0.0.1");
}
inline int Port() {
    return 3314;
}
inline QString User() {
    return QStringLiteral("tervalon_net");
}
inline QString Password() {
    return Env("ARKAVO_TEST_PASSWORD", ARKAVO_TEST_PASSWORD_DEFAULT);
}

inline QString SourceDir() {
    return Env("ARKAVO_SOURCE_DIR", ARKAVO_SOURCE_DIR_DEFAULT);
}
inline QString BinDir() {
    return Env("ARKAVO_BIN_DIR", ARKAVO_BIN_DIR_DEFAULT);
}

// The build tree under test, the cmake that made it and the project version.
inline QString BuildDir() {
    return Env("ARKAVO_BUILD_DIR", ARKAVO_BUILD_DIR_DEFAULT);
}
inline QString CMake() {
    return Env("ARKAVO_CMAKE", ARKAVO_CMAKE_DEFAULT);
}
inline QString Version() {
    return QStringLiteral(ARKAVO_VERSION);
}

// The recording presenter the test main installs.
inline ui::RecordingPresenter& Recorder() {
    return static_cast<ui::RecordingPresenter&>(ui::Presenter());
}

}  // namespace testenv
