/*
 * Checks the record of a backup's content that is written as comment lines at the end of its SQL
 * script. A TContentRecord is turned into text by Text(), put after a script and fed to a
 * TContentRecordReader, which gives the record back, or none when it is not the last whole block.
 * The tests build on sample() and kScript and spoil copies of them, so that each case differs from
 * a good script in one way. The last tests compare such a record with the objects and rows found
 * on the server and check the wording of the differences.
 */
#include <gtest/gtest.h>

#include "app/check/ContentRecord.h"

namespace {

// The comparison tests need these two only to be unequal: a row count that stays the same with the
// other digest means changed rows.
const QByteArray kDigestA(64, 'a');
const QByteArray kDigestB(64, 'b');

TContentRecord sample() {
    TContentRecord r;
    // The blank is here on purpose: it comes back as an underscore, so the server text is the one
    // field that does not return as it was set.
    r.server = QStringLiteral("11.4.2-MariaDB log");
    r.database = QStringLiteral("selvira_db");
    // The table "boş" is listed as an object but gets no entry in tables below. That is how an
    // empty table looks, and CompareContent counts it as 0 rows.
    r.objects = {QStringLiteral("TABLE stok"), QStringLiteral("TABLE boş"),
                 QStringLiteral("VIEW v_stok"), QStringLiteral("TRIGGER trg"),
                 QStringLiteral("EVENT gece")};
    // The row count comes first, then the digest of the rows.
    r.tables[QStringLiteral("stok")] = {3, kDigestA};
    return r;
}

// Feeds the script in order to a reader of its own and asks for the record only after the last
// byte. The piece must be above 0, or the loop would not move on. The last piece may be shorter:
// 10 bytes in pieces of 7 go in as 7 and 3.
std::optional<TContentRecord> readBack(const QByteArray& script, int piece) {
    TContentRecordReader reader;
    for (qsizetype at = 0; at < script.size(); at += piece)
        reader.Feed(script.constData() + at, std::min<qsizetype>(piece, script.size() - at));
    return reader.Record();
}

// Ends with a line break and holds no record, so what a case appends starts on a line of its own.
const QByteArray kScript =
    "-- header\r\nCREATE TABLE stok (id int);\r\nINSERT INTO stok VALUES\r\n (1),\r\n (2);\r\n\r\n";

TEST(ContentRecord, ComesBackFromTheScriptsEndInPiecesOfAnySize) {
    const TContentRecord written = sample();
    // In pieces of 1 a line's CR and LF arrive in different calls, so the reader has to keep an
    // unfinished line from one Feed to the next.
    for (const int piece : {1, 2, 7, 4096}) {
        SCOPED_TRACE(piece);
        const auto read = readBack(kScript + written.Text(), piece);
        ASSERT_TRUE(read.has_value());
        // Compared with a literal and not with written.server, because the blank has become an
        // underscore.
        EXPECT_EQ(read->server, QStringLiteral("11.4.2-MariaDB_log"));
        EXPECT_EQ(read->database, written.database);
        EXPECT_EQ(read->objects, written.objects);
        EXPECT_EQ(read->tables, written.tables);
    }
}

// The GTID text lists two entries parted by a comma and holds no blank, so it fits as one field of
// a line whose fields are parted by blanks.
TLogPosition samplePlace() {
    TLogPosition p;
    p.file = QStringLiteral("binlog.000012");
    p.offset = 4567;
    p.gtid = QStringLiteral("0-1-345,1-2-9");
    p.serverId = 1;
    p.taken = QDateTime(QDate(2026, 3, 5), QTime(14, 23, 1, 250));
    return p;
}

TEST(ContentRecord, CarriesTheBackupsPlaceInTheLogOnALineBeforeItsBlock) {
    TContentRecord placed = sample();
    placed.logPosition = samplePlace();
    const QByteArray text = placed.Text();
    // The block is the one every reader knows, the older ones too: the place
    // is one comment line before it, which they pass over.
    const QByteArray block = sample().Text();
    // This has to hold first: the next line takes what stands before the block by length alone,
    // which means nothing if the text does not end with it.
    ASSERT_TRUE(text.endsWith(block));
    const QByteArray line = text.left(text.size() - block.size());
    EXPECT_TRUE(line.startsWith("-- arkavo-binlog ")) << line.toStdString();
    // One line feed, and the text ends with it, so the place is one whole line and the block
    // starts on a new one.
    EXPECT_EQ(line.count('\n'), 1);
    EXPECT_TRUE(line.endsWith("\r\n"));
    for (const int piece : {1, 2, 7, 4096}) {
        SCOPED_TRACE(piece);
        const auto read = readBack(kScript + text, piece);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->logPosition, samplePlace());
        EXPECT_EQ(read->tables, placed.tables);
    }
    // An archive of the older form has no place.
    const auto older = readBack(kScript + block, 4096);
    // Stops the test here on failure, since the next line reads through the optional.
    ASSERT_TRUE(older.has_value());
    EXPECT_FALSE(older->logPosition);
}

TEST(ContentRecord, APlaceCountsOnlyRightBeforeTheRecordAndWhole) {
    TContentRecord placed = sample();
    placed.logPosition = samplePlace();
    const QByteArray text = placed.Text();
    // All that comes before the record's own first line, so the place line together with its line
    // break.
    const QByteArray line = text.left(text.indexOf("-- arkavo-record"));
    const QByteArray block = sample().Text();
    struct Case {
        const char* name;
        QByteArray script;
    };
    // The first case puts a good place line too early; the others put a spoiled one right before
    // the block. 61 is the hex form of "a", a valid file name, so those cases fail only for what
    // their names say. The offset 3 is one too low: a binary log opens with four magic bytes, so
    // its first event starts at 4. The last case has four fields where the others have five.
    const Case cases[] = {
        {"a statement between", kScript + line + "SELECT 1;\r\n" + block},
        {"a file name that is no hex", kScript + "-- arkavo-binlog zz 4567 - 1 1\r\n" + block},
        {"an offset before the first event", kScript + "-- arkavo-binlog 61 3 - 1 1\r\n" + block},
        {"a field missing", kScript + "-- arkavo-binlog 61 4567 - 1\r\n" + block},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TContentRecordReader reader;
        reader.Feed(c.script.constData(), c.script.size());
        // The record stands either way: the place costs only the replay.
        ASSERT_TRUE(reader.Record().has_value());
        // A place that cannot be read is dropped silently: it must not be reported as a problem of
        // the record.
        EXPECT_TRUE(reader.Problem().isEmpty());
        EXPECT_FALSE(reader.Record()->logPosition);
    }
    // Without a GTID the place still counts.
    TContentRecord noGtid = sample();
    // The place has to be set before its GTID is cleared, as the arrow needs an optional that
    // holds a value.
    noGtid.logPosition = samplePlace();
    noGtid.logPosition->gtid.clear();
    const auto read = readBack(kScript + noGtid.Text(), 4096);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->logPosition, noGtid.logPosition);
}

TEST(ContentRecord, CountsOnlyWhenItIsTheWholeLastBlock) {
    const QByteArray text = sample().Text();
    struct Case {
        const char* name;
        QByteArray script;
        const char* problem;  // what the reader says of a record it cannot read
    };
    // An empty problem means that the script simply ends without a record, which is no damage. The
    // damaged cases are cut or changed at a known line: one more object line before the end line
    // makes the count there wrong, "zz" in front of the database name is no hex, and " 3 " is the
    // row count of the table stok.
    const Case cases[] = {
        {"no record", kScript, ""},
        {"a statement after it", kScript + text + "SELECT 1;\r\n", ""},
        {"cut before its end line", kScript + text.left(text.lastIndexOf("-- end")),
         "kaydın sonu yok"},
        {"an entry too many",
         kScript + text.left(text.lastIndexOf("-- end")) + "-- object EVENT 78\r\n" +
             text.mid(text.lastIndexOf("-- end")),
         "kayıttaki satır sayısı tutmuyor"},
        {"a damaged name", QByteArray(kScript + text).replace("-- database ", "-- database zz"),
         "bozuk satır: database zz"},
        {"a negative count", QByteArray(kScript + text).replace(" 3 ", " -3 "),
         "bozuk satır: table "},
        {"a last line without its break", kScript + text + "-- x", "kaydın sonu yok"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each script is read twice, here in pieces of 3 and below in one call, since damage must
        // be noticed either way.
        EXPECT_FALSE(readBack(c.script, 3).has_value());
        TContentRecordReader reader;
        reader.Feed(c.script.constData(), c.script.size());
        // Checks both directions: *c.problem is the first character, zero for an empty text, so a
        // case without a problem fails when the reader names one.
        EXPECT_EQ(reader.Problem().isEmpty(), !*c.problem) << reader.Problem().toStdString();
        if (*c.problem) {
            // Only the start is compared, because the message goes on with the rest of the damaged
            // line.
            EXPECT_TRUE(reader.Problem().startsWith(QString::fromUtf8(c.problem)))
                << reader.Problem().toStdString();
        }
    }
    // A record-like block inside the script (a routine's comment, say) is
    // replaced by the real one at the end.
    TContentRecord other = sample();
    // Another database name shows which of the two blocks was read.
    other.database = QStringLiteral("baska");
    const auto read = readBack(kScript + other.Text() + "END;;\r\n" + text, 5);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->database, QStringLiteral("selvira_db"));
}

// Fed only a script's last part, the reader tells whether it may have missed
// the start of a record that ends the script.
TEST(ContentRecord, AReaderOfTheScriptsEndKnowsWhenARecordMayHaveBegunBefore) {
    const QByteArray text = sample().Text();
    const QByteArray whole = kScript + text;
    // The two results are independent. A record cut off at its front cannot be read, yet its end
    // line is there, so a caller that fed only the script's tail learns that feeding from further
    // back may help. Once anything follows the end line, or that line lacks its final line feed,
    // both are false and reading more would not help.
    const struct {
        const char* name;
        QByteArray fed;
        bool record;
        bool mayHaveBegunBefore;
    } cases[] = {
        {"the whole record", whole, true, true},
        {"the record without its first line", text.mid(text.indexOf('\n') + 1), false, true},
        {"no record", kScript, false, false},
        {"a statement after a record", whole + "SELECT 1;\r\n", false, false},
        {"a last line without its break", whole + "-- x", false, false},
        {"an end line cut short", whole.left(whole.size() - 1), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TContentRecordReader reader;
        // Pieces of 5 make the answer depend on lines put together over several calls.
        for (qsizetype at = 0; at < c.fed.size(); at += 5)
            reader.Feed(c.fed.constData() + at, std::min<qsizetype>(5, c.fed.size() - at));
        EXPECT_EQ(reader.Record().has_value(), c.record);
        EXPECT_EQ(reader.EndsWithRecordEnd(), c.mayHaveBegunBefore);
    }
}

TEST(ContentRecord, NamesWhatDiffers) {
    const TContentRecord expected = sample();
    struct Case {
        const char* name;
        QStringList objects;
        TTableRowsMap tables;
        QStringList differences;
    };
    const QStringList all = expected.objects;
    // Removing from this copy leaves `all` as it was, which the other cases still use.
    QStringList noTrigger = all;
    noTrigger.removeAll(QStringLiteral("TRIGGER trg"));
    QStringList noStok = all;
    noStok.removeAll(QStringLiteral("TABLE stok"));
    const QStringList more = all + QStringList{QStringLiteral("EVENT gizli")};
    // A difference in count hides one in content: the case with 2 rows also has the other digest,
    // but only the counts are named. In the same way a table that is gone is reported as missing
    // and not also as having 0 rows instead of 3. The comparison runs both ways, so objects found
    // only on the server are named too.
    const Case cases[] = {
        {"the same", all, {{QStringLiteral("stok"), {3, kDigestA}}}, {}},
        {"a row changed",
         all,
         {{QStringLiteral("stok"), {3, kDigestB}}},
         {QStringLiteral("tablo stok: satırların içeriği farklı")}},
        {"a row missing",
         all,
         {{QStringLiteral("stok"), {2, kDigestB}}},
         {QStringLiteral("tablo stok: yedekte 3 satır, sunucuda 2 satır")}},
        {"a row in an empty table",
         all,
         {{QStringLiteral("stok"), {3, kDigestA}}, {QStringLiteral("boş"), {1, kDigestB}}},
         {QStringLiteral("tablo boş: yedekte 0 satır, sunucuda 1 satır")}},
        {"a trigger missing",
         noTrigger,
         {{QStringLiteral("stok"), {3, kDigestA}}},
         {QStringLiteral("tetikleyici trg yok")}},
        {"a table missing is named once", noStok, {}, {QStringLiteral("tablo stok yok")}},
        {"an object the backup did not read",
         more,
         {{QStringLiteral("stok"), {3, kDigestA}}},
         {QStringLiteral("zamanlanmış olay gizli yedekte yok")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The backup's record goes first and the server's content after it; the messages say which
        // side has what.
        EXPECT_EQ(CompareContent(expected, c.objects, c.tables), c.differences);
    }
}

TEST(ContentRecord, SummaryNamesTheFirstFiveAndTheCount) {
    QStringList differences;
    // Seven entries give the count 7, the first five names and then dots for the two left out.
    for (int i = 1; i <= 7; ++i) differences << QStringLiteral("tablo t%1 yok").arg(i);
    EXPECT_EQ(DifferenceSummary(differences),
              QStringLiteral("7 fark bulundu: tablo t1 yok; tablo t2 yok; tablo t3 yok; tablo t4 "
                             "yok; tablo t5 yok; ..."));
    // With nothing left out there are no dots.
    EXPECT_EQ(DifferenceSummary(differences.mid(0, 1)),
              QStringLiteral("1 fark bulundu: tablo t1 yok"));
}

}  // namespace
