// Exports of libvqtmdll.so, the card encoder library that drives a passive
// serial 1-Wire adapter itself: every reset pulse and bit slot is one UART
// byte sent on the port and its echo read back.
//
// Each export opens COM1..COM4 (port number 1..4), runs one fixed command
// sequence on the DS1991 button there, closes the port and answers a signed
// 32-bit status. Text arguments are read for exactly their stated length (no
// terminator needed) and are never changed. Calls block for the whole
// exchange; a port in use by another call fails to open.
//
//   1  done
//  -1  port number not 1..4, port not opened, no echo on the first reset, or
//      no valid card password in the installation settings
//  -2  the button is not a DS1991 (an empty bus reads family 0xFF)
//  -3  writekr: card type above 6, nothing but the password written;
//      readtm: neither a guest nor a setting record, or "tmdata.dat" could
//      not be written
#pragma once

#include <cstdint>

#if defined(VQTMDLL_BUILDING)
#define VQTMDLL_API __attribute__((visibility("default")))
#else
#define VQTMDLL_API
#endif

extern "C" {

// Writes the 20-byte guest record (no card serial) to data subkey 0, with no
// read-back. cardRoomNo: 6 characters; startTime, endTime: 10 characters
// "yymmddhhnn"; cardIdHigh, cardIdLow: the bytes of the card id.
VQTMDLL_API int32_t writekr(int32_t portNo, int32_t cardType, const char* cardRoomNo, int32_t cardIdHigh,
                            int32_t cardIdLow, const char* startTime, const char* endTime);

// Writes the 48-byte setting record with default settings, with no read-back.
VQTMDLL_API int32_t writeset(int32_t portNo, const char* cardRoomNo, int32_t cardIdHigh, int32_t cardIdLow);

// Reads data subkey 0 and leaves the record in "tmdata.dat" in the current
// directory: 20 bytes for a guest record, 48 for a setting record. The file
// is replaced in one step, or written in place where the directory takes no
// new file but the file itself may be written.
VQTMDLL_API int32_t readtm(int32_t portNo);

}  // extern "C"
