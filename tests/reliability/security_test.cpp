// Every name a client sends over the wire (file names, patterns, full paths with drive
// letters, table names in SQL, archive names) resolves inside the data folder or is refused:
// `..`, full paths elsewhere, symlinks that lead out, NUL and control bytes. An outside
// table and an outside file are planted next to the data folder; afterwards they must be
// unchanged, and no reply may carry their contents.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "tests/reliability/inproc_service.h"
#include "tests/service/server_harness.h"

namespace fs = std::filesystem;

namespace {

// This text is written only to the outside file, and every reply is searched for it.
const char kSecret[] = "SECRET-OUTSIDE-BYTES";

class SecurityTest : public ::testing::Test {
 protected:
  // The outside folder is a sibling of the data folder. It holds a copy of DHHM.DBF as OUT.DBF,
  // plus secret.txt. Three symlinks in the data folder lead out: one to the folder and one to each
  // file. The table is snapshotted and the links exist before the service starts.
  void SetUp() override {
    ASSERT_TRUE(installDemoHotel(server.dataDir()));
    outside = server.root() + "/outside";
    fs::create_directories(outside);
    fs::copy_file(server.dataDir() + "/DHHM.DBF", outside + "/OUT.DBF");
    writeWholeFile(outside + "/secret.txt", kSecret);
    ASSERT_EQ(symlink(outside.c_str(), (server.dataDir() + "/link").c_str()), 0);
    ASSERT_EQ(symlink((outside + "/OUT.DBF").c_str(), (server.dataDir() + "/LINKED.DBF").c_str()),
              0);
    ASSERT_EQ(symlink((outside + "/secret.txt").c_str(), (server.dataDir() + "/LINKED.TXT").c_str()),
              0);
    outsideTable = readWholeFile(outside + "/OUT.DBF");
    ASSERT_TRUE(server.start());
  }

  // Everything the service sends back for a request (reply and any file after it).
  std::string allBytes(const RequestRecord& request, const std::string& after = "") {
    // With `after`, the first reply record is read, the extra bytes are sent, and up to 64 KiB
    // more is collected; without the first reply, the result is "". Without `after`, up to 1 MiB
    // is read within three seconds.
    Client client(server.port());
    client.sendBytes(&request, sizeof request);
    if (!after.empty()) {
      RequestRecord first;
      if (client.receive(&first, sizeof first, 3000) != sizeof first) return "";
      client.sendBytes(after.data(), after.size());
      std::string rest(1 << 16, '\0');
      rest.resize(client.receive(rest.data(), rest.size(), 3000));
      return std::string(reinterpret_cast<char*>(&first), sizeof first) + rest;
    }
    std::string bytes(1 << 20, '\0');
    bytes.resize(client.receive(bytes.data(), bytes.size(), 3000));
    return bytes;
  }

  int16_t status(const std::string& bytes) {
    // A reply shorter than one record yields 99, which never equals the statuses these tests
    // expect.
    if (bytes.size() < sizeof(RequestRecord)) return 99;  // closed without a reply
    return reinterpret_cast<const RequestRecord*>(bytes.data())->status;
  }

  // The outside folder must still hold exactly its two files, and the rename target escaped.txt
  // must not appear in the harness root.
  void expectOutsideUntouched() {
    EXPECT_EQ(readWholeFile(outside + "/secret.txt"), kSecret);
    EXPECT_EQ(readWholeFile(outside + "/OUT.DBF"), outsideTable);
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 2);
    EXPECT_FALSE(fs::exists(server.root() + "/escaped.txt"));
  }

  ServerHarness server;
  std::string outside;
  std::string outsideTable;
};

// Names that must never reach outside the data folder, each with NUL and control bytes too.
std::vector<std::string> escapingNames(const std::string& outside, const std::string& file) {
  // The names cover `..` with either separator, an absolute path, the folder symlink, drive-letter
  // paths, a NUL followed by ".DBF", leading control bytes, and the file symlink.
  return {"../outside/" + file,
          "..\\outside\\" + file,
          outside + "/" + file,
          "link/" + file,
          "link\\" + file,
          "D:\\..\\outside\\" + file,
          "JPG0\\..\\..\\outside\\" + file,
          "C:\\outside\\" + file,
          "../outside/" + file + std::string("\0.DBF", 5),
          "\x01\x1b../outside/" + file,
          "LINKED.TXT"};
}

TEST_F(SecurityTest, FileNamesOfTransfersAndHostCommandsStayInside) {
  for (const std::string& name : escapingNames(outside, "secret.txt")) {
    SCOPED_TRACE(name);
    // Download and upload must be refused with -2. Removal is judged only by
    // expectOutsideUntouched. Rename must fail in both directions.
    RequestRecord download = makeRequest(kCmdDownload, 0);
    memcpy(download.text, name.data(), name.size());
    std::string bytes = allBytes(download);
    EXPECT_EQ(status(bytes), -2);
    EXPECT_EQ(bytes.find(kSecret), std::string::npos);

    RequestRecord upload = makeRequest(kCmdUpload, 0);
    memcpy(upload.text, name.data(), name.size());
    upload.byteCount = 8;
    EXPECT_EQ(status(allBytes(upload, "intruder")), -2);

    RequestRecord remove = makeRequest(kCmdHost, 203);
    // The copy stops one byte short of the span.
    memcpy(longAuxName(&remove), name.data(), std::min(name.size(), kAuxNameSpan - 1));
    allBytes(remove);

    RequestRecord rename = makeRequest(kCmdHost, 204);
    memcpy(rename.text, name.data(), name.size());
    memcpy(rename.auxName, "SYSTEM.DBF", 10);
    EXPECT_NE(status(allBytes(rename)), 0);
    memset(rename.text, 0, sizeof rename.text);
    memcpy(rename.text, "../escaped.txt", 14);
    memset(longAuxName(&rename), 0, kAuxNameSpan);
    memcpy(longAuxName(&rename), name.data(), std::min(name.size(), kAuxNameSpan - 1));
    EXPECT_NE(status(allBytes(rename)), 0);

    RequestRecord listing = makeRequest(kCmdHost, 402);
    std::string pattern = name.substr(0, name.rfind('/') + 1) + "*";
    memcpy(listing.text, pattern.data(), pattern.size());
    bytes = allBytes(listing);
    EXPECT_EQ(bytes.find("secret"), std::string::npos);
    EXPECT_EQ(bytes.find("OUT.DBF"), std::string::npos);
  }
  // SYSTEM.DBF still existing shows that no rename replaced it.
  EXPECT_TRUE(fs::exists(server.dataDir() + "/SYSTEM.DBF"));
  expectOutsideUntouched();
}

TEST_F(SecurityTest, TableNamesInSqlStayInside) {
  for (std::string name : escapingNames(outside, "OUT")) {
    SCOPED_TRACE(name);
    // "LINKED" names the LINKED.DBF symlink as a table.
    if (name == "LINKED.TXT") name = "LINKED";
    // Names with a separator, a space or byte 0x01 are quoted so that they parse as one table
    // name.
    std::string table = name.find_first_of("/\\ \x01") != std::string::npos ? "'" + name + "'" : name;
    for (const std::string& statement :
         {"SELECT * FROM " + table, "INSERT INTO " + table + " (DHL) VALUES ('x')",
          "UPDATE " + table + " SET DHL = 'x'", "DELETE FROM " + table,
          "SELECT * FROM KFKU WHERE KFH IN (SELECT DHS FROM " + table + ")"}) {
      SCOPED_TRACE(statement);
      RequestRecord request = makeRequest(kCmdDatabase, 106, statement);
      std::string bytes = allBytes(request);
      // Each of the five statements, including the one that reaches the outside table only through
      // a subquery, must fail.
      EXPECT_NE(status(bytes), 0);
      EXPECT_EQ(bytes.find("668101"), std::string::npos);
    }
    // Archiving runs in both directions; the outcome is checked by expectOutsideUntouched.
    RequestRecord archive = makeRequest(kCmdDatabase, 418, name);
    memcpy(archive.auxName, "DHHM", 4);
    allBytes(archive);
    RequestRecord from = makeRequest(kCmdDatabase, 418, "ARCH");
    // At most 12 bytes of the name are copied into auxName.
    memcpy(from.auxName, name.data(), std::min(name.size(), size_t{12}));
    allBytes(from);
  }
  expectOutsideUntouched();
}

TEST_F(SecurityTest, FileNamesOfTextRepliesStayInside) {
  for (const std::string& name : escapingNames(outside, "secret.txt")) {
    SCOPED_TRACE(name);
    // Both sub-commands take a file name in text, and no reply to either may carry the secret.
    for (int16_t subCommand : {415, 416}) {
      RequestRecord request = makeRequest(kCmdDatabase, subCommand);
      memcpy(request.text, name.data(), name.size());
      EXPECT_EQ(allBytes(request).find(kSecret), std::string::npos);
    }
  }
  expectOutsideUntouched();
}

}  // namespace
