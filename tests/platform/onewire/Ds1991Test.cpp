/*
 * Exercises the emulated DS1991 through ButtonDriver. Each test sends a reset, a ROM command, a
 * function command, an address with its complement, and then the byte stream the button answers.
 * It then checks both the bytes seen on the line and the contents of image_, which DataOf reads
 * after the button has written to it. Tests that need other contents change image_ before calling
 * MakeButton. In the addresses used here, the top two bits pick the subkey and the data offset is
 * the low six bits minus 0x10.
 */
#include "platform/onewire/Ds1991.h"

#include <gtest/gtest.h>

#include "ButtonDriver.h"

namespace vqtm::onewire::test {
namespace {

constexpr uint8_t kWritePassword = 0x5A;
constexpr uint8_t kWriteSubkey = 0x99;
constexpr uint8_t kReadSubkey = 0x66;

const Password kSecret{'1', '2', '3', '4', '5', '6', '7', '8'};
const Password kOther{'8', '7', '6', '5', '4', '3', '2', '1'};
const SubkeyId kNewId{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7};

uint8_t Complement(uint8_t address) { return static_cast<uint8_t>(~address); }

class Ds1991Test : public ::testing::Test {
 protected:
  // Each subkey gets its own id (0x10, 0x20, 0x30 … repeated eight times) and the same password
  // kSecret, so reaching the wrong subkey shows up as a wrong id.
  Ds1991Test() : image_(BlankButton(ButtonKind::Ds1991)) {
    for (std::size_t s = 0; s < image_.subkeys.size(); ++s) {
      image_.subkeys[s].id.fill(static_cast<uint8_t>(0x10 * (s + 1)));
      image_.subkeys[s].password = kSecret;
    }
  }

  // Called by each test after image_ is prepared; badCell makes one cell store a changed value.
  void MakeButton(std::optional<CellFault> badCell = std::nullopt) {
    button_ = std::make_unique<Ds1991>(image_, badCell);
    bus_ = std::make_unique<ButtonDriver>(*button_);
  }

  // Write SubKey: answers the line during the id bytes.
  Bytes WriteSubkey(uint8_t address, const Password& password, const Bytes& data) {
    // The button shows the subkey's id during the 8 read bytes and only then takes the password
    // followed by the data.
    bus_->Command({kWriteSubkey, address, Complement(address)});
    Bytes id = bus_->Read(8);
    bus_->Send(Concat({ToBytes(password), data}));
    return id;
  }

  // When id is given, it receives the 8 id bytes; the data read after the password starts at the
  // address's offset.
  Bytes ReadSubkey(uint8_t address, const Password& password, std::size_t count, Bytes* id = nullptr) {
    bus_->Command({kReadSubkey, address, Complement(address)});
    Bytes seen = bus_->Read(8);
    if (id != nullptr) *id = seen;
    bus_->Send(ToBytes(password));
    return bus_->Read(count);
  }

  // Reads image_ directly; callers keep offset + count within the 48 data bytes of one subkey.
  Bytes DataOf(int subkey, std::size_t offset, std::size_t count) const {
    const auto& data = image_.subkeys[static_cast<std::size_t>(subkey)].data;
    return Bytes(data.begin() + static_cast<long>(offset), data.begin() + static_cast<long>(offset + count));
  }

  ButtonImage image_;
  std::unique_ptr<Ds1991> button_;
  std::unique_ptr<ButtonDriver> bus_;
};

TEST_F(Ds1991Test, ReadRomAnswersTheRegistrationNumber) {
  MakeButton();
  ASSERT_TRUE(bus_->Reset());
  bus_->Send({0x33});
  EXPECT_EQ(bus_->Read(8), ToBytes(image_.rom));
  EXPECT_EQ(image_.rom[0], 0x02);
  EXPECT_TRUE(RomCrcValid(image_.rom));
}

TEST_F(Ds1991Test, UnknownRomOrFunctionCommandLeavesTheLineHigh) {
  MakeButton();
  ASSERT_TRUE(bus_->Reset());
  bus_->Send({0x55});  // Match ROM: not answered by this button
  EXPECT_EQ(bus_->Read(4), Bytes(4, 0xFF));
  // The button does not answer 0x3C and leaves the line high, so the command bytes come back
  // unchanged and the following reads stay 0xFF.
  EXPECT_EQ(bus_->Command({0x3C}), Bytes({0xCC, 0x3C}));
  EXPECT_EQ(bus_->Read(4), Bytes(4, 0xFF));
}

TEST_F(Ds1991Test, DataWrittenUnderThePasswordReadsBack) {
  MakeButton();
  Bytes record{0x01, 0x02, 0x03, 0xF0, 0x0F, 0xAA, 0x55};
  Bytes id = WriteSubkey(0x10, kSecret, record);
  EXPECT_EQ(id, ToBytes(image_.subkeys[0].id));
  EXPECT_EQ(DataOf(0, 0, record.size()), record);
  EXPECT_EQ(ReadSubkey(0x10, kSecret, record.size()), record);
}

// 0x5A is 01 011010: the top bits 01 select subkey 1 and 0x1A − 0x10 = 10 is the offset; the bytes
// around the write stay zero.
TEST_F(Ds1991Test, AddressSelectsSubkeyAndDataOffset) {
  MakeButton();
  WriteSubkey(0x5A, kSecret, {0x11, 0x22, 0x33});  // subkey 1, data offset 10
  EXPECT_EQ(DataOf(1, 10, 3), Bytes({0x11, 0x22, 0x33}));
  EXPECT_EQ(DataOf(1, 0, 10), Bytes(10, 0x00));
  EXPECT_EQ(DataOf(0, 10, 3), Bytes(3, 0x00));
  EXPECT_EQ(ReadSubkey(0x5A, kSecret, 3), Bytes({0x11, 0x22, 0x33}));
}

TEST_F(Ds1991Test, WrongPasswordWritesNothing) {
  image_.subkeys[0].data.fill(0x5C);
  MakeButton();
  // The id is still sent before the wrong password is taken, so it matches; none of the 48 bytes
  // changes.
  Bytes id = WriteSubkey(0x10, kOther, Bytes(20, 0x01));
  EXPECT_EQ(id, ToBytes(image_.subkeys[0].id));
  EXPECT_EQ(DataOf(0, 0, 48), Bytes(48, 0x5C));
}

TEST_F(Ds1991Test, WrongPasswordReadsBytesThatAreNotTheDataButTheTrueId) {
  // Data i*5 on subkey 2 (0x90 is 10 010000, offset 0), so each byte read under a wrong password
  // can be compared with the stored one.
  for (std::size_t i = 0; i < kSubkeyDataSize; ++i) image_.subkeys[2].data[i] = static_cast<uint8_t>(i * 5);
  MakeButton();
  Bytes id;
  Bytes seen = ReadSubkey(0x90, kOther, 48, &id);
  EXPECT_EQ(id, ToBytes(image_.subkeys[2].id));
  Bytes data = DataOf(2, 0, 48);
  for (std::size_t i = 0; i < data.size(); ++i) EXPECT_NE(seen[i], data[i]) << "byte " << i;
  EXPECT_EQ(ReadSubkey(0x90, kSecret, 48), data);
}

TEST_F(Ds1991Test, ReadingPastTheSubkeyGivesAllOnes) {
  image_.subkeys[0].data.fill(0x42);
  MakeButton();
  // 51 bytes from offset 0 give the 48 data bytes and then three 0xFF, not bytes of subkey 1.
  Bytes seen = ReadSubkey(0x10, kSecret, 51);
  EXPECT_EQ(Bytes(seen.begin(), seen.begin() + 48), Bytes(48, 0x42));
  EXPECT_EQ(Bytes(seen.begin() + 48, seen.end()), Bytes(3, 0xFF));
}

TEST_F(Ds1991Test, WritingPastTheSubkeyStoresNothingBeyondIt) {
  MakeButton();
  WriteSubkey(0x3E, kSecret, {0x01, 0x02, 0x03, 0x04});  // subkey 0, data offsets 46, 47, then past the end
  EXPECT_EQ(DataOf(0, 46, 2), Bytes({0x01, 0x02}));
  // Subkey 1 stays zero, so the bytes past offset 47 are dropped rather than carried into the next
  // subkey.
  EXPECT_EQ(DataOf(1, 0, 2), Bytes(2, 0x00));
}

TEST_F(Ds1991Test, WritePasswordSetsIdAndPasswordAndClearsData) {
  image_.subkeys[1].data.fill(0x77);
  MakeButton();
  // Write Password on subkey 1 (0x40 with complement 0xBF); the master must send the shown old id
  // back before the new id and password.
  bus_->Command({kWritePassword, 0x40, 0xBF});
  Bytes oldId = bus_->Read(8);
  EXPECT_EQ(oldId, ToBytes(image_.subkeys[1].id));
  bus_->Send(Concat({oldId, ToBytes(kNewId), ToBytes(kOther)}));
  EXPECT_EQ(image_.subkeys[1].id, kNewId);
  EXPECT_EQ(image_.subkeys[1].password, kOther);
  EXPECT_EQ(DataOf(1, 0, 48), Bytes(48, 0x00));
  EXPECT_EQ(image_.subkeys[0].password, kSecret);

  // 0x50 is subkey 1 at offset 0, now opened by kOther.
  WriteSubkey(0x50, kOther, {0x12, 0x34});
  EXPECT_EQ(ReadSubkey(0x50, kOther, 2), Bytes({0x12, 0x34}));
}

TEST_F(Ds1991Test, WritePasswordWithAWrongIdChangesNothing) {
  const Subkey before = image_.subkeys[0];
  MakeButton();
  bus_->Command({kWritePassword, 0x00, 0xFF});
  Bytes id = bus_->Read(8);
  // One flipped bit in the returned id is enough to leave the whole subkey as it was.
  id[3] ^= 0x01;
  bus_->Send(Concat({id, ToBytes(kNewId), ToBytes(kOther)}));
  EXPECT_EQ(image_.subkeys[0], before);
}

TEST_F(Ds1991Test, ResetBeforeTheLastPasswordByteChangesNothing) {
  const Subkey before = image_.subkeys[0];
  MakeButton();
  bus_->Command({kWritePassword, 0x00, 0xFF});
  Bytes id = bus_->Read(8);
  // Only 7 of the 8 password bytes arrive before the reset, so nothing is committed.
  bus_->Send(Concat({id, ToBytes(kNewId), Bytes(7, 0x39)}));
  bus_->Reset();
  EXPECT_EQ(image_.subkeys[0], before);
}

TEST_F(Ds1991Test, AddressWithoutItsComplementEndsTheTransaction) {
  MakeButton();
  // 0xEE is not ~0x10 (0xEF), so the id reads all ones and the password and data that follow are
  // ignored.
  bus_->Command({kWriteSubkey, 0x10, 0xEE});
  EXPECT_EQ(bus_->Read(8), Bytes(8, 0xFF));
  bus_->Send(Concat({ToBytes(kSecret), {0x01, 0x02}}));
  EXPECT_EQ(DataOf(0, 0, 2), Bytes(2, 0x00));
}

// Subkey 3 (addresses 0xC0-0xFF) exists only on the variant that accepts it.
TEST_F(Ds1991Test, SubkeyThreeOnlyOnTheVariantThatAcceptsIt) {
  for (bool accepts : {false, true}) {
    SCOPED_TRACE(accepts ? "variant with subkey 3" : "plain DS1991");
    image_ = BlankButton(ButtonKind::Ds1991);
    image_.acceptsSubkey3 = accepts;
    MakeButton();
    Bytes marker{1, 2, 3, 4, 5, 6, 7, 8, 9};
    // 0xE4 is 11 100100: subkey 3 at offset 0x24 − 0x10 = 20, which the plain variant answers with
    // all ones and leaves zero in the image.
    Bytes id = WriteSubkey(0xE4, Password{}, marker);
    Bytes readBack = ReadSubkey(0xE4, Password{}, marker.size());
    EXPECT_EQ(id, accepts ? ToBytes(image_.subkeys[3].id) : Bytes(8, 0xFF));
    EXPECT_EQ(readBack, accepts ? marker : Bytes(9, 0xFF));
    EXPECT_EQ(DataOf(3, 20, 9), accepts ? marker : Bytes(9, 0x00));
  }
}

TEST_F(Ds1991Test, ResetInTheMiddleKeepsTheBytesAlreadyStored) {
  MakeButton();
  WriteSubkey(0x10, kSecret, {0x01, 0x02});
  // One bit of a third byte before the reset: the two whole bytes are kept, and the partial byte
  // stores nothing.
  button_->TouchBit(true);  // half a third byte
  bus_->Reset();
  EXPECT_EQ(DataOf(0, 0, 3), Bytes({0x01, 0x02, 0x00}));
}

TEST_F(Ds1991Test, BadCellStoresAWrongValue) {
  // 0x40*1 + 0x10 + 5 addresses subkey 1 at data offset 5; mask 0x80 turns the 0x11 written there
  // into 0x91, and a read returns the stored wrong value.
  MakeButton(CellFault{0x40 * 1 + 0x10 + 5, 0x80});
  WriteSubkey(0x50, kSecret, Bytes(8, 0x11));
  Bytes expected(8, 0x11);
  expected[5] = 0x91;
  EXPECT_EQ(DataOf(1, 0, 8), expected);
  EXPECT_EQ(ReadSubkey(0x50, kSecret, 8), expected);
}

TEST_F(Ds1991Test, MissingPresencesSilenceTheButtonUntilItAnswersAgain) {
  MakeButton();
  // The first two resets get no presence, and in between the button ignores the bus: the sent 0x33
  // comes back unchanged and reads are all ones. The third reset is answered again.
  button_->MissPresences(2);
  EXPECT_FALSE(bus_->Reset());
  EXPECT_EQ(bus_->Send({0x33}), Bytes({0x33}));
  EXPECT_EQ(bus_->Read(8), Bytes(8, 0xFF));
  EXPECT_FALSE(bus_->Reset());
  EXPECT_TRUE(bus_->Reset());
  bus_->Send({0x33});
  EXPECT_EQ(bus_->Read(8), ToBytes(image_.rom));
}

// At bit level the line is the master's bit AND the button's bit.
TEST_F(Ds1991Test, TimeSlotsCombineMasterAndButtonBits) {
  MakeButton();
  ASSERT_TRUE(bus_->Reset());
  bus_->Send({0x33});
  uint8_t family = image_.rom[0];
  // On even bits the master sends 1 and sees the family bit; on odd bits it sends 0 and the line
  // stays low. The 7 bytes read afterwards show the button kept its place in the ROM.
  for (int bit = 0; bit < 8; ++bit) {
    bool master = bit % 2 == 0;
    bool expected = master && ((family >> bit) & 1) != 0;
    EXPECT_EQ(button_->TouchBit(master), expected) << "bit " << bit;
  }
  EXPECT_EQ(bus_->Read(7), Bytes(image_.rom.begin() + 1, image_.rom.end()));
}

}  // namespace
}  // namespace vqtm::onewire::test
