#pragma once

#include <QString>

#include "app/jobs/RestorePlan.h"
#include "script/StatementClass.h"

class TMyConnection;

// A verification run restores an archive into a scratch database of its
// own: the script's statements that select, create or drop its database are
// turned to the scratch one, and the definition of an object that names the
// real database in any other way (a view, routine, trigger or event that
// reaches it by its name) is skipped, since the verification's account may
// not reach the real database; the object then counts as not checked. These
// turns keep our own archives verifiable; what keeps any archive away from
// the real database is the account (VerifySandbox.h), not this text.
struct TRedirect {
    // The statement runs (possibly changed).
    bool run = true;
    // Skipped: "<TYPE> <name>" of the object it creates (the record's form).
    QString object;
    // Skipped, and nothing of the archive is lost by it: the selection of a
    // server database, where a dump goes before it drops its own (the
    // verification's account may not select it).
    bool harmless = false;
    // What the statement is, as the statement class read it before the
    // turn (rows are not read: a default class).
    TStatementClass kind;
};

// Applies the above to `text`, a statement as the restore runs it; `real`
// and `scratch` are database names in the same form (in an 8-bit script:
// their bytes as characters). A statement for any other database is left
// to the restore's own claim of the databases it writes.
TRedirect RedirectStatement(QString& text, const QString& real, const QString& scratch);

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

// Whether `text` names database `real` outside its own statements: as a
// qualifier ("real." or "`real`."), also inside quotes and comments.
bool NamesDatabase(const QString& text, const QString& real);

// The turn of a verification's statements (the stage "turn" of
// RestorePlan.h): each as RedirectStatement and ChangeForSandbox make it for
// the scratch database `scratch` of the archive's database `real` (both as
// text) and the account `definer`, on `session` (whose SQL mode and text
// mode of the moment count). What it changed and what it left out are
// counted for the run's closing message.
class TScratchTurn : public TStatementStage {
  public:
    TScratchTurn(QString real, QString scratch, QString definer, const TMyConnection& session);

    bool Turn(QString& text, bool unicode) override;

    // What could not be loaded in the scratch database, as the record names
    // objects ("<TYPE> <name>", the name in the script's form): left out
    // here, or refused by the server (NotLoaded).
    const QStringList& NotChecked() const { return notChecked_; }
    void NotLoaded(const QString& object) { notChecked_ << object; }
    // What the scratch copy changed for the account, for the closing
    // message: empty when nothing.
    QString Changes() const;

  private:
    QString real_;
    QString scratch_;
    QString definer_;
    const TMyConnection& session_;
    QStringList notChecked_;
    int definersChanged_ = 0;
    int eventsDisabled_ = 0;
    int foreignKeysLeftOut_ = 0;
};
