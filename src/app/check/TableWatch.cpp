#include "app/check/TableWatch.h"

#include <utility>

#include "dump/DumpLayout.h"
#include "dump/InsertJoiner.h"
#include "platform/db/MyConnection.h"

TTableWatch::TTableWatch(QString database, bool eventsMayRun, qint64 minimumBytes)
    : database_(std::move(database)), eventsMayRun_(eventsMayRun), minimumBytes_(minimumBytes) {}

QString TTableWatch::DatabaseText(const QString& name) const {
    return unicode_ ? name : TMyConnection::TextForm(name);
}

QString TTableWatch::SessionName(const QString& table) const {
    return unicode_ ? TMyConnection::EightBitForm(table) : table;
}

void TTableWatch::Changes(const QString& table) {
    changed_[table.toLower()] = ++clock_;
}

void TTableWatch::ChangesAll() {
    allChanged_ = ++clock_;
}

void TTableWatch::Statement(const QString& text, const TStatementClass& kind, bool unicode,
                            bool backslashEscapes) {
    if (gaveUp_) return;
    unicode_ = unicode;
    switch (kind.Kind) {
        case TStatementKind::Use:
            inTarget_ = !kind.Database.isEmpty() && DatabaseText(kind.Database) == database_;
            return;
        case TStatementKind::CreateDatabase:
            return;
        case TStatementKind::DropDatabase: {
            const QString name = kind.Database.isEmpty() ? QString() : DatabaseText(kind.Database);
            if (name == database_) {
                // Whatever the database held is gone, and what it will hold
                // comes from the script's own statements.
                ChangesAll();
                clean_ = true;
                for (auto& ended : ended_) ended.second = false;
            } else if (name.isEmpty() || name.compare(database_, Qt::CaseInsensitive) == 0) {
                GiveUp();
            }
            return;
        }
        case TStatementKind::CreateTable:
            // A new table (one that exists makes it fail): nothing read
            // changes, unless it is filled from a query.
            if (kind.ReadsTables) GiveUp();
            return;
        case TStatementKind::DropTable:
            DropTables(kind);
            return;
        case TStatementKind::AlterTable:
            if (!dumplayout::IsKeysSwitch(kind)) GiveUp();
            return;
        case TStatementKind::CreateSequence:
        case TStatementKind::Flush:
            return;
        case TStatementKind::Begin:
        case TStatementKind::StartTransaction:
        case TStatementKind::Xa:
            // A section's unit; elsewhere a transaction whose rows no other
            // session sees until it ends, whenever that is.
            if (section_.isEmpty()) GiveUp();
            unitOpen_ = true;
            return;
        case TStatementKind::Commit:
        case TStatementKind::Rollback:
            unitOpen_ = false;
            return;
        case TStatementKind::Lock:
            if (dumplayout::OpensSection(kind)) {
                sectionName_ = kind.Table;
                section_ = kind.Table.toLower();
                sectionEligible_ = inTarget_ && clean_;
                sectionBytes_ = 0;
            }
            return;
        case TStatementKind::Unlock:
            if (!section_.isEmpty()) {
                // A unit left open holds its rows past the section's end.
                if (unitOpen_) GiveUp();
                ended_.emplace_back(section_, sectionEligible_ && sectionBytes_ >= minimumBytes_);
                section_.clear();
                sectionName_.clear();
            }
            return;
        case TStatementKind::SetSequence:
            // SELECT SETVAL(<sequence>, <number>, ...): no function besides.
            if (text.count(u'(') != 1) GiveUp();
            return;
        case TStatementKind::Set:
            // A setting of the session to values: no function may run.
            if (!kind.SessionSetting || kind.OpensTransaction || text.contains(u'(')) GiveUp();
            return;
        case TStatementKind::Insert: {
            const bool replace =
                kind.HeadFrom >= 0 &&
                QStringView(text).mid(kind.HeadFrom, 7).compare(u"REPLACE", Qt::CaseInsensitive) ==
                    0;
            // Rows of another table in a section load with the section, on
            // whichever session it went to: when they are in is not known.
            const bool elsewhere =
                !section_.isEmpty() && kind.Table.compare(section_, Qt::CaseInsensitive) != 0;
            if (!inTarget_ || kind.Table.isEmpty() || kind.RowsFrom < 0 || replace || triggers_ ||
                elsewhere || !PlainRows(text, kind.RowsFrom, backslashEscapes)) {
                GiveUp();
                return;
            }
            Changes(kind.Table);
            if (!section_.isEmpty()) sectionBytes_ += text.size();
            return;
        }
        case TStatementKind::Compound:
        case TStatementKind::Truncate:
            GiveUp();
            return;
        case TStatementKind::Other:
            Other(kind);
            return;
    }
    GiveUp();
}

void TTableWatch::Other(const TStatementClass& kind) {
    // CREATE [OR REPLACE] [ALGORITHM = ...] [DEFINER = ...] [SQL SECURITY
    // ...] <what> ..., DROP <what> ...: what the statement class read.
    const TDefinedKind what = kind.Object;
    if (kind.ObjectDropped) {
        if (what != TDefinedKind::Procedure && what != TDefinedKind::Function &&
            what != TDefinedKind::Trigger && what != TDefinedKind::Event &&
            what != TDefinedKind::View)
            GiveUp();
        return;
    }
    if (what == TDefinedKind::Procedure) return;
    if (what == TDefinedKind::Trigger || what == TDefinedKind::View) {
        // Rows written from now on may write other tables too.
        triggers_ = true;
        return;
    }
    if (what == TDefinedKind::Event && !eventsMayRun_) return;
    GiveUp();
}

void TTableWatch::DropTables(const TStatementClass& kind) {
    // DROP TABLE [IF EXISTS] <name>[, <name> ...]: each name; which of ours
    // a name qualified by a database is, is not worth telling.
    if (kind.DroppedTables.isEmpty() || kind.DropsQualified) {
        ChangesAll();
        return;
    }
    for (const QString& table : kind.DroppedTables) Changes(table);
}

std::optional<quint64> TTableWatch::SectionLoaded(const QString& table) {
    const QString lower = table.toLower();
    for (auto it = ended_.begin(); it != ended_.end(); ++it) {
        if (it->first != lower) continue;
        const bool early = it->second;
        ended_.erase(it);
        if (gaveUp_ || !early) return std::nullopt;
        return clock_;
    }
    return std::nullopt;
}

bool TTableWatch::Stands(const QString& table, quint64 stamp) const {
    if (gaveUp_ || allChanged_ > stamp) return false;
    // The session's 8-bit name, compared in the script's form.
    const QString name = unicode_ ? TMyConnection::TextForm(table) : table;
    return changed_.value(name.toLower(), 0) <= stamp;
}
