#include "dump/KeysAfterRows.h"

#include <QStringList>

#include <algorithm>
#include <vector>

namespace {

// Where a quoted part that starts at `i` (a name in backquotes or double
// quotes, a string in single quotes) ends: just after its closing quote; -1
// when the text ends first. A doubled quote, and a character after a
// backslash in a string, stay inside.
qsizetype QuotedEnd(QStringView text, qsizetype i) {
    const QChar quote = text[i];
    for (++i; i < text.size(); ++i) {
        if (text[i] == u'\\' && quote == u'\'') {
            ++i;
        } else if (text[i] == quote) {
            if (i + 1 < text.size() && text[i + 1] == quote) {
                ++i;
                continue;
            }
            return i + 1;
        }
    }
    return -1;
}

bool IsQuote(QChar c) {
    return c == u'`' || c == u'\'' || c == u'"';
}

// A definition of the table's body: where it stands.
struct TElement {
    qsizetype from = 0;  // its first character, after the blanks before it
    qsizetype to = 0;    // after its last character
};

// The words outside quotes of `text`, upper case, one blank between them:
// what decides what a definition is.
QString Words(QStringView text) {
    QString words;
    for (qsizetype i = 0; i < text.size();) {
        if (IsQuote(text[i])) {
            const qsizetype end = QuotedEnd(text, i);
            if (end < 0) break;
            words += u'\x01';  // a quoted part stands in the words as one mark
            i = end;
            continue;
        }
        if (text[i].unicode() <= u' ') {
            if (!words.isEmpty() && !words.endsWith(u' ')) words += u' ';
            ++i;
            continue;
        }
        words += text[i].toUpper();
        ++i;
    }
    return words.trimmed();
}

}  // namespace

std::optional<TKeysAfterRows> SplitKeysAfterRows(QStringView createTable) {
    // The body: from the first parenthesis outside quotes to its match.
    qsizetype open = -1;
    for (qsizetype i = 0; i < createTable.size() && open < 0;) {
        if (IsQuote(createTable[i])) {
            i = QuotedEnd(createTable, i);
            if (i < 0) return std::nullopt;
        } else if (createTable[i] == u'(') {
            open = i;
        } else {
            ++i;
        }
    }
    if (open < 0) return std::nullopt;
    const QString head = Words(createTable.left(open));
    if (head != QLatin1String("CREATE TABLE \x01")) return std::nullopt;
    std::vector<TElement> elements;
    int depth = 0;
    qsizetype start = open + 1;
    qsizetype close = -1;
    for (qsizetype i = open + 1; i < createTable.size() && close < 0;) {
        const QChar c = createTable[i];
        if (IsQuote(c)) {
            i = QuotedEnd(createTable, i);
            if (i < 0) return std::nullopt;
            continue;
        }
        if (c == u'(') ++depth;
        if (c == u')' && depth-- == 0) close = i;
        if ((c == u',' && depth == 0) || close >= 0) {
            TElement element{start, i};
            while (element.from < element.to && createTable[element.from].unicode() <= u' ')
                ++element.from;
            while (element.to > element.from && createTable[element.to - 1].unicode() <= u' ')
                --element.to;
            elements.push_back(element);
            start = i + 1;
        }
        ++i;
    }
    if (close < 0 || elements.empty()) return std::nullopt;
    const QString options = Words(createTable.mid(close + 1));
    if (!options.contains(QLatin1String("ENGINE=INNODB")) ||
        options.contains(QLatin1String("PARTITION")) ||
        options.contains(QLatin1String("WITH SYSTEM VERSIONING")))
        return std::nullopt;

    const auto text = [&createTable](const TElement& e) {
        return createTable.mid(e.from, e.to - e.from);
    };
    std::vector<std::size_t> later;  // the keys added after the rows
    std::vector<bool> unique;        // of each of them
    QString primary;
    QStringList autoColumns;  // quoted, as the definitions write them
    for (std::size_t k = 0; k < elements.size(); ++k) {
        const QStringView element = text(elements[k]);
        const QString words = Words(element);
        if (words.startsWith(QLatin1String("PRIMARY KEY"))) {
            primary = element.toString();
        } else if (words.startsWith(QLatin1String("KEY ")) ||
                   words.startsWith(QLatin1String("INDEX ")) ||
                   words.startsWith(QLatin1String("SPATIAL ")) ||
                   words.startsWith(QLatin1String("UNIQUE "))) {
            // A key by hash keeps its place among the others.
            if (words.contains(QLatin1String("USING HASH"))) return std::nullopt;
            later.push_back(k);
            unique.push_back(words.startsWith(QLatin1String("UNIQUE ")));
        } else if (words.startsWith(QLatin1String("FULLTEXT ")) ||
                   (words.startsWith(QLatin1String("CONSTRAINT")) &&
                    !words.contains(QLatin1String("FOREIGN KEY"))) ||
                   words.startsWith(QLatin1String("CHECK")) ||
                   words.startsWith(QLatin1String("PERIOD FOR"))) {
            // Stays where it is.
        } else if (!words.startsWith(u'\x01') || words.contains(QLatin1String("FOREIGN KEY")) ||
                   words.contains(QLatin1String("REFERENCES"))) {
            // A foreign key, or a definition of a kind not known here.
            return std::nullopt;
        } else if (words.contains(QLatin1String(" AUTO_INCREMENT"))) {
            // A column definition: its name is its first (quoted) part.
            autoColumns << element.left(QuotedEnd(element, 0)).toString();
        }
    }
    if (primary.isEmpty() || later.empty() || later.front() == 0) return std::nullopt;
    // An AUTO_INCREMENT column needs a key that it leads; the primary key
    // must be that key, the others go.
    for (const QString& column : autoColumns) {
        const qsizetype paren = primary.indexOf(u'(');
        if (paren < 0 || !QStringView(primary).mid(paren + 1).startsWith(column))
            return std::nullopt;
    }

    TKeysAfterRows result;
    QString& create = result.Create;
    create.reserve(createTable.size());
    // Each key left out goes with the separator before it (its comma and
    // line break), so the lines around it stay as they were.
    qsizetype copied = 0;
    std::size_t next = 0;
    for (std::size_t k = 0; k < elements.size(); ++k) {
        if (next < later.size() && later[next] == k) {
            const qsizetype cut = elements[k - 1].to;
            create += createTable.mid(copied, cut - copied);
            copied = elements[k].to;
            ++next;
        }
    }
    create += createTable.mid(copied);
    const QString alter = QStringLiteral("ALTER TABLE ") +
                          createTable.left(open)
                              .trimmed()
                              .mid(QStringView(u"CREATE TABLE").size())
                              .trimmed()
                              .toString() +
                          u' ';
    // The ALTER TABLE of the keys `which` takes, in their order; empty when
    // it takes none.
    const auto adding = [&](auto which) {
        QString statement = alter;
        bool any = false;
        for (std::size_t n = 0; n < later.size(); ++n) {
            if (!which(n)) continue;
            if (any) statement += QStringLiteral(", ");
            statement += QStringLiteral("ADD ");
            statement += text(elements[later[n]]);
            any = true;
        }
        return any ? statement : QString();
    };
    result.Alter = adding([](std::size_t) { return true; });
    if (std::find(unique.begin(), unique.end(), true) != unique.end()) {
        result.Unique = adding([&unique](std::size_t n) { return unique[n]; });
        result.Plain = adding([&unique](std::size_t n) { return !unique[n]; });
    }
    return result;
}
