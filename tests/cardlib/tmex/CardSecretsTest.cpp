// The card secrets come from Install.ini; a missing or malformed one stops
// every card export before it makes a single driver call.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "CardTrace.h"
#include "VqtmexTestBase.h"

namespace vqtm::test {
namespace {

struct SecretCase {
  const char* name;
  const char* key;
  std::optional<std::string> value;
};

class BadSecretTest : public VqtmexTest, public ::testing::WithParamInterface<SecretCase> {};

TEST_P(BadSecretTest, CardExportsFailWithoutTouchingTheDriver) {
  PutDs1991();
  installation_.SetCardLibraryValue(GetParam().key, GetParam().value);
  PutEarlierImage();
  const Trace trace = Traced([&] {
    EXPECT_EQ(WriteExampleCard(), -4);
    EXPECT_EQ(readtm(Port()), -4);
    EXPECT_EQ(readfulltm(Port()), -4);
  });
  EXPECT_TRUE(trace.empty()) << trace.size() << " driver calls";
  EXPECT_EQ(Card().subkeys[0], onewire::Subkey{});
  ExpectEarlierImage();
}

INSTANTIATE_TEST_SUITE_P(
    Settings, BadSecretTest,
    ::testing::Values(SecretCase{"CardPasswordMissing", "CardPassword", std::nullopt},
                      SecretCase{"CardPasswordEmpty", "CardPassword", ""},
                      SecretCase{"CardPasswordShort", "CardPassword", "1234567"},
                      SecretCase{"CardPasswordLong", "CardPassword", "123456789"},
                      SecretCase{"CardPasswordNotDigits", "CardPassword", "1234567A"},
                      SecretCase{"MarkerPasswordMissing", "MarkerPassword", std::nullopt},
                      SecretCase{"MarkerPasswordShort", "MarkerPassword", "C0FFEE0BADF00D4"},
                      SecretCase{"MarkerPasswordNotHex", "MarkerPassword", "C0FFEE0BADF00DXY"},
                      SecretCase{"SystemMarkerMissing", "SystemMarker", std::nullopt},
                      SecretCase{"SystemMarkerEightBytes", "SystemMarker", "7E57CA4D5EC12E7A"},
                      SecretCase{"SystemMarkerNotHex", "SystemMarker", "7E57CA4D5EC12E7AG1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VqtmexTest, SecretsAreReadOnEveryCall) {
  PutDs1991();
  ASSERT_EQ(WriteExampleCard(), 1);
  installation_.SetCardLibraryValue("CardPassword", "27182818");
  // The card still carries the old card password: under the new one its data
  // subkey reads as no record.
  ExpectNoRecordUnderAnotherPassword(kExampleRecord);
  ASSERT_EQ(WriteExampleCard(), 1);
  EXPECT_EQ(Card().subkeys[0].password, (onewire::Password{'2', '7', '1', '8', '2', '8', '1', '8'}));
  EXPECT_EQ(readtm(Port()), 1);
}

TEST_F(VqtmexTest, CheckcomNeedsNoCardSecrets) {
  installation_.SetCardLibraryValue("CardPassword", std::nullopt);
  EXPECT_EQ(checkcom(Port()), 1);
}

TEST_F(VqtmexTest, LowerCaseHexSecretsAreAccepted) {
  installation_.SetCardLibraryValue("MarkerPassword", "c0ffee0badf00d42");
  PutDs1991();
  ASSERT_EQ(WriteExampleCard(), 1);
  EXPECT_EQ(Card().subkeys[1].password, MarkerPassword());
}

}  // namespace
}  // namespace vqtm::test
