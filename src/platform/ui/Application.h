#pragma once

#include <QString>
#include <exception>
#include <optional>
#include <utility>

namespace ui {

enum class TCursor { crDefault, crHourGlass };

// The application object of the desktop framework, over QApplication. All of
// it runs on the user-interface thread.
class Application {
  public:
    // Before QApplication exists: without a display (no DISPLAY and no
    // WAYLAND_DISPLAY) and without an explicit platform, selects Qt's
    // offscreen platform. Returns whether a display is available.
    static bool PrepareDisplay();
    static bool HasDisplay();

    // Lets the application process every pending event once.
    static void ProcessMessages();

    // The quit request: the message loop ends when control returns to it.
    // Made inside an event handler (see Guard), it takes effect once the
    // outermost handler has returned, so messages the handler still shows
    // wait for their buttons as usual.
    static void Terminate();
    static bool Terminated();

    // The central exception handler: call it inside a catch block. A silent
    // abort (EAbort) shows nothing; any other exception's message is shown in
    // an error box (on standard error without a display) and the
    // application keeps running.
    static void HandleException();
    // The message HandleException shows for the exception being handled
    // (call it inside a catch block); nothing for the silent abort.
    static std::optional<QString> ExceptionMessage();

    // Makes HandleException the program's central exception handler for the
    // layers below the user interface (rtl::CentralExceptionHandler): the
    // script runner's default error action hands its errors to it.
    static void InstallCentralExceptionHandler();

    // Runs `handler` under the central exception handler, as every event
    // handler of the framework runs. Returns false when it raised.
    template <class F>
    static bool Guard(F&& handler) {
        const HandlerScope scope;
        try {
            std::forward<F>(handler)();
            return true;
        } catch (...) {
            HandleException();
            return false;
        }
    }

    // The screen cursor (the hourglass during a job).
    static void SetCursor(TCursor cursor);
    static TCursor Cursor();

    // The application title shown in message boxes.
    static QString Title();
    static void SetTitle(const QString& title);

    // Whether a failure has been shown to the user; the process's exit status
    // is non-zero once one was.
    static void NoteFailureShown();
    static bool FailureShown();
    // The exit status that what failed decides (a job's outcome, a
    // parameter): ExitCode gives it; without one, 1 once a failure was
    // shown, else 0.
    static void SetExitStatus(int status);
    static int ExitCode();
    // Forgets the failures shown so far and the exit status: a job started
    // anew in the same window decides the exit status by its own outcome.
    static void ForgetFailuresShown();

    // Qt's own texts (file dialogs, standard buttons) in Turkish, from Qt's
    // installed translations, and the Turkish locale as every widget's
    // default. Call once the application object exists. Returns false when
    // the translations are not installed (the texts then stay English).
    static bool UseTurkish();

    // Test support: forget the quit request and the failure flag.
    static void ResetForTests();

  private:
    // Marks an event handler running; nested handlers (run while a job lets
    // the window process its messages) count too.
    struct HandlerScope {
        HandlerScope();
        ~HandlerScope();
        HandlerScope(const HandlerScope&) = delete;
        HandlerScope& operator=(const HandlerScope&) = delete;
    };
};

}  // namespace ui
