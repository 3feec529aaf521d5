// Exports of libvqtmexdll.so, the card encoder library that writes and reads
// touch-memory cards through the 1-Wire driver (libtmex.so).
//
// Every export opens and closes its own driver session on `portNo`, keeps no
// state between calls and answers a signed 16-bit status: 1 for success, a
// negative code for each kind of failure. Text arguments are read for exactly
// their stated length (no terminator needed) and are never changed. Two card
// operations must not run at once: they share the encoder port and the card
// image file "zrtmcard.dat" in the current directory.
#pragma once

#include <cstdint>

#if defined(VQTMEX_BUILDING)
#define VQTMEX_API __attribute__((visibility("default")))
#else
#define VQTMEX_API
#endif

extern "C" {

// Guest card: writes the 23-byte guest record to the card and reads it back.
// cardRoomNo: 6 characters; startTime, endTime: 10 characters "yymmddhhnn";
// cardSerial: 6 decimal digits.
// 1 written and verified, -1 adapter set-up failed, -2 not a DS1991 (or no
// button), -3 read-back differs, -4 no driver session or no card secrets,
// -8 card preparation failed.
VQTMEX_API int16_t writekr(int32_t portNo, int32_t cardType, const char* cardRoomNo, int32_t cardId,
                           int32_t auxByte1, int32_t auxByte2, const char* startTime, const char* endTime,
                           const char* cardSerial);

// Reads the card on the encoder into "zrtmcard.dat": 24 bytes for a guest
// card, 51 for a setting card, one family byte for a clock or record card.
// 1 image written, -1 adapter set-up failed or no button, -3 no record of this
// system, unreadable card, unknown family or image not writable, -4 no driver
// session or no card secrets.
VQTMEX_API int16_t readtm(int32_t portNo);

// Dumps 51 bytes from the start of a DS1991's data subkey into "zrtmcard.dat",
// unchecked. 1 written, -1 adapter set-up failed, -2 not a DS1991, -3 image
// not writable, -4 no driver session or no card secrets.
VQTMEX_API int16_t readfulltm(int32_t portNo);

// Opens a session and sets up the adapter without touching a button.
// 1 ready, -1 set-up failed, -4 no driver session.
VQTMEX_API int16_t checkcom(int32_t portNo);

// Room card: the guest record of writekr, but for card types 9 and 10 byte 5
// holds cardId itself (0..255) and byte 6 holds 0; written by the verified
// subkey writer. 1 written and verified, -1 adapter set-up failed or no
// button, -2 a button of another family than 0x02, -3 the write or its
// read-back failed, -4 no driver session or no card secrets, -8 card
// preparation failed.
VQTMEX_API int16_t writeroomcard(int32_t portNo, int32_t cardType, const char* cardRoomNo, int32_t cardId,
                                 int32_t auxByte1, int32_t auxByte2, const char* startTime,
                                 const char* endTime, const char* cardSerial);

// Setting card with default settings for room `cardRoomNo` (6 characters)
// and `cardId` (0..65535). 1 written and verified, -1 no DS1991 on the bus,
// -2 adapter set-up failed, -3 read-back differs, -4 no driver session or no
// card secrets, -8 card preparation failed.
VQTMEX_API int16_t writekrset(int32_t portNo, const char* cardRoomNo, int32_t cardId);

// Setting card with all settings given: `settingPairs` points to 30 bytes
// (fifteen pairs; a pair of two ones is stored as two zeros), ten setting
// bytes, then `settingWord` (0..65535) into subkey 1. 1 record and word
// written and verified, -1 no button, -3 record or word failed, -4 no driver
// session, no card secrets, adapter set-up failed or a button of another
// family than 0x02, -8 card preparation failed.
VQTMEX_API int16_t writesetcard(int32_t portNo, const char* cardRoomNo, int32_t cardId,
                                const uint8_t* settingPairs, int32_t settingByte1, int32_t settingByte2,
                                int32_t settingByte3, int32_t settingByte4, int32_t settingByte5,
                                int32_t settingByte6, int32_t settingByte7, int32_t settingByte8,
                                int32_t settingByte9, int32_t settingByte10, int32_t settingWord);

// Formats a DS1991: `newPassword` (8 bytes) on subkeys 0 and 2, the marker
// password and the system marker on subkey 1. 1 passwords set (the marker
// write's outcome is not reported), -1 no DS1991 on the bus, -2 adapter
// set-up failed, -4 no driver session or no card secrets.
VQTMEX_API int16_t formattm(int32_t portNo, const uint8_t* newPassword);

// Writes dataLen - 1 bytes from `hexData` (2 * (dataLen - 1) hex characters)
// and their CRC-8 at the start of subkey `subkeyNo` (0..3) under the
// installation's subkey password. `subkeyNo` and `dataLen` count by their low
// 16 bits, signed. 1 written and verified, -1 no DS1991 in three family
// checks, -3 the write or its read-back failed, -4 no driver session, adapter
// set-up failed in three calls, no subkey password, or a dataLen outside
// 1..48 (refused before any bus traffic).
VQTMEX_API int16_t Write1991Data(int32_t portNo, int32_t subkeyNo, const char* hexData, int32_t dataLen);

// Clock card: marks a DS1994 and sets its clock to `clockTime`, 12 digits
// "yymmddhhnnss" (year 2000 + yy), local time. 1 header and clock sent (not
// read back), -1 no DS1994 on the bus, -2 adapter set-up failed, -4 no driver
// session, or a clockTime that is not a real date and time (refused before
// any bus traffic).
VQTMEX_API int16_t writeclock(int32_t portNo, const char* clockTime);

// Record card: the header and 200 eight-byte entries of a DS1996 into
// "zrtmcard.dat" (1608 bytes, byte 7 always 200). 1 written, -1 no DS1996 on
// the bus, -2 adapter set-up failed, -4 no driver session, or the image could
// not be written (the card was read; any older image stays).
VQTMEX_API int16_t readrecord(int32_t portNo);

// Record card: writes 00 01 .. 3F over addresses 0-63 of a DS1996 and reads
// it back. 1 written and equal, -1 no DS1996 on the bus or the read-back
// differs, -2 adapter set-up failed, -4 no driver session.
VQTMEX_API int16_t EmptyRecord(int32_t portNo);

// Card data cipher on a 24-bit value written as six hex characters (`hexIn`,
// not changed); `hexOut` (7 bytes) gets six upper-case hex characters and a
// NUL. `rounds` counts by its low 16 bits, signed; 0 or less runs none.
// Enciphering and deciphering with 16, 80, 144, ... rounds undo each other.
// 1 done; -4 no cipher key in the installation (hexOut then holds an empty
// text). Calls may run on several threads at once.
VQTMEX_API int16_t JiaMi_wqn3(const char* hexIn, char* hexOut, int32_t rounds);
VQTMEX_API int16_t JieMi_wqn3(const char* hexIn, char* hexOut, int32_t rounds);

}  // extern "C"
