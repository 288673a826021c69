// The registry stands in as an INI file: "[HKEY_LOCAL_MACHINE\Software\Microsoft\WinSys]"
// sections of "name=value" lines. Its path comes from setRegistryFile (--registry), else the
// environment variable SOCKETSERVER_REGISTRY, else /etc/socketserver/registry.ini.
// The section [Drives] maps drive letters to folders ("D=/srv/d"). Section and value names
// compare ignoring ASCII case; values lose surrounding blanks; lines beginning with ';' or '#'
// are comments. The file is read again on every lookup.
//
// Thread safety: every function may be called from any thread; registryFile() returns a
// text owned by the calling thread, valid until its next call there.
#pragma once

#include <cstddef>

namespace platform {

const int kRegistryNotFound = 2;

void setRegistryFile(const char* path);
const char* registryFile();

// Reads value `name` of `section` into out (NUL-terminated, cut to capacity - 1 bytes).
// A missing file or section is not an error by itself (create semantics); a missing value
// is: returns kRegistryNotFound. Returns 0 on success.
int registryReadValue(const char* section, const char* name, char* out, size_t capacity);

}  // namespace platform
