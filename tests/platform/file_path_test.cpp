// Service paths to host paths: separators, case-insensitive names, drives and confinement;
// wildcard matching and the folder search.
#include <sys/stat.h>

#include <vector>

#include "platform/registry.h"
#include "platform_test_dir.h"

using namespace platform;

// Builds a tree under root_ with a subfolder, a double-byte file name, links leading out, back in
// and nowhere, and a registry file mapping drive D onto Data.
class FilePathTest : public PlatformDirTest {
 protected:
  void SetUp() override {
    PlatformDirTest::SetUp();
    std::filesystem::create_directories(path("Data/Sub"));
    writeFile("Data/Sub/Room.DBF", "x");
    writeFile("Data/\xB0\x61.txt", "gbk");  // a double-byte name whose trail byte is 'a'
    // "out" leads outside the root, "in" leads back into Data, and "dangling" has no target; the
    // mapping cases depend on all three.
    std::filesystem::create_directory_symlink("/tmp", path("out"));
    std::filesystem::create_directory_symlink(path("Data"), path("in"));
    std::filesystem::create_symlink("/nonexistent/platform_dangling", path("dangling"));
    // A lowercase drive key, spaces around '=' and a CRLF line end; "D:\\..." and "d:Sub" must
    // still map onto Data.
    writeFile("registry.ini", "[Drives]\nd = " + path("Data") + "\r\n");
    setRegistryFile(path("registry.ini").c_str());
  }
  void TearDown() override {
    // Clears the registry file so that later tests do not see this drive mapping.
    setRegistryFile("");
    PlatformDirTest::TearDown();
  }
};

TEST_F(FilePathTest, MapsServicePathsInsideTheRoot) {
  const std::string r = root_;
  struct {
    std::string service;
    const char* expected;  // relative to the root; nullptr: refused
  } cases[] = {
      {r + "\\data\\SUB\\room.dbf", "Data/Sub/Room.DBF"},
      {r + "/DATA/sub/New Folder/x.TXT", "Data/Sub/New Folder/x.TXT"},
      {r + "\\Data\\..\\data\\Sub\\", "Data/Sub"},
      {r, ""},
      {"D:\\sub\\ROOM.DBF", "Data/Sub/Room.DBF"},
      {"d:Sub", "Data/Sub"},
      {"\\Data\\Sub", "Data/Sub"},
      {"data\\sub\\room.dbf", "Data/Sub/Room.DBF"},
      {r + "\\in\\Sub\\Room.DBF", "Data/Sub/Room.DBF"},
      {r + "\\Data\\\xB0\x61.TXT", "Data/\xB0\x61.txt"},
      {r + "\\Data\\\xB0\x41.txt", "Data/\xB0\x41.txt"},  // a different character, not a case
      {r + "\\..", nullptr},
      {r + "\\Data\\..\\..\\x", nullptr},
      {r + "\\new\\..\\..\\x", nullptr},
      {r + "\\new\\..\\Data", nullptr},
      {"/etc/passwd", nullptr},
      {"E:\\x", nullptr},
      {"\\\\server\\share\\x", nullptr},
      {r + "\\out\\x", nullptr},
      {r + "\\dangling", nullptr},
      {r + "\\dangling\\x", nullptr},
      {r + "\\Data\\a\x01"
           "b",
       nullptr},
      {r + "\\Data\\tab\there", nullptr},
  };
  for (const auto& c : cases) {
    std::string host;
    // A nullptr expectation requires -1. An empty expectation means the root itself; any other
    // expectation is a path below the root.
    int rc = hostPath(c.service.c_str(), &host);
    if (!c.expected) {
      EXPECT_EQ(rc, -1) << c.service << " -> " << host;
      continue;
    }
    EXPECT_EQ(rc, 0) << c.service;
    EXPECT_EQ(host, *c.expected ? path(c.expected) : root_) << c.service;
  }
}

// Paths that hostPath refuses also fail in fileOpen and createDirectory, and nothing is created
// through the "out" link in /tmp.
TEST_F(FilePathTest, EscapedPathsCannotBeOpenedOrCreated) {
  EXPECT_EQ(fileOpen("/etc/hostname", kAccessRead, kShareRead, kOpenExisting), kInvalidFile);
  EXPECT_EQ(
      fileOpen((root_ + "\\out\\platform_escape.txt").c_str(), kAccessWrite, 0, kCreateAlways),
      kInvalidFile);
  EXPECT_FALSE(std::filesystem::exists("/tmp/platform_escape.txt"));
  EXPECT_FALSE(createDirectory((root_ + "\\..\\platform_escape_dir").c_str()));
}

TEST_F(FilePathTest, EmptyRootConfinesToTheWorkingDirectory) {
  // With an empty root, relative service paths resolve against the working directory, and the
  // working directory becomes the confinement.
  setConfinementRoot("");
  std::string host;
  EXPECT_EQ(hostPath("Data\\sub", &host), 0);
  EXPECT_EQ(host, path("Data/Sub"));
  // After moving into Data, root_ lies outside the confinement and is refused, while the "in"
  // link, which resolves back into Data, is accepted.
  ASSERT_EQ(chdir(path("Data").c_str()), 0);
  EXPECT_EQ(hostPath((root_ + "\\in").c_str(), &host), 0);  // a link back into the folder
  EXPECT_EQ(hostPath(root_.c_str(), &host), -1);
}

// '*' matches any run and '?' matches one character, where a double-byte character counts as one.
// Its trail byte is not case-folded, and "*.*" also matches names without a dot.
TEST(WildcardMatch, FollowsTheOriginalRules) {
  struct {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.*", "README", true},         {"*.*", ".", true},
      {"*.dbf", "ROOM.DBF", true},     {"*.dbf", "ROOM.DBF.bak", false},
      {"R?OM.*", "room.dbf", true},    {"R?OM.*", "rom.dbf", false},
      {"READ*.*", "README", true},     {"*", "", true},
      {"a*b*c", "aXXbYYc", true},      {"a*b*c", "aXXbYY", false},
      {"?.txt", "\xB0\x61.txt", true}, {"\xB0\x41*", "\xB0\x61.txt", false},
      {"*.TMP", "DBF1A2B.tmp", true},  {"x", "xy", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wildcardMatch(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
  }
}

TEST_F(FilePathTest, FindListsMatchesSortedIgnoringCase) {
  writeFile("Data/b.dbf", "");
  writeFile("Data/A.DBF", "");
  writeFile("Data/README", "");
  // Collects names in the order findFirst and findNext return them, marking directories with a
  // trailing '/'. A null handle yields an empty list.
  auto find = [&](const std::string& pattern) {
    std::vector<std::string> names;
    FindData data;
    FindHandle h = findFirst(pattern.c_str(), &data);
    if (!h) return names;
    do names.push_back(std::string(data.name) + (data.isDirectory ? "/" : ""));
    while (findNext(h, &data));
    findClose(h);
    return names;
  };
  using Names = std::vector<std::string>;
  const std::string d = root_ + "\\data\\";
  // "." and ".." come first, the rest sort ignoring ASCII case, and the double-byte name sorts
  // last.
  EXPECT_EQ(find(d + "*.*"),
            (Names{"./", "../", "A.DBF", "b.dbf", "README", "Sub/", "\xB0\x61.txt"}));
  EXPECT_EQ(find(d + "*.DbF"), (Names{"A.DBF", "b.dbf"}));
  EXPECT_EQ(find(d + "?.dbf"), (Names{"A.DBF", "b.dbf"}));
  EXPECT_EQ(find(d + "readme"), (Names{"README"}));
  // The search goes through the registry's drive mapping into Data/Sub.
  EXPECT_EQ(find("D:\\SUB\\*"), (Names{"./", "../", "Room.DBF"}));
  EXPECT_EQ(find(d + "*.xyz"), Names{});
  // A missing folder and a path outside the confinement both produce no handle, so no names.
  EXPECT_EQ(find(root_ + "\\missing\\*.*"), Names{});
  EXPECT_EQ(find("/etc/*"), Names{});
}
