#include "platform/db/MyBinlogStream.h"

#include <mysql.h>

#include <errmsg.h>
#include <mariadb_rpl.h>

#include <poll.h>

#include <algorithm>

#include "platform/db/EDAError.h"
#include "platform/db/MyConnection.h"

namespace {

constexpr unsigned kConnectTimeoutSeconds = 5;

// The replica's capability that lets the server send MariaDB's own events
// (GTIDs, annotations) as they stand in the file, not rewritten for an old
// replica.
const char* const kCapability = "SET @mariadb_slave_capability = 4";
// A replica that names the checksum it takes gets each event with its
// checksum, as the file holds it; one that does not is refused.
const char* const kChecksum = "SET @master_binlog_checksum = @@global.binlog_checksum";

[[noreturn]] void Raise(MYSQL* mysql) {
    throw EDAError(static_cast<int>(mysql_errno(mysql)), QString::fromUtf8(mysql_error(mysql)));
}

}  // namespace

struct TMyBinlogStream::Handles {
    struct MysqlCloser {
        void operator()(MYSQL* m) const noexcept { mysql_close(m); }
    };
    struct RplCloser {
        void operator()(MARIADB_RPL* r) const noexcept { mariadb_rpl_close(r); }
    };
    struct EventFreer {
        void operator()(MARIADB_RPL_EVENT* e) const noexcept { mariadb_free_rpl_event(e); }
    };
    // Declared so that they go in the order the library needs: the event,
    // the stream, the session.
    std::unique_ptr<MYSQL, MysqlCloser> mysql;
    std::unique_ptr<MARIADB_RPL, RplCloser> rpl;
    std::unique_ptr<MARIADB_RPL_EVENT, EventFreer> event;

    [[noreturn]] void RaiseStream() const {
        int code = static_cast<int>(mysql_errno(mysql.get()));
        QString text = QString::fromUtf8(mysql_error(mysql.get()));
        if (code == 0 && rpl) {
            code = static_cast<int>(mariadb_rpl_errno(rpl.get()));
            text = QString::fromUtf8(mariadb_rpl_error(rpl.get()));
        }
        // The server closed the stream without saying why.
        if (code == 0) {
            code = CR_SERVER_LOST;
            text = QStringLiteral("Lost connection to server during binary log stream");
        }
        throw EDAError(code, text);
    }
};

TMyBinlogStream::TMyBinlogStream(const TMyConnection& settings,
                                 const TMyBinlogStreamOptions& options)
    : handles_(std::make_unique<Handles>()) {
    handles_->mysql.reset(mysql_init(nullptr));
    MYSQL* mysql = handles_->mysql.get();
    if (!mysql) throw EDAError(CR_OUT_OF_MEMORY, QStringLiteral("Out of memory"));

    const unsigned connectTimeout = kConnectTimeoutSeconds;
    mysql_optionsv(mysql, MYSQL_OPT_CONNECT_TIMEOUT, &connectTimeout);
    const unsigned protocol = MYSQL_PROTOCOL_TCP;
    mysql_optionsv(mysql, MYSQL_OPT_PROTOCOL, &protocol);
    const unsigned localInfile = 0;
    mysql_optionsv(mysql, MYSQL_OPT_LOCAL_INFILE, &localInfile);
    // Several heartbeats missed: the server or the network is gone.
    const unsigned silence =
        std::max(5u, static_cast<unsigned>(options.heartbeatMilliseconds) * 12 / 1000);
    mysql_optionsv(mysql, MYSQL_OPT_READ_TIMEOUT, &silence);
    mysql_optionsv(mysql, MYSQL_OPT_WRITE_TIMEOUT, &silence);

    const QByteArray host = settings.Server().toUtf8();
    const QByteArray user = settings.Username().toUtf8();
    const QByteArray password = settings.Password().toUtf8();
    if (!mysql_real_connect(mysql, host.constData(), user.constData(), password.constData(),
                            nullptr, static_cast<unsigned>(settings.Port()), nullptr, 0)) {
        int code = static_cast<int>(mysql_errno(mysql));
        const QString text = QString::fromUtf8(mysql_error(mysql));
        if (code == CR_CONNECTION_ERROR) code = CR_CONN_HOST_ERROR;
        throw EDAError(code, text);
    }
    const QByteArray heartbeat =
        "SET @master_heartbeat_period = " +
        QByteArray::number(static_cast<qint64>(options.heartbeatMilliseconds) * 1000000);
    for (const char* statement : {kCapability, kChecksum, heartbeat.constData()})
        if (mysql_query(mysql, statement) != 0) Raise(mysql);

    handles_->rpl.reset(mariadb_rpl_init(mysql));
    MARIADB_RPL* rpl = handles_->rpl.get();
    if (!rpl) Raise(mysql);
    mariadb_rpl_optionsv(rpl, MARIADB_RPL_FILENAME, options.file.constData(),
                         static_cast<size_t>(options.file.size()));
    mariadb_rpl_optionsv(rpl, MARIADB_RPL_START, static_cast<unsigned long>(options.position));
    mariadb_rpl_optionsv(rpl, MARIADB_RPL_SERVER_ID, static_cast<unsigned>(options.replicaId));
    // The annotations (each row event's statement) are part of the file.
    mariadb_rpl_optionsv(rpl, MARIADB_RPL_FLAGS,
                         static_cast<unsigned>(MARIADB_RPL_BINLOG_SEND_ANNOTATE_ROWS));
    if (mariadb_rpl_open(rpl) != 0) handles_->RaiseStream();
}

TMyBinlogStream::~TMyBinlogStream() = default;

std::string_view TMyBinlogStream::Next() {
    // A fresh event each time: the library frees an event it was handed
    // when it cannot read the packet, but not when the connection fails, so
    // only an event it made itself has one owner on every path.
    handles_->event.reset();
    MARIADB_RPL_EVENT* event = mariadb_rpl_fetch(handles_->rpl.get(), nullptr);
    if (!event) handles_->RaiseStream();
    handles_->event.reset(event);
    // The packet holds the event behind the protocol's own bytes (the OK
    // marker, and semi-synchronous marks where the server adds them).
    const std::size_t length = event->event_length;
    if (event->raw_data_size < length || length == 0)
        throw EDAError(CR_BINLOG_ERROR, QStringLiteral("Malformed binary log event packet"));
    return {reinterpret_cast<const char*>(event->raw_data) + (event->raw_data_size - length),
            length};
}

bool TMyBinlogStream::MoreWaiting() const {
    pollfd fd{};
    fd.fd = static_cast<int>(mysql_get_socket(handles_->mysql.get()));
    fd.events = POLLIN;
    return fd.fd >= 0 && ::poll(&fd, 1, 0) == 1 && (fd.revents & POLLIN) != 0;
}
