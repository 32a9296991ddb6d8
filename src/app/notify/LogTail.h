#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The lines a run adds to one of the program's logs (AppendLogLine's files):
// the log's last lines are noted when the run begins, and what follows them
// is read when it ends. The log may lose its first lines meanwhile (it keeps
// at most 499) and may be missing at either moment.
class TLogTail {
  public:
    explicit TLogTail(QByteArray path);

    // The lines written since the construction, in their order, as the file
    // holds them (fields escaped as LogField writes them). All of its lines
    // when none of those noted are left (a log that was missing or empty, or
    // that lost them all).
    QStringList NewLines() const;

  private:
    QByteArray path_;
    QStringList noted_;  // the last few lines at the construction
};
