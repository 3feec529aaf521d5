// The AddressSanitizer runtime asks each program for its defaults before it
// reads ASAN_OPTIONS, so these hold however the program is started (through
// scripts/test, a bare ctest, one test program run by hand, a CI that sets
// options of its own); only an ASAN_OPTIONS that names the same flag wins.
// The runtime's own header declares the hook, so this unit has none.
#include <sanitizer/asan_interface.h>

extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options(void) {
  // intercept_tls_get_addr=0: the runtime of GCC up to 13 and LLVM up to 16
  // (this machine's GCC 12 among them) records each dynamic TLS block it sees
  // through __tls_get_addr, and takes one that happens to start 16 bytes into
  // a page for a block with an old glibc's header: it reads the two words in
  // front of the block as that header. The leak check's tracer then scans
  // from a wild address and dies with signal 11 at exit, after the tests
  // have passed ("LeakSanitizer has encountered a fatal error"), now and then.
  // The leak check loses nothing by it: glibc keeps those blocks on the heap,
  // reached from each thread's descriptor, which the check scans anyway.
  // Drop this once the compiler's sanitizer runtime is GCC 14 or LLVM 17 or
  // later, where the guess is gone.
  return "intercept_tls_get_addr=0";
}
