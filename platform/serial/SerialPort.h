// A serial port used the way the Windows communications API uses one: opened
// for one user at a time, raw bytes, line settings read and changed as a
// whole, and read and write time-outs counted per call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace vqtm::serial {

// The "no limit" value of the Windows time-out fields.
inline constexpr uint32_t kMaxDword = 0xFFFFFFFF;

// Time-outs in milliseconds with the meaning of their Windows namesakes:
// a read of n bytes gives up after n * readTotalTimeoutMultiplier +
// readTotalTimeoutConstant (no limit when both are 0) or when more than
// readIntervalTimeout passes between two bytes (0: not used); an interval of
// kMaxDword with both read totals 0 returns at once with what has come.
// A write of n bytes gives up after n * writeTotalTimeoutMultiplier +
// writeTotalTimeoutConstant (no limit when both are 0).
struct CommTimeouts {
  uint32_t readIntervalTimeout = 0;
  uint32_t readTotalTimeoutMultiplier = 0;
  uint32_t readTotalTimeoutConstant = 0;
  uint32_t writeTotalTimeoutMultiplier = 0;
  uint32_t writeTotalTimeoutConstant = 0;
};

enum class Parity { None, Odd, Even };

struct LineSettings {
  uint32_t baudRate = 9600;
  int dataBits = 8;  // 5..8
  Parity parity = Parity::None;
  int stopBits = 1;  // 1 or 2
  bool dtr = false;
};

class SerialPort {
 public:
  SerialPort() = default;
  ~SerialPort();
  SerialPort(SerialPort&& other) noexcept;
  SerialPort& operator=(SerialPort&& other) noexcept;
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // Opens an existing terminal device for reading and writing, for this
  // caller alone, in raw mode. Fails when the device is missing, is not a
  // terminal or is held by another user.
  bool Open(const std::filesystem::path& device);
  // Opens the device that the port name ("COM1".."COM9") stands for.
  bool OpenByName(const std::string& portName);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }

  void SetTimeouts(const CommTimeouts& timeouts) { timeouts_ = timeouts; }
  const CommTimeouts& Timeouts() const { return timeouts_; }

  std::optional<LineSettings> ReadLineSettings() const;
  // Applies the settings; true when the rate and framing were taken. DTR is
  // set as well where the device has modem lines (a pseudo-terminal has none).
  bool WriteLineSettings(const LineSettings& settings);

  // Both answer the number of bytes moved before the time-out (0 on a port
  // that is not open).
  std::size_t Write(const uint8_t* data, std::size_t count);
  std::size_t Read(uint8_t* data, std::size_t count);

 private:
  int fd_ = -1;
  bool exclusiveSet_ = false;
  CommTimeouts timeouts_;
};

}  // namespace vqtm::serial
