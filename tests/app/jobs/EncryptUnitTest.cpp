#include <gtest/gtest.h>

#include <QProcess>
#include <set>

#include "app/jobs/encrypt_unit.h"
#include "support/TestEnv.h"

namespace {

using encrypt_unit::BitPermutation;
using encrypt_unit::DecodeAlphabet;

QByteArray decode(const QByteArray& in) {
    QByteArray out = "stale";  // the output is cleared first
    DecodeString(in, out);
    return out;
}

// The encoder tool, as the test server script and operators use it.
QByteArray encode(const QByteArray& password) {
    QProcess p;
    p.start(testenv::BinDir() + QStringLiteral("/arkavo-encode-password"));
    p.write(password + '\n');
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 0);
    return p.readAllStandardOutput().trimmed();
}

TEST(DecodeString, TablesAreAnAlphabetOf64AndAPermutationOf32) {
    ASSERT_EQ(DecodeAlphabet.size(), 64);
    EXPECT_EQ(std::set<char>(DecodeAlphabet.begin(), DecodeAlphabet.end()).size(), 64u);
    EXPECT_EQ(std::set<int>(BitPermutation.begin(), BitPermutation.end()).size(), 32u);
}

TEST(DecodeString, EmptyInputGivesEmptyOutput) {
    EXPECT_EQ(decode(QByteArray()), QByteArray());
}

TEST(DecodeString, RoundTripsThroughTheEncoder) {
    for (const QByteArray& password :
         {QByteArray("Trv-test-3314"), QByteArray("abcd"), QByteArray("x"),
          QByteArray("Şifre-ğüıöç"), QByteArray(40, 'z')}) {
        const QByteArray encoded = encode(password);
        EXPECT_EQ(encoded.size(), 60) << password.constData();  // the stored form's length
        EXPECT_EQ(decode(encoded), password);
    }
}

TEST(DecodeString, AGroupOfFourNonZeroBytesGivesFourCharactersAndFortyAtMost) {
    const QByteArray forty(40, 'q');
    const QByteArray encoded = encode(forty);
    EXPECT_EQ(decode(encoded), forty);
    EXPECT_EQ(decode(encoded.left(6)), QByteArray("qqqq"));
}

TEST(DecodeString, AnEmptyGroupContributesNothingYetLaterGroupsStillDo) {
    const QByteArray empty(6, DecodeAlphabet[0]);  // a word of zero bits
    EXPECT_EQ(decode(encode("abcd").left(6) + empty + encode("efgh").left(6)),
              QByteArray("abcdefgh"));
}

TEST(DecodeString, SevenCharactersMakeTwoGroupsTheSecondFromOneCharacter) {
    // A lone character with a single bit set, one that the permutation moves
    // into the low byte of the word.
    int k = 0;
    while (!(BitPermutation[k] < 8 && k < 6)) ++k;
    const char single = DecodeAlphabet[1 << k];
    const QByteArray expected = QByteArray("abcd") + char(1 << BitPermutation[k]);
    EXPECT_EQ(decode(encode("abcd").left(6) + single), expected);
    EXPECT_EQ(decode(encode("abcd").left(6) + DecodeAlphabet[0]), QByteArray("abcd"));
}

TEST(DecodeString, CharactersOutsideTheAlphabetCountAs255) {
    // 255 in every position sets all 32 bits whatever the permutation.
    EXPECT_EQ(decode("!!!!!!"), QByteArray(4, '\xFF'));
}

TEST(EncodePasswordTool, RefusesAnEmptyPassword) {
    QProcess p;
    p.start(testenv::BinDir() + QStringLiteral("/arkavo-encode-password"));
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_NE(p.exitCode(), 0);
}

}  // namespace
