#pragma once

// The events and error policy of a script run. The dump component's restore
// hands its OnError on to the script unchanged, so both use these types.

#include <QString>
#include <functional>

#include "platform/rtl/Exception.h"
#include "script/StatementClass.h"

class QObject;

// What a script run does after a failing statement.
enum TErrorAction {
    eaAbort = 0,      // stop quietly after the failing statement
    eaFail = 1,       // stop and raise the error to the caller
    eaException = 2,  // the default: hand the error to the central handler, go on
    eaContinue = 3,   // go on with the next statement silently
    // Run the failing statement once more: the handler has mended what it
    // failed for (created the database it needed, say). A second failure
    // takes the handler's next answer, eaRetry again counting as eaContinue.
    eaRetry = 4,
};

// Called for a failing statement: `Sender` is the script component that ran
// it, `E` the failure, `SQL` the statement with blanks and control characters
// removed at both ends; `Action` starts as eaException and may be changed.
// The handler may throw; its exception leaves the run.
using TOnErrorEvent = std::function<void(QObject* Sender, const Exception& E, const QString& SQL,
                                         TErrorAction& Action)>;

// The same, with what the splitter found the failing statement to be (for a
// batch of statements: the first one's class), so that a handler need not
// read the statement's text again.
using TOnStatementErrorEvent =
    std::function<void(QObject* Sender, const Exception& E, const QString& SQL,
                       const TStatementClass& Class, TErrorAction& Action)>;

// Called before a statement runs (after macro substitution). `SQL` may be
// changed; setting `Omit` skips the statement. A DELIMITER command arrives
// with `Omit` already set.
using TBeforeStatementExecuteEvent = std::function<void(QObject* Sender, QString& SQL, bool& Omit)>;

// Called after a statement ran (or was handled by the error policy without
// raising), with the text that was run.
using TAfterStatementExecuteEvent = std::function<void(QObject* Sender, const QString& SQL)>;
