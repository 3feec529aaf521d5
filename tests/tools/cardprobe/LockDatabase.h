// Builds the guest table of the lock database behind "LocalServer" for one
// test. Only the four columns the tool reads matter; the rest stand for the
// lock software's own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vqtm::cardprobe::test {

// A stored value: nothing is SQL NULL; text goes in as text, so "" is an empty value.
using Cell = std::optional<std::string>;

struct GuestRow {
  std::string room;
  Cell cardId;
  Cell endTime;
  Cell cardNo;
};

// Creates the database file anew with an empty tb_guest.
void CreateLockDatabase();

// Appends rows in the given order.
void AddGuests(const std::vector<GuestRow>& rows);

// Runs statements on the database directly (e.g. to drop the table).
void ExecuteOnLockDatabase(const std::string& sql);

// `count` rows for `room` with card ids first, first + 1, ... and valid values elsewhere.
std::vector<GuestRow> NumberedGuests(const std::string& room, int count, int64_t firstCardId);

}  // namespace vqtm::cardprobe::test
