// The status tables of the card exports side by side: what each answers for
// an empty encoder, a button of each family, a DS1991 answering family 0x82,
// an adapter that never gets ready, and a port with no driver session. The
// tables differ between exports on purpose, so each row names its export.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "CardExportsTestBase.h"
#include "CardTrace.h"

namespace vqtm::test {
namespace {

using onewire::ButtonKind;

const uint8_t kFormatPassword[8] = {'8', '7', '6', '5', '4', '3', '2', '1'};

uint8_t NoPairsSet[30] = {};

struct Export {
  const char* name;
  std::function<int16_t(int port)> call;
};

const Export kWriteRoomCard{"writeroomcard", [](int port) {
                              return writeroomcard(port, 1, "FF1101", 0x0102, 0, 0, "2501311200", "2502021200",
                                                   "000123");
                            }};
const Export kWriteKrSet{"writekrset", [](int port) { return writekrset(port, "FF1101", 258); }};
const Export kWriteSetCard{"writesetcard", [](int port) {
                             return writesetcard(port, "FF1101", 258, NoPairsSet, 0, 0, 0, 0, 0x1F, 0, 0, 0, 0, 0,
                                                 0x1234);
                           }};
const Export kFormatTm{"formattm", [](int port) { return formattm(port, kFormatPassword); }};
const Export kWrite1991Data{"Write1991Data", [](int port) { return Write1991Data(port, 0, "A1B2", 3); }};
const Export kWriteClock{"writeclock", [](int port) { return writeclock(port, "250131120000"); }};
const Export kReadRecord{"readrecord", [](int port) { return readrecord(port); }};
const Export kEmptyRecord{"EmptyRecord", [](int port) { return EmptyRecord(port); }};
const Export kWriteKr{"writekr", [](int port) {
                        return writekr(port, 1, "FF1101", 0x0102, 0, 0, "2501311200", "2502021200", "000123");
                      }};
const Export kReadTm{"readtm", [](int port) { return readtm(port); }};
const Export kReadFullTm{"readfulltm", [](int port) { return readfulltm(port); }};
const Export kJiaMi{"JiaMi_wqn3", [](int) {
                      char out[64] = {};
                      return JiaMi_wqn3("A1B2C3", out, 16);
                    }};

enum class Situation { EmptyBus, Ds1991, Ds1994, Ds1996, Family82, SetUpFails };

std::string SituationName(Situation situation) {
  switch (situation) {
    case Situation::EmptyBus: return "EmptyBus";
    case Situation::Ds1991: return "Ds1991";
    case Situation::Ds1994: return "Ds1994";
    case Situation::Ds1996: return "Ds1996";
    case Situation::Family82: return "Family82";
    case Situation::SetUpFails: return "SetUpFails";
  }
  return "?";
}

struct StatusRow {
  Export exported;
  Situation situation;
  int16_t expected;
  // The button the export works on; an adapter that never gets ready has it
  // on the bus, so the status cannot come from the family check.
  ButtonKind ownButton = ButtonKind::Ds1991;
};

class CardExportStatusTest : public CardExportsTest, public ::testing::WithParamInterface<StatusRow> {
 protected:
  void Arrange(const StatusRow& row) {
    switch (row.situation) {
      case Situation::EmptyBus: break;
      case Situation::Ds1991: Put(ButtonKind::Ds1991); break;
      case Situation::Ds1994: Put(ButtonKind::Ds1994); break;
      case Situation::Ds1996: Put(ButtonKind::Ds1996); break;
      case Situation::Family82: PutDs1991WithFamily(0x82); break;
      case Situation::SetUpFails:
        Put(row.ownButton);
        SetFaults(SetupFailures(onewire::kAlways));
        break;
    }
  }
};

TEST_P(CardExportStatusTest, AnswersTheStatusOfItsOwnTableAndClosesTheSession) {
  const StatusRow& row = GetParam();
  Arrange(row);
  const std::optional<onewire::ButtonImage> before = encoder_.Inspect();
  int16_t status = 0;
  const Trace trace = Traced([&] { status = row.exported.call(Port()); });
  EXPECT_EQ(status, row.expected);
  ExpectSessionClosed(trace);
  if (row.expected != 1) {
    EXPECT_EQ(encoder_.Inspect(), before) << "a failed call changed the button";
  }
}

std::vector<StatusRow> StatusRows() {
  using S = Situation;
  return {
      // writeroomcard: an empty bus counts with the set-up failures.
      {kWriteRoomCard, S::EmptyBus, -1},
      {kWriteRoomCard, S::Ds1994, -2},
      {kWriteRoomCard, S::Ds1996, -2},
      {kWriteRoomCard, S::Family82, -2},
      {kWriteRoomCard, S::SetUpFails, -1},
      // writekrset: the family test looks at 7 bits only.
      {kWriteKrSet, S::EmptyBus, -1},
      {kWriteKrSet, S::Ds1994, -1},
      {kWriteKrSet, S::Ds1996, -1},
      {kWriteKrSet, S::Family82, 1},
      {kWriteKrSet, S::SetUpFails, -2},
      // writesetcard: all 8 bits, and set-up failure and wrong family are -4.
      {kWriteSetCard, S::EmptyBus, -1},
      {kWriteSetCard, S::Ds1994, -4},
      {kWriteSetCard, S::Ds1996, -4},
      {kWriteSetCard, S::Family82, -4},
      {kWriteSetCard, S::SetUpFails, -4},
      {kFormatTm, S::EmptyBus, -1},
      {kFormatTm, S::Ds1994, -1},
      {kFormatTm, S::Ds1996, -1},
      {kFormatTm, S::Family82, 1},
      {kFormatTm, S::SetUpFails, -2},
      {kWrite1991Data, S::EmptyBus, -1},
      {kWrite1991Data, S::Ds1994, -1},
      {kWrite1991Data, S::Ds1996, -1},
      {kWrite1991Data, S::Family82, 1},
      {kWrite1991Data, S::SetUpFails, -4},
      {kWriteClock, S::EmptyBus, -1},
      {kWriteClock, S::Ds1991, -1},
      {kWriteClock, S::Ds1996, -1},
      {kWriteClock, S::SetUpFails, -2, ButtonKind::Ds1994},
      {kReadRecord, S::EmptyBus, -1},
      {kReadRecord, S::Ds1991, -1},
      {kReadRecord, S::Ds1994, -1},
      {kReadRecord, S::SetUpFails, -2, ButtonKind::Ds1996},
      {kEmptyRecord, S::EmptyBus, -1},
      {kEmptyRecord, S::Ds1991, -1},
      {kEmptyRecord, S::Ds1994, -1},
      {kEmptyRecord, S::SetUpFails, -2, ButtonKind::Ds1996},
  };
}

INSTANTIATE_TEST_SUITE_P(Exports, CardExportStatusTest, ::testing::ValuesIn(StatusRows()),
                         [](const auto& info) {
                           return std::string(info.param.exported.name) + "_" +
                                  SituationName(info.param.situation);
                         });

class NoSessionTest : public CardExportsTest, public ::testing::WithParamInterface<Export> {};

TEST_P(NoSessionTest, PortWithoutASessionAnswersMinus4WithNoOtherDriverCall) {
  Put(ButtonKind::Ds1991);
  const Trace trace = Traced([&] { EXPECT_EQ(GetParam().call(kUnconfiguredPort), -4); });
  ASSERT_EQ(trace.size(), 1u) << "only the refused session start";
  EXPECT_EQ(trace[0].call, TraceCall::StartSession);
  EXPECT_EQ(trace[0].argument, kUnconfiguredPort);
  EXPECT_LE(trace[0].answer, 0);
}

INSTANTIATE_TEST_SUITE_P(Exports, NoSessionTest,
                         ::testing::Values(kWriteRoomCard, kWriteKrSet, kWriteSetCard, kFormatTm, kWrite1991Data,
                                           kWriteClock, kReadRecord, kEmptyRecord),
                         [](const auto& info) { return std::string(info.param.name); });

// The exports that work on cards of this system need the card secrets; without
// them they refuse before the first driver call, as writekr does.
class MissingCardSecretTest : public CardExportsTest, public ::testing::WithParamInterface<Export> {};

TEST_P(MissingCardSecretTest, RefusesWithMinus4BeforeAnyDriverCall) {
  Put(ButtonKind::Ds1991);
  installation_.SetCardLibraryValue("MarkerPassword", std::nullopt);
  const Trace trace = Traced([&] { EXPECT_EQ(GetParam().call(Port()), -4); });
  EXPECT_TRUE(trace.empty()) << trace.size() << " driver calls";
}

INSTANTIATE_TEST_SUITE_P(Exports, MissingCardSecretTest,
                         ::testing::Values(kWriteRoomCard, kWriteKrSet, kWriteSetCard, kFormatTm),
                         [](const auto& info) { return std::string(info.param.name); });

// The clock and record cards carry no secret of this system: they work with
// no card secrets at all.
class MemoryCardWithoutSecretsTest : public CardExportsTest,
                                     public ::testing::WithParamInterface<std::pair<Export, ButtonKind>> {};

TEST_P(MemoryCardWithoutSecretsTest, WorksWithoutAnyCardSecret) {
  for (const char* key : {"CardPassword", "MarkerPassword", "SystemMarker", "SubkeyPassword", "CipherKey"}) {
    installation_.SetCardLibraryValue(key, std::nullopt);
  }
  Put(GetParam().second);
  EXPECT_EQ(GetParam().first.call(Port()), 1);
}

INSTANTIATE_TEST_SUITE_P(Exports, MemoryCardWithoutSecretsTest,
                         ::testing::Values(std::pair{kWriteClock, ButtonKind::Ds1994},
                                           std::pair{kReadRecord, ButtonKind::Ds1996},
                                           std::pair{kEmptyRecord, ButtonKind::Ds1996}),
                         [](const auto& info) { return std::string(info.param.first.name); });

// Install.ini saved by a Windows editor starts with a UTF-8 byte-order mark
// right before [CardLibrary]; every export that needs a secret still finds it.
class ByteOrderMarkTest : public CardExportsTest, public ::testing::WithParamInterface<Export> {};

TEST_P(ByteOrderMarkTest, SecretsAfterAByteOrderMarkAreFound) {
  Put(ButtonKind::Ds1991);
  ASSERT_EQ(WriteExampleCard(), 1) << "before the file was saved with the mark";
  installation_.SaveWithByteOrderMark();
  EXPECT_EQ(GetParam().call(Port()), 1);
}

INSTANTIATE_TEST_SUITE_P(Exports, ByteOrderMarkTest,
                         ::testing::Values(kWriteKr, kReadTm, kReadFullTm, kWriteRoomCard, kWriteKrSet, kWriteSetCard,
                                           kFormatTm, kWrite1991Data, kJiaMi),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vqtm::test
