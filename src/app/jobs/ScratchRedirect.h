#pragma once

#include <QString>

#include "app/jobs/RestorePlan.h"
#include "script/StatementClass.h"

class TMyConnection;

// A verification run restores an archive into a scratch database of its
// own: the stage "rename" (TargetStages.h) turns every reference to the
// real database to the scratch one, definitions that name it included, so
// that those are checked too; this stage then makes each definition the
// verification account's. These turns keep our own archives verifiable;
// what keeps any archive away from the real database is the account
// (VerifySandbox.h), not this text: a definition that reaches another
// database is refused by the server, and counts as not checked.

// What the scratch copy of a definition (a view, routine, trigger or event)
// changes for the verification's account, which may define objects only as
// its own and whose events must not run.
struct TSandboxChange {
    bool definer = false;        // the DEFINER clause now names the account
    bool eventDisabled = false;  // an event is created (or altered) disabled
    int foreignKeys = 0;         // foreign keys to other databases left out
};

// Rewrites `text`, whose class is `kind`, so: its DEFINER becomes `definer`
// (inserted where a routine, trigger or event names none), an event's status
// DISABLE, and a table made without its foreign keys to tables of databases
// other than `scratch` (which the account may not refer to).
// `backslashEscapes` and `ansiQuotes`: the session's SQL mode for quotes.
TSandboxChange ChangeForSandbox(QString& text, const TStatementClass& kind, const QString& definer,
                                const QString& scratch, bool backslashEscapes, bool ansiQuotes);

// The turn of a verification's statements (the stage "sandbox" of
// RestorePlan.h, after the rename): each as ChangeForSandbox makes it for
// the scratch database `scratch` (as text) and the account `definer`, on
// `session` (whose SQL mode of the moment counts); the selection of a
// server database, where a dump goes before it drops its own, is left out
// (the account may not select it, and nothing of the archive is lost by
// it). What it changed is counted for the run's closing message.
class TScratchTurn : public TStatementStage {
  public:
    TScratchTurn(QString scratch, QString definer, const TMyConnection& session);

    bool Turn(QString& text, const TStatementClass& kind, bool unicode) override;

    // What could not be loaded in the scratch database, as the record names
    // objects ("<TYPE> <name>", the name in the script's form): refused by
    // the server (NotLoaded).
    const QStringList& NotChecked() const { return notChecked_; }
    void NotLoaded(const QString& object) { notChecked_ << object; }
    // What the scratch copy changed for the account, for the closing
    // message: empty when nothing.
    QString Changes() const;

  private:
    QString scratch_;
    QString definer_;
    const TMyConnection& session_;
    QStringList notChecked_;
    int definersChanged_ = 0;
    int eventsDisabled_ = 0;
    int foreignKeysLeftOut_ = 0;
};
