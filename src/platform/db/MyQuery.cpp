#include "platform/db/MyQuery.h"

#include "platform/db/MyClient.h"

TMyQuery::TMyQuery(TMyConnection* connection) : TMySessionUser(connection) {}

TMyQuery::~TMyQuery() {
    Close();
}

void TMyQuery::SetSQL(const QString& sql) {
    Close();
    sql_ = sql;
}

void TMyQuery::Open() {
    Close();
    TMyConnection& session = ReadySession();
    session.Send(session.EncodeText(sql_));
    MYSQL* h = session.Handle();

    MyResultPtr result;
    if (mysql_field_count(h) > 0) {
        result.reset(mysql_store_result(h));
        if (!result) session.RaiseLastError();
    }
    // Whatever follows (the status of a CALL, further row sets) is dropped so
    // the session is ready for the next statement.
    session.DrainResults(nullptr);

    utf8_ = session.Utf8();
    if (result) {
        columns_ = ReadColumns(result.get(), utf8_);
        recordCount_ = static_cast<qint64>(mysql_num_rows(result.get()));
        result_ = result.release();
    }
    open_ = true;
    recNo_ = 0;
    Next();
}

void TMyQuery::Close() noexcept {
    if (result_) mysql_free_result(result_);
    result_ = nullptr;
    open_ = false;
    columns_.clear();
    row_ = nullptr;
    lengths_ = nullptr;
    recordCount_ = 0;
    recNo_ = 0;
}

void TMyQuery::Next() noexcept {
    if (!result_) return;
    if (recNo_ > 0 && !row_) return;
    row_ = mysql_fetch_row(result_);
    lengths_ = row_ ? mysql_fetch_lengths(result_) : nullptr;
    if (row_) ++recNo_;
}

const TMyColumn& TMyQuery::Column(int index) const {
    if (index < 0 || index >= FieldCount())
        throw Exception(QStringLiteral("Field index %1 out of range").arg(index));
    return columns_[static_cast<size_t>(index)];
}

int TMyQuery::FieldIndex(const QString& name) const {
    for (size_t i = 0; i < columns_.size(); ++i)
        if (columns_[i].Name.compare(name, Qt::CaseInsensitive) == 0) return static_cast<int>(i);
    return -1;
}

int TMyQuery::IndexOf(const QString& name) const {
    const int index = FieldIndex(name);
    if (index < 0) throw Exception(QStringLiteral("Field '%1' not found").arg(name));
    return index;
}

void TMyQuery::CheckCell(int index) const {
    Column(index);
    if (!row_) throw Exception(QStringLiteral("No current record"));
}

bool TMyQuery::IsNull(int index) const {
    CheckCell(index);
    return row_[index] == nullptr;
}

std::string_view TMyQuery::Value(int index) const {
    CheckCell(index);
    return row_[index] ? std::string_view(row_[index], lengths_[index]) : std::string_view();
}

QString TMyQuery::AsString(int index) const {
    return TMyConnection::DecodeText(Value(index), utf8_);
}
