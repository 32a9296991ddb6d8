#pragma once

#include <QString>

#include "app/outcome/Outcome.h"

// Who takes a job's outcome: each renders the same value its own way (the
// window shows it, the logs record it, the journal gets its line, and an
// automatic run's mail says it). A listener does not change the outcome; one that keeps a
// record the run promises (a log) says what it could not record, and the
// run reports that in turn. A listener whose failure must never change the
// run's result (a mail) answers nothing.
class TOutcomeListener {
  public:
    virtual ~TOutcomeListener() = default;

    // A part of the run is done (one database of a backup run), as soon as
    // it is. Returns what could not be recorded, in Turkish; empty when
    // nothing is amiss.
    virtual QString PartDone(const TOutcome& /*part*/) { return {}; }
    // The run is done. Returns as PartDone does.
    virtual QString Done(const TOutcome& outcome) = 0;
};
