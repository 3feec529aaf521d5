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

// Exports that share the units above; declared here so that every caller sees
// one list of the library's interface.
VQTMEX_API int16_t writeroomcard(int32_t portNo, int32_t cardType, const char* cardRoomNo, int32_t cardId,
                                 int32_t auxByte1, int32_t auxByte2, const char* startTime,
                                 const char* endTime, const char* cardSerial);
VQTMEX_API int16_t writekrset(int32_t portNo, const char* cardRoomNo, int32_t cardId);
VQTMEX_API int16_t writesetcard(int32_t portNo, const char* cardRoomNo, int32_t cardId,
                                const uint8_t* settingPairs, int32_t settingByte1, int32_t settingByte2,
                                int32_t settingByte3, int32_t settingByte4, int32_t settingByte5,
                                int32_t settingByte6, int32_t settingByte7, int32_t settingByte8,
                                int32_t settingByte9, int32_t settingByte10, int32_t settingWord);
VQTMEX_API int16_t formattm(int32_t portNo, const uint8_t* newPassword);
VQTMEX_API int16_t Write1991Data(int32_t portNo, int32_t subkeyNo, const char* hexData, int32_t dataLen);
VQTMEX_API int16_t writeclock(int32_t portNo, const char* clockTime);
VQTMEX_API int16_t readrecord(int32_t portNo);
VQTMEX_API int16_t EmptyRecord(int32_t portNo);
VQTMEX_API int16_t JiaMi_wqn3(const char* hexIn, char* hexOut, int32_t rounds);
VQTMEX_API int16_t JieMi_wqn3(const char* hexIn, char* hexOut, int32_t rounds);

}  // extern "C"
