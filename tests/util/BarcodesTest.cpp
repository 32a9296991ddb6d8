/*
 * Checks barcode helpers against fixed examples: completing codes with a check digit, testing
 * character sets, telling a code's kind and validating an identity number. Two parameterised
 * suites each run one body over a table of inputs and expected results, so a new case is a new
 * row. Table strings are UTF-8 literals that u8 turns into QString. The tests share no changing
 * state and need no order.
 */
#include "util/Barcodes.h"

#include <gtest/gtest.h>

using namespace OrvikUtils;

namespace {

QString u8(const char* s) {
    return QString::fromUtf8(s);
}

struct CheckDigitCase {
    // A pointer to the generator under test, so that one table drives several barcode types.
    QString (*complete)(const QString&);
    const char* input;
    // Empty for refused input. QString treats null and empty as equal, so such a row accepts
    // either.
    const char* expected;
};

class BarcodeCheckDigits : public testing::TestWithParam<CheckDigitCase> {};

TEST_P(BarcodeCheckDigits, PadTheDataAndAppendTheModulo10Digit) {
    EXPECT_EQ(GetParam().complete(u8(GetParam().input)), u8(GetParam().expected))
        << GetParam().input;
}

// Short EAN-8 data is zero-filled to six digits behind a leading 3: 123 becomes 3000123, whose
// weighted sum 9+0+0+0+3+2+9 is 23, so 7 completes it to 30. Six digits given to EAN-13 get the
// same 3 before the zeros.
INSTANTIATE_TEST_SUITE_P(
    Table, BarcodeCheckDigits,
    testing::Values(CheckDigitCase{Code_EAN13, "400638133393", "4006381333931"},
                    CheckDigitCase{Code_UPCA, "03600029145", "036000291452"},
                    CheckDigitCase{Code_EAN8, "123", "30001237"},
                    CheckDigitCase{Code_EAN8, "12345", "30123458"},
                    CheckDigitCase{Code_EAN8, "123456", "31234566"},
                    CheckDigitCase{Code_EAN8, "9638507", "96385074"},
                    CheckDigitCase{Code_EAN13, "123456", "0000031234566"},
                    CheckDigitCase{Code_UPCE, "123", "0001236"},
                    CheckDigitCase{Code_EAN13, "99400638133393",
                                   "4006381333931"},  // longer: the last 12 digits
                    // a character that is not a digit: no barcode
                    CheckDigitCase{Code_EAN13, "40063813339X", ""},
                    CheckDigitCase{Code_EAN8, "12 3", ""}, CheckDigitCase{Code_UPCA, "-1", ""},
                    CheckDigitCase{Code_UPCE, "١٢٣", ""}));

TEST(Imei, AppendsTheLuhnDigitOfTheFirst14Digits) {
    // With every second digit doubled and the digits of each product added, the sum is 52, so 8
    // completes it to 60.
    EXPECT_EQ(Code_IMEI(u8("49015420323751")), u8("490154203237518"));
    EXPECT_EQ(Code_IMEI(u8("35209900176148")), u8("352099001761481"));
    EXPECT_EQ(Code_IMEI(u8("4901542032375")), QString());   // too short
    EXPECT_EQ(Code_IMEI(u8("490154203237a1")), QString());  // not a digit
}

TEST(BarcodeCharacterSets, AcceptOnlyTheirCharacters) {
    EXPECT_TRUE(CODE128_harfKontrol("ABC-12/x~!"));
    EXPECT_FALSE(CODE128_harfKontrol("AB C"));
    EXPECT_FALSE(CODE128_harfKontrol("\xFE"));
    EXPECT_FALSE(CODE128_harfKontrol(QByteArray()));
    EXPECT_TRUE(CODE39_harfKontrol("ABC-12/+*."));
    EXPECT_FALSE(CODE39_harfKontrol("abc"));
    EXPECT_FALSE(CODE39_harfKontrol("A B"));
    EXPECT_FALSE(CODE39_harfKontrol(QByteArray()));
}

struct KindCase {
    const char* barkod;
    const char* barkodAfter;
    const char* tipAfter;
};

class BarcodeKinds : public testing::TestWithParam<KindCase> {};

TEST_P(BarcodeKinds, AreRecognisedByLengthAndCharacters) {
    QString barkod = u8(GetParam().barkod);
    // A preset kind lets a row tell a kind left alone from one that was cleared, as the empty
    // barcode clears it.
    QString tip = u8("ÖNCEKİ");
    BarcodeDNA(barkod, tip);
    EXPECT_EQ(barkod, u8(GetParam().barkodAfter));
    EXPECT_EQ(tip, u8(GetParam().tipAfter));
}

// Length alone does not settle eight digits: 31234566 loses its leading 3 and its check digit and
// becomes article 123456, while the other two rows keep all their digits.
INSTANTIATE_TEST_SUITE_P(
    Table, BarcodeKinds,
    testing::Values(KindCase{"", "", ""}, KindCase{"42", "000042", "ARTİKEL"},
                    KindCase{"123456", "123456", "ARTİKEL"},
                    KindCase{"31234566", "123456", "ARTİKEL"},
                    KindCase{"01234565", "01234565", "UPC-E"},
                    KindCase{"96385074", "96385074", "EAN-8"},
                    KindCase{"4006381333931", "4006381333931", "EAN-13"},
                    KindCase{"036000291452", "036000291452", "UPC-A"},
                    KindCase{"12345678901234", "12345678901234", "CODABAR"},
                    KindCase{"490154203237518", "490154203237518", "IMEI"},
                    KindCase{"1234567", "1234567", "CODE-128"},  // seven digits: no numeric kind
                    KindCase{"ABC-12/x", "ABC-12/x", "CODE-128"},
                    KindCase{"AB 12", "AB 12", "ÖNCEKİ"},    // a space: the kind stays
                    KindCase{"ŞEKER", "ŞEKER", "ÖNCEKİ"}));  // a Turkish letter: the kind stays

TEST(TurkishIdentityNumber, IsCheckedByItsTwoCheckDigits) {
    // The odd places among the first nine sum to 2 and the even ones to 0, so the tenth digit is
    // 2*7 mod 10 = 4. The first ten digits sum to 6, the eleventh.
    EXPECT_TRUE(TCNoKontrol(u8("10000000146")));
    EXPECT_FALSE(TCNoKontrol(u8("10000000147")));
    EXPECT_FALSE(TCNoKontrol(u8("10000000156")));
    EXPECT_FALSE(TCNoKontrol(u8("1000000014")));    // ten digits
    EXPECT_FALSE(TCNoKontrol(u8("100000001460")));  // twelve
    EXPECT_FALSE(TCNoKontrol(u8("1000000014a")));   // not a number: false, no error
    // The leading space makes this eleven characters, so the length alone cannot refuse it.
    EXPECT_FALSE(TCNoKontrol(u8(" 1000000014")));
    EXPECT_FALSE(TCNoKontrol(QString()));
    EXPECT_TRUE(TCNoKontrol(u8("12345678950")));
}

}  // namespace
