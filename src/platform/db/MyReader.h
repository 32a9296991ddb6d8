#pragma once

#include <QString>
#include <QtGlobal>
#include <string_view>
#include <vector>

#include "platform/db/MyColumn.h"
#include "platform/db/MyConnection.h"

// A read-only, forward-only reader that streams a statement's rows from the
// server one at a time (nothing of passed rows is kept), so memory does not
// grow with the result. Values are views into the client library's row
// buffer: no copy per row.
//
// While a streaming reader is open and not yet at Eof(), the session is busy
// with its result: any other statement on the same session (ExecSQL, a
// query, a command, another reader, DescribeQuery) fails with the session
// error 2014 ("Commands out of sync"). Walk to Eof() or Close() first. With
// SetFetchAll(true) the reader fetches everything at Open() instead and the
// session stays free.
//
// The session must outlive the reader or be destroyed first (the reader then
// forgets it); disconnecting closes the reader. One thread.
class TMyReader : public TMySessionUser {
  public:
    explicit TMyReader(TMyConnection* connection = nullptr);
    ~TMyReader() override;

    // The statement text, sent with the session's Unicode text mode as it
    // stands at Open(). Setting it closes the reader.
    QString SQL() const { return sql_; }
    void SetSQL(const QString& sql);

    // Fetch all rows at Open() (exact RecordCount() from the start, session
    // free while walking, memory grows with the result) instead of
    // streaming. Off by default. Takes effect at the next Open().
    bool FetchAll() const noexcept { return fetchAll_; }
    void SetFetchAll(bool on) noexcept { fetchAll_ = on; }

    // Runs the statement and stands on its first row (Eof() when there is
    // none). A statement without rows opens with no columns. Closes first if
    // open; connects a closed session. Raises a session error when the
    // statement or the first fetch fails.
    void Open();
    // Ends the result: rows not yet read are read and dropped (for a large
    // remainder this takes as long as reading it), later results of a CALL
    // too; the session is then free. Never throws: a failure here shows at the
    // session's next statement.
    void Close() noexcept;
    bool Active() const noexcept { return open_; }

    // True when there is no current row. Once true after Open(), the result
    // is finished: RecordCount() is known and the session is free again.
    bool Eof() const noexcept { return row_ == nullptr; }
    // Fetches the next row; after the last one Eof() becomes true, the rest
    // of the statement's results are read and dropped and the session is
    // free. Does nothing at Eof(). Raises a session error when fetching fails
    // (a lost connection, an error the server sends within the rows).
    void Next();
    // 1-based number of the current row; at Eof() the number of rows read.
    qint64 RecNo() const noexcept { return recNo_; }
    // The result's row count: known once the result is finished (Eof()), or
    // from Open() with FetchAll(); -1 before.
    qint64 RecordCount() const noexcept { return recordCount_; }

    // Columns of the open result.
    int FieldCount() const noexcept { return static_cast<int>(columns_.size()); }
    const std::vector<TMyColumn>& Columns() const noexcept { return columns_; }
    const TMyColumn& Column(int index) const;
    // Index of the column named `name` (compared without regard to case),
    // or -1.
    int FieldIndex(const QString& name) const;

    // Values of the current row. `index` must be 0 <= index < FieldCount()
    // and a current row must exist (checked in debug builds only: this is
    // the dump's row loop).
    bool IsNull(int index) const noexcept { return row_[index] == nullptr; }
    // The value's bytes, valid until Next() or Close(); empty for NULL.
    std::string_view Value(int index) const noexcept {
        return row_[index] ? std::string_view(row_[index], lengths_[index]) : std::string_view();
    }
    // The value as text, read with the session's UTF-8 flag as it stood at
    // Open(). Allocates: not for the row loop.
    QString AsString(int index) const;

  protected:
    void SessionClosing() noexcept override { Close(); }

  private:
    void Finish();
    void Reset() noexcept;

    QString sql_;
    bool fetchAll_ = false;
    bool open_ = false;
    // Results of this reader's statement may still wait on the session.
    bool pending_ = false;
    bool stored_ = false;
    MyResultPtr result_;
    std::vector<TMyColumn> columns_;
    char** row_ = nullptr;
    unsigned long* lengths_ = nullptr;
    qint64 recNo_ = 0;
    qint64 recordCount_ = -1;
    bool utf8_ = false;
};
