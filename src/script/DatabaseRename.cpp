#include "script/DatabaseRename.h"

#include <optional>
#include <utility>

#include "platform/rtl/Ascii.h"
#include "script/ReservedWords.h"

QString QuotedName(const QString& name, char16_t quote) {
    QString doubled = name;
    doubled.replace(QChar(quote), QString(2, QChar(quote)));
    return QChar(quote) + doubled + QChar(quote);
}

bool CanStandBare(const QString& name) {
    // The server takes more bare (most letters beyond ASCII), but which
    // depends on how the script is encoded; quotes never hurt.
    if (name.isEmpty() || rtl::IsAsciiDigit(name.front().unicode())) return false;
    for (const QChar c : name) {
        if (!rtl::IsAsciiAlnum(c.unicode()) && c != u'_' && c != u'$') return false;
    }
    return !IsReservedWord(name);
}

TDatabaseRename::TDatabaseRename(QString from, QString to, TNameCase names, bool eightBit)
    : from_(std::move(from)), to_(std::move(to)), names_(names), eightBit_(eightBit) {
    // A quote inside the name is doubled where the name is quoted; where
    // names are folded, only ASCII letters fold alike in a plain search, and
    // not i (the server folds İ to it).
    const bool folded = names_ == TNameCase::Folded;
    const auto breaks = [folded](QChar c) {
        return c == u'`' || c == u'"' ||
               (folded && (c.unicode() >= 0x80 || c == u'i' || c == u'I'));
    };
    qsizetype best = 0, bestLength = 0;
    for (qsizetype at = 0; at < from_.size();) {
        if (breaks(from_[at])) {
            ++at;
            continue;
        }
        qsizetype end = at;
        while (end < from_.size() && !breaks(from_[end])) ++end;
        if (end - at > bestLength) {
            best = at;
            bestLength = end - at;
        }
        at = end;
    }
    needle_ = from_.mid(best, bestLength);
    needleFolded_ = folded;
    backquoted_ = QuotedName(to_, u'`');
    doubleQuoted_ = QuotedName(to_, u'"');
    bare_ = CanStandBare(to_) ? to_ : backquoted_;
}

bool TDatabaseRename::MayOccur(const QString& text, qsizetype at) const {
    if (needle_.isEmpty()) return true;
    return text.indexOf(needle_, at, needleFolded_ ? Qt::CaseInsensitive : Qt::CaseSensitive) >= 0;
}

const QString& TDatabaseRename::Written(char16_t quote) const {
    if (quote == u'`') return backquoted_;
    if (quote == u'"') return doubleQuoted_;
    return bare_;
}

TRenamed TDatabaseRename::Apply(QString& text, bool backslashEscapes, bool ansiQuotes,
                                const TStatementClass* kind) {
    TRenamed renamed;
    std::optional<TStatementClass> read;
    if (!kind) kind = &read.emplace(ClassifyStatement(text));
    // Most of a script: rows, whose plain head names no database, and the
    // bare BEGIN, COMMIT and UNLOCK TABLES around them.
    if (kind->Bare) return renamed;
    if (kind->Kind == TStatementKind::Insert && kind->RowsFrom >= 0 &&
        (RowsAreLiterals || !MayOccur(text, kind->RowsFrom)))
        return renamed;

    spans_.clear();
    for (const TNameReference& reference : reader_.Read(text, backslashEscapes, ansiQuotes)) {
        if (!reference.Database.Written()) continue;
        const QString name = NameOf(text, reference.Database);
        if (SameName(name, from_, names_, eightBit_)) {
            spans_.push_back(reference.Database);
        } else if (!renamed.Elsewhere.contains(name)) {
            renamed.Elsewhere << name;
        }
    }
    // From the end, so that the places read stay where they are.
    for (auto it = spans_.rbegin(); it != spans_.rend(); ++it)
        text.replace(it->From, it->To - it->From, Written(it->Quote));
    renamed.References = static_cast<int>(spans_.size());
    return renamed;
}
