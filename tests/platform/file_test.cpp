// File handles: share modes among handles and towards other processes, creation
// dispositions, reads and writes, times, deletes and renames, temporary names, faults.
#include <sys/stat.h>

#include <atomic>
#include <regex>
#include <set>
#include <thread>
#include <vector>

#include "platform/fault.h"
#include "platform_test_dir.h"

using namespace platform;

// Fixture whose open() records every handle it gets, so TearDown closes them even after an
// assertion returns early; a test that closes one of these handles itself clears handles_ so
// TearDown does not close it again.
class FileTest : public PlatformDirTest {
 protected:
  // Handles are closed before the base TearDown removes the folder, and pending faults are cleared
  // so an injected fault cannot reach the next test.
  void TearDown() override {
    for (FileHandle h : handles_) fileClose(h);
    clearFileFaults();
    PlatformDirTest::TearDown();
  }
  // Only valid handles are recorded, so TearDown never closes kInvalidFile.
  FileHandle open(const std::string& name, int access, int share, int disposition) {
    FileHandle h = fileOpen(path(name).c_str(), access, share, disposition);
    if (h != kInvalidFile) handles_.push_back(h);
    return h;
  }
  std::vector<FileHandle> handles_;
};

// Each row fits one rule: the second open succeeds only when the held share covers the new access
// and the new share covers the held access. For example, row four holds W with sR: the new R is
// within sR and the new sRW covers W, so it opens. An access of 0 needs nothing from the holder,
// which is why the last row opens.
TEST_F(FileTest, ShareModesDecideASecondOpen) {
  const int R = kAccessRead, W = kAccessWrite, RW = R | W;
  const int sR = kShareRead, sW = kShareWrite, sRW = sR | sW;
  struct {
    int heldAccess, heldShare, access, share;
    bool opens;
  } cases[] = {
      {R, sRW, R, sRW, true},  // two shared readers (a download and a table read)
      {RW, 0, R, sRW, false},  // an exclusive holder refuses readers
      {R, sRW, RW, 0, false},  // an exclusive open fails while anyone holds the file
      {W, sR, R, sRW, true},   // the log writer shares with readers
      {W, sR, W, sRW, false},  // ...but not with another writer
      {R, sR, W, sRW, false},  // the holder does not share writing
      {R, sRW, R, sR, true},
      {W, sRW, R, sR, false},  // the new open does not share writing with a writer
      {0, 0, RW, sRW, false},  // an attribute-only holder still shares nothing
      {RW, 0, 0, sRW, true},   // an open that neither reads nor writes
  };
  writeFile("t.dbf", "data");
  // Both handles are closed at the end of every row, so no row's holder affects the next.
  for (const auto& c : cases) {
    FileHandle held = fileOpen(path("t.dbf").c_str(), c.heldAccess, c.heldShare, kOpenExisting);
    ASSERT_NE(held, kInvalidFile);
    FileHandle second = fileOpen(path("t.dbf").c_str(), c.access, c.share, kOpenExisting);
    EXPECT_EQ(second != kInvalidFile, c.opens)
        << c.heldAccess << "/" << c.heldShare << " then " << c.access << "/" << c.share;
    fileClose(second);
    fileClose(held);
  }
  // An exclusive open only succeeds if no row left a handle or share record behind.
  EXPECT_NE(open("t.dbf", RW, 0, kOpenExisting), kInvalidFile);  // all released
}

// Each check runs a separate process that tries a non-blocking flock; exit status 0 means it got
// the lock. A read handle sharing reading and writing admits another process's shared lock but not
// an exclusive one, and a handle sharing nothing refuses even a shared lock.
TEST_F(FileTest, OtherProcessesSeeTheSharing) {
  writeFile("t.dbf", "data");
  auto otherLocks = [&](const char* how) {
    std::string command = "/usr/bin/python3 -c \"import fcntl; f = open('" + path("t.dbf") +
                          "'); fcntl.flock(f, fcntl." + how + " | fcntl.LOCK_NB)\" 2>/dev/null";
    // An exception from flock, or any other failure, gives a nonzero status and so reads as false.
    return std::system(command.c_str()) == 0;
  };
  FileHandle shared = open("t.dbf", kAccessRead, kShareRead | kShareWrite, kOpenExisting);
  ASSERT_NE(shared, kInvalidFile);
  EXPECT_TRUE(otherLocks("LOCK_SH"));
  EXPECT_FALSE(otherLocks("LOCK_EX"));
  fileClose(shared);
  // The handle was closed by hand, so it is dropped here to keep TearDown from closing it again.
  handles_.clear();
  ASSERT_NE(open("t.dbf", kAccessRead | kAccessWrite, 0, kOpenExisting), kInvalidFile);
  EXPECT_FALSE(otherLocks("LOCK_SH"));
}

// Names match ignoring case: kCreateNew refuses NEW.DBF because new.dbf exists, kOpenAlways on
// keep.txt keeps Keep.TXT's content, and kCreateAlways on KEEP.txt empties Keep.TXT instead of
// creating a second file.
TEST_F(FileTest, DispositionsAndCaseInsensitiveReplacement) {
  const int RW = kAccessRead | kAccessWrite;
  EXPECT_EQ(open("missing.dbf", RW, 0, kOpenExisting), kInvalidFile);
  EXPECT_NE(open("new.dbf", RW, 0, kCreateNew), kInvalidFile);
  EXPECT_EQ(open("NEW.DBF", RW, 0, kCreateNew), kInvalidFile);  // exists under another case
  EXPECT_NE(open("always.dbf", RW, 0, kOpenAlways), kInvalidFile);
  EXPECT_TRUE(std::filesystem::exists(path("always.dbf")));

  writeFile("Keep.TXT", "old content");
  EXPECT_NE(open("keep.txt", RW, 0, kOpenAlways), kInvalidFile);
  EXPECT_EQ(readFile("Keep.TXT"), "old content");
  // The keep.txt handle shares nothing, so it must be closed before kCreateAlways, which a holder
  // refuses (see the next test).
  for (FileHandle h : handles_) fileClose(h);
  handles_.clear();
  EXPECT_NE(open("KEEP.txt", kAccessWrite, 0, kCreateAlways), kInvalidFile);
  EXPECT_EQ(readFile("Keep.TXT"), "");
  EXPECT_FALSE(std::filesystem::exists(path("KEEP.txt")));
  std::filesystem::create_directory(path("Folder"));
  // A directory is refused even when its name matches ignoring case.
  EXPECT_EQ(open("folder", kAccessRead, kShareRead, kOpenExisting), kInvalidFile);
  ASSERT_EQ(mkfifo(path("pipe").c_str(), 0600), 0);
  // Reading a FIFO with a plain open blocks until a writer appears, so the refusal is what keeps
  // the test from stopping here.
  EXPECT_EQ(open("pipe", kAccessRead, kShareRead, kOpenExisting), kInvalidFile);  // no hang
  EXPECT_EQ(open("x.dbf", kAccessRead, kShareRead, 7), kInvalidFile);
}

// The holder shares nothing, so kCreateAlways is refused and the file is not emptied first: the
// content is still there.
TEST_F(FileTest, CreateAlwaysOnAHeldFileLeavesItsContent) {
  writeFile("busy.dbf", "records");
  ASSERT_NE(open("busy.dbf", kAccessRead | kAccessWrite, 0, kOpenExisting), kInvalidFile);
  EXPECT_EQ(fileOpen(path("busy.dbf").c_str(), kAccessWrite, 0, kCreateAlways), kInvalidFile);
  EXPECT_EQ(readFile("busy.dbf"), "records");
}

// fileWriteAt leaves the current position where it was, so "!" lands at offset 11 and the size
// becomes 12.
TEST_F(FileTest, ReadsWritesAndPositions) {
  FileHandle h = open("io.bin", kAccessRead | kAccessWrite, 0, kCreateNew);
  ASSERT_NE(h, kInvalidFile);
  // Starting at 99 shows whether each call really sets the count.
  uint32_t done = 99;
  EXPECT_TRUE(fileWrite(h, "hello world", 11, &done));
  EXPECT_EQ(done, 11u);
  EXPECT_TRUE(fileWriteAt(h, 0, "J", 1, &done));
  EXPECT_TRUE(fileWrite(h, "!", 1, nullptr));  // the position stayed after "world"
  EXPECT_EQ(fileSize(h), 12);
  char buffer[32] = {};
  // Only six bytes exist from offset 6, so the read succeeds with done set to 6 rather than 32.
  EXPECT_TRUE(fileReadAt(h, 6, buffer, 32, &done));
  EXPECT_EQ(std::string(buffer, done), "world!");
  EXPECT_TRUE(fileSeek(h, 0));
  EXPECT_TRUE(fileRead(h, buffer, 5, &done));
  EXPECT_EQ(std::string(buffer, done), "Jello");
  EXPECT_TRUE(fileSeekEnd(h));
  // Reading at the end of the file succeeds with a count of 0.
  EXPECT_TRUE(fileRead(h, buffer, 5, &done));
  EXPECT_EQ(done, 0u);
  EXPECT_TRUE(fileResize(h, 3));
  EXPECT_EQ(fileSize(h), 3);
  EXPECT_TRUE(fileSync(h));
  FileHandle reader = open("io.bin", kAccessRead, kShareRead, kOpenAlways);
  EXPECT_EQ(reader, kInvalidFile);  // the writer shares nothing
}

// The creation time passed in is not stored; the value read back is the change time, which is
// later than the 2020 access time.
TEST_F(FileTest, FileTimesRoundTrip) {
  FileHandle h = open("t.txt", kAccessRead | kAccessWrite, 0, kCreateNew);
  ASSERT_NE(h, kInvalidFile);
  const FileTime access = 132223104000000000ULL + 1234567;  // 2020-01-01 00:00:00.1234567 UTC
  const FileTime write = 116444736000000000ULL + 10000000;  // 1970-01-01 00:00:01 UTC
  ASSERT_TRUE(fileSetTimes(h, 5, access, write));
  FileTime c = 0, a = 0, w = 0;
  ASSERT_TRUE(fileGetTimes(h, &c, &a, &w));
  EXPECT_EQ(a, access);
  EXPECT_EQ(w, write);
  EXPECT_NE(c, 5u);  // creation reads as the change time
  EXPECT_GT(c, 132223104000000000ULL);
  // 10000000 units equal one second here, so the write time moves to 00:00:02 while the access
  // time stays.
  ASSERT_TRUE(fileSetTimes(h, 0, 0, write + 10000000));  // 0 leaves a time alone
  // A null pointer skips that time.
  ASSERT_TRUE(fileGetTimes(h, nullptr, &a, &w));
  EXPECT_EQ(a, access);
  EXPECT_EQ(w, write + 10000000);
}

// A handle that shares reading and writing still blocks delete and move, even when the name
// differs in case. After it closes, a move onto B.TXT is refused because b.txt exists, and a
// missing source is refused. A change of case alone is allowed.
TEST_F(FileTest, DeleteAndMoveRespectOpenHandles) {
  writeFile("a.txt", "A");
  writeFile("b.txt", "B");
  FileHandle h = open("a.txt", kAccessRead, kShareRead | kShareWrite, kOpenExisting);
  ASSERT_NE(h, kInvalidFile);
  EXPECT_FALSE(fileDelete(path("A.TXT").c_str()));
  EXPECT_FALSE(fileMove(path("a.txt").c_str(), path("c.txt").c_str()));
  fileClose(h);
  handles_.clear();
  EXPECT_FALSE(fileMove(path("a.txt").c_str(), path("B.TXT").c_str()));  // target exists
  EXPECT_FALSE(fileMove(path("missing").c_str(), path("d.txt").c_str()));
  EXPECT_TRUE(fileMove(path("a.txt").c_str(), path("c.txt").c_str()));
  EXPECT_EQ(readFile("c.txt"), "A");
  EXPECT_TRUE(fileMove(path("c.txt").c_str(), path("C.TXT").c_str()));  // a change of case
  EXPECT_EQ(readFile("C.TXT"), "A");
  EXPECT_TRUE(fileDelete(path("c.txt").c_str()));
  EXPECT_FALSE(fileExists(path("C.TXT").c_str()));
  EXPECT_FALSE(fileDelete(path("C.TXT").c_str()));
  EXPECT_TRUE(createDirectory(path("LOG").c_str()));
  EXPECT_FALSE(createDirectory(path("log").c_str()));
  EXPECT_TRUE(fileExists(path("Log").c_str()));
  EXPECT_FALSE(fileDelete(path("LOG").c_str()));
}

TEST_F(FileTest, TempNamesAreNewFilesInTheFolder) {
  std::filesystem::create_directory(path("LOG"));
  std::set<std::string> seen;
  struct {
    std::string folder;
    std::string prefix;
  } cases[] = {{root_ + "\\Log", "DBF"}, {root_ + "/LOG/", "TXT"}, {root_ + "/LOG", "DBF"}};
  for (const auto& c : cases) {
    char out[260];
    ASSERT_TRUE(tempFileName(c.folder.c_str(), c.prefix.c_str(), out, sizeof out)) << c.folder;
    std::string name(out);
    std::string separator =
        c.folder.back() == '/' ? "" : (c.folder.find('\\') != std::string::npos ? "\\" : "/");
    EXPECT_EQ(name.substr(0, c.folder.size() + separator.size()), c.folder + separator);
    std::string base = name.substr(c.folder.size() + separator.size());
    EXPECT_TRUE(std::regex_match(base, std::regex(c.prefix + "[0-9A-F]{4,8}\\.tmp"))) << base;
    EXPECT_TRUE(std::filesystem::exists(path("LOG/" + base)));
    EXPECT_EQ(std::filesystem::file_size(path("LOG/" + base)), 0u);
    // Every name must be new across the three calls.
    EXPECT_TRUE(seen.insert(base).second);
  }
  // Eight bytes cannot hold the folder path, so the call fails.
  char small[8];
  EXPECT_FALSE(tempFileName(path("LOG").c_str(), "DBF", small, sizeof small));
  char out[260];
  EXPECT_FALSE(tempFileName(path("missing").c_str(), "DBF", out, sizeof out));
  // A folder outside the test folder, which the fixture made the confinement root, is refused too.
  EXPECT_FALSE(tempFileName("/etc", "DBF", out, sizeof out));
}

// Faults target handles by name: "victim" and "victim.dbf" both reach victim.dbf and never
// other.dbf. The count is how many calls fail, and clearFileFaults drops any that are left.
TEST_F(FileTest, InjectedFaultsHitMatchingHandlesOnly) {
  FileHandle victim = open("victim.dbf", kAccessRead | kAccessWrite, 0, kCreateNew);
  FileHandle bystander = open("other.dbf", kAccessRead | kAccessWrite, 0, kCreateNew);
  ASSERT_NE(victim, kInvalidFile);
  ASSERT_NE(bystander, kInvalidFile);
  uint32_t done = 99;
  injectFileFault("victim", kFaultWriteFails, 1);
  EXPECT_TRUE(fileWrite(bystander, "12345678", 8, &done));
  EXPECT_FALSE(fileWrite(victim, "12345678", 8, &done));
  // The failed write reports 0 bytes and writes nothing.
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(fileSize(victim), 0);
  EXPECT_TRUE(fileWrite(victim, "12345678", 8, &done));  // only the next call failed

  injectFileFault("victim", kFaultWriteShort, 1);
  EXPECT_TRUE(fileWriteAt(victim, 8, "abcdefgh", 8, &done));
  EXPECT_EQ(done, 4u);
  // 12 is the 8 bytes written before plus the 4 of the short write.
  EXPECT_EQ(fileSize(victim), 12);

  injectFileFault("victim.dbf", kFaultReadFails, 2);
  char buffer[16];
  EXPECT_FALSE(fileReadAt(victim, 0, buffer, 4, &done));
  // With a count of 2, both the positioned read and the plain read fail, and the third read
  // succeeds.
  EXPECT_FALSE(fileRead(victim, buffer, 4, &done));
  EXPECT_TRUE(fileReadAt(victim, 0, buffer, 4, &done));
  EXPECT_EQ(done, 4u);

  injectFileFault("victim", kFaultReadFails, 5);
  // The five pending read failures are dropped without any read consuming them.
  clearFileFaults();
  EXPECT_TRUE(fileReadAt(victim, 0, buffer, 4, &done));
}

// Four threads each open 300 times with write access, sharing only reading. A writer refuses a
// second writer, so fetch_add should always return 0; a nonzero value means another thread held
// the file at the same moment. LOG.TXT reaches log.txt through the case-insensitive lookup, so
// kOpenAlways creates no second file.
TEST_F(FileTest, ExclusiveOpensNeverOverlapAcrossThreads) {
  writeFile("log.txt", "");
  const std::string file = path("LOG.TXT");
  std::atomic<int> holders{0}, overlaps{0}, opened{0};
  auto worker = [&] {
    for (int i = 0; i < 300; ++i) {
      // The log writer's open: write access, readers only.
      FileHandle h = fileOpen(file.c_str(), kAccessWrite, kShareRead, kOpenAlways);
      if (h == kInvalidFile) continue;
      if (holders.fetch_add(1) != 0) overlaps.fetch_add(1);
      opened.fetch_add(1);
      holders.fetch_sub(1);
      fileClose(h);
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) threads.emplace_back(worker);
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(overlaps.load(), 0);
  // At least one open must succeed, or the overlap check would prove nothing.
  EXPECT_GT(opened.load(), 0);
}
