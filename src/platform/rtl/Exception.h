#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

// The common exception class of the system: every failure the system raises
// itself derives from it and carries a user-readable message. Handlers that
// must let foreign exceptions pass (the script runner) test for this class.
class Exception : public std::exception {
  public:
    explicit Exception(QString message) : message_(std::move(message)), utf8_(message_.toUtf8()) {}

    const QString& Message() const noexcept { return message_; }
    const char* what() const noexcept override { return utf8_.constData(); }

  private:
    QString message_;
    QByteArray utf8_;
};

// The silent abort: ends the current operation; the central exception handler
// shows nothing for it.
class EAbort : public Exception {
  public:
    EAbort() : Exception(QStringLiteral("Operation aborted")) {}
};

// A text that is not a number or date of the expected form.
class EConvertError : public Exception {
  public:
    using Exception::Exception;
};

// Raises the silent abort.
[[noreturn]] inline void Abort() {
    throw EAbort();
}

namespace rtl {

// The application's central exception handler, as the user-interface layer
// installs it (ui::Application::InstallCentralExceptionHandler). Code below
// that layer hands an exception to it from inside a catch block; it shows
// the exception and the program goes on. Null when the program has none.
using TCentralExceptionHandler = void (*)();
void SetCentralExceptionHandler(TCentralExceptionHandler handler);
TCentralExceptionHandler CentralExceptionHandler();

}  // namespace rtl
