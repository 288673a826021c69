// The INI file standing in for the registry.
#include "platform/registry.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <string>

using namespace platform;

// The file shows the parsing rules. Section and value names ignore case, blanks around names and
// values are trimmed, and CRLF endings are dropped. Lines starting with ';' or '#' are skipped,
// and a value before the first section belongs to no section. Only the first '=' splits a line, so
// Equation reads "a=b".
TEST(Registry, ReadsValuesIgnoringCaseBlanksAndComments) {
  char name[] = "/tmp/platform_registry_XXXXXX";
  int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  std::ofstream(name) << "; comment line\r\n"
                         "DataPath=/wrong/section\n"
                         "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\WinSys]\r\n"
                         "  DataPath =  /srv/hotel data  \r\n"
                         "# Empty=value\n"
                         "Empty=\n"
                         "Equation=a=b\n"
                         "[Drives]\n"
                         "D=/srv/d\n";
  setRegistryFile(name);
  EXPECT_STREQ(registryFile(), name);
  const char* kSection = "hkey_local_machine\\SOFTWARE\\Microsoft\\WinSys";
  struct {
    const char* section;
    const char* value;
    int rc;
    const char* expected;
  } cases[] = {
      {kSection, "datapath", 0, "/srv/hotel data"},
      {kSection, "Empty", 0, ""},
      {kSection, "Equation", 0, "a=b"},
      {kSection, "D", kRegistryNotFound, nullptr},
      {kSection, "# Empty", kRegistryNotFound, nullptr},
      {"drives", "d", 0, "/srv/d"},
      {"Missing", "DataPath", kRegistryNotFound, nullptr},
  };
  for (const auto& c : cases) {
    // The preset text shows that a lookup that finds nothing leaves the buffer untouched.
    char out[64] = "untouched";
    EXPECT_EQ(registryReadValue(c.section, c.value, out, sizeof out), c.rc) << c.value;
    EXPECT_STREQ(out, c.expected ? c.expected : "untouched") << c.value;
  }
  // A five-byte buffer receives the first four characters and a terminator, and the lookup still
  // reports success.
  char small[5];
  EXPECT_EQ(registryReadValue(kSection, "DataPath", small, sizeof small), 0);
  EXPECT_STREQ(small, "/srv");

  close(fd);
  remove(name);
  char out[8];
  // Once the file is gone, every value reads as not found; setRegistryFile("") then clears the
  // name for later tests.
  EXPECT_EQ(registryReadValue(kSection, "DataPath", out, sizeof out), kRegistryNotFound);
  setRegistryFile("");
}
