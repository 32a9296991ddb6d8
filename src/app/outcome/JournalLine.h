#pragma once

#include <QString>

#include "app/outcome/OutcomeListener.h"

// The system journal's line of a run: under systemd a successful backup run
// writes one short line to standard output, which the journal keeps
// ("Yedekleme tamamlandı: 3 arşiv, 5,2 MB, ..."), and so does the log
// archiver when it stops ("İkili günlük arşivleyici durdu: ..."). On a
// terminal and under cron a successful automatic run stays silent, so cron
// mails only failures.
class TJournalLine : public TOutcomeListener {
  public:
    QString Done(const TOutcome& outcome) override;

    // The line of a successful backup run.
    static QString Summary(const TOutcome& backup);
};

// Whether standard output is the system journal's stream: systemd names the
// stream it gives a service in JOURNAL_STREAM ("<device>:<inode>"), and a
// program started from there whose output goes elsewhere inherits the
// variable, so the stream itself is compared.
bool StdoutIsJournal();

// Writes `line` and a line break to standard output when it is the journal's
// stream; does nothing otherwise (a terminal, cron, a test).
void WriteJournalLine(const QString& line);
