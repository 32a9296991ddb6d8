#include "app/jobs/BinaryLog.h"

#include <utility>

#include "platform/db/EDAError.h"
#include "platform/db/MyConnection.h"
#include "platform/rtl/ScopeGuard.h"
#include "script/DefinitionHead.h"

namespace BinaryLog {

namespace {

constexpr int kParseError = 1064;

QString Hex(const QByteArray& bytes) {
    return QStringLiteral("X'") + QString::fromLatin1(bytes.toHex()) + u'\'';
}

QString Quoted(QString name) {
    return u'`' + name.replace(u'`', QStringLiteral("``")) + u'`';
}

}  // namespace

QString LeaveOutStatement() {
    return QStringLiteral("SET SESSION sql_log_bin = 0");
}

bool CreateRefusedFunction(TMyConnection& session, const QString& text, QString& why) {
    const bool escapes = session.BackslashEscapes();
    const bool ansi = session.AnsiQuotes();
    const TDefinitionHead head = ReadDefinitionHead(text, escapes, ansi);
    if (head.Kind != TDefinedKind::Function || head.Alter || head.Loadable ||
        head.ReturnsEnds.empty())
        return false;
    // The tries below fail on purpose until one parses: they are no failures
    // of the restore.
    TMyConnection::TErrorEvent handler = std::exchange(session.OnError, nullptr);
    const rtl::TScopeGuard restored([&session, &handler] { session.OnError = std::move(handler); });
    // Said last, DETERMINISTIC holds whatever the function says before it.
    // The return type ends where it first makes a statement the server
    // takes: before that place the type is not whole.
    for (const qsizetype end : head.ReturnsEnds) {
        const qsizetype body = CharacteristicsEnd(text, end, escapes, ansi);
        try {
            session.ExecSQL(text.left(body) + QStringLiteral(" DETERMINISTIC") + text.mid(body));
        } catch (const EDAError& e) {
            if (e.ErrorCode() == kParseError) continue;
            why = e.Message();
            return false;
        }
        const QString where =
            QStringLiteral(" WHERE %1 AND BINARY name = %2 AND type = 'FUNCTION'")
                .arg(head.Database.isEmpty()
                         ? QStringLiteral("db = DATABASE()")
                         : QStringLiteral("BINARY db = ") + Hex(session.EncodeText(head.Database)),
                     Hex(session.EncodeText(head.Name)));
        try {
            session.ExecSQL(QStringLiteral("UPDATE mysql.proc SET is_deterministic = 'NO'") +
                            where);
        } catch (const EDAError& e) {
            // Exactly the script's function, or none.
            why = e.Message();
            try {
                session.ExecSQL(
                    QStringLiteral("DROP FUNCTION IF EXISTS ") +
                    (head.Database.isEmpty() ? QString() : Quoted(head.Database) + u'.') +
                    Quoted(head.Name));
            } catch (const EDAError&) {
            }
            return false;
        }
        return true;
    }
    return false;
}

}  // namespace BinaryLog
