/*
 * Changes a script's definitions so that they can run in a scratch database under a throw-away
 * account. TScratchTurn::Turn passes each statement to ChangeForSandbox, which edits the text in
 * place and reports what it did. Turn adds these reports up, and Changes puts the totals into
 * words for the closing message.
 */
#include "app/jobs/ScratchRedirect.h"

#include "app/jobs/Job.h"
#include "platform/db/MyConnection.h"
#include "script/DefinitionHead.h"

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
        // Removed from the last to the first: with ranges 10 to 20 and 40 to 50, cutting the first
        // one early would move the second to 30.
        for (auto it = keys.rbegin(); it != keys.rend(); ++it)
            text.remove(it->first, it->second - it->first);
        change.foreignKeys = static_cast<int>(keys.size());
        return change;
    }
    // From the end backwards, so that the places read stay where they are.
    if (head.Kind == TDefinedKind::Event) {
        // An event left enabled could be fired by the server's scheduler while the scratch copy
        // stands. A written status is replaced; a CREATE without one gets DISABLE before its
        // COMMENT, or else before its body. An ALTER without a status is left as it is.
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
    // An existing clause is replaced whole. An ALTER without one gets none.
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

TScratchTurn::TScratchTurn(QString scratch, QString definer, const TMyConnection& session)
    : scratch_(std::move(scratch)), definer_(std::move(definer)), session_(session) {}

bool TScratchTurn::Turn(QString& text, const TStatementClass& kind, bool unicode) {
    // Selecting one of the server's own databases is left out, so the statements after it do not
    // run there. Without `unicode` the name is in its 8-bit form and is turned to text before the
    // test.
    if (kind.Kind == TStatementKind::Use &&
        TJob::IsServerDatabase(unicode ? kind.Database : TMyConnection::TextForm(kind.Database)))
        return false;
    // The scratch name has to be in the same form as the statement's text, or a key that refers to
    // it would not be recognised.
    const QString scratch = unicode ? scratch_ : TMyConnection::EightBitForm(scratch_);
    // The session's escape and quote modes are asked for at each statement, since they decide
    // where a string or a name ends.
    const TSandboxChange change = ChangeForSandbox(
        text, kind, definer_, scratch, session_.BackslashEscapes(), session_.AnsiQuotes());
    definersChanged_ += change.definer ? 1 : 0;
    eventsDisabled_ += change.eventDisabled ? 1 : 0;
    foreignKeysLeftOut_ += change.foreignKeys;
    return true;
}

// Empty when nothing was changed; otherwise it begins with a blank, so that it can follow another
// sentence. Only counts above zero are named, separated by commas.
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
