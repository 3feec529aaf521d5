// Fuzz target of the request path without sockets: the bytes a client sends
// go through the frame reader in chunks, the request text is decoded as the
// server decodes it and handed to the request handler of one interface mode
// (door lock, police, member card) with a test device, the real log and, for
// door-lock mode, the real "Client.db".
//
// Input: a byte of switches (system options, device answers), a byte for the
// size of the chunks the bytes arrive in, a byte for the mode, four bytes of
// each delay when the switches ask for wide delays, the texts the police or
// member-card device hands out (a length byte before each), then the bytes
// on the wire.
//
// Whatever the bytes, a handler may end the request without a reply (it
// throws, the server closes the connection) or answer once; an answer is one
// well-formed reply of UTF-8 followed by one NUL. A member card's password
// never reaches the log.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/FuzzInput.h"
#include "fuzz/TestDevices.h"
#include "service/server/DoorlockMessageHandlerUnit.h"
#include "service/server/FrameReader.h"
#include "service/server/MemberMessageHandlerUnit.h"
#include "service/server/PoliceMessageHandlerUnit.h"
#include "service/server/RequestText.h"
#include "service/member/TestMember.h"
#include "service/server/ServiceStores.h"
#include "support/TempDir.h"

namespace vqtm::fuzz {
namespace {

// The log grows with every request; past this it starts again empty.
constexpr std::uintmax_t kLogSizeLimit = 64u << 20;
// A device text is at most this long.
constexpr uint8_t kTextLengthMask = 0x3F;
// The member card's password: distinctive, so that any trace of it shows.
constexpr std::string_view kMemberPassword = "Pw-7f3a9c2e-member";

constexpr std::string_view kFailedReadReply =
    "<DoorResponse><RequestID></RequestID><ResultCode>500</ResultCode><ResultMessage>读卡失败</ResultMessage>"
    "<CardNo></CardNo><ExpireDate></ExpireDate><GuestName></GuestName><Score></Score><Password></Password>"
    "</DoorResponse>";

enum TSwitch : uint8_t {
  kUseNativeDoorlockDb = 1 << 0,
  kSaveDoorlockRecord = 1 << 1,
  kWithDevice = 1 << 2,
  kWriteSucceeds = 1 << 3,
  kReadSucceeds = 1 << 4,
  kEraseSucceeds = 1 << 5,
  kWideDelays = 1 << 6,
  kWithGuest = 1 << 7,
};

enum class TMode { Doorlock, Police, Member };

// Keeps the bytes a handler writes.
class TRecordedConnection final : public server::TConnection {
 public:
  void Write(std::string_view bytes) override {
    ++writes;
    written.append(bytes);
  }
  std::string written;
  int writes = 0;
};

// The stores a request reaches, made once per fuzzing process.
struct TServiceStores {
  TServiceStores() : log(folder / "fuzz.LOG"), sysOption(folder / "Option.ini"), records(log) {
    test::CreateClientDb(folder / "Client.db");
    records.FileName = folder / "Client.db";
    records.Open();
  }

  std::uintmax_t LogSize() const {
    std::error_code ignored;
    const std::uintmax_t size = std::filesystem::file_size(log.FileName, ignored);
    return ignored ? 0 : size;
  }

  // What the log gained since it had `size` bytes.
  std::string LogSince(std::uintmax_t size) const {
    std::ifstream in(log.FileName, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(size));
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  void KeepLogSmall() {
    std::error_code ignored;
    if (LogSize() > kLogSizeLimit) std::filesystem::resize_file(log.FileName, 0, ignored);
  }

  test::TempDir folder;
  storage::TLogFile log;
  settings::TSysOption sysOption;
  storage::TDoorlockRecordManager records;
};

TServiceStores& Stores() {
  static TServiceStores stores;
  return stores;
}

// A device text: a length byte, then that many bytes, up to the first NUL
// (device texts are NUL-terminated).
std::string DeviceText(FuzzInput& input) {
  const std::string_view bytes = input.Bytes(input.Byte() & kTextLengthMask);
  return std::string(bytes.substr(0, bytes.find('\0')));
}

device::TGuestInfo GuestFrom(FuzzInput& input) {
  device::TGuestInfo guest;
  for (std::string* field : {&guest.RoomNo, &guest.EnterTime, &guest.IdCardNo, &guest.Name, &guest.Nationality,
                             &guest.GenderID, &guest.CountryCode, &guest.ProvinceCode, &guest.Address,
                             &guest.Birthday}) {
    *field = DeviceText(input);
  }
  return guest;
}

test::MemberCardTexts MemberCardFrom(FuzzInput& input) {
  vqtm::test::MemberCardTexts card;
  card.CardNo = DeviceText(input);
  card.ExpireDate = DeviceText(input);
  card.GuestName = DeviceText(input);
  card.Score = DeviceText(input);
  card.Password = std::string(kMemberPassword);
  return card;
}

// The request as the server hands it over, or nothing when the server would
// close the connection before a handler sees it.
std::optional<std::string> FramedRequest(std::string_view wire, std::size_t chunkSize) {
  server::TFrameReader reader;
  while (reader.State() == server::TFrameReader::TState::NeedMore && !wire.empty()) {
    const std::string_view chunk = wire.substr(0, chunkSize);
    wire.remove_prefix(chunk.size());
    reader.Feed(chunk);
  }
  if (reader.State() != server::TFrameReader::TState::Complete) return std::nullopt;
  VQTM_FUZZ_CHECK(reader.Request().size() <= server::kMaxRequestLength, "");
  VQTM_FUZZ_CHECK(reader.Request().find('\0') == std::string::npos, reader.Request());
  return server::DecodeRequestText(reader.Request());
}

// Runs the request as the server's connection thread does: a handler that
// throws ends the connection. Answers the reply text without its NUL, or
// nothing when none was written.
std::optional<std::string> Serve(server::TMessageHandler& handler, const std::string& request) {
  TRecordedConnection connection;
  try {
    handler.HandleMessage(connection, request);
  } catch (...) {
    // The server closes the connection of a request that cannot be handled;
    // whatever was written before must still be a whole reply.
  }
  if (connection.writes == 0) return std::nullopt;
  const std::string& reply = connection.written;
  VQTM_FUZZ_CHECK(connection.writes == 1, reply);
  VQTM_FUZZ_CHECK(!reply.empty() && reply.back() == '\0', reply);
  const std::string body = reply.substr(0, reply.size() - 1);
  VQTM_FUZZ_CHECK(body.find('\0') == std::string::npos, reply);
  VQTM_FUZZ_CHECK(server::IsWellFormedUtf8(body), reply);
  return body;
}

bool StartsWithResult(std::string_view body, std::string_view code) {
  return body.starts_with("<DoorResponse><RequestID></RequestID><ResultCode>" + std::string(code) + "</ResultCode>");
}

void ServeDoorlock(const std::string& request, uint8_t switches) {
  TServiceStores& stores = Stores();
  TTestDoorlock device((switches & kWriteSucceeds) != 0, (switches & kReadSucceeds) != 0,
                       (switches & kEraseSucceeds) != 0);
  TTestDoorlock* present = (switches & kWithDevice) != 0 ? &device : nullptr;
  server::TDoorlockMessageHandler handler(nullptr, {stores.log, stores.sysOption, stores.records, present});
  const std::optional<std::string> body = Serve(handler, request);
  if (!body) return;
  const bool failed = StartsWithResult(*body, "500");
  VQTM_FUZZ_CHECK(StartsWithResult(*body, "200") || failed, *body);
  VQTM_FUZZ_CHECK(body->ends_with("</CardNo></DoorResponse>"), *body);
  VQTM_FUZZ_CHECK(present != nullptr || failed, *body);  // without a device nothing succeeds
}

void ServePolice(const std::string& request, uint8_t switches, const std::optional<device::TGuestInfo>& guest) {
  TTestPolice device(guest);
  TTestPolice* present = (switches & kWithDevice) != 0 ? &device : nullptr;
  server::TPoliceMessageHandler handler(nullptr, {Stores().log, present});
  const std::optional<std::string> body = Serve(handler, request);
  if (present == nullptr || !guest) {
    VQTM_FUZZ_CHECK(body == "<PoliceResponse></PoliceResponse>", body.value_or("no reply"));
    return;
  }
  // Only a guest whose gender code cannot be read goes unanswered.
  std::optional<std::string> guestXml;
  try {
    guestXml = server::GuestToXml(*guest);
  } catch (const std::exception&) {
  }
  VQTM_FUZZ_CHECK(body.has_value() == guestXml.has_value(), guest->GenderID);
  if (body) VQTM_FUZZ_CHECK(*body == "<PoliceResponse>" + *guestXml + "</PoliceResponse>", *body);
}

void ServeMember(const std::string& request, uint8_t switches, const test::MemberCardTexts& card) {
  TServiceStores& stores = Stores();
  test::TestMember device;
  device.writeAnswer = (switches & kWriteSucceeds) != 0;
  device.readAnswer = (switches & kReadSucceeds) != 0;
  device.card = card;
  test::TestMember* present = (switches & kWithDevice) != 0 ? &device : nullptr;
  server::TMemberMessageHandler handler(nullptr, {stores.log, present});
  const std::uintmax_t logSize = stores.LogSize();
  const std::optional<std::string> body = Serve(handler, request);
  if (request.find(kMemberPassword) == std::string::npos) {
    VQTM_FUZZ_CHECK(stores.LogSince(logSize).find(kMemberPassword) == std::string::npos, "password in the log");
  }
  if (!body) return;
  const bool failed = StartsWithResult(*body, "500");
  VQTM_FUZZ_CHECK(StartsWithResult(*body, "200") || failed, *body);
  VQTM_FUZZ_CHECK(body->ends_with("</Password></DoorResponse>"), *body);
  VQTM_FUZZ_CHECK(present != nullptr || failed, *body);
  // A failed read shows nothing of what the device handed back.
  if (body->starts_with(kFailedReadReply.substr(0, kFailedReadReply.find("<CardNo>")))) {
    VQTM_FUZZ_CHECK(*body == kFailedReadReply, *body);
  }
}

}  // namespace
}  // namespace vqtm::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace vqtm::fuzz;
  FuzzInput input(data, size);
  const uint8_t switches = input.Byte();
  const std::size_t chunkSize = 1 + input.Byte();
  const TMode mode = std::array{TMode::Doorlock, TMode::Police, TMode::Member}[input.Byte() % 3];

  TServiceStores& stores = Stores();
  stores.sysOption.UseNativeDoorlockDb = (switches & kUseNativeDoorlockDb) != 0;
  stores.sysOption.SaveDoorlockRecord = (switches & kSaveDoorlockRecord) != 0;
  const bool wide = (switches & kWideDelays) != 0;
  stores.sysOption.DelayMinutes = wide ? input.Int32() : 0;
  stores.sysOption.DelayMinutes2 = wide ? input.Int32() : 0;
  stores.KeepLogSmall();

  std::optional<vqtm::device::TGuestInfo> guest;
  vqtm::test::MemberCardTexts card;
  if (mode == TMode::Police && (switches & kWithGuest) != 0) guest = GuestFrom(input);
  if (mode == TMode::Member) card = MemberCardFrom(input);

  const std::optional<std::string> request = FramedRequest(input.Rest(), chunkSize);
  if (!request) return 0;
  switch (mode) {
    case TMode::Doorlock:
      ServeDoorlock(*request, switches);
      break;
    case TMode::Police:
      ServePolice(*request, switches, guest);
      break;
    case TMode::Member:
      ServeMember(*request, switches, card);
      break;
  }
  return 0;
}
