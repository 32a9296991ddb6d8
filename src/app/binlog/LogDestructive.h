#pragma once

// The statements of the archived log that a restore to a moment may be
// asked to undo: a DROP (of a table or a database), a TRUNCATE, an ALTER
// TABLE, a DELETE or UPDATE that changed many rows. The window lists the
// latest of a database with their times, and restores to "just before this
// one" (TDestructiveStatement::JustBefore).

#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <vector>

#include "app/binlog/LogReplay.h"

struct TDestructiveStatement {
    QDateTime time;   // when it ran, by the server's clock (to the second)
    QString kind;     // "DROP", "TRUNCATE", "ALTER", "DELETE" or "UPDATE"
    QString text;     // the statement as it was written, on one line, shortened
    qint64 rows = 0;  // DELETE and UPDATE: the rows it changed
    // Where its event group begins in the archived log.
    QString chain;
    QString file;
    qint64 offset = 0;

    // The target of a restore to just before it.
    TReplayTarget JustBefore() const;
};

// Reads mariadb-binlog's listing of one log file (--base64-output=
// decode-rows) line by line and keeps the destructive statements in it, in
// the log's order. A DELETE or UPDATE counts from `manyRows` rows changed on.
class TDestructiveScanner {
  public:
    TDestructiveScanner(QString chain, QString file, qint64 manyRows);

    // The next line, without its line break.
    void Line(QByteArrayView line);
    // What was found; the statement under way counts as ended.
    std::vector<TDestructiveStatement> Found();

  private:
    enum class TMode : unsigned char { None, Query, Annotation };
    void header(QByteArrayView line);
    void endRows();

    QString chain_;
    QString file_;
    qint64 manyRows_;
    std::vector<TDestructiveStatement> found_;
    TMode mode_ = TMode::None;
    qint64 at_ = 0;  // the event the lines are about
    QDateTime time_;
    qint64 groupOffset_ = 0;  // where the event group under way began
    QString text_;            // the query's text, or the annotated statement
    // The row changes of the statement under way.
    QString rowsKind_;
    QString rowsTable_;
    qint64 rows_ = 0;
};

namespace LogDestructive {

// The latest `most` destructive statements on `database` in the log
// archived under `backupFolder` after the oldest of its archives the log
// carries forward, newest first. mariadb-binlog (`program`) reads the
// files. Throws Exception (Turkish) when it cannot.
std::vector<TDestructiveStatement> Latest(
    const QString& backupFolder, const QString& database, int most = 20, qint64 manyRows = 100,
    const QString& program = QStringLiteral("mariadb-binlog"));

}  // namespace LogDestructive
