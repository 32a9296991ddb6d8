#include "platform/db/MyConnection.h"

#include <mysql.h>

#include <errmsg.h>

#include <algorithm>
#include <cstring>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <utility>

#include "platform/db/LongValues.h"
#include "platform/db/MyClient.h"

namespace {

// Long enough for a busy local server, short enough that a job started
// without a server fails promptly.
constexpr unsigned kConnectTimeoutSeconds = 5;

// Held as a C string for the library while the session is opened.
QByteArray OptionalBytes(const QString& text, bool unicode) {
    return text.isEmpty() ? QByteArray() : TMyConnection::EncodeText(text, unicode);
}

const char* OrNull(const QByteArray& bytes) {
    return bytes.isNull() ? nullptr : bytes.constData();
}

}  // namespace

// --- TMySessionUser ------------------------------------------------------------

TMySessionUser::TMySessionUser(TMyConnection* connection) {
    if (connection) {
        connection->Attach(this);
        connection_ = connection;
    }
}

TMySessionUser::~TMySessionUser() {
    if (connection_) connection_->Detach(this);
}

void TMySessionUser::SetConnection(TMyConnection* connection) {
    if (connection == connection_) return;
    SessionClosing();
    if (connection_) connection_->Detach(this);
    connection_ = nullptr;
    if (connection) {
        connection->Attach(this);
        connection_ = connection;
    }
}

TMyConnection& TMySessionUser::ReadySession() {
    TMyConnection& session = RequireConnection(connection_);
    if (!session.Connected()) session.Connect();
    return session;
}

TMyConnection& RequireConnection(TMyConnection* connection) {
    if (!connection) throw EDAError(0, QStringLiteral("Connection is not defined"));
    return *connection;
}

// --- TMyConnection -------------------------------------------------------------

void TMyConnection::Closer::operator()(st_mysql* handle) const noexcept {
    mysql_close(handle);
}

void MyResultCloser::operator()(st_mysql_res* result) const noexcept {
    mysql_free_result(result);
}

// The client library hands every request of the server for a local file to
// these callbacks (never to its own, which would open the file named). They
// serve the stream LoadLocal armed for the statement it sends, whatever name
// the server asks for, and refuse every other request without reading
// anything: a script's own LOAD DATA LOCAL, or a server that asks for a file
// in answer to any statement.
struct TMyConnection::TLocalFile {
    TMyLocalSource* armed = nullptr;
    QByteArray failure;  // why the request was refused or the stream stopped

    static int Init(void** state, const char* /*fileName*/, void* self) {
        auto* file = static_cast<TLocalFile*>(self);
        *state = file;
        if (file->armed) return 0;
        file->failure = QByteArrayLiteral(
            "LOAD DATA LOCAL INFILE refused: this client sends no file to the server");
        return 1;
    }
    static int Read(void* state, char* buffer, unsigned int capacity) {
        auto* file = static_cast<TLocalFile*>(state);
        if (!file->armed) return -1;
        const qint64 n = file->armed->Read(buffer, capacity);
        if (n < 0) file->failure = file->armed->Failure().toUtf8();
        return static_cast<int>(n);
    }
    static void End(void* /*state*/) {}
    static int Error(void* state, char* message, unsigned int capacity) {
        const auto* file = static_cast<const TLocalFile*>(state);
        const QByteArray& text = file->failure;
        const std::size_t n =
            std::min<std::size_t>(static_cast<std::size_t>(text.size()), capacity - 1);
        std::memcpy(message, text.constData(), n);
        message[n] = '\0';
        return CR_UNKNOWN_ERROR;
    }
};

TMyConnection::TMyConnection() : localFile_(std::make_unique<TLocalFile>()) {}

TMyConnection::~TMyConnection() {
    Disconnect();
    for (TMySessionUser* user : users_) user->connection_ = nullptr;
}

void TMyConnection::Attach(TMySessionUser* user) {
    users_.push_back(user);
}

void TMyConnection::Detach(TMySessionUser* user) noexcept {
    users_.erase(std::remove(users_.begin(), users_.end(), user), users_.end());
}

void TMyConnection::SetDatabase(const QString& value) {
    if (Connected() && !value.isEmpty()) {
        CheckIdle();
        const QByteArray name = EncodeText(value);
        if (mysql_select_db(Handle(), name.constData()) != 0) RaiseLastError();
    }
    database_ = value;
}

namespace {
constexpr unsigned long kNetBufferLength = 1024 * 1024;
}  // namespace

void TMyConnection::Connect() {
    if (Connected()) return;

    std::unique_ptr<st_mysql, Closer> handle(mysql_init(nullptr));
    if (!handle) RaiseError(CR_OUT_OF_MEMORY, QStringLiteral("Out of memory"));

    const unsigned timeout = kConnectTimeoutSeconds;
    mysql_optionsv(handle.get(), MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
    // A name such as "localhost" would otherwise make the library use the
    // local socket, which the server may not offer.
    const unsigned protocol = MYSQL_PROTOCOL_TCP;
    mysql_optionsv(handle.get(), MYSQL_OPT_PROTOCOL, &protocol);
    // The server may ask for local files, for the rows a restore streams
    // (LoadLocal); every such request goes to TLocalFile, which serves only
    // that stream and never a file, so no statement of a restored archive
    // can make the client send one of its files.
    const unsigned localInfile = 1;
    mysql_optionsv(handle.get(), MYSQL_OPT_LOCAL_INFILE, &localInfile);
    mysql_set_local_infile_handler(handle.get(), &TLocalFile::Init, &TLocalFile::Read,
                                   &TLocalFile::End, &TLocalFile::Error, localFile_.get());
    // Statements of a restore run to some tens of kilobytes; a buffer that
    // holds one whole sends it with one system call instead of several.
    const unsigned long netBuffer = kNetBufferLength;
    mysql_optionsv(handle.get(), MYSQL_OPT_NET_BUFFER_LENGTH, &netBuffer);

    const QString charset = useUnicode_ ? QStringLiteral("utf8mb4") : charset_;
    const QByteArray charsetName = charset.toLatin1();
    if (!charset.isEmpty())
        mysql_optionsv(handle.get(), MYSQL_SET_CHARSET_NAME, charsetName.constData());

    // Credentials are genuine text: UTF-8, as a utf8mb4 server stores them.
    const QByteArray host = OptionalBytes(server_, true);
    const QByteArray user = OptionalBytes(username_, true);
    const QByteArray password = OptionalBytes(password_, true);
    const QByteArray database = OptionalBytes(database_, useUnicode_);

    if (!mysql_real_connect(handle.get(), OrNull(host), OrNull(user), OrNull(password),
                            OrNull(database), static_cast<unsigned>(port_), nullptr,
                            CLIENT_MULTI_RESULTS)) {
        int code = static_cast<int>(mysql_errno(handle.get()));
        const QString message = QString::fromUtf8(mysql_error(handle.get()));
        // Over TCP the library reports a refused or unreachable server as
        // 2002; callers know that case as 2003 (no server at that address).
        if (code == CR_CONNECTION_ERROR) code = CR_CONN_HOST_ERROR;
        handle.reset();
        RaiseError(code, message);
    }

    handle_ = std::move(handle);
    multiStatements_ = false;
    textMode_ = TMyTextMode{useUnicode_, useUnicode_};
    try {
        for (const QString& statement : std::as_const(startStatements_)) ExecSQL(statement);
    } catch (...) {
        Disconnect();
        throw;
    }
}

void TMyConnection::CopySettingsFrom(const TMyConnection& other) {
    server_ = other.server_;
    port_ = other.port_;
    username_ = other.username_;
    password_ = other.password_;
    charset_ = other.charset_;
    useUnicode_ = other.useUnicode_;
    startStatements_ = other.startStatements_;
}

void TMyConnection::Disconnect() noexcept {
    if (!handle_) return;
    // Copy: a user's closing may not change the list, but stay safe if it does.
    const std::vector<TMySessionUser*> users = users_;
    for (TMySessionUser* user : users) user->SessionClosing();
    handle_.reset();
    multiStatements_ = false;
    streaming_ = false;
}

void TMyConnection::RaiseError(int code, const QString& message) {
    const EDAError error(code, message);
    bool fail = true;
    if (OnError) OnError(*this, error, fail);
    if (!fail) throw EAbort();
    throw error;
}

void TMyConnection::RaiseLastError() {
    RaiseError(static_cast<int>(mysql_errno(Handle())), QString::fromUtf8(mysql_error(Handle())));
}

void TMyConnection::ExecSQL(const QString& sql) {
    if (!Connected()) Connect();
    Run(EncodeText(sql));
}

void TMyConnection::ExecSQLBytes(const QByteArray& sql) {
    if (!Connected()) Connect();
    Run(sql);
}

TMyLoadResult TMyConnection::LoadLocal(const QByteArray& sql, TMyLocalSource& source) {
    if (!Connected()) Connect();
    CheckIdle();
    localFile_->armed = &source;
    localFile_->failure.clear();
    const int rc =
        mysql_real_query(Handle(), sql.constData(), static_cast<unsigned long>(sql.size()));
    localFile_->armed = nullptr;
    if (rc != 0) RaiseLastError();
    TMyLoadResult result;
    const my_ulonglong n = mysql_affected_rows(Handle());
    if (n != static_cast<my_ulonglong>(-1)) result.affected = static_cast<qint64>(n);
    result.warnings = mysql_warning_count(Handle());
    DrainResults(nullptr);
    return result;
}

void TMyConnection::CheckIdle() {
    // Refused here rather than by the library, which would leave its error
    // number behind where the streaming reader reads its own.
    if (streaming_)
        RaiseError(CR_COMMANDS_OUT_OF_SYNC,
                   QStringLiteral("Commands out of sync; you can't run this command now"));
}

void TMyConnection::Send(const QByteArray& sql) {
    CheckIdle();
    if (mysql_real_query(Handle(), sql.constData(), static_cast<unsigned long>(sql.size())) != 0)
        RaiseLastError();
}

qint64 TMyConnection::Run(const QByteArray& sql) {
    if (TLongValues::MayHoldWords(std::string_view(sql.constData(), sql.size())))
        return RunWithLongValues(sql);
    Send(sql);
    qint64 affected = 0;
    DropCurrentResult(&affected);
    DrainResults(&affected);
    return affected;
}

namespace {

// A long value's pieces, once freed, stay in the heap; handed back to the
// system, the memory the next huge row needs (the read of a check, the next
// value) does not come on top of them.
void ReturnFreedMemory() noexcept {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

// A statement's long-value words: where each stands and the value it took.
struct TTakenValues {
    struct TTaken {
        qsizetype at;
        qsizetype length;
        std::string word;
        std::shared_ptr<TLongValues::TValue> value;
    };
    std::vector<TTaken> taken;

    // Until Keep(): a statement that did not run leaves its values for a
    // second attempt.
    ~TTakenValues() {
        if (kept) return;
        for (TTaken& t : taken) TLongValues::PutBack(t.word, std::move(t.value));
    }
    void Keep() noexcept { kept = true; }
    bool kept = false;
};

}  // namespace

qint64 TMyConnection::RunWithLongValues(const QByteArray& sql) {
    const std::string_view text(sql.constData(), static_cast<std::size_t>(sql.size()));
    TTakenValues values;
    QByteArray prepared;
    qsizetype copied = 0;
    for (std::size_t at = text.find(TLongValues::kWordStart); at != std::string_view::npos;
         at = text.find(TLongValues::kWordStart, at + 1)) {
        const std::size_t length = TLongValues::WordLength(text.substr(at));
        // Only a whole word stands for a value.
        const auto wordByte = [&text](std::size_t i) {
            return TLongValues::IsWordByte(static_cast<unsigned char>(text[i]));
        };
        if (length == 0 || (at > 0 && wordByte(at - 1)) ||
            (at + length < text.size() && wordByte(at + length)))
            continue;
        const std::string word(text.substr(at, length));
        std::shared_ptr<TLongValues::TValue> value = TLongValues::Take(word);
        if (!value) continue;
        const auto start = static_cast<qsizetype>(at);
        prepared.append(sql.constData() + copied, start - copied);
        prepared.append('?');
        copied = start + static_cast<qsizetype>(length);
        values.taken.push_back({start, static_cast<qsizetype>(length), word, std::move(value)});
        at += length - 1;
    }
    if (values.taken.empty()) {
        Send(sql);
    } else {
        prepared.append(sql.constData() + copied, sql.size() - copied);
        CheckIdle();
        const MyStatementPtr statement(mysql_stmt_init(Handle()));
        if (!statement) RaiseLastError();
        MYSQL_STMT* st = statement.get();
        const auto raise = [this, st] {
            RaiseError(static_cast<int>(mysql_stmt_errno(st)),
                       QString::fromUtf8(mysql_stmt_error(st)));
        };
        bool asText = false;
        if (mysql_stmt_prepare(st, prepared.constData(),
                               static_cast<unsigned long>(prepared.size())) != 0) {
            // A statement the server does not prepare, or a literal where no
            // parameter may stand (after an introducer, beside another
            // string): the statement runs as the script had it, and fails
            // there if it is wrong.
            if (mysql_stmt_errno(st) == CR_SERVER_LOST ||
                mysql_stmt_errno(st) == CR_SERVER_GONE_ERROR)
                raise();
            asText = true;
        } else if (mysql_stmt_param_count(st) != values.taken.size()) {
            // A word stood where the server reads no value (in a comment that
            // this server version skips): the statement goes as written.
            asText = true;
        }
        if (asText) {
            QByteArray whole;
            qsizetype from = 0;
            for (const TTakenValues::TTaken& t : values.taken) {
                whole.append(sql.constData() + from, t.at - from);
                whole.append(TLongValues::LiteralText(*t.value));
                from = t.at + t.length;
            }
            whole.append(sql.constData() + from, sql.size() - from);
            Send(whole);
        } else {
            // A binary string for a hexadecimal literal, a string of the
            // session's character set for a string literal.
            std::vector<MYSQL_BIND> binds(values.taken.size());
            for (std::size_t i = 0; i < binds.size(); ++i) {
                std::memset(&binds[i], 0, sizeof binds[i]);
                binds[i].buffer_type =
                    values.taken[i].value->kind == TLongValues::TValue::TKind::Text
                        ? MYSQL_TYPE_STRING
                        : MYSQL_TYPE_LONG_BLOB;
            }
            if (mysql_stmt_bind_param(st, binds.data()) != 0) raise();
            for (std::size_t i = 0; i < values.taken.size(); ++i) {
                TLongValues::ForEachValuePiece(*values.taken[i].value, [&](std::string_view piece) {
                    if (mysql_stmt_send_long_data(st, static_cast<unsigned>(i), piece.data(),
                                                  static_cast<unsigned long>(piece.size())) != 0)
                        raise();
                });
            }
            if (mysql_stmt_execute(st) != 0) raise();
            qint64 affected = 0;
            if (mysql_stmt_field_count(st) > 0) {
                // A row set nobody reads: fetched and dropped.
                if (mysql_stmt_store_result(st) != 0) raise();
                mysql_stmt_free_result(st);
            } else {
                const my_ulonglong n = mysql_stmt_affected_rows(st);
                if (n != static_cast<my_ulonglong>(-1)) affected = static_cast<qint64>(n);
            }
            values.Keep();
            values.taken.clear();
            ReturnFreedMemory();
            return affected;
        }
    }
    values.Keep();
    qint64 affected = 0;
    DropCurrentResult(&affected);
    DrainResults(&affected);
    return affected;
}

void TMyConnection::DropCurrentResult(qint64* affected) {
    MYSQL* h = Handle();
    if (mysql_field_count(h) > 0) {
        // Rows are read one by one and dropped, so a large SELECT costs no
        // memory; an error the server sends within the rows is caught.
        const MyResultPtr result(mysql_use_result(h));
        if (!result) RaiseLastError();
        while (mysql_fetch_row(result.get())) {
        }
        if (mysql_errno(h) != 0) RaiseLastError();
    } else if (affected) {
        const my_ulonglong n = mysql_affected_rows(h);
        if (n != static_cast<my_ulonglong>(-1)) *affected += static_cast<qint64>(n);
    }
}

void TMyConnection::DrainResults(qint64* affected) {
    MYSQL* h = Handle();
    for (;;) {
        const int next = mysql_next_result(h);
        if (next < 0) return;
        if (next > 0) RaiseLastError();
        DropCurrentResult(affected);
    }
}

void TMyConnection::DrainResultsQuietly() noexcept {
    MYSQL* h = Handle();
    if (!h) return;
    while (mysql_more_results(h)) {
        if (mysql_next_result(h) != 0) return;
        if (mysql_field_count(h) > 0) {
            const MyResultPtr result(mysql_use_result(h));
            if (!result) return;
        }
    }
}

std::vector<TMyColumn> TMyConnection::DescribeQuery(const QString& sql) {
    if (!Connected()) Connect();
    CheckIdle();
    const QByteArray text = EncodeText(sql);
    const MyStatementPtr statement(mysql_stmt_init(Handle()));
    if (!statement) RaiseLastError();
    if (mysql_stmt_prepare(statement.get(), text.constData(),
                           static_cast<unsigned long>(text.size())) != 0)
        RaiseError(static_cast<int>(mysql_stmt_errno(statement.get())),
                   QString::fromUtf8(mysql_stmt_error(statement.get())));
    const MyResultPtr metadata(mysql_stmt_result_metadata(statement.get()));
    if (!metadata) {
        if (mysql_stmt_errno(statement.get()) != 0)
            RaiseError(static_cast<int>(mysql_stmt_errno(statement.get())),
                       QString::fromUtf8(mysql_stmt_error(statement.get())));
        return {};
    }
    return ReadColumns(metadata.get(), textMode_.Utf8);
}

void TMyConnection::SetMultiStatements(bool on) {
    if (!Connected()) Connect();
    CheckIdle();
    if (!SwitchMultiStatements(on)) RaiseLastError();
}

bool TMyConnection::SwitchMultiStatements(bool on) noexcept {
    if (!Connected() || streaming_) return false;
    if (mysql_set_server_option(Handle(), on ? MYSQL_OPTION_MULTI_STATEMENTS_ON
                                             : MYSQL_OPTION_MULTI_STATEMENTS_OFF) != 0)
        return false;
    multiStatements_ = on;
    return true;
}

QString TMyConnection::ServerVersion() const {
    return Connected() ? QString::fromUtf8(mysql_get_server_info(Handle())) : QString();
}

int TMyConnection::ServerMajorVersion() const {
    return Connected() ? static_cast<int>(mysql_get_server_version(Handle()) / 10000) : 0;
}

int TMyConnection::ServerMinorVersion() const {
    return Connected() ? static_cast<int>(mysql_get_server_version(Handle()) / 100 % 100) : 0;
}

int TMyConnection::ServerReleaseVersion() const {
    return Connected() ? static_cast<int>(mysql_get_server_version(Handle()) % 100) : 0;
}

QString TMyConnection::ClientVersion() {
    return QString::fromUtf8(mysql_get_client_info());
}

bool TMyConnection::IsProtocol41() const {
    if (!Connected()) return false;
    const MYSQL* h = Handle();
    return (h->server_capabilities & CLIENT_PROTOCOL_41) && (h->client_flag & CLIENT_PROTOCOL_41);
}

bool TMyConnection::BackslashEscapes() const {
    if (!Connected()) return true;
    return (Handle()->server_status & SERVER_STATUS_NO_BACKSLASH_ESCAPES) == 0;
}

QString TMyConnection::TextForm(const QString& eightBit) {
    for (const QChar c : eightBit) {
        if (c.unicode() > 0xFF) return eightBit;
    }
    return QString::fromUtf8(eightBit.toLatin1());
}

bool TMyConnection::AnsiQuotes() const {
    if (!Connected()) return false;
    return (Handle()->server_status & SERVER_STATUS_ANSI_QUOTES) != 0;
}

QByteArray TMyConnection::EncodeText(const QString& text, bool unicode) {
    if (unicode) return text.toUtf8();
    const bool fitsEightBits =
        std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() <= 0xFF; });
    return fitsEightBits ? text.toLatin1() : text.toUtf8();
}

QString TMyConnection::DecodeText(std::string_view bytes, bool utf8) {
    const auto size = static_cast<qsizetype>(bytes.size());
    return utf8 ? QString::fromUtf8(bytes.data(), size) : QString::fromLatin1(bytes.data(), size);
}

// --- TMyMultiStatementsScope ---------------------------------------------------

TMyMultiStatementsScope::TMyMultiStatementsScope(TMyConnection& connection)
    : connection_(connection), previous_(connection.MultiStatements()) {
    if (!previous_) connection_.SetMultiStatements(true);
}

TMyMultiStatementsScope::~TMyMultiStatementsScope() {
    if (!previous_) connection_.SwitchMultiStatements(false);
}
