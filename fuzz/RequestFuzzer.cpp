// Fuzz target of the request path without sockets: the bytes a client sends
// go through the frame reader in chunks, the request text is decoded as the
// server decodes it and handed to a request handler with a test device, the
// real log and the real "Client.db".
//
// Input: one byte of switches (system options, device answers), one byte for
// the size of the chunks the bytes arrive in, four bytes of each delay when
// the switches ask for wide delays, then the bytes on the wire.
//
// Whatever the bytes, a handler may end the request without a reply (it
// throws, the server closes the connection) or answer once; an answer is one
// well-formed reply document of UTF-8 followed by one NUL.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/FuzzInput.h"
#include "fuzz/TestDoorlock.h"
#include "service/server/DoorlockMessageHandlerUnit.h"
#include "service/server/FrameReader.h"
#include "service/server/RequestText.h"
#include "service/server/ServiceStores.h"
#include "support/TempDir.h"

namespace vqtm::fuzz {
namespace {

// The log grows with every request; past this it starts again empty.
constexpr std::uintmax_t kLogSizeLimit = 64u << 20;

enum TSwitch : uint8_t {
  kUseNativeDoorlockDb = 1 << 0,
  kSaveDoorlockRecord = 1 << 1,
  kWithDevice = 1 << 2,
  kWriteSucceeds = 1 << 3,
  kReadSucceeds = 1 << 4,
  kEraseSucceeds = 1 << 5,
  kWideDelays = 1 << 6,
};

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

  void KeepLogSmall() {
    std::error_code ignored;
    if (std::filesystem::file_size(log.FileName, ignored) > kLogSizeLimit) {
      std::filesystem::resize_file(log.FileName, 0, ignored);
    }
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

void CheckDoorReply(const TRecordedConnection& connection, const TTestDoorlock* device) {
  if (connection.writes == 0) return;
  const std::string& reply = connection.written;
  VQTM_FUZZ_CHECK(connection.writes == 1, reply);
  VQTM_FUZZ_CHECK(!reply.empty() && reply.back() == '\0', reply);
  const std::string_view body(reply.data(), reply.size() - 1);
  VQTM_FUZZ_CHECK(body.find('\0') == std::string_view::npos, reply);
  VQTM_FUZZ_CHECK(server::IsWellFormedUtf8(body), reply);
  const bool succeeded = body.starts_with("<DoorResponse><RequestID></RequestID><ResultCode>200</ResultCode>");
  const bool failed = body.starts_with("<DoorResponse><RequestID></RequestID><ResultCode>500</ResultCode>");
  VQTM_FUZZ_CHECK(succeeded || failed, reply);
  VQTM_FUZZ_CHECK(body.ends_with("</CardNo></DoorResponse>"), reply);
  // Without a device nothing can succeed.
  VQTM_FUZZ_CHECK(device != nullptr || failed, reply);
}

void HandleDoorlockRequest(const std::string& request, uint8_t switches) {
  TServiceStores& stores = Stores();
  TTestDoorlock device((switches & kWriteSucceeds) != 0, (switches & kReadSucceeds) != 0,
                       (switches & kEraseSucceeds) != 0);
  TTestDoorlock* present = (switches & kWithDevice) != 0 ? &device : nullptr;
  server::TDoorlockMessageHandler handler(nullptr, {stores.log, stores.sysOption, stores.records, present});
  TRecordedConnection connection;
  try {
    handler.HandleMessage(connection, request);
  } catch (...) {
    // The server closes the connection of a request that cannot be handled;
    // the reply checks below still hold for whatever was written before.
  }
  CheckDoorReply(connection, present);
}

}  // namespace
}  // namespace vqtm::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace vqtm::fuzz;
  FuzzInput input(data, size);
  const uint8_t switches = input.Byte();
  const std::size_t chunkSize = 1 + input.Byte();

  TServiceStores& stores = Stores();
  stores.sysOption.UseNativeDoorlockDb = (switches & kUseNativeDoorlockDb) != 0;
  stores.sysOption.SaveDoorlockRecord = (switches & kSaveDoorlockRecord) != 0;
  if ((switches & kWideDelays) != 0) {
    stores.sysOption.DelayMinutes = input.Int32();
    stores.sysOption.DelayMinutes2 = input.Int32();
  } else {
    stores.sysOption.DelayMinutes = 0;
    stores.sysOption.DelayMinutes2 = 0;
  }
  stores.KeepLogSmall();

  if (const std::optional<std::string> request = FramedRequest(input.Rest(), chunkSize)) {
    HandleDoorlockRequest(*request, switches);
  }
  return 0;
}
