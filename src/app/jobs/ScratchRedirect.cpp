#include "app/jobs/ScratchRedirect.h"

#include "app/check/ContentRecord.h"
#include "app/jobs/Job.h"
#include "platform/db/MyConnection.h"
#include "script/DefinitionHead.h"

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

    TRedirect redirect;
    redirect.kind = ClassifyStatement(text);
    const TStatementClass& kind = redirect.kind;
    if (kind.NamesDatabase()) {
        if (TJob::IsServerDatabase(kind.Database) && kind.Kind == TStatementKind::Use) {
            redirect.run = false;
            redirect.harmless = true;
            return redirect;
        }
        if (kind.Database != real) return redirect;
        // The name where the statement writes it, quoted or bare.
        if (kind.DatabaseFrom < 0) {
            redirect.run = false;
            return redirect;
        }
        text.replace(kind.DatabaseFrom, kind.DatabaseTo - kind.DatabaseFrom, quoted(scratch));
        return redirect;
    }
    // An object that reaches the real database by its name would be refused
    // there: it is left out and counts as not checked. Any other statement
    // runs, and the server refuses what the verification's account may not do.
    if (kind.Object == TDefinedKind::None || kind.Object == TDefinedKind::Other ||
        kind.ObjectDropped || !NamesDatabase(text, real))
        return redirect;
    redirect.run = false;
    redirect.object = TObjectKey{DefinedKindName(kind.Object), kind.ObjectName}.Text();
    return redirect;
}

TSandboxChange ChangeForSandbox(QString& text, const TStatementClass& kind, const QString& definer,
                                const QString& scratch, bool backslashEscapes, bool ansiQuotes) {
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
        if (kind.Kind != TStatementKind::CreateTable || !kind.ForeignKeys) return change;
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

TScratchTurn::TScratchTurn(QString real, QString scratch, QString definer,
                           const TMyConnection& session)
    : real_(std::move(real)),
      scratch_(std::move(scratch)),
      definer_(std::move(definer)),
      session_(session) {}

bool TScratchTurn::Turn(QString& text, bool unicode) {
    const QString real = unicode ? real_ : TMyConnection::EightBitForm(real_);
    const TRedirect redirect = RedirectStatement(text, real, scratch_);
    // Kept in the record's form (the script's), shown as text.
    if (!redirect.run && !redirect.harmless)
        notChecked_ << (redirect.object.isEmpty()
                            ? QStringLiteral("STATEMENT ") + text.simplified().left(60)
                            : redirect.object);
    if (!redirect.run) return false;
    const TSandboxChange change =
        ChangeForSandbox(text, redirect.kind, definer_, scratch_, session_.BackslashEscapes(),
                         session_.AnsiQuotes());
    definersChanged_ += change.definer ? 1 : 0;
    eventsDisabled_ += change.eventDisabled ? 1 : 0;
    foreignKeysLeftOut_ += change.foreignKeys;
    return true;
}

QString TScratchTurn::Changes() const {
    QStringList changed;
    if (definersChanged_ > 0)
        changed << QStringLiteral(
                       "%1 nesnenin tanımlayıcısı (DEFINER) doğrulama hesabına "
                       "çevrildi")
                       .arg(definersChanged_);
    if (eventsDisabled_ > 0)
        changed << QStringLiteral("%1 zamanlanmış olay kapalı oluşturuldu").arg(eventsDisabled_);
    if (foreignKeysLeftOut_ > 0)
        changed << QStringLiteral("başka veri tabanlarına anan %1 yabancı anahtar alınmadı")
                       .arg(foreignKeysLeftOut_);
    if (changed.isEmpty()) return QString();
    return QStringLiteral(" Geçici kopyada %1; bunlar yedekle karşılaştırılmadı.")
        .arg(changed.join(QStringLiteral(", ")));
}
