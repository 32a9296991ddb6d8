#include "app/jobs/BinaryLog.h"

#include <utility>

#include "platform/db/EDAError.h"
#include "platform/db/MyConnection.h"
#include "platform/db/MyQuery.h"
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

namespace {

// The server's id and its clock now into `position`; false when it writes
// no binary log.
bool ServerNow(TMyQuery& query, TLogPosition& position) {
    query.SetSQL(QStringLiteral(
        "SELECT @@GLOBAL.log_bin, @@GLOBAL.server_id, ROUND(UNIX_TIMESTAMP(NOW(3)) * 1000)"));
    query.Open();
    const bool logging = query.AsString(0) == QLatin1String("1");
    position.serverId = query.AsString(1).toUInt();
    position.taken = QDateTime::fromMSecsSinceEpoch(query.AsString(2).toLongLong());
    query.Close();
    return logging;
}

// The rest of `position` once its file and offset are known: the GTID
// position there. Nothing when the server named no place.
std::optional<TLogPosition> Placed(TMyConnection& session, TMyQuery& query, TLogPosition position) {
    if (position.file.isEmpty() || position.offset < 4) return std::nullopt;
    query.SetSQL(QStringLiteral("SELECT BINLOG_GTID_POS(%1, %2)")
                     .arg(Hex(session.EncodeText(position.file)))
                     .arg(position.offset));
    query.Open();
    if (!query.Eof() && !query.IsNull(0)) position.gtid = query.AsString(0);
    query.Close();
    return position;
}

}  // namespace

std::optional<TLogPosition> SnapshotPosition(TMyConnection& session) {
    TMyQuery query(&session);
    TLogPosition position;
    if (!ServerNow(query, position)) return std::nullopt;
    // The server's own place for the snapshot, not where the log stands by
    // the time it is asked.
    query.SetSQL(QStringLiteral("SHOW STATUS LIKE 'binlog_snapshot_%'"));
    query.Open();
    for (; !query.Eof(); query.Next()) {
        const QString name = query.AsString(0).toLower();
        if (name == QLatin1String("binlog_snapshot_file")) position.file = query.AsString(1);
        if (name == QLatin1String("binlog_snapshot_position"))
            position.offset = query.AsString(1).toLongLong();
    }
    query.Close();
    return Placed(session, query, std::move(position));
}

std::optional<TLogPosition> CurrentPosition(TMyConnection& session) {
    TMyQuery query(&session);
    TLogPosition position;
    if (!ServerNow(query, position)) return std::nullopt;
    query.SetSQL(QStringLiteral("SHOW MASTER STATUS"));
    query.Open();
    if (!query.Eof()) {
        position.file = query.AsString(0);
        position.offset = query.AsString(1).toLongLong();
    }
    query.Close();
    return Placed(session, query, std::move(position));
}

QString PositionText(const TLogPosition& position) {
    QString text = QStringLiteral("%1, konum %2").arg(position.file).arg(position.offset);
    if (!position.gtid.isEmpty()) text += QStringLiteral(", GTID ") + position.gtid;
    return text;
}

QString NotLoggingNote() {
    return QStringLiteral(
        "sunucu ikili günlük (binary log) yazmıyor: bir ana geri yükleme için sunucunun "
        "ayarlarına log_bin, binlog_format=ROW, server_id ve birkaç günlük saklama "
        "(binlog_expire_logs_seconds) eklenmeli (arkavo --help)");
}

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
