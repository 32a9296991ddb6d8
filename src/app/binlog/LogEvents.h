#pragma once

// The few things the log archiver and the replay read in the server's
// binary-log events: the common header, the rotation to the next file, the
// format description (whether events carry a checksum), the GTID of an event
// group and a statement's database and text. Pure
// functions over an event's bytes, exactly as a log file holds them.

#include <QByteArray>
#include <QtGlobal>
#include <optional>
#include <string_view>

namespace LogEvents {

// Every log file begins with these four bytes.
inline constexpr std::string_view kMagic{"\xFE\x62\x69\x6E", 4};
inline constexpr qint64 kFirstEventOffset = 4;
inline constexpr int kHeaderSize = 19;

// The event types the archiver looks at.
enum TType : quint8 {
    kQuery = 2,
    kStop = 3,
    kRotate = 4,
    kFormatDescription = 15,
    kXid = 16,
    kHeartbeat = 27,
    kGtid = 162,
};

// The header every event starts with.
struct THeader {
    quint32 timestamp = 0;  // seconds since 1970 (UTC): when the statement began
    quint8 type = 0;
    quint32 serverId = 0;  // the server that first wrote the event
    quint32 length = 0;    // of the whole event, header and checksum included
    // Where the event ends in its file; 0 for an event no file holds.
    quint32 nextPosition = 0;
    quint16 flags = 0;

    // The server made it up for the stream (where it stands, or a
    // description resent): no file holds it.
    bool Artificial() const { return (flags & 0x20) != 0 || nextPosition == 0; }
    // Where the event begins in its file (for an event a file holds).
    qint64 Start() const { return qint64(nextPosition) - qint64(length); }
};

// The length of the whole event whose header `head` starts with (its first
// kHeaderSize bytes at least, as a file is read event by event); 0 when the
// bytes are too few for a header.
quint32 EventLength(std::string_view head);

// The header of `event`; nothing when the bytes are too few for one or
// their length is not the one the header gives.
std::optional<THeader> ReadHeader(std::string_view event);

// Whether the events after the format description `event` end with a CRC-32
// of their bytes (the server's binlog_checksum=CRC32); a format description
// says so in its last byte before its own checksum.
bool ChecksumOn(std::string_view formatDescription);

// Whether the last four bytes of `event` are the CRC-32 of the rest.
bool ChecksumHolds(std::string_view event);

// The rotation's target: the next file and where in it the log goes on.
struct TRotate {
    QByteArray file;
    quint64 position = 0;
};
// `checksum`: the events carry one (ChecksumOn). Nothing when the event is
// too short for a rotation.
std::optional<TRotate> ReadRotate(std::string_view event, bool checksum);

// The global transaction id of an event group (its GTID event).
struct TGtid {
    quint32 domain = 0;
    quint32 server = 0;
    quint64 sequence = 0;

    // "domain-server-sequence", as the server writes it.
    QByteArray Text() const;
    bool operator==(const TGtid&) const = default;
};
std::optional<TGtid> ReadGtid(std::string_view event);

// A statement's event: the database selected when it ran (empty: none) and
// its text, as the server logged them. `checksum`: the events carry one.
// Nothing when the event is too short for what its lengths say.
struct TQuery {
    QByteArray database;
    QByteArray text;
};
std::optional<TQuery> ReadQuery(std::string_view event, bool checksum);

}  // namespace LogEvents
