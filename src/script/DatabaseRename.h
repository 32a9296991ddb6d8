#pragma once

#include <QString>
#include <QStringList>

#include "script/NameReferences.h"
#include "script/StatementClass.h"

// A script's database under another name: every reference of a statement
// to the old database (USE, CREATE, DROP and ALTER DATABASE, and every name
// it qualifies, as TNameReader reads them: also within executable comments
// and in the bodies of views, routines, triggers and events) is turned to
// the new one; names of other databases, the old name as a table, column or
// alias, strings and plain comments stay as they are.
//
// The new name is written in the quotes the old one stood in: backquotes,
// ANSI double quotes, or bare where the new name can stand bare (letters,
// digits, "_" and "$", not a digit first, not a reserved word) and in
// backquotes where it cannot.

// What one statement names, and what was changed in it.
struct TRenamed {
    // References to the old database turned to the new one.
    int References = 0;
    // The other databases it names, without quotes and in the text's form,
    // each once, in the order they stand (a view or routine of the old
    // database that reaches into another one).
    QStringList Elsewhere;
};

class TDatabaseRename {
  public:
    // `from` and `to` in the form the statements hold names (in an 8-bit
    // script: their bytes as characters, `eightBit` true). `names`: how the
    // server compares database names (lower_case_table_names).
    TDatabaseRename(QString from, QString to, TNameCase names = TNameCase::Exact,
                    bool eightBit = false);

    // Rows (INSERT or REPLACE ... VALUES with a plain head, which names no
    // database) hold literals only, as the rows of our own archives do: they
    // are passed over unread. False: rows are searched for the old name
    // and read when it occurs in them.
    bool RowsAreLiterals = false;

    // Rewrites `text`, one statement as the restore runs it, in place
    // (`text` is not touched when nothing changes, so a caller may tell by
    // its data). `backslashEscapes` and `ansiQuotes`: the session's quoting
    // rules. `kind` is what the splitter found the statement to be; without
    // it the statement's head is read for it. Text that cannot be lexed is
    // left as it is. Not thread-safe: one restore's thread.
    TRenamed Apply(QString& text, bool backslashEscapes, bool ansiQuotes,
                   const TStatementClass* kind = nullptr);

    const QString& From() const { return from_; }
    const QString& To() const { return to_; }

  private:
    // Whether the old name may occur in `text` from `at` on, by a plain
    // search (exact or, for ASCII names, in any case).
    bool MayOccur(const QString& text, qsizetype at) const;
    // The new name in place of one written with `quote`.
    const QString& Written(char16_t quote) const;

    QString from_;
    QString to_;
    TNameCase names_;
    bool eightBit_;
    // A piece of the old name that every written form of it holds (the
    // longest run without quote characters); empty: search nothing.
    QString needle_;
    bool needleFolded_ = false;
    QString bare_, backquoted_, doubleQuoted_;
    TNameReader reader_;
    std::vector<TNameSpan> spans_;
};

// A name as a statement writes it in `quote` ('`' or '"'), a quote inside
// doubled.
QString QuotedName(const QString& name, char16_t quote = u'`');

// Whether `name` can stand bare in a statement: letters (any beyond ASCII
// too), digits, "_" and "$", not a digit first and not a reserved word.
bool CanStandBare(const QString& name);
