// The six 1-Wire driver calls that the card encoder library uses, as exported
// by libtmex.so. A port number is mapped to a bus backend by the [Ports]
// section of the installation settings (TMEXn=virtual:<state file> or
// TMEXn=serial:<device>); a port without an entry opens no session.
#pragma once

#include <cstdint>

// Everything else in libtmex.so is hidden; these calls and the trace of
// TmexTrace.h are its whole interface.
#define VQTM_TMEX_API __attribute__((visibility("default")))

extern "C" {

// Opens a session on `portNum` (its low 16 bits). Answers a handle above 0,
// or 0 when the port cannot be opened. `portType` and `options` are accepted
// as the callers pass them (1 and null). A session owns its port: a second
// one on the same port, from any thread or process, waits for the first to
// end (up to 10 seconds, then 0).
VQTM_TMEX_API int32_t TMExtendedStartSession(int16_t portNum, int16_t portType, void* options);

// Prepares the adapter: 1 when ready, anything else is a failure.
VQTM_TMEX_API int16_t TMSetup(int32_t handle);

// A 1-Wire reset: 1 when a button answered with a presence pulse, else 0.
VQTM_TMEX_API int16_t TMTouchReset(int32_t handle);

// Sends the low 8 bits of `outByte` and answers the byte seen on the bus
// (0..255), or a negative value on a driver error (also for a handle that
// names no open session).
VQTM_TMEX_API int16_t TMTouchByte(int32_t handle, int16_t outByte);

// Releases the port; always directly followed by TMEndSession, which also
// releases it when TMClose was left out. Both answer 1, or a negative value
// for a handle that names no open session.
VQTM_TMEX_API int16_t TMClose(int32_t handle);
VQTM_TMEX_API int16_t TMEndSession(int32_t handle);

}  // extern "C"
