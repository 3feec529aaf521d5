// Every connection the service holds takes a descriptor, and a client may
// keep its connection open without a word for as long as it likes. The usual
// soft limit of 1024 open files would let such clients starve new ones long
// before the system's own (hard) limit is reached, so the service lifts its
// soft limit to the hard one when it starts.
#pragma once

namespace vqtm::core {

// Raises the process's soft limit on open files to its hard limit (to the
// kernel's ceiling where the hard limit is unlimited). False when the limit
// could not be changed; the process then keeps the limit it had.
bool RaiseOpenFileLimit();

}  // namespace vqtm::core
