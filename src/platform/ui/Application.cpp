/*
 * Keeps the program-wide state of the user interface and the steps around it: choosing a display,
 * ending the program, showing exceptions, the wait cursor and the language. All of it except the
 * translator lives in one State object that the static methods share. An exception shown through
 * HandleException marks a failure there, and ExitCode later turns that mark into the process's
 * status. Terminate and HandlerScope work together, so that an exit asked for inside an event
 * handler is sent when the outermost handler ends.
 */
#include "platform/ui/Application.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <memory>

#include "platform/rtl/Exception.h"
#include "platform/ui/MessagePresenter.h"

namespace ui {

namespace {

struct State {
    bool terminated = false;
    bool quitPending = false;  // asked for inside a handler, carried out when it returns
    int handlers = 0;          // event handlers running
    bool failureShown = false;
    int exitStatus = 0;
    TCursor cursor = TCursor::crDefault;
    QString title = QStringLiteral("Arkavo v3");
};

State& state() {
    static State s;
    return s;
}

void showError(const QString& message) {
    TaskDialogRequest request;
    request.title = Application::Title();
    request.content = message;
    request.icon = TaskDialogIcon::Error;
    request.buttons = {QStringLiteral("Tamam")};
    request.owner = QApplication::activeWindow();
    // Noted before the dialog opens, so an exit carried out while it is still open already reports
    // the failure.
    Application::NoteFailureShown();
    Presenter().Execute(request);
}

}  // namespace

// Has to run before the QApplication is constructed, since Qt reads these variables then.
bool Application::PrepareDisplay() {
    // Services and schedulers start programs without a runtime folder; give
    // the process the private one Qt would pick, so no warning is printed.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        const passwd* user = ::getpwuid(::geteuid());
        const QByteArray dir = QFile::encodeName(QDir::tempPath()) + "/runtime-" +
                               (user ? QByteArray(user->pw_name) : QByteArray::number(::geteuid()));
        ::mkdir(dir.constData(), 0700);
        struct stat st {};
        // mkdir fails when the folder already exists, so owner and mode are read back. A folder of
        // another user, or one with mode 0755, leaves the variable unset.
        if (::stat(dir.constData(), &st) == 0 && st.st_uid == ::geteuid() &&
            (st.st_mode & 0777) == 0700)
            qputenv("XDG_RUNTIME_DIR", dir);
    }
    if (HasDisplay()) return true;
    // A platform chosen from outside is kept; the result is still false, as it tells only whether
    // a display exists.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    return false;
}

bool Application::HasDisplay() {
    return !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

void Application::ProcessMessages() {
    if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void Application::Terminate() {
    state().terminated = true;
    // Qt's exit request also ends every event loop started after it at once,
    // the loops of modal dialogs included; so inside a handler it waits.
    if (state().handlers > 0) {
        state().quitPending = true;
        return;
    }
    if (QCoreApplication::instance()) QCoreApplication::exit(ExitCode());
}

Application::HandlerScope::HandlerScope() {
    ++state().handlers;
}

Application::HandlerScope::~HandlerScope() {
    // Only the outermost scope sends the exit: with two nested handlers the count goes from 2 to 1
    // and nothing happens, then to 0 and the request goes out. ExitCode is read at that moment, so
    // failures shown after Terminate still count.
    if (--state().handlers > 0 || !state().quitPending) return;
    state().quitPending = false;
    if (QCoreApplication::instance()) QCoreApplication::exit(ExitCode());
}

bool Application::Terminated() {
    return state().terminated;
}

void Application::HandleException() {
    // The silent abort ends the handler without a message.
    if (const std::optional<QString> message = ExceptionMessage()) showError(*message);
}

// Call it only while an exception is being handled, as a bare throw with none ends the process.
// The catch clauses go from the most derived class to the base; with Exception first, EAbort would
// produce a message.
std::optional<QString> Application::ExceptionMessage() {
    try {
        throw;
    } catch (const EAbort&) {
        return std::nullopt;
    } catch (const Exception& e) {
        return e.Message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown exception");
    }
}

void Application::InstallCentralExceptionHandler() {
    rtl::SetCentralExceptionHandler(&Application::HandleException);
}

void Application::SetCursor(TCursor cursor) {
    // An equal request returns early, so repeated hourglass calls put just one override on Qt's
    // stack.
    if (cursor == state().cursor) return;
    state().cursor = cursor;
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    if (cursor == TCursor::crHourGlass)
        QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    else
        while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
}

TCursor Application::Cursor() {
    return state().cursor;
}

QString Application::Title() {
    return state().title;
}

void Application::SetTitle(const QString& title) {
    state().title = title;
}

void Application::NoteFailureShown() {
    state().failureShown = true;
}

bool Application::FailureShown() {
    return state().failureShown;
}

void Application::SetExitStatus(int status) {
    state().exitStatus = status;
}

int Application::ExitCode() {
    // An explicit status wins over the failure mark: 3 stays 3 with a failure shown, while 0
    // becomes 1.
    if (state().exitStatus != 0) return state().exitStatus;
    return state().failureShown ? 1 : 0;
}

void Application::ForgetFailuresShown() {
    state().failureShown = false;
    state().exitStatus = 0;
}

bool Application::UseTurkish() {
    const QLocale turkish(QLocale::Turkish, QLocale::Turkey);
    // Sets the locale of default-constructed QLocale objects and stays in force even when the
    // translation fails to load. QLocale::system(), which FormatDateTime asks for month and day
    // names, is not changed by it.
    QLocale::setDefault(turkish);
    static QTranslator* translator = nullptr;
    if (translator) return true;
    auto loaded = std::make_unique<QTranslator>();
    if (!loaded->load(turkish, QStringLiteral("qtbase"), QStringLiteral("_"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    if (!QCoreApplication::installTranslator(loaded.get())) return false;
    // Qt does not take ownership of an installed translator. It is stored only after success, so a
    // failed call can be repeated.
    translator = loaded.release();  // lives as long as the process
    return true;
}

// Leaves the handler count alone, since scopes still open will lower it themselves. The cursor
// goes through SetCursor so that Qt's override is removed as well.
void Application::ResetForTests() {
    state().terminated = false;
    state().quitPending = false;
    state().failureShown = false;
    state().exitStatus = 0;
    SetCursor(TCursor::crDefault);
}

}  // namespace ui
