/*
 * Statements pass through Turn one at a time: a stage edits the text in place, and a false result
 * leaves the statement out. Each stage builds its helper at the first statement it can use,
 * because only then is it known whether the script holds names as text or as 8-bit bytes. Names go
 * to the helper in the script's form and come back to text before they are compared or listed. The
 * quoting rules are asked of the session for every statement, since a script may change its SQL
 * mode on the way. The gathered lists are complete only after the last statement.
 */
#include "app/jobs/TargetStages.h"

#include <utility>

#include "app/jobs/Job.h"
#include "dump/DumpLayout.h"
#include "platform/db/MyConnection.h"
#include "platform/rtl/Conversions.h"

namespace {

// A name as the script holds it, and back.
QString scriptForm(const QString& text, bool unicode) {
    return unicode ? text : TMyConnection::EightBitForm(text);
}
QString textForm(const QString& name, bool unicode) {
    return unicode ? name : TMyConnection::TextForm(name);
}

}  // namespace

TRenameTurn::TRenameTurn(QString from, QString to, TNameCase names, const TMyConnection& session)
    : from_(std::move(from)), to_(std::move(to)), names_(names), session_(session) {}

bool TRenameTurn::ready(const QString& first, const TStatementClass& kind, bool unicode) {
    // Settled by the very first statement, even when the database's name is still unknown: a later
    // one would be judged as the script's opening, which it is not.
    if (!ownScript_) ownScript_ = dumplayout::IsDumpScript(first);
    if (rename_) return true;
    if (from_.isEmpty()) {
        // A script without a record says which database is its own where it
        // first creates, drops or selects one.
        if (!kind.NamesDatabase()) return false;
        const QString named = textForm(kind.Database, unicode);
        // A step into a server database does not settle the name. The search goes on, and until it
        // ends Turn lets statements through unchanged.
        if (TJob::IsServerDatabase(named)) return false;
        from_ = named;
    }
    rename_.emplace(scriptForm(from_, unicode), scriptForm(to_, unicode), names_, !unicode);
    // The rows of our own dumps are literals, which name no database.
    rename_->RowsAreLiterals = *ownScript_;
    return true;
}

bool TRenameTurn::Turn(QString& text, const TStatementClass& kind, bool unicode) {
    if (!ready(text, kind, unicode)) return true;
    const TRenamed renamed =
        rename_->Apply(text, session_.BackslashEscapes(), session_.AnsiQuotes(), &kind);
    for (const QString& other : renamed.Elsewhere) {
        // Compared as text, so that the list holds each name once in the form the messages need.
        const QString name = textForm(other, unicode);
        if (!TJob::IsServerDatabase(name) && !elsewhere_.contains(name)) elsewhere_ << name;
    }
    return true;
}

TReplayTurn::TReplayTurn(QString from, QString to, TNameCase names, const TMyConnection& session)
    : from_(std::move(from)), to_(std::move(to)), names_(names), session_(session) {}

bool TReplayTurn::Turn(QString& text, const TStatementClass& kind, bool unicode) {
    // The archive's name is given here, so the rename can be made at once, without the wait of
    // TRenameTurn.
    if (!rename_)
        rename_.emplace(scriptForm(from_, unicode), scriptForm(to_, unicode), names_, !unicode);
    const TRenamed renamed =
        rename_->Apply(text, session_.BackslashEscapes(), session_.AnsiQuotes(), &kind);
    bool elsewhere = false;
    // Judged after the rename: the archive's own name has become `to_` by now, and any other name,
    // a server database's too, counts as elsewhere.
    for (const QString& other : renamed.Elsewhere)
        elsewhere = elsewhere || !SameName(textForm(other, unicode), to_, names_);
    if (!elsewhere) return true;
    // An unqualified object counts as the target's. With target `a`, CREATE VIEW a.v over b.t
    // runs, while INSERT INTO b.t is left out, and so is a DROP or ALTER TABLE that names `b`.
    const bool ownDefinition = kind.Object != TDefinedKind::None && !kind.ObjectDropped &&
                               kind.Kind != TStatementKind::AlterTable &&
                               (kind.ObjectDatabase.isEmpty() ||
                                SameName(textForm(kind.ObjectDatabase, unicode), to_, names_));
    if (ownDefinition) return true;
    leftOut_ << rtl::Shortened(textForm(text, unicode), 100);
    return false;
}

TTableTurn::TTableTurn(QStringList tables, TNameCase names, bool targetExists,
                       const TMyConnection& session)
    : tables_(std::move(tables)), names_(names), targetExists_(targetExists), session_(session) {}

bool TTableTurn::Turn(QString& text, const TStatementClass& kind, bool unicode) {
    if (!choice_) {
        // Set before ScriptForms is called, which reads it to choose the form of the names.
        eightBit_ = !unicode;
        choice_.emplace(ScriptForms(), names_, eightBit_);
    }
    switch (choice_->Take(text, kind, session_.BackslashEscapes(), session_.AnsiQuotes())) {
        case TTableVerdict::Run:
            if (kind.Object == TDefinedKind::Trigger && !kind.ObjectDropped)
                triggers_ << kind.ObjectName;
            return true;
        case TTableVerdict::CreateDatabase:
            // An existing target keeps its CREATE DATABASE out; the statements around it still
            // run.
            return !targetExists_;
        case TTableVerdict::Skip:
            break;
    }
    return false;
}

QStringList TTableTurn::ScriptForms() const {
    QStringList forms;
    for (const QString& table : tables_) forms << scriptForm(table, !eightBit_);
    return forms;
}

QStringList TTableTurn::Missing() const {
    // Before the first statement nothing has been found, so every chosen table counts as missing.
    if (!choice_) return tables_;
    QStringList missing;
    for (const QString& table : choice_->Missing()) missing << textForm(table, !eightBit_);
    return missing;
}

std::vector<TTableDependency> TTableTurn::Dependencies() const {
    std::vector<TTableDependency> dependencies;
    if (!choice_) return dependencies;
    for (TTableDependency dependency : choice_->Dependencies()) {
        dependency.Object = textForm(dependency.Object, !eightBit_);
        dependency.Table = textForm(dependency.Table, !eightBit_);
        dependencies.push_back(std::move(dependency));
    }
    return dependencies;
}

QStringList DependencyTexts(const std::vector<TTableDependency>& dependencies) {
    using TRelation = TTableDependency::TRelation;
    QStringList texts;
    for (const TTableDependency& d : dependencies) {
        // A table of a foreign key by its name alone ("TABLE x").
        const QString table = d.Object.section(u' ', 1);
        switch (d.Relation) {
            case TRelation::Names:
                texts << QStringLiteral("%1 %2 tablosunu adlandırıyor").arg(d.Object, d.Table);
                break;
            case TRelation::ForeignKeyFrom:
                texts << QStringLiteral("%1 tablosunun yabancı anahtarı %2 tablosuna bağlı")
                             .arg(table, d.Table);
                break;
            // The same sentence as above with its names exchanged, so the table that holds the key
            // comes first. For "TABLE a" and `b`, ForeignKeyFrom says that a's key refers to b,
            // this one that b's refers to a.
            case TRelation::ForeignKeyTo:
                texts << QStringLiteral("%1 tablosunun yabancı anahtarı %2 tablosuna bağlı")
                             .arg(d.Table, table);
                break;
            case TRelation::TriggerNames:
                texts << QStringLiteral("%1 geri yüklenmeyen %2 tablosunu adlandırıyor")
                             .arg(d.Object, d.Table);
                break;
        }
    }
    return texts;
}
