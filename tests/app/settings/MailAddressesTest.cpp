/*
 * Checks which texts are taken as mail recipients. ParseMailAddresses gets a whole setting and
 * returns either its list of addresses or no value at all, which the table covers case by case;
 * IsPlainAddress judges a single address and is tested by itself.
 */
#include "app/settings/MailAddresses.h"

#include <gtest/gtest.h>

namespace {

struct AddressesCase {
    const char* name;
    const char* value;
    bool taken;
    QStringList addresses;  // when taken
};

class MailAddresses : public testing::TestWithParam<AddressesCase> {};

TEST_P(MailAddresses, AreTakenOnlyAsPlainAddressesSeparatedByCommas) {
    const AddressesCase& c = GetParam();
    const std::optional<QStringList> parsed = ParseMailAddresses(QString::fromUtf8(c.value));
    // This stops the test before the list is read from a result that has no value.
    ASSERT_EQ(parsed.has_value(), c.taken);
    if (c.taken) {
        EXPECT_EQ(*parsed, c.addresses);
    }
}

INSTANTIATE_TEST_SUITE_P(
    MailTo, MailAddresses,
    testing::Values(AddressesCase{"Empty", "", true, {}}, AddressesCase{"Blank", "   ", true, {}},
                    AddressesCase{"One", "bt@ornek.com.tr", true, {"bt@ornek.com.tr"}},
                    AddressesCase{"TwoWithBlanks",
                                  " ayse.yilmaz@ornek.com.tr ,  bt+yedek@ornek.com.tr ",
                                  true,
                                  {"ayse.yilmaz@ornek.com.tr", "bt+yedek@ornek.com.tr"}},
                    AddressesCase{"OnceEach", "a@x.tr, A@x.tr", true, {"a@x.tr"}},
                    AddressesCase{"LineBreakAddsAHeader", "a@x.tr\r\nBcc: b@y.tr", false, {}},
                    AddressesCase{"LineFeed", "a@x.tr\nb@y.tr", false, {}},
                    AddressesCase{"Tab", "a@x.tr,\tb@y.tr", false, {}},
                    AddressesCase{"NamedAddress", "Ayşe <a@x.tr>", false, {}},
                    AddressesCase{"AngleBrackets", "<a@x.tr>", false, {}},
                    AddressesCase{"QuotedLocalPart", "\"a,b\"@x.tr", false, {}},
                    AddressesCase{"TwoAddressesInOnePlace", "a@x.tr b@y.tr", false, {}},
                    AddressesCase{"SemicolonList", "a@x.tr;b@y.tr", false, {}},
                    AddressesCase{"EmptyPlace", "a@x.tr,,b@y.tr", false, {}},
                    AddressesCase{"TrailingComma", "a@x.tr,", false, {}},
                    AddressesCase{"NoDomain", "root", false, {}},
                    AddressesCase{"TwoAts", "a@b@x.tr", false, {}},
                    AddressesCase{"EmptyLabel", "a@x..tr", false, {}},
                    AddressesCase{"LabelEndsInADash", "a@x-.tr", false, {}},
                    AddressesCase{"ProgramDelivery", "|/bin/sh@x.tr", false, {}},
                    AddressesCase{"RouteThroughAHost", "a%b@x.tr", false, {}},
                    AddressesCase{"NonAsciiDomain", "a@şirket.tr", false, {}}),
    [](const testing::TestParamInfo<AddressesCase>& info) { return info.param.name; });

TEST(MailAddresses, APlainAddressIsOneAddressAndNothingElse) {
    // A host name without a dot is enough after the "@".
    EXPECT_TRUE(IsPlainAddress(QStringLiteral("arkavo@muhasebe-pc")));
    EXPECT_TRUE(IsPlainAddress(QStringLiteral("o'brien@ornek.com.tr")));
    EXPECT_FALSE(IsPlainAddress(QStringLiteral("a@x.tr,b@y.tr")));
    EXPECT_FALSE(IsPlainAddress(QStringLiteral("@x.tr")));
    // 65 letters before the "@" are one more than the 64 that SMTP allows there.
    EXPECT_FALSE(IsPlainAddress(QString(65, u'a') + QStringLiteral("@x.tr")));
}

}  // namespace
