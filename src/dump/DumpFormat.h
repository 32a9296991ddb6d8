#pragma once

// The byte-level pieces of the dump script's row lines: the reusable row
// builder, the SQL literals of column values, the extended INSERT budget and
// the transaction batches of the single-row form. Everything here is pure
// (no session, no stream) and sits on the dump's hot path.

#include <QtGlobal>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/db/MyColumn.h"

// One growable byte buffer that holds the row line being composed. Reused
// for every row of a table pass: Clear() keeps the memory, so the steady
// state allocates nothing.
//
// A row can be far larger than memory should hold twice (one LONGBLOB of
// hundreds of megabytes, already held once by the connection library). With
// a drain set, the builder hands its bytes so far to the drain whenever it
// would grow past the drain's limit and starts empty again, so such a row
// passes through a piece at a time; Drained() tells how much of the row left
// that way. The literals below append a long value in pieces for this.
class TRowBuilder {
  public:
    using TDrain = std::function<void(std::string_view bytes)>;

    TRowBuilder() = default;
    TRowBuilder(const TRowBuilder&) = delete;
    TRowBuilder& operator=(const TRowBuilder&) = delete;

    // Sets (or, with an empty function, removes) the drain. The bytes held
    // now stay; the drain takes only what comes after a later growth.
    void SetDrain(std::size_t limit, TDrain drain) {
        drainLimit_ = limit;
        drain_ = std::move(drain);
    }
    // Bytes of the current row handed to the drain; Clear() resets it.
    std::size_t Drained() const noexcept { return drained_; }

    void Clear() noexcept {
        size_ = 0;
        drained_ = 0;
    }
    std::size_t Size() const noexcept { return size_; }
    const char* Data() const noexcept { return data_.get(); }
    std::string_view View() const noexcept { return {data_.get(), size_}; }
    std::size_t Capacity() const noexcept { return capacity_; }

    // A write position with room for at least `extra` more bytes; finish
    // with Commit(end), end being one past the last byte written.
    char* Reserve(std::size_t extra) {
        if (capacity_ - size_ < extra) Grow(size_ + extra);
        return data_.get() + size_;
    }
    void Commit(char* end) noexcept { size_ = static_cast<std::size_t>(end - data_.get()); }

    void Append(std::string_view bytes) {
        char* out = Reserve(bytes.size());
        if (!bytes.empty()) std::memcpy(out, bytes.data(), bytes.size());
        size_ += bytes.size();
    }
    void Append(char c) {
        *Reserve(1) = c;
        ++size_;
    }

  private:
    // Drains first when a drain is set and the row would pass its limit;
    // grows only if that does not make room.
    void Grow(std::size_t needed);

    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    std::size_t drained_ = 0;
    std::size_t drainLimit_ = 0;
    TDrain drain_;
};

// How a column's values are written, decided once per column from what the
// server reports for it.
enum class TLiteralKind : unsigned char {
    Plain,    // the server's text unquoted: numbers
    Quoted,   // the server's text in single quotes, unescaped: dates and times
    Escaped,  // an escaped string literal of the value's bytes
    Hex,      // 0x and two upper-case hex digits per byte
};

// The literal form of a column. The server marks binary data reliably only
// by the binary character set (63): the Binary flag is also set for numbers,
// dates, JSON and every _bin collation, so "binary" below means character
// set 63 wherever a value would otherwise be written as hexadecimal.
//  - `hexBlob`: BINARY, VARBINARY, BLOB and GEOMETRY values in hexadecimal;
//    TEXT, JSON and _bin text stay text.
//  - `unicode`: the row line is UTF-8 on its way to UTF-16, where bytes that
//    are not UTF-8 would be lost, so every binary value that is not a number
//    or date (BINARY, VARBINARY, BLOB, BIT, GEOMETRY) is hexadecimal.
TLiteralKind LiteralKind(const TMyColumn& column, bool hexBlob, bool unicode);

// The literals below take a value longer than this in pieces of this size,
// so that a builder with a drain never needs room for the whole literal.
constexpr std::size_t kLiteralPiece = std::size_t{1} << 20;

// Appends a single-quoted literal of `value`, escaping NUL, LF, CR, Ctrl-Z,
// the double quote, the single quote and the backslash with a backslash. A
// server without backslash escapes gets the single quote doubled instead,
// the rest unchanged: the script's own SQL-mode line turns backslash escapes
// back on before any row is read.
void AppendEscaped(TRowBuilder& out, std::string_view value, bool backslashEscapes);
// Appends 0x and the value in upper-case hexadecimal; an empty value as ''.
void AppendHex(TRowBuilder& out, std::string_view value);
// Appends the literal of one value: NULL for a NULL, else by `kind`.
void AppendLiteral(TRowBuilder& out, std::string_view value, bool isNull, TLiteralKind kind,
                   bool backslashEscapes);

// The byte budget of one extended INSERT statement: the counter starts at the
// prefix length plus 2 and grows by every row's length plus 2; the statement
// closes after a row when the counter exceeds the limit minus twice that
// row's length, so the next row always fits and no row is held back.
class TExtendedInsertBudget {
  public:
    // The limit of the scripts written before the limit followed the server:
    // many small statements, which every restore runs much slower.
    static constexpr qint64 kSmallLimit = 16384;

    explicit TExtendedInsertBudget(qint64 limit = kSmallLimit) noexcept : limit_(limit) {}

    // A new statement whose prefix has `prefixChars` characters.
    void Open(qint64 prefixChars) noexcept { counter_ = prefixChars + 2; }
    // Counts a row of `rowBytes` bytes (" (" ... ")"); true when the
    // statement must end with it.
    bool AddRow(qint64 rowBytes) noexcept {
        counter_ += rowBytes + 2;
        return counter_ > limit_ - 2 * rowBytes;
    }
    qint64 Counter() const noexcept { return counter_; }
    qint64 Limit() const noexcept { return limit_; }

  private:
    qint64 limit_;
    qint64 counter_ = 0;
};

// The limit of the dump's extended INSERT statements (and of the restore's
// joined ones) for a server whose max_allowed_packet is `maxAllowedPacket`
// (0 or less: unknown). Measured on a script of 330 MB (four tables of
// 300,000 rows and one of documents): the stock client pays for every
// statement it sends, so 16 KB statements load it much slower than large
// ones; our restore, whose sessions load one table's statements side by
// side, runs as fast with 16 KB to 64 KB statements and slower beyond (1.2
// times the time at 128 KB, 1.5 at 256 KB, 1.7 at 1 MB). 64 KB is the
// largest size at which it stays fastest, and cuts the stock client's
// statements by four. A statement may pass the limit by one row, so the limit
// stays at half the server's packet and half the stock client's default
// packet (16 MB), which a script loaded with the stock client must fit.
constexpr qint64 kBestInsertBytes = 64 * 1024;
constexpr qint64 kClientMaxPacket = 16 * 1024 * 1024;
qint64 InsertBudget(qint64 maxAllowedPacket) noexcept;

// Transaction batches of the single-row form with batch size `batch`: row
// `n` (1-based) opens a batch ("BEGIN;" before it) and closes one ("COMMIT;"
// after it). A size of 0 or less writes no transaction lines; a size of 1
// wraps every row in its own pair; rows 1..B, B+1..2B and so on otherwise,
// the last batch ending with the last row.
bool BatchBegins(qint64 n, int batch) noexcept;
bool BatchEnds(qint64 n, int batch, bool lastRow) noexcept;

// The progress of row `n` of `total`: n / total * 100 in floating point,
// truncated, at most 99 (rows added after counting stay at 99).
int RowPercent(qint64 n, qint64 total) noexcept;
