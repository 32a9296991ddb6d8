#pragma once

#include <QString>
#include <QtGlobal>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/db/DataSet.h"
#include "platform/db/MyColumn.h"
#include "platform/db/MyConnection.h"

// A query that fetches all rows of its statement when it is opened and then
// walks them in client memory. Because nothing stays pending on the session,
// the session can run other statements (ExecSQL, other queries) while the
// rows are walked. For large results use TMyReader, which streams.
//
// As a dataset (TDataSet) it has one field per result column and can edit
// and insert records: Post writes the record to the result's one base table
// with a parameterised UPDATE (the changed columns, the row found by its
// primary key as it was read) or INSERT (the assigned columns), then keeps
// the posted values, with a generated AUTO_INCREMENT key, as the record.
// Post refuses with EDatabaseError when the result's columns come from no
// table or from more than one, when that table has no primary key or the
// query leaves out a column of it, when a changed field is no column of the
// table, and when the row to update is no longer there.
//
// The session must outlive the query or be destroyed first (the query then
// forgets it). Disconnecting the session closes the query. One thread.
class TMyQuery : public TDataSet, public TMySessionUser {
  public:
    explicit TMyQuery(TMyConnection* connection = nullptr);
    ~TMyQuery() override;

    // The statement text, sent with the session's Unicode text mode as it
    // stands at Open(). Setting it closes the query.
    QString SQL() const { return sql_; }
    void SetSQL(const QString& sql);

    // Open() runs the statement, fetches all of its first result's rows and
    // stands on the first row (Eof() when there is none). Later results (of
    // a CALL) are read and dropped. A statement without rows opens with no
    // columns and no rows. Closes first if open; connects a closed session.
    // Raises a session error when the statement, the fetch or a later result
    // fails. Close() releases the rows and never throws. RecordCount(),
    // Eof(), Next() and RecNo() walk the rows (see TDataSet).

    // Columns of the open result.
    int ColumnCount() const noexcept { return static_cast<int>(columns_.size()); }
    const TMyColumn& Column(int index) const;
    // Index of the column named `name` (compared without regard to case),
    // or -1.
    int FieldIndex(const QString& name) const;

    // Values of the current row as fetched or last posted (an edit in
    // progress is in the fields). Index and name must denote a column and a
    // current row must exist, else Exception is thrown ("Field 'x' not
    // found", "No current record"). A NULL value reads as empty.
    bool IsNull(int index) const;
    bool IsNull(const QString& name) const { return IsNull(IndexOf(name)); }
    // The value's bytes, valid until Next(), Post() or Close().
    std::string_view Value(int index) const;
    // The value as text, read with the session's UTF-8 flag as it stood at
    // Open().
    QString AsString(int index) const;
    QString AsString(const QString& name) const { return AsString(IndexOf(name)); }

  protected:
    void SessionClosing() noexcept override { Close(); }

    void InternalOpen() override;
    void InternalClose() noexcept override;
    bool InternalEof() const override { return cursor_ >= rowCount_; }
    qint64 InternalRecordCount() const override { return static_cast<qint64>(rowCount_); }
    qint64 InternalRecNo() const override;
    void InternalFirst() override { cursor_ = 0; }
    void InternalNext() override;
    QVariant GetFieldData(int def) const override;
    void InternalPost(const std::vector<TPostValue>& values, bool inserting) override;
    // Runs the statement again and stands on the same record number, or on
    // the last record when there are fewer now.
    void InternalRefresh() override;

  private:
    struct Param;
    // The table a post writes to and its primary key, learned at the first
    // post after opening.
    struct PostTarget {
        QString Database;
        QString Table;  // the real name
        QString Alias;  // the name the statement gives it
        std::vector<int> KeyColumns;
    };

    int IndexOf(const QString& name) const;
    void CheckCell(int index) const;
    std::string_view Cell(size_t row, int column) const {
        return cells_[row * columns_.size() + static_cast<size_t>(column)];
    }
    const PostTarget& Target();
    bool OwnedByTarget(int column) const;
    // Runs a prepared statement; returns the rows it matched (an UPDATE) or
    // changed, and the generated key in `insertId`.
    qint64 RunPrepared(TMyConnection& session, const QString& sql, std::vector<Param>& params,
                       quint64& insertId);
    std::string_view Keep(const QByteArray& bytes);

    QString sql_;
    MyResultPtr result_;
    std::vector<TMyColumn> columns_;
    // The rows, row after row, one view per column; a view without data is
    // NULL. Fetched cells point into result_, posted ones into owned_.
    std::vector<std::string_view> cells_;
    std::vector<std::unique_ptr<char[]>> owned_;
    size_t rowCount_ = 0;
    size_t cursor_ = 0;
    bool utf8_ = false;
    std::optional<PostTarget> target_;
};
