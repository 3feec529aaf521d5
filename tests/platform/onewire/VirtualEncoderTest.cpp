#include "platform/onewire/VirtualEncoder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <future>

#include "support/TempDir.h"

namespace vqtm::onewire {
namespace {

using Bytes = std::vector<uint8_t>;

const Password kSecret{'2', '4', '6', '8', '1', '3', '5', '7'};

class VirtualEncoderTest : public ::testing::Test {
 protected:
  std::filesystem::path StateFile() const { return dir_ / "encoder.card"; }

  // Write SubKey or Read SubKey on subkey 0 from data offset 0.
  static void SubkeyCommand(EncoderSession& session, uint8_t command, const Password& password) {
    for (uint8_t b : Bytes{0xCC, command, 0x10, 0xEF}) session.TouchByte(b);
    for (int i = 0; i < 8; ++i) session.TouchByte(0xFF);
    for (uint8_t b : password) session.TouchByte(b);
  }

  static Bytes ReadData(EncoderSession& session, std::size_t count) {
    EXPECT_TRUE(session.ResetPulse());
    SubkeyCommand(session, 0x66, kSecret);
    Bytes out;
    for (std::size_t i = 0; i < count; ++i) out.push_back(session.TouchByte(0xFF));
    return out;
  }

  static void WriteData(EncoderSession& session, const Bytes& data) {
    EXPECT_TRUE(session.ResetPulse());
    SubkeyCommand(session, 0x99, kSecret);
    for (uint8_t b : data) session.TouchByte(b);
  }

  test::TempDir dir_;
  VirtualEncoder encoder_{StateFile()};
};

TEST_F(VirtualEncoderTest, MissingStateFileIsAnEmptyEncoder) {
  EXPECT_EQ(encoder_.Load(), EncoderState{});
  auto session = EncoderSession::Open(StateFile());
  ASSERT_NE(session, nullptr);
  EXPECT_FALSE(session->HasButton());
  EXPECT_FALSE(session->ResetPulse());
  EXPECT_EQ(session->TouchByte(0xFF), 0xFF);
  EXPECT_EQ(session->TouchByte(0x33), 0x33);
}

TEST_F(VirtualEncoderTest, PutInspectAndRemove) {
  ButtonImage put = encoder_.PutBlank(ButtonKind::Ds1994);
  EXPECT_EQ(encoder_.Inspect(), put);
  ButtonImage other = encoder_.PutBlank(ButtonKind::Ds1991);
  EXPECT_EQ(encoder_.Inspect(), other);
  encoder_.Remove();
  EXPECT_FALSE(encoder_.Inspect().has_value());
}

TEST_F(VirtualEncoderTest, FaultsStayWhenTheButtonChanges) {
  EncoderFaults faults;
  faults.setupFailures = kAlways;
  encoder_.SetFaults(faults);
  encoder_.PutBlank(ButtonKind::Ds1996);
  encoder_.Remove();
  EXPECT_EQ(encoder_.Load().faults, faults);
  encoder_.ClearFaults();
  EXPECT_EQ(encoder_.Load().faults, EncoderFaults{});
}

TEST_F(VirtualEncoderTest, PreloadedSubkeyReadsBackUnderItsPassword) {
  encoder_.PutBlank(ButtonKind::Ds1991);
  encoder_.PreloadSubkey(0, kSecret, {0x01, 0x0D, 0xFF});
  auto session = EncoderSession::Open(StateFile());
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(ReadData(*session, 4), Bytes({0x01, 0x0D, 0xFF, 0x00}));
}

TEST_F(VirtualEncoderTest, PreloadNeedsADs1991AndAPlaceInTheSubkey) {
  EXPECT_THROW(encoder_.PreloadSubkey(0, kSecret, {1}), EncoderStateError);
  encoder_.PutBlank(ButtonKind::Ds1994);
  EXPECT_THROW(encoder_.PreloadSubkey(0, kSecret, {1}), EncoderStateError);
  encoder_.PutBlank(ButtonKind::Ds1991);
  EXPECT_THROW(encoder_.PreloadSubkey(4, kSecret, {1}), EncoderStateError);
  EXPECT_THROW(encoder_.PreloadSubkey(0, kSecret, Bytes(49, 1)), EncoderStateError);
}

TEST_F(VirtualEncoderTest, SessionWritesReachTheStateFile) {
  encoder_.PutBlank(ButtonKind::Ds1991);
  encoder_.PreloadSubkey(0, kSecret, {});
  {
    auto session = EncoderSession::Open(StateFile());
    ASSERT_NE(session, nullptr);
    WriteData(*session, {0xDE, 0xAD});
    session->ResetPulse();
    // Saved at the reset, while the session still holds the encoder.
    auto onDisk = ReadEncoderState(StateFile());
    ASSERT_TRUE(onDisk.button.has_value());
    EXPECT_EQ(onDisk.button->subkeys[0].data[1], 0xAD);
    WriteData(*session, {0xBE});
  }
  // The last write without a reset after it is saved when the session ends.
  EXPECT_EQ(encoder_.Inspect().value().subkeys[0].data[0], 0xBE);
}

TEST_F(VirtualEncoderTest, SessionKeepsOthersOutUntilItCloses) {
  auto session = EncoderSession::Open(StateFile());
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(EncoderSession::Open(StateFile(), std::chrono::milliseconds(50)), nullptr);
  auto waiting = std::async(std::launch::async, [this] { return encoder_.PutBlank(ButtonKind::Ds1996); });
  // It cannot end while the session holds the encoder; the span only gives
  // a change that was let in wrongly the time to show it.
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  session->Close();
  ButtonImage put = waiting.get();
  EXPECT_EQ(encoder_.Inspect(), put);
}

TEST_F(VirtualEncoderTest, WriteTheFileRefusesIsNotReadBack) {
  encoder_.PutBlank(ButtonKind::Ds1991);
  encoder_.PreloadSubkey(0, kSecret, {0x11, 0x22});
  ASSERT_EQ(::chmod(StateFile().c_str(), 0444), 0);
  auto session = EncoderSession::Open(StateFile());
  ASSERT_NE(session, nullptr);
  WriteData(*session, {0x99, 0x88});
  EXPECT_EQ(ReadData(*session, 2), Bytes({0x11, 0x22}));
  session->Close();
  EXPECT_EQ(encoder_.Inspect().value().subkeys[0].data[0], 0x11);
}

TEST_F(VirtualEncoderTest, UnreadableStateOpensNoSession) {
  std::ofstream(StateFile()) << "button ds1991\nrom nonsense\n";
  EXPECT_EQ(EncoderSession::Open(StateFile()), nullptr);
  EXPECT_THROW(encoder_.Load(), EncoderStateError);
}

TEST_F(VirtualEncoderTest, SessionAppliesTheButtonFaults) {
  encoder_.PutBlank(ButtonKind::Ds1991);
  encoder_.PreloadSubkey(0, kSecret, {});
  EncoderFaults faults;
  faults.missingPresences = 1;
  faults.badCell = CellFault{0x10, 0xFF};
  encoder_.SetFaults(faults);
  auto session = EncoderSession::Open(StateFile());
  ASSERT_NE(session, nullptr);
  EXPECT_FALSE(session->ResetPulse());
  WriteData(*session, {0x0F, 0x0F});
  EXPECT_EQ(ReadData(*session, 2), Bytes({0xF0, 0x0F}));
}

}  // namespace
}  // namespace vqtm::onewire
