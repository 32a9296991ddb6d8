#pragma once

#include <QString>
#include <optional>

// What a running job tells whoever runs it (the window, a test, a terminal
// run) and what it asks. A job calls Poll at every row and statement, so an
// implementation keeps it cheap.
class TJobReport {
  public:
    virtual ~TJobReport() = default;

    // The status line.
    virtual void Status(const QString& text) = 0;
    // The progress bar, 0 to 100.
    virtual void Progress(int percent) = 0;
    // The name of the script a backup writes now (the window shows it).
    virtual void Script(const QString& /*scriptName*/) {}

    // Lets the runner process its own events (`force`: now, else at most
    // every few milliseconds) and returns the stop it was asked for: 0 for
    // the window's close, a signal number for a stop signal, nothing to go
    // on. A job that is asked to stop ends at its next row or statement.
    virtual std::optional<int> Poll(bool force = false) = 0;

    // A failure message, shown as it happens, while the job goes on (what
    // ends a job is its outcome's).
    virtual void Failure(const QString& message) = 0;
    // A yes/no question to the operator ("Hayır" is the default answer);
    // asked only when the job's settings say an operator answers.
    virtual bool Ask(const QString& question) = 0;
    // A statement of a restore failed (before the job says what follows).
    virtual void StatementFailed() {}
};
