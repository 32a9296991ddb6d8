/*
 * Turns column values into SQL literal bytes and does the arithmetic for INSERT sizes, transaction
 * batches and progress. LiteralKind picks a form from a column's metadata, and AppendLiteral then
 * writes a value in that form, handing long ones to the row builder in pieces. The builder may
 * drain or grow between pieces, so a pointer from Reserve holds only until the next call that may
 * grow. The escape tables are compile-time constants; the only state that changes is the
 * builder's.
 */
#include "dump/DumpFormat.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Per byte: the two bytes it is written as inside a string literal, or a
// zero first byte when it stays as it is. One table per escaping mode, so
// the row loop tests one table entry per byte and never branches on the
// mode.
struct TEscapeTable {
    // Zeroed so that an untouched entry means the byte is copied as it is; every replacement
    // starts with a non-zero character, so the two cases cannot be confused.
    std::array<std::array<char, 2>, 256> pair{};

    constexpr explicit TEscapeTable(bool backslashEscapes) {
        Set(0x00, '\\', '0');
        Set(0x0A, '\\', 'n');
        Set(0x0D, '\\', 'r');
        Set(0x1A, '\\', 'Z');
        Set(0x22, '\\', '"');
        Set(0x5C, '\\', '\\');
        if (backslashEscapes)
            Set(0x27, '\\', '\'');
        else
            Set(0x27, '\'', '\'');
    }
    constexpr void Set(unsigned char byte, char first, char second) {
        pair[byte][0] = first;
        pair[byte][1] = second;
    }
};

constexpr TEscapeTable kWithBackslash(true);
constexpr TEscapeTable kWithoutBackslash(false);

constexpr char kHexDigits[] = "0123456789ABCDEF";

bool IsNumberType(int type) {
    switch (type) {
        case MyType::Decimal:
        case MyType::Tiny:
        case MyType::Short:
        case MyType::Long:
        case MyType::Float:
        case MyType::Double:
        case MyType::LongLong:
        case MyType::Int24:
        case MyType::Year:
        case MyType::NewDecimal:
            return true;
        default:
            return false;
    }
}

bool IsDateType(int type) {
    switch (type) {
        case MyType::Timestamp:
        case MyType::Date:
        case MyType::Time:
        case MyType::DateTime:
        case MyType::NewDate:
            return true;
        default:
            return false;
    }
}

bool IsHexBlobType(int type) {
    switch (type) {
        case MyType::VarChar:
        case MyType::VarString:
        case MyType::String:
        case MyType::TinyBlob:
        case MyType::MediumBlob:
        case MyType::LongBlob:
        case MyType::Blob:
        case MyType::Geometry:
            return true;
        default:
            return false;
    }
}

}  // namespace

// Reserve calls this when the free room is too small, so the drain limit is tested only at that
// moment. With a capacity of 4096, 4000 bytes held, 4200 needed and a limit of 4100, the 4000
// bytes go to the drain and the 200 new ones fit without a new block.
void TRowBuilder::Grow(std::size_t needed) {
    if (drain_ && size_ > 0 && needed > drainLimit_) {
        const std::size_t extra = needed - size_;
        drain_(View());
        drained_ += size_;
        size_ = 0;
        if (capacity_ >= extra) return;
        needed = extra;
    }
    // At least doubling keeps repeated appends cheap: a first request for 5000 bytes starts at
    // 4096 and ends at 8192.
    std::size_t capacity = std::max<std::size_t>(capacity_ * 2, 4096);
    while (capacity < needed) capacity *= 2;
    std::unique_ptr<char[]> data(new char[capacity]);
    if (size_ > 0) std::memcpy(data.get(), data_.get(), size_);
    data_ = std::move(data);
    capacity_ = capacity;
}

TLiteralKind LiteralKind(const TMyColumn& column, bool hexBlob, bool unicode) {
    const bool binaryData = column.Binary && column.CharsetNr == MyBinaryCharsetNr;
    if (hexBlob && binaryData && IsHexBlobType(column.TypeCode)) return TLiteralKind::Hex;
    // Numbers and dates are settled before the character-set test below, because the server
    // reports the binary character set for them too and they would otherwise become hexadecimal.
    if (IsNumberType(column.TypeCode)) return TLiteralKind::Plain;
    if (IsDateType(column.TypeCode)) return TLiteralKind::Quoted;
    if (unicode && column.CharsetNr == MyBinaryCharsetNr) return TLiteralKind::Hex;
    return TLiteralKind::Escaped;
}

namespace {

// Appends `value` escaped by `table`, without quotes.
void AppendEscapedPiece(TRowBuilder& out, std::string_view value, const TEscapeTable& table) {
    // Twice the length is the worst case, with every byte escaped; Commit then sets the size to
    // what was really written.
    char* o = out.Reserve(value.size() * 2);
    const char* p = value.data();
    const char* const end = p + value.size();
    while (p < end) {
        // Copy the run of bytes that stay as they are in one go.
        const char* run = p;
        while (p < end && table.pair[static_cast<unsigned char>(*p)][0] == 0) ++p;
        const std::size_t length = static_cast<std::size_t>(p - run);
        if (length > 0) {
            std::memcpy(o, run, length);
            o += length;
        }
        if (p == end) break;
        const auto& pair = table.pair[static_cast<unsigned char>(*p++)];
        *o++ = pair[0];
        *o++ = pair[1];
    }
    out.Commit(o);
}

void AppendHexPiece(TRowBuilder& out, std::string_view value) {
    char* o = out.Reserve(value.size() * 2);
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        *o++ = kHexDigits[byte >> 4];
        *o++ = kHexDigits[byte & 0x0F];
    }
    out.Commit(o);
}

// Calls `piece` for `value` cut into pieces of at most kLiteralPiece bytes.
template <typename F>
void InPieces(std::string_view value, F piece) {
    // The body runs once even for an empty value; 2.5 MiB gives pieces of 1, 1 and 0.5 MiB.
    do {
        const std::size_t n = std::min(value.size(), kLiteralPiece);
        piece(value.substr(0, n));
        value.remove_prefix(n);
    } while (!value.empty());
}

}  // namespace

void AppendEscaped(TRowBuilder& out, std::string_view value, bool backslashEscapes) {
    const TEscapeTable& table = backslashEscapes ? kWithBackslash : kWithoutBackslash;
    out.Append('\'');
    InPieces(value, [&](std::string_view piece) { AppendEscapedPiece(out, piece, table); });
    out.Append('\'');
}

void AppendHex(TRowBuilder& out, std::string_view value) {
    // 0x with no digits after it is not a valid literal, hence the quoted empty string.
    if (value.empty()) {
        out.Append(std::string_view("''"));
        return;
    }
    out.Append(std::string_view("0x"));
    InPieces(value, [&](std::string_view piece) { AppendHexPiece(out, piece); });
}

void AppendLiteral(TRowBuilder& out, std::string_view value, bool isNull, TLiteralKind kind,
                   bool backslashEscapes) {
    if (isNull) {
        out.Append(std::string_view("NULL"));
        return;
    }
    switch (kind) {
        case TLiteralKind::Plain:
            InPieces(value, [&](std::string_view piece) { out.Append(piece); });
            return;
        case TLiteralKind::Quoted:
            out.Append('\'');
            InPieces(value, [&](std::string_view piece) { out.Append(piece); });
            out.Append('\'');
            return;
        case TLiteralKind::Hex:
            AppendHex(out, value);
            return;
        case TLiteralKind::Escaped:
            AppendEscaped(out, value, backslashEscapes);
            return;
    }
}

bool BatchBegins(qint64 n, int batch) noexcept {
    if (batch <= 0) return false;
    // n % 1 is 0 and never 1, so a size of 1 needs its own test. With a size of 3, rows 1, 4 and 7
    // begin a batch.
    return batch == 1 || n % batch == 1;
}

bool BatchEnds(qint64 n, int batch, bool lastRow) noexcept {
    if (batch <= 0) return false;
    // Row n closes a batch when row n + 1 would open one: for a size of 3, row 3 gives 4 % 3 == 1.
    // lastRow closes a batch that is not full.
    return lastRow || batch == 1 || (n + 1) % batch == 1;
}

int RowPercent(qint64 n, qint64 total) noexcept {
    if (total <= 0) return 99;
    const double t = static_cast<double>(n) / static_cast<double>(total) * 100.0;
    if (!(t < 99.0)) return 99;
    return static_cast<int>(std::trunc(t));
}

qint64 InsertBudget(qint64 maxAllowedPacket) noexcept {
    // An unknown server packet leaves 65536, as half the client packet is 8 MiB; a server packet
    // of 100000 lowers the budget to 50000.
    qint64 budget = std::min(kBestInsertBytes, kClientMaxPacket / 2);
    if (maxAllowedPacket > 0) budget = std::min(budget, maxAllowedPacket / 2);
    return budget;
}
