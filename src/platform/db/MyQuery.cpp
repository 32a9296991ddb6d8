/*
 * Runs a statement, keeps its whole result in client memory as a flat array of byte views, and
 * turns single cells into typed field values when they are asked for. InternalOpen fills the
 * columns, the cells and the field definitions; the cursor then picks the row that GetFieldData,
 * Value and IsNull read. Posting goes the other way: InternalPost asks Target for the base table
 * and key, turns the changed values into Params, sends them through RunPrepared, and writes them
 * back into the cells once the server has accepted them. The views own nothing, so result_ and
 * owned_ must live as long as cells_ is read. InternalClose empties all of this together, the
 * learned target included.
 */
#include "platform/db/MyQuery.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTime>
#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>

#include "platform/db/MyClient.h"
#include "platform/rtl/Conversions.h"
#include "platform/rtl/ScopeGuard.h"

namespace {

// The character set number tells bytes from text, since BLOB and TEXT columns share the same type
// codes.
bool IsBinaryColumn(const TMyColumn& c) {
    return c.CharsetNr == MyBinaryCharsetNr;
}

// Column lengths are counted in bytes, so they are divided by the widest character of the column's
// set: 40 bytes with 4-byte characters give 10. An unknown set, or one reporting a width of 0,
// counts as one byte per character.
int CharacterSize(const TMyColumn& c) {
    unsigned maxLength = 1;
    if (const MARIADB_CHARSET_INFO* info =
            mariadb_get_charset_by_nr(static_cast<unsigned>(c.CharsetNr)))
        maxLength = std::max(1u, info->char_maxlen);
    return static_cast<int>(c.Length / maxLength);
}

// Maps the server's column type to the field type that CellValue later switches on, so the two
// must be changed together. Size is set for strings and bytes and stays 0 for the rest.
TFieldDef DefOf(const TMyColumn& c) {
    TFieldDef def{c.Name, TFieldType::ftString, 0};
    switch (c.TypeCode) {
        case MyType::Tiny:
        case MyType::Short:
        case MyType::Int24:
        case MyType::Year:
            def.DataType = TFieldType::ftInteger;
            break;
        case MyType::Long:
            // An unsigned 32-bit value can reach 4294967295, beyond a signed int, so it gets the
            // wider type. The smaller types fit an int even when unsigned.
            def.DataType =
                (c.Flags & MyFlag::Unsigned) ? TFieldType::ftLargeint : TFieldType::ftInteger;
            break;
        case MyType::LongLong:
        case MyType::Bit:
            def.DataType = TFieldType::ftLargeint;
            break;
        case MyType::Float:
        case MyType::Double:
            def.DataType = TFieldType::ftFloat;
            break;
        case MyType::Decimal:
        case MyType::NewDecimal:
            def.DataType = TFieldType::ftBCD;
            break;
        case MyType::Date:
        case MyType::NewDate:
            def.DataType = TFieldType::ftDate;
            break;
        case MyType::Time:
            def.DataType = TFieldType::ftTime;
            break;
        case MyType::DateTime:
        case MyType::Timestamp:
            def.DataType = TFieldType::ftDateTime;
            break;
        case MyType::TinyBlob:
        case MyType::MediumBlob:
        case MyType::LongBlob:
        case MyType::Blob:
        case MyType::Geometry:
        case MyType::Json:
            def.DataType = IsBinaryColumn(c) ? TFieldType::ftBlob : TFieldType::ftMemo;
            break;
        default:  // the string types, ENUM, SET, and NULL
            if (IsBinaryColumn(c)) {
                def.DataType = TFieldType::ftBytes;
                def.Size = static_cast<int>(c.Length);
            } else {
                def.DataType = TFieldType::ftString;
                def.Size = CharacterSize(c);
            }
            break;
    }
    return def;
}

// "HH:MM:SS[.ffffff]" as a time of day; nothing for a duration beyond it.
std::optional<QTime> ParseTime(std::string_view text) {
    int h = 0, m = 0, s = 0, ms = 0;
    const char* p = text.data();
    const char* e = p + text.size();
    // Reads one number at p and moves p past it; on failure p stays put.
    auto number = [&](int& into) {
        const auto r = std::from_chars(p, e, into);
        if (r.ec != std::errc()) return false;
        p = r.ptr;
        return true;
    };
    // Each test for the end comes before the dereference, because the view need not end with a
    // zero byte. The && and || chain also fixes the order: hours, colon, minutes, colon, seconds.
    if (!number(h) || p == e || *p++ != ':' || !number(m) || p == e || *p++ != ':' || !number(s))
        return std::nullopt;
    if (p != e && *p == '.') {
        ++p;
        int digits = 0;
        // Takes at most three fraction digits and pads the missing ones with zeros: ".5" becomes
        // 500 ms, ".123456" becomes 123 ms, with the rest cut off and not rounded.
        for (; p != e && digits < 3; ++p, ++digits) ms = ms * 10 + (*p - '0');
        for (; digits < 3; ++digits) ms *= 10;
    }
    const QTime time(h, m, s, ms);
    // A TIME column can hold more than a day; "838:59:59" parses as numbers but is no valid QTime,
    // so the caller gets nothing and falls back to the text.
    if (!time.isValid()) return std::nullopt;
    return time;
}

// BIT cells arrive as raw bytes, highest first, not as digits: the bytes 01 02 give 1 * 256 + 2 =
// 258. The cast to unsigned char keeps bytes from 80 hex up from being sign-extended over the
// higher bits.
qint64 BitValue(std::string_view bytes) {
    quint64 v = 0;
    for (const char b : bytes) v = (v << 8) | static_cast<unsigned char>(b);
    return static_cast<qint64>(v);
}

// The reverse of BitValue, used for posted values. The width is the bit count rounded up to bytes
// and held within 1 to 8: 10 bits take 2 bytes, so the value 5 becomes 00 05.
QByteArray BitBytes(qint64 value, unsigned long bits) {
    const int width = static_cast<int>(std::clamp<unsigned long>((bits + 7) / 8, 1, 8));
    QByteArray bytes(width, '\0');
    quint64 v = static_cast<quint64>(value);
    // Fills from the last byte backwards, so the lowest bits end up last.
    for (int i = width - 1; i >= 0; --i, v >>= 8) bytes[i] = static_cast<char>(v & 0xFF);
    return bytes;
}

// Converts one cell to the variant for its field type. NULL is told by a missing data pointer and
// not by the length, so an empty string stays an empty string.
QVariant CellValue(const TMyColumn& c, TFieldType type, std::string_view bytes, bool utf8) {
    if (bytes.data() == nullptr) return rtl::NullVariant();
    // Wraps the cell without copying it, so raw must not leave this function; the binary case
    // below makes a deep copy for that reason.
    const QByteArray raw =
        QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
    switch (type) {
        case TFieldType::ftInteger:
            return raw.toInt();
        case TFieldType::ftLargeint:
            if (c.TypeCode == MyType::Bit) return QVariant::fromValue<qint64>(BitValue(bytes));
            if (c.Flags & MyFlag::Unsigned && c.TypeCode == MyType::LongLong) {
                const qulonglong u = raw.toULongLong();
                // Values above 9223372036854775807 do not fit a qint64 and would turn negative, so
                // these keep the unsigned type. Smaller ones go on to the signed conversion, like
                // other large integers.
                if (u > static_cast<qulonglong>(std::numeric_limits<qint64>::max())) return u;
            }
            return QVariant::fromValue<qint64>(raw.toLongLong());
        case TFieldType::ftFloat:
        case TFieldType::ftBCD:
            return raw.toDouble();
        case TFieldType::ftDate: {
            const QDate date =
                QDate::fromString(QString::fromLatin1(raw), QStringLiteral("yyyy-MM-dd"));
            return date.isValid() ? QVariant(date) : rtl::NullVariant();  // the zero date
        }
        case TFieldType::ftTime:
            if (const auto time = ParseTime(bytes)) return *time;
            return QString::fromLatin1(raw);  // a duration, shown as the server wrote it
        case TFieldType::ftDateTime: {
            const QDate date =
                QDate::fromString(QString::fromLatin1(raw.left(10)), QStringLiteral("yyyy-MM-dd"));
            // The date takes the first 10 characters and the time starts at 11, after the
            // separator. Text with no time part counts as midnight.
            const auto time = bytes.size() > 11 ? ParseTime(bytes.substr(11)) : QTime(0, 0);
            // A zero date or an unreadable time makes the whole value NULL rather than half a
            // timestamp.
            if (!date.isValid() || !time) return rtl::NullVariant();
            return QDateTime(date, *time);
        }
        case TFieldType::ftBytes:
        case TFieldType::ftBlob:
            return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
        default:
            return TMyConnection::DecodeText(bytes, utf8);
    }
}

// Doubles the backticks inside a name so that it cannot end the quoting early: a`b becomes `a``b`.
// Names cannot be bound as parameters, so they go into the statement text through here.
QString QuoteName(const QString& name) {
    QString quoted = name;
    quoted.replace(QLatin1Char('`'), QLatin1String("``"));
    return QLatin1Char('`') + quoted + QLatin1Char('`');
}

}  // namespace

// One value of a prepared statement, in the form the text protocol would
// have returned it (so a posted record reads like a fetched one).
struct TMyQuery::Param {
    QByteArray Bytes;
    bool Null = false;
    bool Integer = false;
    bool Binary = false;
    // RunPrepared hands the library the addresses of this field and of Length, so a Param must
    // stay where it is until the statement has run.
    long long IntValue = 0;
    unsigned long Length = 0;

    // Chooses the form by the variant's type. The order matters: NULL comes first, and the
    // unsigned 64-bit types come before the general integer case.
    static Param Of(const QVariant& value, bool unicode) {
        Param p;
        const int id = value.metaType().id();
        if (rtl::VarIsNull(value) || rtl::VarIsEmpty(value)) {
            p.Null = true;
        } else if (id == QMetaType::QByteArray) {
            p.Bytes = value.toByteArray();
            p.Binary = true;
        } else if (id == QMetaType::Bool) {
            p.Integer = true;
            p.IntValue = value.toBool() ? 1 : 0;
        } else if (id == QMetaType::ULongLong || id == QMetaType::ULong) {
            // Sent as decimal text because a value above the signed 64-bit range would not fit
            // IntValue.
            p.Bytes = QByteArray::number(value.toULongLong());
        } else if (rtl::VarIsOrdinal(value)) {
            p.Integer = true;
            p.IntValue = value.toLongLong();
        } else if (rtl::VarIsFloat(value)) {
            // Uses the fewest digits that still read back as the same double, so 0.1 is sent as
            // "0.1".
            p.Bytes = QByteArray::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
        } else if (id == QMetaType::QDate) {
            p.Bytes = value.toDate().toString(QStringLiteral("yyyy-MM-dd")).toLatin1();
        } else if (id == QMetaType::QTime) {
            p.Bytes = value.toTime().toString(QStringLiteral("HH:mm:ss.zzz")).toLatin1();
        } else if (id == QMetaType::QDateTime) {
            p.Bytes =
                value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toLatin1();
        } else {
            p.Bytes = TMyConnection::EncodeText(value.toString(), unicode);
        }
        return p;
    }

    // Cell bytes as they were fetched: binary for a binary column, else text
    // in the session's character set.
    static Param Raw(std::string_view bytes, bool binary) {
        // A view without data becomes NULL here too, following the same rule as the cells.
        Param p;
        p.Null = bytes.data() == nullptr;
        p.Bytes = QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
        p.Binary = binary;
        return p;
    }

    // The cell bytes of this value in `column`.
    QByteArray CellBytes(const TMyColumn& column) const {
        if (!Integer) return Bytes;
        if (column.TypeCode == MyType::Bit) return BitBytes(IntValue, column.Length);
        return QByteArray::number(IntValue);
    }
};

TMyQuery::TMyQuery(TMyConnection* connection) : TMySessionUser(connection) {}

TMyQuery::~TMyQuery() {
    // Closes here because a base class destructor could no longer reach this class's overrides.
    Close();
}

void TMyQuery::SetSQL(const QString& sql) {
    Close();
    sql_ = sql;
}

void TMyQuery::InternalOpen() {
    TMyConnection& session = ReadySession();
    session.Send(session.EncodeText(sql_));
    MYSQL* h = session.Handle();

    MyResultPtr result;
    if (mysql_field_count(h) > 0) {
        result.reset(mysql_store_result(h));
        // The statement has columns, so a missing result means the fetch failed and not that there
        // were no rows.
        if (!result) session.RaiseLastError();
    }
    // Whatever follows (the status of a CALL, further row sets) is dropped so
    // the session is ready for the next statement.
    session.DrainResults(nullptr);

    utf8_ = session.Utf8();
    if (result) {
        columns_ = ReadColumns(result.get(), utf8_);
        rowCount_ = static_cast<size_t>(mysql_num_rows(result.get()));
        const size_t width = columns_.size();
        cells_.reserve(rowCount_ * width);
        // Stores row after row, so the cell at row r and column c sits at r * width + c, which is
        // how Cell finds it. The lengths belong to the row just fetched and must be read before
        // the next fetch; they also keep zero bytes inside binary values.
        while (MYSQL_ROW row = mysql_fetch_row(result.get())) {
            const unsigned long* lengths = mysql_fetch_lengths(result.get());
            for (size_t c = 0; c < width; ++c)
                cells_.push_back(row[c] ? std::string_view(row[c], lengths[c])
                                        : std::string_view());
        }
        // Moving the pointer leaves the result's memory in place, so the views gathered above stay
        // valid.
        result_ = std::move(result);
    }
    std::vector<TFieldDef>& defs = MutableFieldDefs();
    defs.clear();
    // One definition per column in the same order, so a field number is also a column number.
    for (const TMyColumn& column : columns_) defs.push_back(DefOf(column));
    cursor_ = 0;
}

void TMyQuery::InternalClose() noexcept {
    result_.reset();
    columns_.clear();
    cells_.clear();
    owned_.clear();
    rowCount_ = 0;
    cursor_ = 0;
    // The next statement may read another table, so the target must be learned again.
    target_.reset();
    MutableFieldDefs().clear();
}

qint64 TMyQuery::InternalRecNo() const {
    // Record numbers start at 1. Past the last row the number stays at the row count, which is 0
    // for an empty result.
    return static_cast<qint64>(InternalEof() ? rowCount_ : cursor_ + 1);
}

void TMyQuery::InternalNext() {
    if (cursor_ < rowCount_) ++cursor_;
}

void TMyQuery::InternalRefresh() {
    const size_t position = cursor_;
    InternalClose();
    InternalOpen();
    // InternalOpen moves the cursor to 0, so the old position is saved first and then limited:
    // index 7 with 5 rows left becomes 4. The test for no rows keeps rowCount_ - 1 from wrapping
    // around.
    cursor_ = rowCount_ == 0 ? 0 : std::min(position, rowCount_ - 1);
}

QVariant TMyQuery::GetFieldData(int def) const {
    // Cell does no range check, so the cursor must stand on a row when this is called.
    return CellValue(columns_[static_cast<size_t>(def)],
                     FieldDefs()[static_cast<size_t>(def)].DataType, Cell(cursor_, def), utf8_);
}

const TMyColumn& TMyQuery::Column(int index) const {
    if (index < 0 || index >= ColumnCount())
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
    // Called for its range check alone; a bad index is thus reported before a missing record.
    Column(index);
    if (InternalEof()) throw Exception(QStringLiteral("No current record"));
}

bool TMyQuery::IsNull(int index) const {
    CheckCell(index);
    return Cell(cursor_, index).data() == nullptr;
}

std::string_view TMyQuery::Value(int index) const {
    CheckCell(index);
    const std::string_view cell = Cell(cursor_, index);
    return cell.data() ? cell : std::string_view();
}

QString TMyQuery::AsString(int index) const {
    return TMyConnection::DecodeText(Value(index), utf8_);
}

// --- Posting -------------------------------------------------------------------------

bool TMyQuery::OwnedByTarget(int column) const {
    const TMyColumn& c = columns_[static_cast<size_t>(column)];
    return target_ && !c.OrgName.isEmpty() && c.OrgTable == target_->Table &&
           c.Database == target_->Database && c.Table == target_->Alias;
}

// Learns the table and key at the first post and returns the stored answer until the query closes.
const TMyQuery::PostTarget& TMyQuery::Target() {
    if (target_) return *target_;
    std::optional<PostTarget> found;
    for (const TMyColumn& c : columns_) {
        if (c.OrgTable.isEmpty()) continue;  // an expression or a derived table
        if (!found) {
            // The first column with a table sets the candidate, and later ones must match it in
            // table, database and alias. A table joined to itself under two aliases is therefore
            // refused, as a column would not tell which of the two rows it belongs to.
            found = PostTarget{c.Database, c.OrgTable, c.Table, {}};
        } else if (c.OrgTable != found->Table || c.Database != found->Database ||
                   c.Table != found->Alias) {
            throw EDatabaseError(
                QStringLiteral("The query reads more than one table (%1 and %2); it cannot post")
                    .arg(found->Alias, c.Table));
        }
    }
    if (!found) throw EDatabaseError(QStringLiteral("The query reads no table; it cannot post"));

    const QString table = found->Database.isEmpty()
                              ? QuoteName(found->Table)
                              : QuoteName(found->Database) + u'.' + QuoteName(found->Table);
    // A second query on the same session is possible because this one's rows are already in
    // memory.
    TMyQuery keys(Connection());
    keys.SetSQL(QStringLiteral("SHOW KEYS FROM ") + table +
                QStringLiteral(" WHERE Key_name = 'PRIMARY'"));
    keys.Open();
    target_ = std::move(found);
    // Set for OwnedByTarget while the keys are read, forgotten unless complete.
    rtl::TScopeGuard forgetTarget([this] { target_.reset(); });
    // A key over several columns gives one row per column, and each must be found in the result; a
    // partial key could match more than one record. If the statement reads a key column twice, the
    // first is used.
    for (; !keys.Eof(); keys.Next()) {
        const QString name = keys.AsString(QStringLiteral("Column_name"));
        int column = -1;
        for (int i = 0; i < ColumnCount() && column < 0; ++i)
            if (OwnedByTarget(i) &&
                columns_[static_cast<size_t>(i)].OrgName.compare(name, Qt::CaseInsensitive) == 0)
                column = i;
        if (column < 0)
            throw EDatabaseError(
                QStringLiteral("The query does not read the key column %1 of table %2; it "
                               "cannot post")
                    .arg(name, target_->Table));
        target_->KeyColumns.push_back(column);
    }
    if (target_->KeyColumns.empty())
        throw EDatabaseError(QStringLiteral("Table %1 has no primary key; the query cannot post")
                                 .arg(target_->Table));
    // Reached when the key is complete; an exception before this point lets the guard clear
    // target_, so the next post starts afresh.
    forgetTarget.Dismiss();
    return *target_;
}

// Copies bytes into storage that lasts until the query closes and returns a view of it. Each copy
// has its own heap block, so views stay valid when owned_ grows.
std::string_view TMyQuery::Keep(const QByteArray& bytes) {
    // Never empty, so that an empty value keeps a pointer and does not read
    // as NULL.
    auto copy = std::make_unique<char[]>(static_cast<size_t>(bytes.size()) + 1);
    std::memcpy(copy.get(), bytes.constData(), static_cast<size_t>(bytes.size()));
    const std::string_view view(copy.get(), static_cast<size_t>(bytes.size()));
    owned_.push_back(std::move(copy));
    return view;
}

// The values are indexed by column. The cells are changed after the server has accepted the
// statement, so a failed post leaves the fetched record as it was.
void TMyQuery::InternalPost(const std::vector<TPostValue>& values, bool inserting) {
    TMyConnection& session = ReadySession();
    const PostTarget& target = Target();
    const bool unicode = session.UnicodeTextMode();

    std::vector<int> assigned;
    std::vector<Param> params;
    QStringList names;
    for (int i = 0; i < ColumnCount(); ++i) {
        if (!values[static_cast<size_t>(i)].Modified) continue;
        const TMyColumn& c = columns_[static_cast<size_t>(i)];
        if (!OwnedByTarget(i))
            throw EDatabaseError(
                QStringLiteral("Field '%1' is not a column of table %2; it cannot be posted")
                    .arg(c.Name, target.Table));
        assigned.push_back(i);
        // assigned, params and names grow together, so entry i of each describes the same column.
        // The key values of an UPDATE are appended to params later, behind these.
        params.push_back(Param::Of(values[static_cast<size_t>(i)].Value, unicode));
        names << QuoteName(c.OrgName);
    }
    if (!inserting && assigned.empty()) return;  // nothing changed

    const QString table = target.Database.isEmpty()
                              ? QuoteName(target.Table)
                              : QuoteName(target.Database) + u'.' + QuoteName(target.Table);
    QString sql;
    // With no assigned column this yields "INSERT INTO t () VALUES ()", which the server accepts
    // as a row of defaults.
    if (inserting) {
        QStringList markers;
        for (qsizetype i = 0; i < names.size(); ++i) markers << QStringLiteral("?");
        sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                  .arg(table, names.join(QStringLiteral(", ")), markers.join(QStringLiteral(", ")));
    } else {
        QStringList sets, keys;
        for (const QString& name : names) sets << name + QStringLiteral(" = ?");
        for (const int k : target.KeyColumns) {
            keys << QuoteName(columns_[static_cast<size_t>(k)].OrgName) + QStringLiteral(" = ?");
            // The key comes from the stored cell and not from the edited value, so an UPDATE that
            // changes the key still finds the old row. These params follow the SET values because
            // markers are filled from left to right.
            params.push_back(
                Param::Raw(Cell(cursor_, k), IsBinaryColumn(columns_[static_cast<size_t>(k)])));
        }
        sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                  .arg(table, sets.join(QStringLiteral(", ")), keys.join(QStringLiteral(" AND ")));
    }

    quint64 insertId = 0;
    const qint64 rows = RunPrepared(session, sql, params, insertId);
    // Works on matched rows, not changed ones, so posting values equal to the stored ones is no
    // error.
    if (!inserting && rows == 0)
        throw EDatabaseError(
            QStringLiteral("The record is no longer in table %1 (deleted, or its key changed)")
                .arg(target.Table));

    const size_t width = columns_.size();
    // An insert starts with every cell NULL, an update with the current cells; the posted values
    // are then laid over them.
    std::vector<std::string_view> row(width);
    if (!inserting)
        for (size_t c = 0; c < width; ++c) row[c] = Cell(cursor_, static_cast<int>(c));
    for (size_t i = 0; i < assigned.size(); ++i) {
        const size_t c = static_cast<size_t>(assigned[i]);
        row[c] = params[i].Null ? std::string_view() : Keep(params[i].CellBytes(columns_[c]));
    }
    if (inserting && insertId != 0)
        for (size_t c = 0; c < width; ++c)
            if ((columns_[c].Flags & MyFlag::AutoIncrement) && row[c].data() == nullptr &&
                OwnedByTarget(static_cast<int>(c)))
                row[c] = Keep(QByteArray::number(insertId));

    // The offset is the cursor row times the width: row 2 of 5 columns starts at cell 10. An
    // insert goes in front of the current row, or at the end when past the last one, and the
    // unmoved cursor then stands on the new record.
    const auto at = cells_.begin() + static_cast<std::ptrdiff_t>(cursor_ * width);
    if (inserting) {
        cells_.insert(at, row.begin(), row.end());
        ++rowCount_;
    } else {
        std::copy(row.begin(), row.end(), at);
    }
}

// params must not be resized between binding and execution, because the binds point into its
// elements.
qint64 TMyQuery::RunPrepared(TMyConnection& session, const QString& sql, std::vector<Param>& params,
                             quint64& insertId) {
    session.CheckIdle();
    const QByteArray text = session.EncodeText(sql);
    const MyStatementPtr statement(mysql_stmt_init(session.Handle()));
    if (!statement) session.RaiseLastError();
    MYSQL_STMT* st = statement.get();
    // Errors of a prepared statement are kept on its own handle, so they are read from there and
    // passed to the session to raise.
    auto raise = [&] {
        session.RaiseError(static_cast<int>(mysql_stmt_errno(st)),
                           QString::fromUtf8(mysql_stmt_error(st)));
    };
    if (mysql_stmt_prepare(st, text.constData(), static_cast<unsigned long>(text.size())) != 0)
        raise();

    std::vector<MYSQL_BIND> binds(params.size());
    for (size_t i = 0; i < params.size(); ++i) {
        Param& p = params[i];
        MYSQL_BIND& b = binds[i];
        // The library reads more members than are set below, so the rest must be zero.
        std::memset(&b, 0, sizeof b);
        if (p.Null) {
            b.buffer_type = MYSQL_TYPE_NULL;
        } else if (p.Integer) {
            b.buffer_type = MYSQL_TYPE_LONGLONG;
            b.buffer = &p.IntValue;
        } else {
            // Binary values are bound as BLOB so that the server does not treat them as text in
            // the session's character set.
            b.buffer_type = p.Binary ? MYSQL_TYPE_BLOB : MYSQL_TYPE_STRING;
            b.buffer = p.Bytes.data();
            p.Length = static_cast<unsigned long>(p.Bytes.size());
            b.buffer_length = p.Length;
            b.length = &p.Length;
        }
    }
    // An INSERT without assigned columns has no markers, so there is nothing to bind.
    if (!binds.empty() && mysql_stmt_bind_param(st, binds.data()) != 0) raise();
    if (mysql_stmt_execute(st) != 0) raise();

    insertId = mysql_stmt_insert_id(st);
    qint64 rows = static_cast<qint64>(mysql_stmt_affected_rows(st));
    // An UPDATE that finds its row but changes nothing counts 0 changed rows;
    // the server's status line tells how many it matched.
    if (const char* info = mysql_info(session.Handle())) {
        static constexpr char kMatched[] = "Rows matched: ";
        // For "Rows matched: 1  Changed: 0  Warnings: 0" the number after the prefix gives 1,
        // where the affected count would be 0. The - 1 leaves out the closing zero byte, and other
        // statements keep the affected count.
        if (std::strncmp(info, kMatched, sizeof kMatched - 1) == 0)
            rows = std::strtoll(info + sizeof kMatched - 1, nullptr, 10);
    }
    return rows;
}
