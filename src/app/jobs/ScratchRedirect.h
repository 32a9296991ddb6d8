#pragma once

#include <QString>

// A verification run restores an archive into a scratch database of its
// own: the script's statements that select, create or drop its database are
// turned to the scratch one, and a statement that names the real database
// in any other way (a view, routine, trigger or event that reaches it by its
// name, a qualified table) is skipped, since it could reach the real
// database; the object it creates then counts as not checked.
struct TRedirect {
    // The statement runs (possibly changed).
    bool run = true;
    // Skipped: "<TYPE> <name>" of the object it creates (the record's form),
    // or empty when it creates none.
    QString object;
};

// Applies the above to `text`, a statement as the restore runs it; `real`
// and `scratch` are database names in the same form (in an 8-bit script:
// their bytes as characters). A statement for any other database is left
// to the restore's own claim of the databases it writes.
TRedirect RedirectStatement(QString& text, const QString& real, const QString& scratch);

// Whether `text` names database `real` outside its own statements: as a
// qualifier ("real." or "`real`."), also inside quotes and comments.
bool NamesDatabase(const QString& text, const QString& real);
