#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/db/EDAError.h"
#include "platform/db/MyColumn.h"

struct st_mysql;
struct st_mysql_res;

// A result set of the client library, owned from the moment it exists and
// freed with its owner (a dataset holds one while its rows are read).
struct MyResultCloser {
    void operator()(st_mysql_res* result) const noexcept;
};
using MyResultPtr = std::unique_ptr<st_mysql_res, MyResultCloser>;

class TMyConnection;

// Base of everything that runs statements on a session (TMyQuery, TMyReader,
// TMyCommand). The session tells its users when it disconnects (they close)
// and when it is destroyed (they close and forget it), so a dataset never
// holds a result or a pointer that outlived its session.
class TMySessionUser {
  public:
    TMySessionUser(const TMySessionUser&) = delete;
    TMySessionUser& operator=(const TMySessionUser&) = delete;

    // The session statements run on; nullptr when none is set or it was
    // destroyed. Setting another session closes what is open first.
    TMyConnection* Connection() const noexcept { return connection_; }
    void SetConnection(TMyConnection* connection);

  protected:
    explicit TMySessionUser(TMyConnection* connection);
    // Derived destructors must release their results before this runs.
    virtual ~TMySessionUser();

    // Releases any result held on the session; never throws.
    virtual void SessionClosing() noexcept = 0;

    // The session to run on, connected: connects it when it is closed.
    // Throws EDAError "Connection is not defined" when none is set (see
    // RequireConnection), and whatever Connect() throws.
    TMyConnection& ReadySession();

  private:
    friend class TMyConnection;
    TMyConnection* connection_ = nullptr;
};

// The rows a LOAD DATA LOCAL INFILE statement of ours reads, served from
// memory (see TMyConnection::LoadLocal). Read on the thread that runs the
// statement.
class TMyLocalSource {
  public:
    virtual ~TMyLocalSource() = default;
    // Copies the stream's next bytes, at most `capacity`, into `buffer`:
    // how many it copied, 0 once the stream has ended, -1 when it cannot go
    // on (the statement then fails with Failure() as its reason).
    virtual qint64 Read(char* buffer, qint64 capacity) noexcept = 0;
    virtual QString Failure() const { return QStringLiteral("The row stream cannot go on"); }
};

// What a LOAD DATA statement left behind: the rows it affected and the
// warnings (notes included) the server counted for it.
struct TMyLoadResult {
    qint64 affected = 0;
    unsigned warnings = 0;
};

// The two per-statement text flags of a session (see TMyConnection).
struct TMyTextMode {
    bool UnicodeText = false;  // statement text is sent as UTF-8 (else 8-bit)
    bool Utf8 = false;         // result text is read as UTF-8 (else 8-bit)
    bool operator==(const TMyTextMode&) const = default;
};

// One MySQL session over TCP (never the local socket, also for "localhost"),
// with the settings it is opened with, its error event and the text mode
// that turns the system's UTF-16 text into the bytes on the wire.
//
// Errors: every failure of the session (connect, change of database, every
// statement, fetching rows, a lost connection 2013/2006, statements out of
// order 2014) is first given to OnError and then raised as EDAError, or as
// the silent abort EAbort when the handler cleared `fail`. Operations below
// that "raise a session error" mean exactly this.
//
// Text: the session's character set is the Charset() setting (utf8mb4 by
// default; UseUnicode forces utf8mb4). On top of it two flags decide how
// UTF-16 text maps to bytes. With the Unicode text mode on, statement text
// is sent as UTF-8; off, it is sent 8-bit, code unit n as byte n (Latin-1),
// so text that was read from bytes the same way (a script without byte-order
// mark, a name read in 8-bit mode) reaches the server as those bytes. Text
// holding a character above U+00FF cannot have come from bytes; it is sent as
// UTF-8 whole instead of losing that character. The UTF-8 flag decides the
// same for text read from results (names, AsString values). Both flags
// follow UseUnicode when the session is opened.
//
// Thread: one session is used from one thread at a time (the UI thread).
class TMyConnection {
  public:
    // Handler of the error event. `fail` starts true; clearing it turns the
    // failure into a silent abort (EAbort) instead of raising `e`. May throw.
    using TErrorEvent = std::function<void(TMyConnection& sender, const EDAError& e, bool& fail)>;

    TMyConnection();
    // Closes the session; bound datasets are closed and forget it.
    ~TMyConnection();
    TMyConnection(const TMyConnection&) = delete;
    TMyConnection& operator=(const TMyConnection&) = delete;

    // The error event; may be empty.
    TErrorEvent OnError;

    // --- Settings, read when the session is opened ---------------------------
    QString Server() const { return server_; }  // host name or address; the session's host
    void SetServer(const QString& value) { server_ = value; }
    int Port() const { return port_; }  // default 3306
    void SetPort(int value) { port_ = value; }
    QString Username() const { return username_; }
    void SetUsername(const QString& value) { username_ = value; }
    QString Password() const { return password_; }
    void SetPassword(const QString& value) { password_ = value; }
    // The character-set option; empty leaves the client library's default.
    QString Charset() const { return charset_; }
    void SetCharset(const QString& value) { charset_ = value; }
    // The Unicode option: forces utf8mb4 and switches both text flags on at
    // the next Connect(). Changing it does not touch an open session.
    bool UseUnicode() const { return useUnicode_; }
    void SetUseUnicode(bool value) { useUnicode_ = value; }

    // The current database: the setting, which the session selected when it
    // was opened or when the setting was last changed on the open session.
    // Empty means none. Set while connected, a non-empty name is selected in
    // the session at once (a session error leaves the setting unchanged); an
    // empty name is only remembered, as a session cannot leave its database.
    QString Database() const { return database_; }
    void SetDatabase(const QString& value);
    // Statements the session runs right after it is opened, in order: what
    // the account must set for itself before anything else runs (whether its
    // statements reach the server's binary log, say). A failing one closes
    // the session again and raises its session error.
    QStringList StartStatements() const { return startStatements_; }
    void SetStartStatements(const QStringList& statements) { startStatements_ = statements; }
    // Takes every setting of `other` that opens a session (server, port,
    // account, character set, Unicode option, start statements) but its
    // database: a second session of the same account.
    void CopySettingsFrom(const TMyConnection& other);

    // --- Session ---------------------------------------------------------------
    // Opens the session with the settings (no prompt, a connect time-out of
    // a few seconds, several result sets per statement allowed for CALL, one
    // statement per text, LOAD DATA LOCAL only as LoadLocal serves it). User
    // name and password go out
    // as UTF-8, the database name in the text mode UseUnicode selects. Does
    // nothing when already connected. Raises a session error on failure; a
    // refused TCP connection is error 2003.
    void Connect();
    // Closes the session after closing every dataset bound to it. Never throws.
    void Disconnect() noexcept;
    // Whether a session is open. A connection the server dropped stays "open"
    // until Disconnect(); its next statement raises 2006 or 2013.
    bool Connected() const noexcept { return handle_ != nullptr; }

    // Runs one statement, encoded with the Unicode text mode. Every result it
    // returns (a SELECT, SHOW, or each result of a CALL) is read and dropped,
    // so the next statement finds the session ready. Raises a session error
    // for the statement's failure or one of its results'. Connects first when
    // the session is closed.
    void ExecSQL(const QString& sql);
    // The same for statement bytes sent exactly as given (no text mode).
    void ExecSQLBytes(const QByteArray& sql);
    // Runs `sql`, a LOAD DATA LOCAL INFILE statement (bytes as given), and
    // serves `source` as the file the server then asks for, whatever name
    // it asks for: no file is ever opened. At any other time the session
    // serves nothing: the server's request for a file (for a script's own
    // LOAD DATA LOCAL, or a hostile server's for any statement) is refused
    // and the statement fails with no row read. Raises a session error when
    // the server refuses the statement (local_infile off: 1148 or 4166) or
    // `source` fails. `source` must outlive the call.
    TMyLoadResult LoadLocal(const QByteArray& sql, TMyLocalSource& source);

    // Learns a query's result columns without running it (the server prepares
    // the statement). Empty when the statement returns no rows. Raises a
    // session error when the server rejects it (a syntax error, a missing
    // table, or 1295 for a statement the server cannot prepare).
    std::vector<TMyColumn> DescribeQuery(const QString& sql);

    // Lets one text carry several statements separated by ";" (batched
    // execution) until switched off again. Off after Connect(). Connects a
    // closed session; raises a session error when the server refuses.
    void SetMultiStatements(bool on);
    bool MultiStatements() const noexcept { return multiStatements_; }

    // --- Session facts (valid while connected; empty or 0 otherwise) -----------
    // The server's version text as the server reports it ("10.11.6-MariaDB-...").
    QString ServerVersion() const;
    int ServerMajorVersion() const;
    int ServerMinorVersion() const;
    int ServerReleaseVersion() const;
    // The client library's version text; valid at any time.
    static QString ClientVersion();
    // Whether both the client and the server speak protocol 4.1 or later.
    bool IsProtocol41() const;
    // Whether string literals take backslash escapes: false only while the
    // server's SQL mode holds NO_BACKSLASH_ESCAPES. Follows SET sql_mode, as
    // the server reports the mode with every statement's status.
    bool BackslashEscapes() const;
    // Whether double quotes name identifiers: true while the server's SQL
    // mode holds ANSI_QUOTES (reported like NO_BACKSLASH_ESCAPES).
    bool AnsiQuotes() const;

    // --- Text mode (see the class comment) -------------------------------------
    bool UnicodeTextMode() const noexcept { return textMode_.UnicodeText; }
    void SetUnicodeTextMode(bool on) noexcept { textMode_.UnicodeText = on; }
    bool Utf8() const noexcept { return textMode_.Utf8; }
    void SetUtf8(bool on) noexcept { textMode_.Utf8 = on; }
    TMyTextMode TextMode() const noexcept { return textMode_; }
    void SetTextMode(TMyTextMode mode) noexcept { textMode_ = mode; }

    // Statement text to bytes with the current Unicode text mode.
    QByteArray EncodeText(const QString& text) const {
        return EncodeText(text, textMode_.UnicodeText);
    }
    // Result bytes to text with the current UTF-8 flag.
    QString DecodeText(std::string_view bytes) const { return DecodeText(bytes, textMode_.Utf8); }
    // The same with the mode given: UTF-8 when `unicode`, else 8-bit.
    static QByteArray EncodeText(const QString& text, bool unicode);
    static QString DecodeText(std::string_view bytes, bool utf8);
    // A name typed by a person (a database on the command line) in the form
    // names take in 8-bit mode: its UTF-8 bytes, one code unit each. So
    // "Müşteri" and "müşteri" reach the server as the names they are.
    static QString EightBitForm(const QString& text) { return QString::fromLatin1(text.toUtf8()); }
    // A name read in 8-bit mode as the text it stands for (for file names and
    // what the window shows); text that cannot have come from bytes stays.
    static QString TextForm(const QString& eightBit);

  private:
    friend class TMySessionUser;
    friend class TMyQuery;
    friend class TMyReader;
    friend class TMyCommand;
    friend class TMyMultiStatementsScope;

    struct Closer {
        void operator()(st_mysql* handle) const noexcept;
    };

    st_mysql* Handle() const noexcept { return handle_.get(); }
    // Raises 2014 while a streaming reader holds the session.
    void CheckIdle();
    // Gives the error to OnError, then throws EDAError or EAbort.
    [[noreturn]] void RaiseError(int code, const QString& message);
    // RaiseError with the session's last error.
    [[noreturn]] void RaiseLastError();
    // Sends one statement once the session is idle; its results are left to
    // the caller. Raises a session error when the server refuses it.
    void Send(const QByteArray& sql);
    // Sends one statement and drops all of its results; returns the sum of
    // affected rows over the results that are not row sets. A statement
    // holding words of a long-value store runs prepared (RunWithLongValues).
    qint64 Run(const QByteArray& sql);
    // Runs `sql` with a parameter in the place of each long-value word and
    // the words' values sent as long data; as text with the values' literals
    // put back where the server cannot prepare it.
    qint64 RunWithLongValues(const QByteArray& sql);
    // Reads and drops the current result; adds its count to `affected`.
    void DropCurrentResult(qint64* affected);
    // Reads and drops every result after the current one; raises on failure.
    void DrainResults(qint64* affected);
    // The same, ignoring failures (for closing paths).
    void DrainResultsQuietly() noexcept;

    // Switches multi-statements without raising; returns whether it worked.
    bool SwitchMultiStatements(bool on) noexcept;

    void Attach(TMySessionUser* user);
    void Detach(TMySessionUser* user) noexcept;

    QString server_;
    int port_ = 3306;
    QString username_;
    QString password_;
    QString database_;
    QStringList startStatements_;
    QString charset_ = QStringLiteral("utf8mb4");
    bool useUnicode_ = false;
    bool multiStatements_ = false;
    // A TMyReader is streaming rows; the session takes no other work.
    bool streaming_ = false;
    TMyTextMode textMode_;
    std::unique_ptr<st_mysql, Closer> handle_;
    std::vector<TMySessionUser*> users_;
    // What the library's local-infile callbacks serve (MyConnection.cpp).
    struct TLocalFile;
    std::unique_ptr<TLocalFile> localFile_;
};

// `connection` itself when one is set. Throws EDAError "Connection is not
// defined" (error code 0) when it is null: how every operation that needs a
// session fails when it has none, before it does anything.
TMyConnection& RequireConnection(TMyConnection* connection);

// Switches a session's multi-statement mode on for a scope (a batch of
// statements sent as one text) and back to its previous state at the end.
// Raises a session error if the server refuses; switching back never throws.
// The session must outlive the scope.
class TMyMultiStatementsScope {
  public:
    explicit TMyMultiStatementsScope(TMyConnection& connection);
    ~TMyMultiStatementsScope();
    TMyMultiStatementsScope(const TMyMultiStatementsScope&) = delete;
    TMyMultiStatementsScope& operator=(const TMyMultiStatementsScope&) = delete;

  private:
    TMyConnection& connection_;
    bool previous_;
};
