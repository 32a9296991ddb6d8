/*
 * Decodes single binary-log events from their raw bytes, keeping no state and doing no I/O.
 * EventLength tells a caller how much to read for an event, and ReadHeader then confirms that the
 * bytes are exactly that long. ChecksumOn, asked of the format description, gives the flag that
 * ReadRotate and ReadQuery need to keep the trailing checksum out of the text they return.
 */
#include "app/binlog/LogEvents.h"

#include <zlib.h>

namespace LogEvents {

namespace {

constexpr std::size_t kChecksumSize = 4;

// Goes from the highest byte down, so the bytes 01 02 give 0x0201, or 513. Bounds are not checked
// here; callers compare the size first.
quint64 Little(std::string_view bytes, std::size_t at, int size) {
    quint64 value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

}  // namespace

quint32 EventLength(std::string_view head) {
    if (head.size() < static_cast<std::size_t>(kHeaderSize)) return 0;
    return static_cast<quint32>(Little(head, 9, 4));
}

std::optional<THeader> ReadHeader(std::string_view event) {
    if (event.size() < static_cast<std::size_t>(kHeaderSize)) return std::nullopt;
    THeader h;
    h.timestamp = static_cast<quint32>(Little(event, 0, 4));
    h.type = static_cast<quint8>(event[4]);
    h.serverId = static_cast<quint32>(Little(event, 5, 4));
    h.length = EventLength(event);
    h.nextPosition = static_cast<quint32>(Little(event, 13, 4));
    h.flags = static_cast<quint16>(Little(event, 17, 2));
    if (h.length != event.size()) return std::nullopt;
    return h;
}

bool ChecksumOn(std::string_view formatDescription) {
    // The algorithm's byte sits before the description's own four checksum
    // bytes: 1 is CRC-32, 0 none.
    if (formatDescription.size() < kHeaderSize + kChecksumSize + 1) return false;
    return formatDescription[formatDescription.size() - kChecksumSize - 1] == 1;
}

bool ChecksumHolds(std::string_view event) {
    if (event.size() < kChecksumSize) return false;
    const std::size_t body = event.size() - kChecksumSize;
    const uLong crc =
        crc32(0L, reinterpret_cast<const Bytef*>(event.data()), static_cast<uInt>(body));
    return crc == Little(event, body, 4);
}

std::optional<TRotate> ReadRotate(std::string_view event, bool checksum) {
    // For an event shorter than its checksum this unsigned value wraps, but it is not used until
    // the size check below has passed.
    const std::size_t end = event.size() - (checksum ? kChecksumSize : 0);
    if (event.size() < kHeaderSize + 8 + (checksum ? kChecksumSize : 0)) return std::nullopt;
    TRotate r;
    r.position = Little(event, kHeaderSize, 8);
    r.file =
        QByteArray(event.data() + kHeaderSize + 8, static_cast<qsizetype>(end - kHeaderSize - 8));
    return r;
}

std::optional<TGtid> ReadGtid(std::string_view event) {
    // After the header: the sequence number, then the domain.
    if (event.size() < kHeaderSize + 12) return std::nullopt;
    TGtid g;
    g.sequence = Little(event, kHeaderSize, 8);
    g.domain = static_cast<quint32>(Little(event, kHeaderSize + 8, 4));
    // The server id comes from the common header, not from the GTID's own fields.
    g.server = static_cast<quint32>(Little(event, 5, 4));
    return g;
}

std::optional<TQuery> ReadQuery(std::string_view event, bool checksum) {
    // After the header: the thread, the time it took, the database's
    // length, the error, the status variables' length; then the variables,
    // the database with a NUL after it, and the statement.
    constexpr std::size_t kPostHeader = 13;
    const std::size_t tail = checksum ? kChecksumSize : 0;
    if (event.size() < kHeaderSize + kPostHeader + tail) return std::nullopt;
    const std::size_t end = event.size() - tail;
    const auto databaseLength = static_cast<std::size_t>(Little(event, kHeaderSize + 8, 1));
    // With 20 bytes of status variables the database starts at 19 + 13 + 20 = 52; if it is "shop",
    // its NUL is at 56 and the statement starts at 57.
    const std::size_t database = kHeaderSize + kPostHeader + Little(event, kHeaderSize + 11, 2);
    // Both lengths come from the event itself, so they are checked against its end before any
    // copy. A statement of zero length is accepted.
    if (database + databaseLength + 1 > end) return std::nullopt;
    TQuery q;
    q.database = QByteArray(event.data() + database, static_cast<qsizetype>(databaseLength));
    const std::size_t text = database + databaseLength + 1;
    q.text = QByteArray(event.data() + text, static_cast<qsizetype>(end - text));
    return q;
}

QByteArray TGtid::Text() const {
    return QByteArray::number(domain) + '-' + QByteArray::number(server) + '-' +
           QByteArray::number(sequence);
}

}  // namespace LogEvents
