/*
 * Checks how single binary log events are read: the common header, the GTID, the rotation, and the
 * CRC-32 at the end. Events captured from a server show that real bytes are understood, and
 * Event() builds others for flags, lengths and bodies the captured ones don't have. The readers
 * return an empty optional for bytes that are not one whole event, so the tests assert a value
 * before they look into it.
 */
#include <gtest/gtest.h>

#include "app/binlog/LogEvents.h"

#include <zlib.h>

namespace {

using namespace LogEvents;

// Events exactly as a MariaDB 10.11 server wrote them into a log file with
// binlog_checksum=CRC32: its format description, a GTID and the rotation
// that ends the file.
const QByteArray kDescriptionBytes = QByteArray::fromHex(
    "3b143c6b0f01000000fc000000000100000000040031302e31312e31392d4d6172696144422d302b64656231327531"
    "2d6c6f6700000000000000000000000000000000000000000000000013380d000800120004040404120000e40004"
    "1a08000000080808020000000a0a0a0000000000000a0a0a00000000000000000000000000000000000000000000"
    "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
    "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
    "0000000000041304000d0808080a0a0a01db470d6f");
const QByteArray kGtidBytes = QByteArray::fromHex(
    "3b143c6ba2010000002a000000b0020000080012000000000000000000000029000000000000a04c6019");
const QByteArray kRotateBytes = QByteArray::fromHex(
    "3b143c6b04010000002c000000840e00000000040000000000000062696e6c6f672e303030303036cc7ff7db");

std::string_view View(const QByteArray& bytes) {
    // The view owns nothing: the array must outlive it. A temporary such as e.left(18) lasts until
    // the end of the full expression, which is enough for a direct call.
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

// An event built from its parts, with its CRC-32 at the end.
QByteArray Event(quint8 type, quint32 next, quint16 flags, const QByteArray& body) {
    // The header is 19 bytes: time at 0, type at 4, server id at 5, length at 9, next position at
    // 13, flags at 17.
    QByteArray e(19, '\0');
    // The length counts header, body and checksum: a body of 10 bytes gives 19 + 10 + 4 = 33.
    const quint32 length = static_cast<quint32>(19 + body.size() + 4);
    const auto put = [&e](int at, quint64 value, int size) {
        // Numbers are stored with the lowest byte first, whatever the byte order of the machine.
        for (int i = 0; i < size; ++i) e[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
    };
    put(0, 1700000000, 4);
    e[4] = static_cast<char>(type);
    put(5, 7, 4);
    put(9, length, 4);
    put(13, next, 4);
    put(17, flags, 2);
    e += body;
    // Taken over header and body, so it has to come after the last field is put in; the four
    // checksum bytes themselves are not covered.
    const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(e.constData()), uInt(e.size()));
    QByteArray tail(4, '\0');
    for (int i = 0; i < 4; ++i) tail[i] = static_cast<char>((crc >> (8 * i)) & 0xff);
    return e + tail;
}

TEST(LogEvents, ReadTheServersOwnEvents) {
    const auto fd = ReadHeader(View(kDescriptionBytes));
    ASSERT_TRUE(fd);
    EXPECT_EQ(fd->type, kFormatDescription);
    EXPECT_EQ(fd->serverId, 1u);
    EXPECT_EQ(fd->length, 252u);
    EXPECT_EQ(fd->nextPosition, 256u);
    // The header holds the end of the event, not its start: 256 - 252 = 4, right after the file's
    // first four bytes.
    EXPECT_EQ(fd->Start(), 4);
    EXPECT_FALSE(fd->Artificial());
    EXPECT_TRUE(ChecksumOn(View(kDescriptionBytes)));
    EXPECT_TRUE(ChecksumHolds(View(kDescriptionBytes)));

    const auto gtid = ReadGtid(View(kGtidBytes));
    ASSERT_TRUE(gtid);
    EXPECT_EQ(gtid->Text(), QByteArray("0-1-18"));
    // 688 - 42 = 646.
    EXPECT_EQ(ReadHeader(View(kGtidBytes))->Start(), 646);
    EXPECT_TRUE(ChecksumHolds(View(kGtidBytes)));

    // The flag says that the event ends in a checksum; those last four bytes must not be read as
    // part of the file name.
    const auto rotate = ReadRotate(View(kRotateBytes), true);
    ASSERT_TRUE(rotate);
    EXPECT_EQ(rotate->file, QByteArray("binlog.000006"));
    EXPECT_EQ(rotate->position, 4u);
    EXPECT_EQ(ReadHeader(View(kRotateBytes))->nextPosition, 3716u);
}

TEST(LogEvents, AChangedByteFailsTheChecksum) {
    // One byte each of the time, the type, the body and, at 40 of 44, the checksum itself.
    for (int at : {0, 4, 20, 40}) {
        SCOPED_TRACE(at);
        QByteArray damaged = kRotateBytes;
        damaged[at] = static_cast<char>(damaged[at] ^ 0x10);
        EXPECT_FALSE(ChecksumHolds(View(damaged)));
    }
}

TEST(LogEvents, TellWhatNoFileHolds) {
    struct Case {
        const char* name;
        quint32 next;
        quint16 flags;
        bool artificial;
    };
    // Either sign is enough: the flag 0x20, or a next position of 0. Other flag bits must not
    // count.
    const Case cases[] = {
        {"an event of the file", 500, 0, false},
        {"marked artificial", 500, 0x20, true},
        {"without a place in a file", 0, 0, true},
        {"the file's in-use flag only", 500, 0x01, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray e = Event(kQuery, c.next, c.flags, QByteArray(10, 'q'));
        const auto h = ReadHeader(View(e));
        ASSERT_TRUE(h);
        EXPECT_EQ(h->Artificial(), c.artificial);
    }
}

TEST(LogEvents, RefuseBytesThatAreNoWholeEvent) {
    const QByteArray e = Event(kXid, 100, 0, QByteArray(8, 'x'));
    // One byte short of a header. The next two have a full header, but its length says 31 while 30
    // and then 32 bytes are there.
    EXPECT_FALSE(ReadHeader(View(e.left(18))));
    EXPECT_FALSE(ReadHeader(View(e.left(e.size() - 1))));
    EXPECT_FALSE(ReadHeader(View(e + "y")));
    EXPECT_FALSE(ReadRotate(View(e.left(20)), true));
    EXPECT_FALSE(ReadGtid(View(e.left(25))));
}

TEST(LogEvents, ARotationWithoutChecksumKeepsItsWholeName) {
    // The body of a rotation is an 8-byte position, then the name, which runs to the end of the
    // event without a terminator.
    QByteArray body(8, '\0');
    body[0] = 4;
    body += "binlog.000123";
    QByteArray e = Event(kRotate, 0, 0x20, body);
    e.chop(4);  // a server without checksums
    // The length must shrink with the event, or it would be refused as cut short. 19 + 8 + 13 = 40
    // fits the lowest byte, and the other three are 0 already.
    e[9] = static_cast<char>(e.size());
    const auto r = ReadRotate(View(e), false);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->file, QByteArray("binlog.000123"));
    EXPECT_EQ(r->position, 4u);
}

TEST(LogEvents, ADescriptionSaysWhetherEventsCarryAChecksum) {
    QByteArray without = kDescriptionBytes;
    // The byte just ahead of the four checksum bytes names the checksum method, and 0 means none.
    // The CRC no longer fits after this change, which ChecksumOn does not look at.
    without[without.size() - 5] = 0;
    EXPECT_FALSE(ChecksumOn(View(without)));
    EXPECT_TRUE(ChecksumOn(View(kDescriptionBytes)));
}

}  // namespace
