// The card data cipher: a 24-bit value, written as six hex characters, run
// through a nonlinear-feedback shift register driven by the 64-bit key of the
// installation and the KeeLoq nonlinear function. Enciphering and deciphering
// with the same number of rounds N undo each other for every key when N is 16
// modulo 64 (16, 80, 144, ...).
//
// Every buffer of a call lives in that call's frame, so calls on several
// threads at once each get their own answer.
#pragma once

#include <cstdint>

namespace vqtm::tmex {

// The work of the exports `JiaMi_wqn3` (encipher) and `JieMi_wqn3`
// (decipher); see vqtmexdll.h for their statuses.
int16_t Encipher(const char* hexIn, char* hexOut, int32_t rounds);
int16_t Decipher(const char* hexIn, char* hexOut, int32_t rounds);

}  // namespace vqtm::tmex
