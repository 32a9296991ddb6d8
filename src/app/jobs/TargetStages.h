#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "app/jobs/RestorePlan.h"
#include "dump/TableChoice.h"
#include "script/DatabaseRename.h"
#include "script/NameReferences.h"

class TMyConnection;

// The stages of RestorePlan.h that give a restore its target: the archive's
// database under another name, and only some of its tables. Each reads the
// statements on the restore's thread with the quoting rules `session` has
// at the moment (its SQL mode), and holds names as text: the forms a
// script's statements hold them in (its 8-bit bytes as characters) are made
// at its first statement, when its encoding is known.

// The stage "rename": every reference of a statement to the archive's
// database (USE, CREATE, DROP and ALTER DATABASE, every name it qualifies,
// also within definitions' bodies) turned to the target's name, in the
// quotes it stood in (TDatabaseRename); names of other databases stay as
// they are, and are listed.
class TRenameTurn : public TStatementStage {
  public:
    // `from`: the archive's database (empty: the first database other than
    // the server's own that a statement creates, drops or selects); `to`:
    // the target; `names`: how the server compares database names.
    TRenameTurn(QString from, QString to, TNameCase names, const TMyConnection& session);

    bool Turn(QString& text, const TStatementClass& kind, bool unicode) override;

    // The archive's database, once known (empty before).
    const QString& From() const { return from_; }
    // The other databases the statements named, each once in the order met,
    // the server's own left out (a dump steps into one to drop its own).
    const QStringList& Elsewhere() const { return elsewhere_; }

  private:
    // The rename in the script's form, made at its first statement (and
    // once the archive's database is known).
    bool ready(const QString& first, const TStatementClass& kind, bool unicode);

    QString from_;
    QString to_;
    TNameCase names_;
    const TMyConnection& session_;
    std::optional<TDatabaseRename> rename_;
    std::optional<bool> ownScript_;  // the script is one of our dumps (its first statement tells)
    QStringList elsewhere_;
};

// The stage of the log's replay after a restore to a moment. The stock
// reader's filter keeps the events run while the archive's database was
// selected, and its rewrite turns only that selection and the rows' tables
// to the target: here every name of the archive's database a statement
// qualifies is turned as well (TDatabaseRename), and a statement that would
// change another database (a table, view or routine of it made, altered,
// renamed or dropped, rows of it changed) is left out, for a restore gives
// back one database and changes no other. A definition of the target's own
// object that only reads another database (a view, a routine's body) runs.
class TReplayTurn : public TStatementStage {
  public:
    // `from`: the archive's database; `to`: where the restore put it (the
    // same, or another name); `names`: how the server compares names.
    TReplayTurn(QString from, QString to, TNameCase names, const TMyConnection& session);

    bool Turn(QString& text, const TStatementClass& kind, bool unicode) override;

    // The statements left out, each shortened (rtl::Shortened), in the
    // order met.
    const QStringList& LeftOut() const { return leftOut_; }

  private:
    QString from_;
    QString to_;
    TNameCase names_;
    const TMyConnection& session_;
    std::optional<TDatabaseRename> rename_;
    QStringList leftOut_;
};

// The stage "tables": only the statements of the chosen tables of one of
// our own archives run (their definitions, rows and triggers, TTableChoice),
// with the settings and the database's selection around them; the
// database's CREATE only where the target does not exist yet.
class TTableTurn : public TStatementStage {
  public:
    // `tables`: the chosen tables; `names`: how the server compares their
    // names; `targetExists`: the target database is there before the
    // restore (the rest of it stays as it is).
    TTableTurn(QStringList tables, TNameCase names, bool targetExists,
               const TMyConnection& session);

    bool Turn(QString& text, const TStatementClass& kind, bool unicode) override;

    // The chosen tables in the script's form (as its record names them);
    // the same as given before the first statement.
    QStringList ScriptForms() const;
    // The triggers that ran with their tables, in the script's form.
    const QStringList& Triggers() const { return triggers_; }
    // After the script: the chosen names the archive holds no table of, and
    // what the choice parted (TTableChoice::Dependencies), as text.
    QStringList Missing() const;
    std::vector<TTableDependency> Dependencies() const;

  private:
    QStringList tables_;
    TNameCase names_;
    bool targetExists_;
    const TMyConnection& session_;
    bool eightBit_ = false;
    std::optional<TTableChoice> choice_;
    QStringList triggers_;
};

// `dependencies` in the operator's words, each one sentence part, such as
// "VIEW z_cari, cari tablosunu adlandırıyor".
QStringList DependencyTexts(const std::vector<TTableDependency>& dependencies);
