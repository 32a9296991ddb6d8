/*
 * Turns the text listing of archived log files into a list of destructive statements with the
 * place each can be undone to. Latest runs one decoder per archived file, cuts its output into
 * lines and feeds them to a TDestructiveScanner made for that file. The scanner is a small state
 * machine: header lines choose the mode and fix the time and group offset, and the lines after
 * them add text or row counts. Schema statements are recorded at the query's closing delimiter,
 * row changes when endRows closes the statement. Lines must arrive in log order, and Found comes
 * last.
 */
#include "app/binlog/LogDestructive.h"

#include <algorithm>

#include "app/binlog/LogDecoder.h"
#include "platform/rtl/Conversions.h"
#include "script/StatementClass.h"

namespace {

constexpr QByteArrayView kAt("# at ");
constexpr QByteArrayView kRows("# Number of rows: ");
constexpr QByteArrayView kAnnotated("#Q> ");
constexpr QByteArrayView kQueryEnd("/*!*/;");
// What a listing shows of a statement.
constexpr qsizetype kShownText = 200;

// `text` from `at` on, `n` bytes at most (all when -1), within its bounds.
QByteArrayView Mid(QByteArrayView text, qsizetype at, qsizetype n = -1) {
    // Clamping first keeps sliced within its preconditions: a start past the end gives an empty
    // view, and a length that is too long is cut to what is left. A failed indexOf (-1) passed as
    // `n` therefore means "the rest".
    at = std::min(at, text.size());
    return n < 0 ? text.sliced(at) : text.sliced(at, std::min(n, text.size() - at));
}

bool Digits(QByteArrayView text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "#270104 21:50:51 server id 1 ...": the event's moment, written in UTC.
QDateTime HeaderTime(QByteArrayView line) {
    // In "#270104 21:50:51 server id 1" the day is the six characters from 1 and the time the
    // eight from 8, which gives 4 January 2027, 21:50:51 UTC, then turned into local time.
    const QByteArrayView day = Mid(line, 1, 6);
    const QByteArrayView time = Mid(line, 8, 8);
    const QDate date(2000 + Mid(day, 0, 2).toInt(), Mid(day, 2, 2).toInt(), Mid(day, 4, 2).toInt());
    const QTime clock(Mid(time, 0, 2).toInt(), Mid(time, 3, 2).toInt(), Mid(time, 6, 2).toInt());
    return QDateTime(date, clock, Qt::UTC).toLocalTime();
}

}  // namespace

TReplayTarget TDestructiveStatement::JustBefore() const {
    // The moment stays unset, so the target is a place in a file. The offset is that of the event
    // group's start, not of the statement's own event, so a replay stopping there leaves out the
    // whole group.
    TReplayTarget target;
    target.chain = chain;
    target.file = file;
    target.offset = offset;
    return target;
}

TDestructiveScanner::TDestructiveScanner(QString chain, QString file, qint64 manyRows)
    : chain_(std::move(chain)), file_(std::move(file)), manyRows_(manyRows) {}

void TDestructiveScanner::Line(QByteArrayView line) {
    if (line.startsWith(kAt)) {
        // The offset is kept for the header line that follows; it becomes a group's offset when
        // that header is a GTID.
        if (Digits(Mid(line, kAt.size()))) at_ = Mid(line, kAt.size()).toLongLong();
        return;
    }
    // The length is checked before line[7] is read, and it also covers the time in columns 8 to
    // 15. Six digits and a space after the '#' tell an event header from the listing's other
    // comments.
    if (line.size() > 17 && line[0] == '#' && Digits(Mid(line, 1, 6)) && line[7] == ' ') {
        header(line);
        return;
    }
    if (line.startsWith(kRows)) {
        // Added up rather than set, because one statement can span several row events: two of 60
        // rows make 120, which passes a limit of 100 that neither reaches alone.
        rows_ += Mid(line, kRows.size()).toLongLong();
        return;
    }
    if (mode_ == TMode::Annotation && line.startsWith(kAnnotated)) {
        if (!text_.isEmpty()) text_ += u' ';
        text_ += QString::fromUtf8(Mid(line, kAnnotated.size()));
        return;
    }
    if (mode_ != TMode::Query) return;
    // The query's own lines come after the session settings (each ending
    // with the delimiter) and before the delimiter's line of its own.
    if (line == kQueryEnd) {
        // The text is complete at this point, so it is classified once. Kinds other than these
        // four leave the word empty and record nothing.
        const TStatementClass kind = ClassifyStatement(text_);
        const QString word =
            kind.Kind == TStatementKind::DropTable || kind.Kind == TStatementKind::DropDatabase
                ? QStringLiteral("DROP")
            : kind.Kind == TStatementKind::Truncate   ? QStringLiteral("TRUNCATE")
            : kind.Kind == TStatementKind::AlterTable ? QStringLiteral("ALTER")
                                                      : QString();
        if (!word.isEmpty())
            found_.push_back(
                {time_, word, rtl::Shortened(text_, kShownText), 0, chain_, file_, groupOffset_});
        mode_ = TMode::None;
        return;
    }
    if (line.endsWith(kQueryEnd)) return;
    if (!text_.isEmpty()) text_ += u'\n';
    text_ += QString::fromUtf8(line);
}

// Where a branch ends the previous statement, endRows comes before time_, text_, groupOffset_ or
// mode_ change, since it builds its entry from them. Swapping the order would give the old rows
// the new statement's time and text.
void TDestructiveScanner::header(QByteArrayView line) {
    // The event's kind follows the first tab (a query's details, more).
    const qsizetype tab = line.indexOf('\t');
    const QByteArrayView what = tab < 0 ? QByteArrayView() : Mid(line, tab + 1);
    const QDateTime time = HeaderTime(line);
    if (what.startsWith("GTID ")) {
        endRows();
        groupOffset_ = at_;
        mode_ = TMode::None;
    } else if (what.startsWith("Query")) {
        endRows();
        mode_ = TMode::Query;
        time_ = time;
        text_.clear();
    } else if (what.startsWith("Annotate_rows")) {
        endRows();
        mode_ = TMode::Annotation;
        time_ = time;
        text_.clear();
    } else if (what.startsWith("Table_map: ")) {
        // Leaves the annotation mode but keeps text_, which still describes the row events that
        // come after the table map.
        if (mode_ == TMode::Annotation) mode_ = TMode::None;
        const QByteArrayView table = Mid(what, 11);
        // "`shop`.`orders` mapped to number 31" is cut to "`shop`.`orders`"; without " mapped" the
        // whole rest is kept.
        rowsTable_ = QString::fromUtf8(Mid(table, 0, table.indexOf(" mapped")));
        if (time_.isNull()) time_ = time;
    } else if (what.startsWith("Delete_rows") || what.startsWith("Update_rows")) {
        const QString kind =
            what.startsWith("Delete") ? QStringLiteral("DELETE") : QStringLiteral("UPDATE");
        // Another statement's rows without an annotation of their own.
        if (!rowsKind_.isEmpty() && rowsKind_ != kind) endRows();
        rowsKind_ = kind;
    } else if (what.startsWith("Write_rows")) {
        if (!rowsKind_.isEmpty()) endRows();
    } else if (what.startsWith("Xid")) {
        endRows();
        mode_ = TMode::None;
    }
}

void TDestructiveScanner::endRows() {
    // The limit is inclusive. Below it the counts are dropped, and the reset after this block runs
    // either way so they don't leak into the next statement.
    if (!rowsKind_.isEmpty() && rows_ >= manyRows_) {
        const QString text = text_.isEmpty() || mode_ == TMode::Query
                                 ? QStringLiteral("%1 %2").arg(rowsKind_, rowsTable_)
                                 : text_;
        found_.push_back({time_, rowsKind_, rtl::Shortened(text, kShownText), rows_, chain_, file_,
                          groupOffset_});
    }
    rowsKind_.clear();
    rows_ = 0;
}

std::vector<TDestructiveStatement> TDestructiveScanner::Found() {
    // The listing may stop without an event that closes the last statement. The result is moved
    // out, so this is called once, after the last line.
    endRows();
    return std::move(found_);
}

namespace LogDestructive {

std::vector<TDestructiveStatement> Latest(const QString& backupFolder, const QString& database,
                                          int most, qint64 manyRows, const QString& program) {
    const std::vector<TArchivePlace> places = LogCoverage::ArchivePlaces(backupFolder, database);
    const std::vector<TLogChain> chains = LogChains::Read(backupFolder);
    std::vector<TDestructiveStatement> found;
    for (std::size_t c = 0; c < chains.size(); ++c) {
        // From the oldest archive of the database the chain carries forward.
        const TArchivePlace* oldest = nullptr;
        // The loop goes on after a match, so the last one wins; that is the oldest as long as the
        // places come newest first.
        for (const TArchivePlace& place : places)
            if (LogCoverage::ChainOf(place.position, chains) == int(c)) oldest = &place;
        if (!oldest) continue;
        const TLogChain& chain = chains[c];
        const int first = LogCoverage::FileIndex(chain, oldest->position.file);
        for (int i = first; i < int(chain.files.size()); ++i) {
            const TLogFile& file = chain.files[static_cast<std::size_t>(i)];
            if (!file.present) continue;
            // The archive's own offset applies in its first file. Later files are read from behind
            // their four magic bytes.
            const qint64 from = i == first ? oldest->position.offset : LogEvents::kFirstEventOffset;
            if (from >= file.size) continue;
            TLogDecoder decoder(
                program,
                {QStringLiteral("--no-defaults"), QStringLiteral("--base64-output=decode-rows"),
                 QStringLiteral("--start-position=%1").arg(from),
                 QStringLiteral("--stop-position=%1").arg(file.size),
                 QStringLiteral("--database=") + database, chain.PathOf(file)},
                {{chain.PathOf(file), from, file.size}});
            TDestructiveScanner scanner(chain.Id(), file.name, manyRows);
            QByteArray buffer(1 << 16, Qt::Uninitialized);
            QByteArray pending;
            for (;;) {
                // An empty read is not the end by itself: the wait has no time limit, and the loop
                // stops when it reports that nothing more will come.
                const qint64 n = decoder.read(buffer.data(), buffer.size());
                if (n <= 0 && !decoder.waitForReadyRead(-1)) break;
                if (n <= 0) continue;
                // A block can end in the middle of a line. After "ab\ncd" the scanner gets "ab",
                // and "cd" waits here for the next block.
                pending.append(buffer.constData(), n);
                qsizetype start = 0;
                for (qsizetype nl = pending.indexOf('\n'); nl >= 0;
                     nl = pending.indexOf('\n', start)) {
                    scanner.Line(Mid(pending, start, nl - start));
                    start = nl + 1;
                }
                pending.remove(0, start);
            }
            // The last line may have no line break after it.
            if (!pending.isEmpty()) scanner.Line(pending);
            decoder.Finish();
            for (TDestructiveStatement& s : scanner.Found()) found.push_back(std::move(s));
        }
    }
    // Newest first; in the log's order within a second.
    std::reverse(found.begin(), found.end());
    // Because the list was reversed and the sort is stable, statements of the same second end up
    // with the later one in the log first.
    std::stable_sort(found.begin(), found.end(),
                     [](const TDestructiveStatement& a, const TDestructiveStatement& b) {
                         return a.time > b.time;
                     });
    if (found.size() > static_cast<std::size_t>(most)) found.resize(static_cast<std::size_t>(most));
    return found;
}

}  // namespace LogDestructive
