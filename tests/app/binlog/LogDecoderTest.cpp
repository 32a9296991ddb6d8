/*
 * Runs small shell scripts in place of the program that lists binary log files and checks
 * TLogDecoder, which offers that program's output as a sequential device. The "# at N" lines in
 * the output drive Percent(). A program that cannot start makes the constructor throw, while one
 * that fails later is reported by Finish(), called once the output has been read to its end.
 */
#include <gtest/gtest.h>

#include "app/binlog/LogDecoder.h"

#include "platform/rtl/Exception.h"

namespace {

// The program's whole output, read as a restore reads a stream.
QByteArray ReadAll(TLogDecoder& decoder, std::vector<int>* percents = nullptr) {
    QByteArray out;
    char buffer[7];  // small, so that lines cross reads
    for (;;) {
        // A negative count is the end of the output; 0 means that nothing has come yet, so the
        // loop waits and tries again.
        const qint64 n = decoder.read(buffer, sizeof buffer);
        if (n < 0) break;
        if (n == 0) {
            if (!decoder.waitForReadyRead(-1)) break;
            continue;
        }
        out.append(buffer, n);
        if (percents) percents->push_back(decoder.Percent());
    }
    return out;
}

TEST(LogDecoder, StreamsTheOutputAndFollowsTheOffsetsThroughTheFiles) {
    // Two files of 100 bytes read from 50 and from 4: the listing starts
    // again at each file's description.
    const QString listing = QStringLiteral(
        "printf '# at 4\\nx\\n# at 50\\nSET\\n# at 100\\n# at 4\\n# at 52\\nEND\\n'");
    // Each file comes with the offsets it is read from and up to: 100 - 50 = 50 bytes of a and 100
    // - 4 = 96 of b, 146 together.
    TLogDecoder decoder(QStringLiteral("sh"), {QStringLiteral("-c"), listing},
                        {{QStringLiteral("a"), 50, 100}, {QStringLiteral("b"), 4, 100}});
    EXPECT_TRUE(decoder.isSequential());
    // The length of the output is not known beforehand, so a size is given that no real listing
    // here reaches.
    EXPECT_GT(decoder.size(), qint64(1) << 40);
    std::vector<int> percents;
    const QByteArray out = ReadAll(decoder, &percents);
    EXPECT_EQ(out, QByteArray("# at 4\nx\n# at 50\nSET\n# at 100\n# at 4\n# at 52\nEND\n"));
    EXPECT_TRUE(decoder.Ended());
    // The first file whole (50 of 146 bytes), then 48 of the second's 96.
    EXPECT_EQ(decoder.Percent(), (50 + 48) * 100 / 146);
    // The offsets fall back twice, to each file's description at 4, but the percentage must not.
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_NO_THROW(decoder.Finish());
}

TEST(LogDecoder, AProgramThatFailsSaysWhatItWrote) {
    TLogDecoder decoder(
        QStringLiteral("sh"),
        {QStringLiteral("-c"),
         QStringLiteral("echo 'ERROR: Could not read entry at offset 120' >&2; exit 1")},
        {});
    ReadAll(decoder);
    try {
        decoder.Finish();
        FAIL() << "no failure";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("sh günlük dosyalarını okuyamadı (çıkış durumu 1): "
                                              "ERROR: Could not read entry at offset 120"));
    }
}

TEST(LogDecoder, AMissingProgramIsNamed) {
    try {
        // The constructor itself throws, so FAIL is reached only if the start went unnoticed.
        TLogDecoder decoder(QStringLiteral("arkavo-olmayan-program"), {}, {});
        FAIL() << "started";
    } catch (const Exception& e) {
        EXPECT_TRUE(
            e.Message().startsWith(QStringLiteral("arkavo-olmayan-program başlatılamadı: ")))
            << e.Message().toStdString();
    }
}

TEST(LogDecoder, RunsInUtc) {
    // Another zone is set in this process first, so the UTC printed by the shell can come only
    // from the decoder.
    qputenv("TZ", "Europe/Istanbul");
    TLogDecoder decoder(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("echo $TZ")},
                        {});
    EXPECT_EQ(ReadAll(decoder), QByteArray("UTC\n"));
    qunsetenv("TZ");
}

}  // namespace
