#pragma once

#include <QObject>
#include <functional>
#include <memory>

class QSocketNotifier;

// Turns SIGTERM (what systemctl stop and a shutdown send), SIGINT (Ctrl+C
// on a terminal) and SIGHUP (the terminal or SSH session went away) into a
// call of `onStop` with the signal's number on the thread of the event loop,
// at its next turn (a job's own pumping counts), so that a job stops the way
// the window's stop does instead of the process ending where it stands.
// While the object lives, the process's handlers for the three signals are
// its own; it puts the previous ones back. One object at a time.
class TStopSignals : public QObject {
  public:
    // Holds the three signals back from the start of the program until an
    // object takes them: one that arrives before is delivered to it then,
    // instead of ending the process with no word. Call first thing in main,
    // before any thread starts (threads keep the signals held back, so they
    // reach the main thread).
    static void HoldBack();

    explicit TStopSignals(std::function<void(int signal)> onStop);
    ~TStopSignals() override;
    TStopSignals(const TStopSignals&) = delete;
    TStopSignals& operator=(const TStopSignals&) = delete;

  private:
    void received();

    std::function<void(int)> onStop_;
    int pipe_[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier_;
};
