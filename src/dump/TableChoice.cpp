/*
 * Decides, one archive statement at a time, whether a restore of chosen tables runs or skips it,
 * and records the references that cross the border of the choice. Take carries state from call to
 * call, the open data section's verdict and the database named by CREATE DATABASE, so statements
 * must arrive in archive order. Statements about tables go on to Table and unclassified ones to
 * Definition; both read name references from the text and hand the crossing ones to Depend. The
 * marks set by Holds on the way feed Missing, whose answer is complete only after the last
 * statement.
 */
#include "dump/TableChoice.h"

#include <utility>

#include "dump/DumpLayout.h"
#include "script/DefinitionHead.h"

using TRelation = TTableDependency::TRelation;

// The size comes from the member tables_, since the parameter is already moved from; this needs
// tables_ declared before held_ in the class.
TTableChoice::TTableChoice(QStringList tables, TNameCase names, bool eightBit)
    : tables_(std::move(tables)),
      names_(names),
      eightBit_(eightBit),
      held_(static_cast<std::size_t>(tables_.size()), false) {}

TTableVerdict TTableChoice::Take(const QString& text, const TStatementClass& kind,
                                 bool backslashEscapes, bool ansiQuotes) {
    // Most of an archive: the rows of data sections, decided by their lock.
    if (inSection_) {
        // The closing statement still gets the section's verdict, so a lock and its unlock run or
        // are skipped together.
        if (dumplayout::ClosesSection(kind)) inSection_ = false;
        return section_;
    }
    if (dumplayout::OpensSection(kind)) {
        inSection_ = true;
        // Holds, not Chosen: a data section alone proves that the archive has the table, even
        // without a CREATE TABLE.
        section_ = Holds(kind.Table) ? TTableVerdict::Run : TTableVerdict::Skip;
        return section_;
    }
    switch (kind.Kind) {
        case TStatementKind::Set:
            return kind.SessionSetting ? TTableVerdict::Run : TTableVerdict::Skip;
        case TStatementKind::Begin:
        case TStatementKind::Commit:
            return kind.Bare ? TTableVerdict::Run : TTableVerdict::Skip;
        case TStatementKind::Use:
            // The archive's own database; not the server's it steps into
            // to drop its own.
            return !database_.isEmpty() && SameName(kind.Database, database_, names_, eightBit_)
                       ? TTableVerdict::Run
                       : TTableVerdict::Skip;
        case TStatementKind::CreateDatabase:
            // Until this is set, every USE is skipped and no database-qualified reference counts
            // as the archive's.
            database_ = kind.Database;
            return TTableVerdict::CreateDatabase;
        case TStatementKind::Insert:
            return !kind.Table.isEmpty() && Chosen(kind.Table) ? TTableVerdict::Run
                                                               : TTableVerdict::Skip;
        case TStatementKind::CreateTable:
        case TStatementKind::CreateSequence:
        case TStatementKind::DropTable:
        case TStatementKind::AlterTable:
        case TStatementKind::SetSequence:
            return Table(text, kind, backslashEscapes, ansiQuotes);
        case TStatementKind::Other:
            return Definition(text, backslashEscapes, ansiQuotes);
        default:
            return TTableVerdict::Skip;
    }
}

QStringList TTableChoice::Missing() const {
    QStringList missing;
    for (qsizetype i = 0; i < tables_.size(); ++i)
        if (!held_[static_cast<std::size_t>(i)]) missing << tables_[i];
    return missing;
}

bool TTableChoice::Chosen(const QString& table) const {
    for (const QString& chosen : tables_)
        if (SameName(chosen, table, names_, eightBit_)) return true;
    return false;
}

// The loop does not stop at the first match: if two entries of tables_ compare equal, both need
// their mark, or Missing would report the second one.
bool TTableChoice::Holds(const QString& table) {
    bool chosen = false;
    for (qsizetype i = 0; i < tables_.size(); ++i) {
        if (!SameName(tables_[i], table, names_, eightBit_)) continue;
        held_[static_cast<std::size_t>(i)] = true;
        chosen = true;
    }
    return chosen;
}

// An unqualified table name counts as the archive's; a qualified one only if its database matches
// the recorded one.
bool TTableChoice::OfTheArchive(const QString& text, const TNameReference& reference) const {
    if (reference.What != TReferred::Table || !reference.Object.Written()) return false;
    if (!reference.Database.Written()) return true;
    return !database_.isEmpty() &&
           SameName(NameOf(text, reference.Database), database_, names_, eightBit_);
}

void TTableChoice::Depend(QString object, TRelation relation, const QString& table) {
    TTableDependency dependency{std::move(object), relation, table};
    // A table named twice by one object gives one entry, at the place of its first mention.
    for (const TTableDependency& known : dependencies_)
        if (known == dependency) return;
    dependencies_.push_back(std::move(dependency));
}

TTableVerdict TTableChoice::Table(const QString& text, const TStatementClass& kind,
                                  bool backslashEscapes, bool ansiQuotes) {
    const std::vector<TNameReference>& references =
        reader_.Read(text, backslashEscapes, ansiQuotes);
    // The table the statement is about: the class knows it where no
    // database qualifies it; else its first reference.
    QString table = kind.Table;
    if (table.isEmpty()) {
        // Only the first table reference decides here; if it lies in another database, the whole
        // statement is skipped.
        for (const TNameReference& reference : references) {
            if (reference.What != TReferred::Table) continue;
            if (!OfTheArchive(text, reference)) return TTableVerdict::Skip;
            table = NameOf(text, reference.Object);
            break;
        }
    }
    if (table.isEmpty()) return TTableVerdict::Skip;
    const bool creates =
        kind.Kind == TStatementKind::CreateTable || kind.Kind == TStatementKind::CreateSequence;
    // Only a creating statement marks the table as held; a DROP TABLE does not show that the
    // archive contains it.
    const bool chosen = creates ? Holds(table) : Chosen(table);
    // Only DROP TABLE can lower this. With just a chosen, DROP TABLE a, b starts true, turns false
    // at b and is skipped whole, so b is not dropped.
    bool all = chosen;
    for (const TNameReference& reference : references) {
        if (!OfTheArchive(text, reference)) continue;
        const QString other = NameOf(text, reference.Object);
        if (SameName(other, table, names_, eightBit_)) continue;
        if (kind.Kind == TStatementKind::DropTable) {
            all = all && Chosen(other);  // DROP TABLE a, b
        } else if (kind.Kind == TStatementKind::CreateTable) {
            // What it refers to: its foreign keys.
            const bool otherChosen = Chosen(other);
            // A crossing foreign key is recorded but leaves the verdict alone. With orders chosen
            // and customers not, a key from orders to customers records "TABLE customers",
            // ForeignKeyTo, orders, and the CREATE still runs.
            if (chosen && !otherChosen)
                Depend(QStringLiteral("TABLE ") + other, TRelation::ForeignKeyTo, table);
            if (!chosen && otherChosen)
                Depend(QStringLiteral("TABLE ") + table, TRelation::ForeignKeyFrom, other);
        }
    }
    return all ? TTableVerdict::Run : TTableVerdict::Skip;
}

TTableVerdict TTableChoice::Definition(const QString& text, bool backslashEscapes,
                                       bool ansiQuotes) {
    const TDefinitionHead head = ReadDefinitionHead(text, backslashEscapes, ansiQuotes);
    if (head.Kind == TDefinedKind::None) return TTableVerdict::Skip;  // DROP VIEW, ...
    const std::vector<TNameReference>& references =
        reader_.Read(text, backslashEscapes, ansiQuotes);
    if (head.Kind == TDefinedKind::Trigger) {
        // A trigger follows its own table only; the other tables it names add dependencies without
        // changing the verdict.
        const bool own = head.TableDatabase.isEmpty() ||
                         SameName(head.TableDatabase, database_, names_, eightBit_);
        const bool chosen = own && Chosen(head.Table);
        const QString object = QStringLiteral("TRIGGER ") + head.Name;
        for (const TNameReference& reference : references) {
            if (!OfTheArchive(text, reference)) continue;
            const QString table = NameOf(text, reference.Object);
            if (SameName(table, head.Table, names_, eightBit_)) continue;
            const bool named = Chosen(table);
            if (chosen && !named) Depend(object, TRelation::TriggerNames, table);
            if (!chosen && named) Depend(object, TRelation::Names, table);
        }
        return chosen ? TTableVerdict::Run : TTableVerdict::Skip;
    }
    const QString object = DefinedKindName(head.Kind) + u' ' + head.Name;
    for (const TNameReference& reference : references) {
        if (!OfTheArchive(text, reference)) continue;
        const QString table = NameOf(text, reference.Object);
        // A view's own name is no dependency, even when the choice lists that name.
        if (head.Kind == TDefinedKind::View && SameName(table, head.Name, names_, eightBit_))
            continue;
        if (Chosen(table)) Depend(object, TRelation::Names, table);
    }
    // The references were read only for the record: these objects are skipped whether or not they
    // name a chosen table.
    return TTableVerdict::Skip;
}
