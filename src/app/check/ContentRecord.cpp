/*
 * Writes, reads back and compares a record of what a database held. TRowDigests hooks into a dump
 * and turns its rows into a count and a SHA-256 per table, while ReadObjects lists the objects
 * from the catalogue; TContentRecord::Text puts both into comment lines. TContentRecordReader goes
 * through a script piece by piece, keeps only the block that may be its last, and parses it when
 * Record or Problem is asked. CompareContent then sets a record against fresh objects and digests.
 * Writer and parser must agree on the fields, which are separated by single blanks.
 */
#include "app/check/ContentRecord.h"

#include <openssl/evp.h>

#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "dump/DADump.h"
#include "platform/db/MyConnection.h"
#include "platform/db/MyQuery.h"
#include "platform/rtl/Conversions.h"
#include "platform/zip/ZipArchive.h"

namespace {

const QByteArray kFirstLine = QByteArrayLiteral("-- arkavo-record 1");
// The line of the backup's place in the binary log, right before the record.
const QByteArray kPlacePrefix = QByteArrayLiteral("-- arkavo-binlog ");
// A record line is short (a name of 64 characters in hex, a count and a
// digest); a longer line is the script's own.
constexpr qsizetype kMaxLine = 2048;
// What the reader keeps of a record at most: about a hundred thousand tables.
constexpr std::int64_t kMaxRecord = 32 * 1024 * 1024;

// Hex keeps blanks, line breaks and non-ASCII letters of a name out of the record's fields: "a b"
// becomes 612062.
QByteArray hex(const QString& name) {
    return name.toUtf8().toHex();
}

// The digits are checked first because QByteArray::fromHex skips characters that are not hex
// instead of failing. Empty text gives an empty name, not a failure, so callers that need a name
// test for that themselves.
std::optional<QString> unhex(const QByteArray& text) {
    for (const char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    if (text.size() % 2 != 0) return std::nullopt;
    return QString::fromUtf8(QByteArray::fromHex(text));
}

// The version as one word of printable ASCII.
QByteArray versionWord(const QString& version) {
    QByteArray out = version.toLatin1();
    // A blank inside the version would add a field and make parse refuse the line: "10.6 log" is
    // written as "10.6_log".
    for (char& c : out)
        if (c <= ' ' || c > '~') c = '_';
    return out.isEmpty() ? QByteArrayLiteral("_") : out;
}

QString kindWord(const QString& type) {
    if (type == QLatin1String("TABLE")) return QStringLiteral("tablo");
    if (type == QLatin1String("VIEW")) return QStringLiteral("görünüm");
    if (type == QLatin1String("SEQUENCE")) return QStringLiteral("sequence");
    if (type == QLatin1String("PROCEDURE")) return QStringLiteral("prosedür");
    if (type == QLatin1String("FUNCTION")) return QStringLiteral("fonksiyon");
    if (type == QLatin1String("PACKAGE")) return QStringLiteral("paket");
    if (type == QLatin1String("PACKAGE_BODY")) return QStringLiteral("paket gövdesi");
    if (type == QLatin1String("TRIGGER")) return QStringLiteral("tetikleyici");
    if (type == QLatin1String("EVENT")) return QStringLiteral("zamanlanmış olay");
    return type.toLower();
}

// A GTID position as the server writes it: digits, "-" and ",".
bool PlainGtid(const QString& gtid) {
    return !gtid.isEmpty() && std::all_of(gtid.begin(), gtid.end(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || c == u'-' || c == u',';
    });
}

// Five fields after the prefix, in the order readPlace expects: file "b.1", offset 512, GTID
// 0-1-7, server 1 and time 1000 give "622e31 512 0-1-7 1 1000". A GTID that is empty or holds
// other characters is written as "-", so the field count stays five.
QByteArray placeLine(const TLogPosition& p) {
    return kPlacePrefix + hex(p.file) + ' ' + QByteArray::number(p.offset) + ' ' +
           (PlainGtid(p.gtid) ? p.gtid.toLatin1() : QByteArrayLiteral("-")) + ' ' +
           QByteArray::number(p.serverId) + ' ' + QByteArray::number(p.taken.toMSecsSinceEpoch());
}

std::optional<TLogPosition> readPlace(const QByteArray& line) {
    const QList<QByteArray> f = line.mid(kPlacePrefix.size()).split(' ');
    if (f.size() != 5) return std::nullopt;
    TLogPosition p;
    const std::optional<QString> file = unhex(f[0]);
    bool offset = false, server = false, taken = false;
    p.offset = f[1].toLongLong(&offset);
    p.serverId = f[3].toUInt(&server);
    const qint64 ms = f[4].toLongLong(&taken);
    // One bad field drops the whole place; a GTID given as "-" is no error and leaves gtid empty.
    if (!file || file->isEmpty() || !offset || p.offset < 4 || !server || !taken)
        return std::nullopt;
    p.file = *file;
    if (f[2] != "-") p.gtid = QString::fromLatin1(f[2]);
    p.taken = QDateTime::fromMSecsSinceEpoch(ms);
    return p;
}

// A name as the operator reads it.
QString shown(const QString& name) {
    return rtl::OneLine(TMyConnection::TextForm(name));
}

}  // namespace

TObjectKey TObjectKey::Of(const QString& text) {
    // Only the first blank separates, so a name may hold blanks itself: "TABLE my list" gives
    // TABLE and "my list". This relies on types without blanks, which ReadObjects ensures by
    // writing PACKAGE BODY as PACKAGE_BODY.
    const qsizetype space = text.indexOf(u' ');
    if (space < 0) return {text, QString()};
    return {text.left(space), text.mid(space + 1)};
}

QByteArray TContentRecord::Text() const {
    QByteArray out;
    // The place must come directly before the first line, since the reader forgets it as soon as
    // another non-empty line follows.
    if (logPosition) out += placeLine(*logPosition) + "\r\n";
    out += kFirstLine + "\r\n";
    out += "-- server " + versionWord(server) + "\r\n";
    out += "-- database " + hex(database) + "\r\n";
    for (const QString& object : objects) {
        const TObjectKey key = TObjectKey::Of(object);
        out += "-- object " + key.type.toLatin1() + ' ' + hex(key.name) + "\r\n";
    }
    for (const auto& [name, rows] : tables)
        out += "-- table " + hex(name) + ' ' + QByteArray::number(rows.rows) + ' ' + rows.digest +
               "\r\n";
    // A table with rows counts twice, once as an object and once for its digest: three objects,
    // two of them tables with rows, give "end 5". parse counts the same way.
    out += "-- end " + QByteArray::number(objects.size() + static_cast<qsizetype>(tables.size())) +
           "\r\n";
    return out;
}

// --- Digests of the rows as a backup writes them ------------------------------------

struct TRowDigests::Impl {
    // Rows are short: the digest is fed in runs of many, which costs a
    // fraction of feeding it every row's pieces as they come.
    static constexpr std::size_t kRun = 64 * 1024;

    EVP_MD_CTX* context = EVP_MD_CTX_new();
    QString table;  // the open table, as the dump names it
    // While false, the digest is not started, and table and rows hold nothing of use.
    bool open = false;
    std::int64_t rows = 0;
    TTableRowsMap done;
    std::function<void()> eachRow;
    std::string pending;  // what the digest has not been fed yet

    Impl() { pending.reserve(kRun); }
    ~Impl() { EVP_MD_CTX_free(context); }

    void Feed() {
        EVP_DigestUpdate(context, pending.data(), pending.size());
        pending.clear();
    }

    // Does nothing when no table is open. What is still pending must be fed before the digest is
    // finished, or the last rows would be missing from it. The name is stored unquoted, so that
    // CompareContent finds it under the object's bare name.
    void Close() {
        if (!open) return;
        Feed();
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(context, digest, &length);
        done[TDAIdentifierRules::Unquote(table)] = {
            rows,
            QByteArray(reinterpret_cast<const char*>(digest), static_cast<int>(length)).toHex()};
        open = false;
    }

    // Takes a row in one or more pieces, the last with rowEnds set. A new table name closes the
    // table before it, so the rows of one table must come together: a later stretch would replace
    // the earlier entry. The line break after each row makes rows "1" and "23" digest differently
    // from "12" and "3".
    void Row(const QString& name, std::string_view literals, bool rowEnds) {
        if (!open || name != table) {
            Close();
            table = name;
            rows = 0;
            EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
            open = true;
        }
        // Keeps pending within its reserved 65536 bytes and the bytes in order. With 65000
        // pending, a piece of 1000 first sends the 65000 to the digest and then waits itself; a
        // piece of 65536 or more goes straight in after them.
        if (pending.size() + literals.size() >= kRun) {
            Feed();
            if (literals.size() >= kRun) {
                EVP_DigestUpdate(context, literals.data(), literals.size());
                literals = {};
            }
        }
        pending.append(literals);
        if (!rowEnds) return;
        // Each row ends with a line break, which no literal holds.
        pending.push_back('\n');
        ++rows;
        if (eachRow) eachRow();
    }
};

TRowDigests::TRowDigests(TDADump& dump, std::function<void()> eachRow)
    : impl_(std::make_unique<Impl>()), dump_(dump) {
    // Checked before the hook is set, so a failed construction leaves the dump untouched.
    if (!impl_->context) throw std::bad_alloc();
    impl_->eachRow = std::move(eachRow);
    // The hook holds a bare pointer to Impl, which stays in place on the heap. The destructor
    // takes the hook off again, so the dump has to outlive this object.
    dump_.OnRowRead = [impl = impl_.get()](const QString& table, std::string_view literals,
                                           bool rowEnds) { impl->Row(table, literals, rowEnds); };
}

TRowDigests::~TRowDigests() {
    dump_.OnRowRead = nullptr;
}

TTableRowsMap TRowDigests::Finish() {
    // The last table has no successor whose first row would close it.
    impl_->Close();
    return impl_->done;
}

QStringList ReadObjects(TMyQuery& query) {
    // The exact comparison keeps out a database whose name differs in case.
    const auto in = [](const char* column) {
        return QStringLiteral("%1 = DATABASE() AND BINARY %1 = BINARY DATABASE()")
            .arg(QLatin1String(column));
    };
    query.Close();
    query.SetSQL(
        QStringLiteral(
            "SELECT CASE TABLE_TYPE WHEN 'VIEW' THEN 'VIEW' WHEN 'SEQUENCE' THEN 'SEQUENCE' "
            "ELSE 'TABLE' END, TABLE_NAME FROM information_schema.TABLES WHERE %1 AND "
            "TABLE_TYPE <> 'TEMPORARY' "
            "UNION ALL SELECT REPLACE(ROUTINE_TYPE, ' ', '_'), ROUTINE_NAME FROM "
            "information_schema.ROUTINES WHERE %2 "
            "UNION ALL SELECT 'TRIGGER', TRIGGER_NAME FROM information_schema.TRIGGERS WHERE %3 "
            "UNION ALL SELECT 'EVENT', EVENT_NAME FROM information_schema.EVENTS WHERE %4")
            .arg(in("TABLE_SCHEMA"), in("ROUTINE_SCHEMA"), in("TRIGGER_SCHEMA"),
                 in("EVENT_SCHEMA")));
    query.Open();
    QStringList objects;
    for (; !query.Eof(); query.Next())
        objects << TObjectKey{query.AsString(0), query.AsString(1)}.Text();
    query.Close();
    // Sorted here because the query sets no order; equal sets of objects then give equal lists.
    objects.sort();
    return objects;
}

// --- Reading the record back ----------------------------------------------------------

void TContentRecordReader::Feed(const char* data, std::int64_t size) {
    // A line may be split over several calls: line_, started_ and longLine_ carry its state until
    // the line break arrives.
    const char* p = data;
    const char* const end = data + size;
    while (p < end) {
        const auto* nl = static_cast<const char*>(std::memchr(p, '\n', end - p));
        const char* stop = nl ? nl : end;
        // Only a line that begins as a comment can belong to the record;
        // the rest of the script passes without being copied.
        if (!started_ && stop > p) {
            started_ = true;
            // A carriage return is let in as well, so that a blank CR LF line reaches line() as
            // empty text and does not cancel a record.
            longLine_ = *p != '-' && *p != '\r';
        }
        if (!longLine_) {
            line_.append(p, stop - p);
            // From here to the line break nothing more of this line is copied, however long it is.
            if (line_.size() > kMaxLine) {
                longLine_ = true;
                line_.clear();
            }
        }
        if (!nl) return;
        ++linesRead_;
        if (longLine_) {
            otherLine();
        } else {
            if (line_.endsWith('\r')) line_.chop(1);
            line(line_);
        }
        line_.clear();
        longLine_ = false;
        started_ = false;
        p = nl + 1;
    }
}

void TContentRecordReader::otherLine() {
    // The record is the script's last block: anything after it is not ours.
    lastLineEnds_ = false;
    inRecord_ = false;
    ended_ = false;
    lines_.clear();
    bytes_ = 0;
    placeLine_.clear();
    recordPlace_.clear();
}

void TContentRecordReader::line(const QByteArray& text) {
    if (text.isEmpty()) return;
    // Taken out on every non-empty line, so a place counts only for the line right after it. It is
    // also taken before otherLine() below clears it.
    const QByteArray place = std::exchange(placeLine_, QByteArray());
    lastLineEnds_ = text.startsWith("-- end ");
    if (text == kFirstLine) {
        // An earlier record in the script is dropped here; the last one counts.
        otherLine();
        inRecord_ = true;
        recordPlace_ = place;
        linesBeforeRecord_ = linesRead_ - 1;
        return;
    }
    // The line that cancels a record is still looked at below, since it may be the place line of a
    // following one.
    if (inRecord_ && (ended_ || !text.startsWith("-- "))) otherLine();
    if (!inRecord_) {
        if (text.startsWith(kPlacePrefix)) placeLine_ = text;
        return;
    }
    bytes_ += text.size();
    // A record over the limit is forgotten as if the script had none, so Problem stays empty as
    // well.
    if (bytes_ > kMaxRecord) {
        otherLine();
        return;
    }
    lines_ << text.mid(3);
    if (text.startsWith("-- end ")) ended_ = true;
}

std::optional<TContentRecord> TContentRecordReader::Record() const {
    QString why;
    return parse(why);
}

QString TContentRecordReader::Problem() const {
    QString why;
    parse(why);
    return why;
}

// Gives nothing with `why` left empty when there is no record, and nothing with a reason when
// there is a broken one; Record and Problem each use one half of that.
std::optional<TContentRecord> TContentRecordReader::parse(QString& why) const {
    // No record: the script ends without its first line.
    if (!inRecord_) return std::nullopt;
    // A last line without its line break is the script's own.
    if (!ended_ || longLine_ || !line_.trimmed().isEmpty()) {
        why = QStringLiteral("kaydın sonu yok");
        return std::nullopt;
    }
    const auto bad = [&why](const QByteArray& line) {
        why = QStringLiteral("bozuk satır: %1").arg(QString::fromLatin1(line.left(80)));
        return std::nullopt;
    };
    TContentRecord record;
    qsizetype entries = 0;
    bool named = false;
    for (const QByteArray& l : lines_) {
        // Each branch checks the field count before it uses a field; a line of unknown kind makes
        // the whole record unreadable.
        const QList<QByteArray> f = l.split(' ');
        if (f[0] == "server" && f.size() == 2) {
            record.server = QString::fromLatin1(f[1]);
        } else if (f[0] == "database" && f.size() == 2) {
            const std::optional<QString> name = unhex(f[1]);
            if (!name) return bad(l);
            record.database = *name;
            named = true;
        } else if (f[0] == "object" && f.size() == 3) {
            const std::optional<QString> name = unhex(f[2]);
            if (!name || f[1].isEmpty()) return bad(l);
            record.objects << TObjectKey{QString::fromLatin1(f[1]), *name}.Text();
            ++entries;
        } else if (f[0] == "table" && f.size() == 4) {
            const std::optional<QString> name = unhex(f[1]);
            bool ok = false;
            const std::int64_t rows = f[2].toLongLong(&ok);
            // A SHA-256 is 32 bytes, hence 64 hex characters.
            if (!name || !ok || rows < 0 || f[3].size() != 64) return bad(l);
            record.tables[*name] = {rows, f[3]};
            ++entries;
        } else if (f[0] == "end" && f.size() == 2) {
            bool ok = false;
            // The conversion runs before `ok` is tested. Without that test, text that is no number
            // would read as 0 and pass for a record without entries.
            if (f[1].toLongLong(&ok) != entries || !ok) {
                why = QStringLiteral("kayıttaki satır sayısı tutmuyor");
                return std::nullopt;
            }
        } else {
            return bad(l);
        }
    }
    if (!named || record.database.isEmpty()) {
        why = QStringLiteral("veri tabanının adı yok");
        return std::nullopt;
    }
    // A damaged place only costs the replay its start, not the record.
    if (!recordPlace_.isEmpty()) record.logPosition = readPlace(recordPlace_);
    return record;
}

// --- Comparing -------------------------------------------------------------------------

QStringList CompareContent(const TContentRecord& expected, const QStringList& objects,
                           const TTableRowsMap& tables) {
    QStringList differences;
    const QSet<QString> present(objects.begin(), objects.end());
    QSet<QString> missingTables;
    for (const QString& object : expected.objects) {
        if (present.contains(object)) continue;
        const TObjectKey key = TObjectKey::Of(object);
        // Remembered so that the loop over rows does not report the same table a second time.
        if (key.IsTable()) missingTables << key.name;
        differences << QStringLiteral("%1 %2 yok").arg(kindWord(key.type), shown(key.name));
    }
    // What the backup did not read came from the script alone (an edited
    // archive): the database differs from the backup's as much.
    const QSet<QString> recorded(expected.objects.begin(), expected.objects.end());
    for (const QString& object : objects) {
        if (recorded.contains(object)) continue;
        const TObjectKey key = TObjectKey::Of(object);
        differences << QStringLiteral("%1 %2 yedekte yok").arg(kindWord(key.type), shown(key.name));
    }
    for (const QString& object : expected.objects) {
        const TObjectKey key = TObjectKey::Of(object);
        if (!key.IsTable()) continue;
        const QString& name = key.name;
        if (missingTables.contains(name)) continue;
        const auto e = expected.tables.find(name);
        const auto a = tables.find(name);
        // A table without rows has no entry, so a missing one stands for 0 rows and an empty
        // digest: empty on both sides is equal, while 10 recorded rows against no entry are
        // reported as 10 and 0.
        const TTableRows want = e == expected.tables.end() ? TTableRows{} : e->second;
        const TTableRows got = a == tables.end() ? TTableRows{} : a->second;
        // Digests are compared only when the counts agree, which keeps it to one text per table.
        if (want.rows != got.rows)
            differences << QStringLiteral("tablo %1: yedekte %2 satır, sunucuda %3 satır")
                               .arg(shown(name), QString::number(want.rows),
                                    QString::number(got.rows));
        else if (want.digest != got.digest)
            differences << QStringLiteral("tablo %1: satırların içeriği farklı").arg(shown(name));
    }
    return differences;
}

QString DifferenceSummary(const QStringList& differences) {
    constexpr qsizetype kShown = 5;
    QString text = QStringLiteral("%1 fark bulundu: ").arg(differences.size()) +
                   differences.mid(0, kShown).join(QStringLiteral("; "));
    // Seven differences give the count 7, the first five texts and the dots; exactly five give no
    // dots.
    if (differences.size() > kShown) text += QStringLiteral("; ...");
    return text;
}
