#include "dump/RowStream.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/rtl/Ascii.h"

namespace {

bool OneOf(QStringView word, std::initializer_list<const char*> words) {
    return std::any_of(words.begin(), words.end(), [word](const char* w) {
        return word.compare(QLatin1StringView(w), Qt::CaseInsensitive) == 0;
    });
}

}  // namespace

std::optional<TStreamColumn> StreamColumn(QStringView dataType, QStringView charset,
                                          QStringView sessionCharset) {
    if (OneOf(dataType, {"tinyint", "smallint", "mediumint", "int", "bigint", "decimal", "float",
                         "double", "year"}))
        return TStreamColumn::Number;
    if (OneOf(dataType, {"date", "datetime", "timestamp", "time"})) return TStreamColumn::Temporal;
    if (OneOf(dataType, {"bit"})) return TStreamColumn::Bit;
    if (OneOf(dataType, {"binary", "varbinary", "tinyblob", "blob", "mediumblob", "longblob"}))
        return TStreamColumn::Text;
    if (OneOf(dataType,
              {"char", "varchar", "tinytext", "text", "mediumtext", "longtext", "enum", "set"})) {
        // The stream's bytes are stored as the column's own character set;
        // the INSERT's literal would be converted from the session's.
        if (charset.isEmpty() || charset.compare(u"binary", Qt::CaseInsensitive) == 0 ||
            charset.compare(sessionCharset, Qt::CaseInsensitive) == 0)
            return TStreamColumn::Text;
        return std::nullopt;
    }
    // Spatial values, INET6, UUID and the like take a binary string as
    // their binary form, not as their text.
    return std::nullopt;
}

bool StreamableCharset(QStringView client, QStringView connection) {
    if (client.compare(connection, Qt::CaseInsensitive) != 0) return false;
    // UTF-8 continues a character with bytes of 0x80 and above only; the
    // others have one byte a character.
    return OneOf(client, {"utf8mb4", "utf8mb3", "utf8", "latin1", "latin2", "latin5", "latin7",
                          "ascii", "binary"});
}

namespace {

class THeadReader {
  public:
    THeadReader(QStringView text, bool ansiQuotes) : text_(text), ansiQuotes_(ansiQuotes) {}

    void SkipBlanks() {
        while (at_ < text_.size() && text_[at_].unicode() <= u' ') ++at_;
    }
    bool AtEnd() {
        SkipBlanks();
        return at_ == text_.size();
    }
    // The next word (letters only), or empty.
    QStringView Word() {
        SkipBlanks();
        const qsizetype start = at_;
        while (at_ < text_.size() && rtl::IsAsciiLetter(text_[at_].unicode())) ++at_;
        return text_.mid(start, at_ - start);
    }
    bool Take(QChar c) {
        SkipBlanks();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    // A name, bare or quoted; `bare` gets it without its quotes. False when
    // none stands here.
    bool Name(QStringView* written, QString* bare) {
        SkipBlanks();
        const qsizetype start = at_;
        if (at_ >= text_.size()) return false;
        const QChar open = text_[at_];
        if (open == u'`' || (ansiQuotes_ && open == u'"')) {
            QString name;
            for (++at_;; ++at_) {
                if (at_ >= text_.size()) return false;
                if (text_[at_] == open) {
                    if (at_ + 1 < text_.size() && text_[at_ + 1] == open) {
                        name += open;
                        ++at_;
                        continue;
                    }
                    ++at_;
                    break;
                }
                name += text_[at_];
            }
            if (bare) *bare = name;
        } else {
            while (at_ < text_.size()) {
                const char16_t c = text_[at_].unicode();
                if (!(rtl::IsAsciiAlnum(c) || c == u'_' || c == u'$' || c >= 0x80)) break;
                ++at_;
            }
            if (at_ == start) return false;
            if (bare) *bare = text_.mid(start, at_ - start).toString();
        }
        *written = text_.mid(start, at_ - start);
        return true;
    }
    qsizetype At() const { return at_; }
    void SetAt(qsizetype at) { at_ = at; }

  private:
    QStringView text_;
    bool ansiQuotes_;
    qsizetype at_ = 0;
};

}  // namespace

std::optional<TInsertHead> ReadInsertHead(QStringView head, bool ansiQuotes) {
    THeadReader reader(head, ansiQuotes);
    TInsertHead result;
    const QStringView verb = reader.Word();
    if (OneOf(verb, {"INSERT"})) {
        QStringView next = reader.Word();
        if (OneOf(next, {"IGNORE"})) {
            result.Verb = TInsertHead::TVerb::InsertIgnore;
            next = reader.Word();
        }
        if (!OneOf(next, {"INTO"})) return std::nullopt;
    } else if (OneOf(verb, {"REPLACE"})) {
        result.Verb = TInsertHead::TVerb::Replace;
        if (!OneOf(reader.Word(), {"INTO"})) return std::nullopt;
    } else {
        return std::nullopt;
    }
    // The table: a name, or a database's name, a dot and a name.
    reader.SkipBlanks();
    const qsizetype tableStart = reader.At();
    QStringView part;
    if (!reader.Name(&part, nullptr)) return std::nullopt;
    if (reader.Take(u'.') && !reader.Name(&part, nullptr)) return std::nullopt;
    result.Table = head.mid(tableStart, reader.At() - tableStart).toString();
    if (reader.Take(u'(')) {
        do {
            QStringView written;
            QString bare;
            if (!reader.Name(&written, &bare)) return std::nullopt;
            result.Columns << written.toString();
            result.BareNames << bare;
        } while (reader.Take(u','));
        if (!reader.Take(u')')) return std::nullopt;
    }
    if (!OneOf(reader.Word(), {"VALUES"}) || !reader.AtEnd()) return std::nullopt;
    return result;
}

QString LoadDataStatement(const TInsertHead& head, const QStringList& columns) {
    QString verb;
    if (head.Verb == TInsertHead::TVerb::InsertIgnore) verb = QStringLiteral(" IGNORE");
    if (head.Verb == TInsertHead::TVerb::Replace) verb = QStringLiteral(" REPLACE");
    // The name is never opened: the session serves its stream whatever
    // name the server asks for. Separators as hexadecimal literals read the
    // same under every SQL mode.
    return QStringLiteral("LOAD DATA LOCAL INFILE 'arkavo-rows'") + verb +
           QStringLiteral(" INTO TABLE ") + head.Table +
           QStringLiteral(
               " CHARACTER SET binary FIELDS TERMINATED BY 0x09 ESCAPED BY 0x5C "
               "LINES TERMINATED BY 0x0A (") +
           columns.join(QStringLiteral(", ")) + u')';
}

QString StreamColumnName(const QString& bareName) {
    QString doubled = bareName;
    doubled.replace(u'`', QStringLiteral("``"));
    return u'`' + doubled + u'`';
}

namespace {

// What a byte of a value becomes in the stream: itself (0), or a backslash
// and this letter. The separators, the escape, and the bytes a reader
// could take for them.
struct TStreamEscapes {
    std::array<char, 256> letter{};
    constexpr TStreamEscapes() {
        letter['\t'] = 't';
        letter['\n'] = 'n';
        letter['\r'] = 'r';
        letter['\0'] = '0';
        letter['\\'] = '\\';
    }
};
constexpr TStreamEscapes kStreamEscapes;

inline void AppendValueByte(std::string& out, unsigned char byte) {
    const char letter = kStreamEscapes.letter[byte];
    if (letter == 0) {
        out += static_cast<char>(byte);
    } else {
        out += '\\';
        out += letter;
    }
}

inline bool IsBlank(char c) {
    return static_cast<unsigned char>(c) <= ' ';
}

inline int HexValue(char c) {
    return rtl::AsciiHexValue(static_cast<unsigned char>(c));
}

// Bytes that end a run of string bytes copied as they are: the quote, the
// escape, and the bytes the stream escapes.
struct TStringStops {
    std::array<bool, 256> stop{};
    constexpr TStringStops() {
        for (const unsigned char c : {'\'', '\\', '\t', '\n', '\r', '\0'}) stop[c] = true;
    }
};
constexpr TStringStops kStringStops;

// Converts the string literal whose body starts at `p` (after its opening
// quote); `p` ends after its closing quote. False when the text ends first.
bool AppendString(const char*& p, const char* end, bool backslashEscapes, std::string& out) {
    for (;;) {
        const char* run = p;
        while (p < end && !kStringStops.stop[static_cast<unsigned char>(*p)]) ++p;
        out.append(run, static_cast<std::size_t>(p - run));
        if (p >= end) return false;
        const char c = *p++;
        if (c == '\'') {
            if (p < end && *p == '\'') {
                out += '\'';
                ++p;
                continue;
            }
            return true;
        }
        if (c == '\\' && backslashEscapes) {
            if (p >= end) return false;
            const char e = *p++;
            switch (e) {
                // The server reads these as the stream reads them.
                case '0':
                case 'n':
                case 'r':
                case 'Z':
                case 'b':
                case 't':
                case '\\':
                    out += '\\';
                    out += e;
                    break;
                // A string keeps the backslash before % and _ (for LIKE).
                case '%':
                case '_':
                    out += "\\\\";
                    out += e;
                    break;
                default:
                    AppendValueByte(out, static_cast<unsigned char>(e));
            }
            continue;
        }
        AppendValueByte(out, static_cast<unsigned char>(c));
    }
}

// Converts the digits of a hexadecimal literal (after 0x) at `p` into the
// bytes they stand for (an odd count has a zero before it).
bool AppendHexBytes(const char*& p, const char* end, std::string& out) {
    const char* start = p;
    while (p < end && HexValue(*p) >= 0) ++p;
    if (p == start) return false;
    const char* d = start;
    if ((p - start) % 2 == 1) AppendValueByte(out, static_cast<unsigned char>(HexValue(*d++)));
    for (; d < p; d += 2)
        AppendValueByte(out, static_cast<unsigned char>(HexValue(d[0]) * 16 + HexValue(d[1])));
    return true;
}

bool IsNumberByte(char c) {
    return (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '-' || c == '+';
}

}  // namespace

bool AppendStreamRows(std::string_view rows, const TRowStreamPlan& plan, std::string& out) {
    const char* p = rows.data();
    const char* const end = p + rows.size();
    const std::size_t columns = plan.Columns.size();
    for (;;) {
        while (p < end && IsBlank(*p)) ++p;
        if (p >= end || *p != '(') return false;
        ++p;
        for (std::size_t column = 0;; ++column) {
            if (p >= end || column >= columns) return false;
            const TStreamColumn kind = plan.Columns[column];
            const char c = *p;
            if (c == '\'') {
                ++p;
                if (!AppendString(p, end, plan.BackslashEscapes, out)) return false;
            } else if ((c == 'N' || c == 'n') && end - p >= 4 &&
                       rtl::AsciiUpper(static_cast<unsigned char>(p[1])) == u'U' &&
                       rtl::AsciiUpper(static_cast<unsigned char>(p[2])) == u'L' &&
                       rtl::AsciiUpper(static_cast<unsigned char>(p[3])) == u'L') {
                p += 4;
                out += "\\N";
            } else if (c == '0' && end - p >= 2 && (p[1] == 'x' || p[1] == 'X')) {
                if (kind != TStreamColumn::Text && kind != TStreamColumn::Bit) return false;
                p += 2;
                if (!AppendHexBytes(p, end, out)) return false;
            } else if ((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.') {
                if (kind != TStreamColumn::Number) return false;
                const char* start = p;
                while (p < end && IsNumberByte(*p)) ++p;
                out.append(start, static_cast<std::size_t>(p - start));
            } else {
                return false;
            }
            if (p >= end) return false;
            if (*p == ',') {
                out += '\t';
                ++p;
                continue;
            }
            if (*p != ')' || column + 1 != columns) return false;
            ++p;
            out += '\n';
            break;
        }
        while (p < end && IsBlank(*p)) ++p;
        if (p == end) return true;
        if (*p != ',') return false;
        ++p;
    }
}

TRowStreamSource::TRowStreamSource(const TRowStreamPlan& plan, std::vector<std::string_view> rows)
    : plan_(plan), rows_(std::move(rows)) {}

qint64 TRowStreamSource::Read(char* buffer, qint64 capacity) noexcept {
    if (refused_) return -1;
    try {
        while (served_ == buffer_.size()) {
            if (next_ == rows_.size()) return 0;
            buffer_.clear();
            served_ = 0;
            if (!AppendStreamRows(rows_[next_++], plan_, buffer_)) {
                refused_ = true;
                return -1;
            }
        }
        const std::size_t n = std::min(buffer_.size() - served_,
                                       static_cast<std::size_t>(std::max<qint64>(0, capacity)));
        std::memcpy(buffer, buffer_.data() + served_, n);
        served_ += n;
        return static_cast<qint64>(n);
    } catch (...) {
        refused_ = true;  // out of memory: the INSERTs run instead
        return -1;
    }
}

QString TRowStreamSource::Failure() const {
    return QStringLiteral("A row of the stream cannot be carried as a field of LOAD DATA");
}
