/*
 * Checks how dump text becomes lines, how a line becomes bytes with its CRLF, and how bytes reach
 * a device or a file. The splitting and encoding functions run through tables of cases. The
 * writing tests push pieces through WriteAll, into a device of limited room or a TDumpFile, and
 * compare what arrived; where a write or a create is refused, they expect an exception with a
 * telling message.
 */
#include "dump/DumpOutput.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/rtl/Exception.h"
#include "support/FullDevice.h"

// A break ends a line and opens none after it, so "a\r\n" is one line, while "a\n\n" has an empty
// second one. Only CR followed by LF pairs up: "a\n\rb" holds two breaks and gives an empty line
// between a and b.
TEST(DumpWriteText, SplitsAtCrLfAndCrLfAsOneBreak) {
    struct Case {
        QString text;
        QStringList lines;
    };
    const Case cases[] = {
        {QString(), {}},
        {QStringLiteral("one"), {QStringLiteral("one")}},
        {QStringLiteral("a\r\nb"), {QStringLiteral("a"), QStringLiteral("b")}},
        {QStringLiteral("a\nb\rc"),
         {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}},
        {QStringLiteral("a\r\n"), {QStringLiteral("a")}},
        {QStringLiteral("a\n\n"), {QStringLiteral("a"), QString()}},
        {QStringLiteral("\r\n"), {QString()}},
        {QStringLiteral("a\n\rb"), {QStringLiteral("a"), QString(), QStringLiteral("b")}},
        {QStringLiteral("-- \r\n-- Trigger t\r\n-- \r\n\r\n"),
         {QStringLiteral("-- "), QStringLiteral("-- Trigger t"), QStringLiteral("-- "), QString()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(dumpout::SplitLines(c.text), c.lines);
    }
}

// A doubled quote stays inside its name or string: in `x``\ny` the break is kept, because the
// doubled backtick does not close the name. A backtick inside a string opens nothing, so
// 'it''s`\n' ends at its own quote.
TEST(DumpWriteText, StatementLinesKeepTheBreaksInsideQuotedNamesAndStrings) {
    struct Case {
        QString text;
        bool backslashEscapes;
        // When set, a backslash between double quotes is an ordinary character even with
        // backslashEscapes on: "a\" closes at the second quote, and int) follows outside the name.
        bool ansiQuotes;
        QStringList lines;
    };
    const Case cases[] = {
        {QStringLiteral("CREATE TABLE `c\rr` (\n  `a\nb` int\n)"),
         true,
         false,
         {QStringLiteral("CREATE TABLE `c\rr` ("), QStringLiteral("  `a\nb` int"),
          QStringLiteral(")")}},
        {QStringLiteral("`x``\ny`\n'it''s`\n'\n\"q\\\"\n\""),
         true,
         false,
         {QStringLiteral("`x``\ny`"), QStringLiteral("'it''s`\n'"), QStringLiteral("\"q\\\"\n\"")}},
        // Without backslash escapes a backslash ends nothing early.
        {QStringLiteral("'a\\'\n`b\nc`"),
         false,
         false,
         {QStringLiteral("'a\\'"), QStringLiteral("`b\nc`")}},
        // Under ANSI_QUOTES double quotes enclose names.
        {QStringLiteral("CREATE TABLE \"t\nu\" (\n\"a\\\" int)"),
         true,
         true,
         {QStringLiteral("CREATE TABLE \"t\nu\" ("), QStringLiteral("\"a\\\" int)")}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dumpout::SplitStatementLines(c.text, c.backslashEscapes, c.ansiQuotes), c.lines)
            << c.text.toStdString();
    }
}

TEST(DumpEncoding, TextLinesEndWithCrLfInEachEncoding) {
    // In 8-bit mode a name read from the server holds its bytes as code
    // units ("ş" as C5 9F); a name typed by the caller is genuine text.
    const QString fromServer = QString::fromLatin1("Sipari\xC5\x9F");
    // The ş is one code unit here, U+015F, against two in fromServer; in 8-bit mode both must
    // leave as C5 9F.
    const QString typed = QStringLiteral("Sipariş");
    struct Case {
        QString line;
        TDumpEncoding encoding;
        QByteArray bytes;
    };
    // The UTF-16 bytes contain zeros, so that case passes its length: 2 for a, 2 for ş, 4 for the
    // surrogate pair of the emoji and 4 for CR LF make 12.
    const Case cases[] = {
        {fromServer, TDumpEncoding::Ansi, QByteArray("Sipari\xC5\x9F\r\n")},
        {typed, TDumpEncoding::Ansi, QByteArray("Sipari\xC5\x9F\r\n")},
        {fromServer, TDumpEncoding::Utf8, QByteArray("Sipari\xC5\x9F\r\n")},
        {QString(), TDumpEncoding::Ansi, QByteArray("\r\n")},
        {QStringLiteral("aş😀"), TDumpEncoding::Utf16LE,
         QByteArray("a\0\x5F\x01\x3D\xD8\x00\xDE\r\0\n\0", 12)},
    };
    for (const Case& c : cases) {
        QByteArray out("x");
        dumpout::AppendTextLine(out, c.line, c.encoding);
        EXPECT_EQ(out, QByteArray("x") + c.bytes);
    }
    EXPECT_EQ(dumpout::ByteOrderMark(TDumpEncoding::Ansi), QByteArray());
    EXPECT_EQ(dumpout::ByteOrderMark(TDumpEncoding::Utf8), QByteArray("\xEF\xBB\xBF"));
    EXPECT_EQ(dumpout::ByteOrderMark(TDumpEncoding::Utf16LE), QByteArray("\xFF\xFE"));
}

TEST(DumpWriteAll, AShortWriteIsAnError) {
    TFullDevice device(10);
    dumpout::WriteAll(device, "12345", 5);
    try {
        // 5 + 7 = 12 bytes exceed the device's 10, and the refused piece must leave no part of
        // itself in device.data.
        dumpout::WriteAll(device, "6789012", 7);
        FAIL() << "a refused write passed";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("No space left on device")));
    }
    EXPECT_EQ(device.data, QByteArray("12345"));
}

TEST(DumpFile, KeepsEveryByteAcrossItsBuffer) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.sql"));
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(5000000, 'o'));  // an existing file is truncated
    }
    QByteArray expected;
    {
        TDumpFile file(path);
        file.Create();
        // Small lines, a piece that fills the buffer exactly, one larger than it.
        for (int i = 0; i < 100000; ++i) {
            // Lines grow from 3 bytes ("0" and CRLF) to 7 ("99999" and CRLF), 688,890 bytes in
            // all, so their ends fall at shifting places in the buffer.
            const QByteArray line = QByteArray::number(i) + "\r\n";
            dumpout::WriteAll(file, line.constData(), line.size());
            expected += line;
        }
        const QByteArray big(TDumpFile::kBufferSize + 17, 'b');
        const QByteArray exact(TDumpFile::kBufferSize, 'e');
        dumpout::WriteAll(file, big.constData(), big.size());
        dumpout::WriteAll(file, exact.constData(), exact.size());
        dumpout::WriteAll(file, "end", 3);
        expected += big + exact + "end";
        // The last piece is only three bytes, so the tail still has to reach the file here or when
        // the block ends, before it is read back.
        file.Commit();
    }
    QFile in(path);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    EXPECT_EQ(in.readAll(), expected);
}

TEST(DumpFile, CreatingInAMissingFolderNamesTheFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Yedekler/x.sql"));
    TDumpFile file(path);
    try {
        file.Create();
        FAIL() << "created a file in a missing folder";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Cannot create file \"") + path + u'"'))
            << e.Message().toStdString();
    }
    EXPECT_FALSE(QFile::exists(path));
}
