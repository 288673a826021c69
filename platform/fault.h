// Injected file faults, for reliability tests: the next `count` reads or writes through the
// file layer on handles whose host path contains a given text fail in a chosen way. Costs one
// atomic load per call while no fault is armed.
//
// Thread safety: every function may be called from any thread.
#pragma once

namespace platform {

enum : int {
  kFaultWriteFails = 1,  // fileWrite/fileWriteAt return false, nothing written (ENOSPC)
  kFaultWriteShort = 2,  // half the bytes are written, the call reports that count
  kFaultReadFails = 3,   // fileRead/fileReadAt return false, nothing read (EIO)
};

// Arms a fault for the next `count` matching calls; replaces an earlier rule with the same
// path text and kind.
void injectFileFault(const char* pathSubstring, int kind, int count);
void clearFileFaults();

// For the file layer: true while any fault is armed (one atomic load).
bool fileFaultsArmed();
// For the file layer: consumes one armed fault of a kind that applies to a read (write false)
// or a write (write true) on hostPath. Returns the fault kind, or 0 for none.
int takeFileFault(const char* hostPath, bool write);

}  // namespace platform
