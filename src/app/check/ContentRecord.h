#pragma once

// What a backup read, carried in its archive so that every restore can show
// that it got it back: per table the number of rows and a digest of the rows
// exactly as they were read, the objects of the database and the server's
// version. The record is a block of comment lines at the very end of the
// script: every client, the stock one included, passes over it, and a
// script without it (an archive written before it existed, another tool's
// dump) simply restores without a check.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string_view>

class TDADump;
class TMyQuery;

// One table's rows: how many, and the SHA-256 (hex) of their values as the
// dump wrote them, row by row. A table without rows has no entry.
struct TTableRows {
    std::int64_t rows = 0;
    QByteArray digest;

    bool operator==(const TTableRows& other) const {
        return rows == other.rows && digest == other.digest;
    }
};

// Keyed by the table's bare name as the session reads it.
using TTableRowsMap = std::map<QString, TTableRows>;

// The record's name of an object, "<TYPE> <name>": the type as the
// catalogue names it (TABLE, VIEW, SEQUENCE, PROCEDURE, FUNCTION, PACKAGE,
// PACKAGE_BODY, TRIGGER, EVENT; DefinedKindName), the name bare.
struct TObjectKey {
    QString type;
    QString name;

    QString Text() const { return type + u' ' + name; }
    bool IsTable() const { return type == QLatin1String("TABLE"); }
    // The key `text` holds: what stands before its first blank is the type.
    static TObjectKey Of(const QString& text);
};

// Where a backup's snapshot stands in the binary log of a server that
// writes one: replaying the log from there onto the restored archive brings
// the database to any later moment.
struct TLogPosition {
    QString file;             // the server's log file ("binlog.000012")
    std::int64_t offset = 0;  // of the first event the snapshot does not hold
    // The GTID position there ("0-1-345"; one per domain, comma separated);
    // may be empty.
    QString gtid;
    std::uint32_t serverId = 0;
    // The server's clock just after the snapshot began, to the millisecond:
    // no transaction committed after it is in the archive.
    QDateTime taken;

    bool operator==(const TLogPosition&) const = default;
};

struct TContentRecord {
    QString server;    // the server's version
    QString database;  // the database's name as text
    // The keys (TObjectKey::Text) of every table, view, sequence, procedure,
    // function, package, trigger and event.
    QStringList objects;
    TTableRowsMap tables;
    // Where the backup stands in the server's binary log; nothing when the
    // server wrote none.
    std::optional<TLogPosition> logPosition;

    // The record as the script's last lines (CR LF), ASCII only. The log
    // position is a comment line of its own just before the record's
    // block, where readers that do not know it pass over it as over any
    // other comment of the script.
    QByteArray Text() const;
};

// Counts and digests the rows a backup of `dump` writes while it lives (it
// holds the dump's row event). `eachRow` runs after every row (a job's stop
// check). Only one table's digest is open at a time.
class TRowDigests {
  public:
    explicit TRowDigests(TDADump& dump, std::function<void()> eachRow = {});
    ~TRowDigests();
    TRowDigests(const TRowDigests&) = delete;
    TRowDigests& operator=(const TRowDigests&) = delete;

    // The tables read so far, the open one finished.
    TTableRowsMap Finish();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    TDADump& dump_;
};

// The objects of the session's current database, in the record's form.
QStringList ReadObjects(TMyQuery& query);

// Picks the record out of a script whose bytes it is fed in order, in
// pieces of any size. Holds at most a line's start and the record itself.
class TContentRecordReader {
  public:
    void Feed(const char* data, std::int64_t size);
    // The record, when the script ends with a whole one.
    std::optional<TContentRecord> Record() const;
    // Why the record the script ends with cannot be read (cut short, a
    // damaged line, counts that do not add up), in Turkish; empty when it
    // reads or when the script has none.
    QString Problem() const;
    // Whether the bytes fed so far end with a line that can end a record:
    // fed only a script's last part, the reader may then have missed the
    // record's start.
    bool EndsWithRecordEnd() const { return lastLineEnds_ && line_.isEmpty() && !started_; }
    // Whether the record the bytes end with began with the first whole line
    // fed: fed only a script's last part, the reader may then have missed
    // the log position's line before it.
    bool RecordBeganFirst() const { return inRecord_ && linesBeforeRecord_ < 2; }

  private:
    std::optional<TContentRecord> parse(QString& why) const;
    void line(const QByteArray& text);
    // A line that cannot belong to the record.
    void otherLine();

    QByteArray line_;        // the line read so far, while it may be a record line
    bool started_ = false;   // the current line's first byte has been seen
    bool longLine_ = false;  // the current line cannot be a record line
    bool inRecord_ = false;
    bool ended_ = false;         // the record's last line has been read
    bool lastLineEnds_ = false;  // the last whole line was such a line, in a record or not
    QList<QByteArray> lines_;
    std::int64_t bytes_ = 0;
    // The log position's line when the last line read was one, and the one
    // that came right before the record's first line.
    QByteArray placeLine_;
    QByteArray recordPlace_;
    std::int64_t linesRead_ = 0;
    std::int64_t linesBeforeRecord_ = 0;
};

// What differs between the record and what the server now holds: one text
// per table or object, each naming it in Turkish: the record's objects
// missing, in its order, then the server's objects the record does not
// hold, then the tables whose rows differ. Tables missing as objects are not
// compared again by their rows.
QStringList CompareContent(const TContentRecord& expected, const QStringList& objects,
                           const TTableRowsMap& tables);

// The message part naming the first few of `differences` and how many there
// are in all.
QString DifferenceSummary(const QStringList& differences);
