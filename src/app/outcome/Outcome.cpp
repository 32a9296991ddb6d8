/*
 * Maps a job's kind of outcome to the process exit status and gathers failures into a TOutcome.
 */
#include "app/outcome/Outcome.h"

int ExitStatus(TOutcomeKind kind) {
    switch (kind) {
        case TOutcomeKind::Done:
            return 0;
        case TOutcomeKind::Failed:
            return 1;
        case TOutcomeKind::BadInput:
            return 2;
        case TOutcomeKind::CannotConnect:
            return 3;
        case TOutcomeKind::Declined:
            return 4;
        case TOutcomeKind::Busy:
            return 5;
        case TOutcomeKind::Damaged:
            return 6;
        case TOutcomeKind::StatementsFailed:
            return 7;
        case TOutcomeKind::Differs:
            return 8;
        case TOutcomeKind::Stopped:
            return 9;
        case TOutcomeKind::LogGap:
            return 10;
    }
    // Reached only by a value outside the enum, which counts as a general failure.
    return 1;
}

void TOutcome::Fail(TOutcomeKind failure, const QString& text) {
    // Busy followed by Damaged stays Busy (status 5); a later Stopped makes it 9, and nothing
    // after that changes it.
    if (kind == TOutcomeKind::Done || failure == TOutcomeKind::Stopped) kind = failure;
    if (!text.isEmpty()) texts << text;
}
