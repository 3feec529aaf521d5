// The texts the test tool puts in its edit box, and where it finds "vqbook.ini".
//
// Kept free of widgets so the row texts, the sample card times and the INI read
// can be checked on their own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/text/DateTime.h"
#include "tools/cardprobe/DbDataSet.h"

namespace vqtm::cardprobe {

// The folder that stands in for the Windows directory, where the bare file
// name "vqbook.ini" is looked for: $VQTM_WINDIR when set and not empty, else
// the folder of the running program.
std::filesystem::path WindowsDir();

// Key "first" of section "start" of "vqbook.ini" in WindowsDir(), "0" when the
// file, section or key is missing; at most 99 bytes of the stored code page 936
// text (the 100-character buffer it was always read into), returned as UTF-8.
std::string ReadVqbookFirst();

// One listed guest row: "<counter>: <card id>  <yymmdd of end time>  <card number>",
// the card id cut to its low 16 bits as the locks hold it.
std::string GuestRowText(uint8_t counter, int32_t cardId, text::TDateTime endTime, int32_t cardNo);

// The sample card times for the clock reading `now`: the start half an hour
// back as "yymmddhhnn", three blanks, tomorrow at 12:00 as "yymmdd1200", two
// blanks and `now` as a plain number.
std::string SampleCardTimesText(text::TDateTime now, const std::string& decimalSeparator);

// A number in the general form with at most 15 significant digits and no
// trailing zeros, with `decimalSeparator` in place of the point.
std::string FormatPlainNumber(double value, const std::string& decimalSeparator);

// "Current State -" and a word for the table's state.
std::string StateCaption(TDataSetState tableState);

}  // namespace vqtm::cardprobe
