#include "platform/db/MyReader.h"

#include "platform/db/MyClient.h"

TMyReader::TMyReader(TMyConnection* connection) : TMySessionUser(connection) {}

TMyReader::~TMyReader() {
    Close();
}

void TMyReader::SetSQL(const QString& sql) {
    Close();
    sql_ = sql;
}

void TMyReader::Open() {
    Close();
    TMyConnection& session = ReadySession();
    session.Send(session.EncodeText(sql_));
    MYSQL* h = session.Handle();
    pending_ = true;
    utf8_ = session.Utf8();

    if (mysql_field_count(h) == 0) {
        // A statement without rows: the reader opens empty.
        pending_ = false;
        session.DrainResults(nullptr);
        open_ = true;
        recordCount_ = 0;
        return;
    }

    MyResultPtr result(fetchAll_ ? mysql_store_result(h) : mysql_use_result(h));
    if (!result) {
        const int code = static_cast<int>(mysql_errno(h));
        const QString message = QString::fromUtf8(mysql_error(h));
        Close();
        session.RaiseError(code, message);
    }
    stored_ = fetchAll_;
    session.streaming_ = !stored_;
    columns_ = ReadColumns(result.get(), utf8_);
    if (stored_) {
        recordCount_ = static_cast<qint64>(mysql_num_rows(result.get()));
        pending_ = false;
        session.DrainResults(nullptr);
    }
    result_ = std::move(result);
    open_ = true;
    Next();
}

void TMyReader::Next() {
    if (!result_) return;
    row_ = mysql_fetch_row(result_.get());
    if (row_) {
        lengths_ = mysql_fetch_lengths(result_.get());
        ++recNo_;
        return;
    }
    lengths_ = nullptr;
    Finish();
}

// The last row has passed or fetching failed: end the result and free the
// session for the next statement.
void TMyReader::Finish() {
    TMyConnection& session = *Connection();
    MYSQL* h = session.Handle();
    // Nothing but the fetch touched the session since the statement was
    // sent (the session refuses other work while rows stream), so its error
    // number tells an end from a failure.
    const int code = stored_ ? 0 : static_cast<int>(mysql_errno(h));
    if (code != 0) {
        const QString message = QString::fromUtf8(mysql_error(h));
        result_.reset();
        // The connection is broken or the statement ended in an error; no
        // further results will follow on it.
        pending_ = false;
        session.streaming_ = false;
        session.RaiseError(code, message);
    }
    recordCount_ = static_cast<qint64>(mysql_num_rows(result_.get()));
    result_.reset();
    session.streaming_ = false;
    if (pending_) {
        // A failure here ends the statement's results too.
        pending_ = false;
        session.DrainResults(nullptr);
    }
}

void TMyReader::Close() noexcept {
    // Freeing an unfinished streamed result makes the library read and drop
    // its remaining rows.
    const bool streaming = result_ && !stored_;
    result_.reset();
    if (streaming && Connection()) Connection()->streaming_ = false;
    if (pending_ && Connection()) Connection()->DrainResultsQuietly();
    Reset();
}

void TMyReader::Reset() noexcept {
    pending_ = false;
    stored_ = false;
    open_ = false;
    columns_.clear();
    row_ = nullptr;
    lengths_ = nullptr;
    recNo_ = 0;
    recordCount_ = -1;
}

const TMyColumn& TMyReader::Column(int index) const {
    if (index < 0 || index >= FieldCount())
        throw Exception(QStringLiteral("Field index %1 out of range").arg(index));
    return columns_[static_cast<size_t>(index)];
}

int TMyReader::FieldIndex(const QString& name) const {
    for (size_t i = 0; i < columns_.size(); ++i)
        if (columns_[i].Name.compare(name, Qt::CaseInsensitive) == 0) return static_cast<int>(i);
    return -1;
}

QString TMyReader::AsString(int index) const {
    return TMyConnection::DecodeText(Value(index), utf8_);
}
