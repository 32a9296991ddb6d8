#pragma once

#include <QString>
#include <QtGlobal>
#include <string_view>
#include <vector>

#include "platform/db/MyColumn.h"
#include "platform/db/MyConnection.h"

struct st_mysql_res;

// A query that fetches all rows of its statement when it is opened and then
// walks them in client memory. Because nothing stays pending on the session,
// the session can run other statements (ExecSQL, other queries) while the
// rows are walked. For large results use TMyReader, which streams.
//
// The session must outlive the query or be destroyed first (the query then
// forgets it). Disconnecting the session closes the query. One thread.
class TMyQuery : public TMySessionUser {
  public:
    explicit TMyQuery(TMyConnection* connection = nullptr);
    ~TMyQuery() override;

    // The statement text, sent with the session's Unicode text mode as it
    // stands at Open(). Setting it closes the query.
    QString SQL() const { return sql_; }
    void SetSQL(const QString& sql);

    // Runs the statement, fetches all of its first result's rows and stands
    // on the first row (Eof() when there is none). Later results (of a CALL)
    // are read and dropped. A statement without rows opens with no columns
    // and no rows. Closes first if open; connects a closed session. Raises a
    // session error when the statement, the fetch or a later result fails.
    void Open();
    // Releases the rows. Never throws.
    void Close() noexcept;
    bool Active() const noexcept { return open_; }

    // Number of rows fetched; 0 when closed.
    qint64 RecordCount() const noexcept { return recordCount_; }
    // True when there is no current row (past the last, no rows, or closed).
    bool Eof() const noexcept { return row_ == nullptr; }
    // Moves to the next row; at the last row, Eof() becomes true. Does
    // nothing at Eof().
    void Next() noexcept;
    // 1-based number of the current row; at Eof() the number of rows.
    qint64 RecNo() const noexcept { return recNo_; }

    // Columns of the open result.
    int FieldCount() const noexcept { return static_cast<int>(columns_.size()); }
    const TMyColumn& Column(int index) const;
    // Index of the column named `name` (compared without regard to case),
    // or -1.
    int FieldIndex(const QString& name) const;

    // Values of the current row. Index and name must denote a column and a
    // current row must exist, else Exception is thrown ("Field 'x' not
    // found", "No current record"). A NULL value reads as empty.
    bool IsNull(int index) const;
    bool IsNull(const QString& name) const { return IsNull(IndexOf(name)); }
    // The value's bytes, valid until Next() or Close().
    std::string_view Value(int index) const;
    // The value as text, read with the session's UTF-8 flag as it stood at
    // Open().
    QString AsString(int index) const;
    QString AsString(const QString& name) const { return AsString(IndexOf(name)); }

  protected:
    void SessionClosing() noexcept override { Close(); }

  private:
    int IndexOf(const QString& name) const;
    void CheckCell(int index) const;

    QString sql_;
    st_mysql_res* result_ = nullptr;
    bool open_ = false;
    std::vector<TMyColumn> columns_;
    char** row_ = nullptr;
    unsigned long* lengths_ = nullptr;
    qint64 recordCount_ = 0;
    qint64 recNo_ = 0;
    bool utf8_ = false;
};
