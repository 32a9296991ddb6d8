#include "app/jobs/ScratchRedirect.h"

#include <QRegularExpression>

#include "app/jobs/Job.h"
#include "script/DefinitionHead.h"
#include "script/MyScriptProcessor.h"

namespace {

QString quoted(const QString& name) {
    QString doubled = name;
    doubled.replace(u'`', QStringLiteral("``"));
    return u'`' + doubled + u'`';
}

bool identifierChar(QChar c) {
    return c.isLetterOrNumber() || c == u'_' || c == u'$' || c.unicode() >= 0x80;
}

// The position after `at` with blanks passed over.
qsizetype skipBlanks(const QString& text, qsizetype at) {
    while (at < text.size() && text[at].unicode() <= u' ') ++at;
    return at;
}

// The object a CREATE statement makes, in the record's form; empty for any
// other statement.
QString createdObject(const QString& text) {
    static const QRegularExpression create(
        QStringLiteral(
            "^\\s*(?:/\\*!\\d*\\s*)?CREATE\\b.*?\\b(TABLE|VIEW|PROCEDURE|FUNCTION|TRIGGER|"
            "EVENT|SEQUENCE|PACKAGE\\s+BODY|PACKAGE)\\s+(?:IF\\s+NOT\\s+EXISTS\\s+)?"
            "(`(?:[^`]|``)*`|[\\w$]+)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = create.match(text);
    if (!m.hasMatch()) return QString();
    QString type = m.captured(1).toUpper();
    type.replace(QRegularExpression(QStringLiteral("\\s+")), QStringLiteral("_"));
    QString name = m.captured(2);
    if (name.startsWith(u'`'))
        name = name.mid(1, name.size() - 2).replace(QStringLiteral("``"), QStringLiteral("`"));
    return type + u' ' + name;
}

}  // namespace

bool NamesDatabase(const QString& text, const QString& real) {
    if (real.isEmpty()) return false;
    // Database names are compared without regard to case: on a server that
    // folds them, a name in another case reaches the same database.
    for (qsizetype at = text.indexOf(real, 0, Qt::CaseInsensitive); at >= 0;
         at = text.indexOf(real, at + 1, Qt::CaseInsensitive)) {
        const qsizetype end = at + real.size();
        if (at > 0 && text[at - 1] == u'`') {
            // Quoted: the quote must close right after the name.
            if (end < text.size() && text[end] == u'`' &&
                (end + 1 >= text.size() || text[end + 1] != u'`')) {
                const qsizetype next = skipBlanks(text, end + 1);
                if (next < text.size() && text[next] == u'.') return true;
            }
            continue;
        }
        if (at > 0 && identifierChar(text[at - 1])) continue;
        if (end < text.size() && identifierChar(text[end])) continue;
        const qsizetype next = skipBlanks(text, end);
        if (next < text.size() && text[next] == u'.') return true;
    }
    return false;
}

TRedirect RedirectStatement(QString& text, const QString& real, const QString& scratch) {
    // Rows are most of a script: they name no database.
    qsizetype first = 0;
    while (first < text.size() && text[first].unicode() <= u' ') ++first;
    const QStringView start = QStringView(text).mid(first, 8);
    if (start.startsWith(QLatin1String("INSERT "), Qt::CaseInsensitive) ||
        start.startsWith(QLatin1String("REPLACE "), Qt::CaseInsensitive))
        return {};

    const QString named = DatabaseNamedBy(text);
    if (!named.isEmpty()) {
        if (TJob::IsServerDatabase(named) && ClassifyStatement(text).Kind == TStatementKind::Use)
            return {false, QString(), true};
        if (named != real) return {};
        // The name as the statement writes it, quoted or bare, after its
        // keywords: its first occurrence.
        const QString q = quoted(real);
        qsizetype at = text.indexOf(q);
        if (at >= 0) {
            text.replace(at, q.size(), quoted(scratch));
            return {};
        }
        for (at = text.indexOf(real); at >= 0; at = text.indexOf(real, at + 1)) {
            const qsizetype end = at + real.size();
            if ((at == 0 || !identifierChar(text[at - 1])) &&
                (end >= text.size() || !identifierChar(text[end]))) {
                text.replace(at, real.size(), quoted(scratch));
                return {};
            }
        }
        return {false, QString()};
    }
    // An object that reaches the real database by its name would be refused
    // there: it is left out and counts as not checked. Any other statement
    // runs, and the server refuses what the verification's account may not do.
    if (!NamesDatabase(text, real)) return {};
    const QString object = createdObject(text);
    if (object.isEmpty()) return {};
    return {false, object};
}

TSandboxChange ChangeForSandbox(QString& text, const QString& definer, const QString& scratch,
                                bool backslashEscapes, bool ansiQuotes) {
    // Definitions are few; most statements are rows, which start otherwise.
    qsizetype first = 0;
    while (first < text.size() && text[first].unicode() <= u' ') ++first;
    const QStringView start = QStringView(text).mid(first, 6);
    if (!start.startsWith(QLatin1String("CREATE"), Qt::CaseInsensitive) &&
        !start.startsWith(QLatin1String("ALTER"), Qt::CaseInsensitive) &&
        !start.startsWith(QLatin1String("/*")))
        return {};
    const TDefinitionHead head = ReadDefinitionHead(text, backslashEscapes, ansiQuotes);
    TSandboxChange change;
    if (head.Kind == TDefinedKind::None) {
        if (!text.contains(QLatin1String("REFERENCES"), Qt::CaseInsensitive)) return change;
        const auto keys = ForeignKeysElsewhere(text, scratch, backslashEscapes, ansiQuotes);
        for (auto it = keys.rbegin(); it != keys.rend(); ++it)
            text.remove(it->first, it->second - it->first);
        change.foreignKeys = static_cast<int>(keys.size());
        return change;
    }
    // From the end backwards, so that the places read stay where they are.
    if (head.Kind == TDefinedKind::Event) {
        if (head.StatusFrom >= 0) {
            text.replace(head.StatusFrom, head.StatusTo - head.StatusFrom,
                         QStringLiteral("DISABLE"));
            change.eventDisabled = true;
        } else if (!head.Alter && (head.CommentAt >= 0 || head.BodyAt >= 0)) {
            text.insert(head.CommentAt >= 0 ? head.CommentAt : head.BodyAt,
                        QStringLiteral("DISABLE "));
            change.eventDisabled = true;
        }
    }
    const QString clause = QStringLiteral("DEFINER=") + definer;
    if (head.DefinerFrom >= 0) {
        text.replace(head.DefinerFrom, head.DefinerTo - head.DefinerFrom, clause);
        change.definer = true;
    } else if (head.Kind != TDefinedKind::View && !head.Alter) {
        // A view without one is the account's already; its clause could not
        // stand before VIEW after SQL SECURITY.
        text.insert(head.DefinerAt, clause + u' ');
        change.definer = true;
    }
    return change;
}
