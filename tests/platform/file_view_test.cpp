// Mapped file views: they show the file as it is now, are shared while they cover what is
// asked, and survive another process cutting the file short under them.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/fault.h"
#include "platform/file_view.h"
#include "platform_test_dir.h"

using namespace platform;

namespace {

class FileViewTest : public PlatformDirTest {
 protected:
  void TearDown() override {
    dropFileViews();
    PlatformDirTest::TearDown();
  }
  FileHandle openRead(const char* name) {
    return fileOpen(path(name).c_str(), kAccessRead, kShareRead | kShareWrite, kOpenExisting);
  }
  // Another process's descriptor: no share rules, no locks of this layer.
  void writeAt(const char* name, off_t at, const std::string& bytes) {
    int fd = open(path(name).c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), at), (ssize_t)bytes.size());
    close(fd);
  }
};

TEST_F(FileViewTest, ShowsTheFileAsItIsNowAndIsShared) {
  const long page = sysconf(_SC_PAGESIZE);
  writeFile("T.DBF", std::string(3 * page, 'a'));
  FileHandle f = openRead("T.DBF");
  ASSERT_NE(f, kInvalidFile);
  EXPECT_EQ(fileView(f, 0), nullptr);
  EXPECT_EQ(fileView(f, 3 * page + 1), nullptr);  // more than the file holds
  auto view = fileView(f, 3 * page);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->data()[page], 'a');
  EXPECT_EQ(fileView(f, page), view);  // the same mapping serves every reader of the file

  writeAt("T.DBF", page, "b");  // a write elsewhere shows at once
  EXPECT_EQ(view->data()[page], 'b');

  writeAt("T.DBF", 3 * page, std::string(page, 'c'));  // the file grows: a wider view
  auto wider = fileView(f, 4 * page);
  ASSERT_NE(wider, nullptr);
  EXPECT_NE(wider, view);
  EXPECT_EQ(wider->data()[4 * page - 1], 'c');
  EXPECT_EQ(view->data()[page], 'b');  // the narrower one stays readable while held
  EXPECT_FALSE(view->torn());
  fileClose(f);
}

TEST_F(FileViewTest, AFileCutShortReadsAsZerosAndMarksTheViewTorn) {
  const long page = sysconf(_SC_PAGESIZE);
  writeFile("T.DBF", std::string(4 * page, 'a'));
  FileHandle f = openRead("T.DBF");
  ASSERT_NE(f, kInvalidFile);
  auto view = fileView(f, 4 * page);
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(truncate(path("T.DBF").c_str(), page), 0);
  EXPECT_EQ(view->data()[0], 'a');
  EXPECT_FALSE(view->torn());
  EXPECT_EQ(view->data()[3 * page], 0);  // would have been SIGBUS
  EXPECT_EQ(view->data()[2 * page + 5], 0);
  EXPECT_TRUE(view->torn());
  EXPECT_EQ(fileView(f, 2 * page), nullptr);  // the file holds less now
  auto fresh = fileView(f, page);
  ASSERT_NE(fresh, nullptr);
  EXPECT_NE(fresh, view);
  EXPECT_FALSE(fresh->torn());
  fileClose(f);
}

TEST_F(FileViewTest, AReplacedFileGetsItsOwnViewAndFaultsGoThroughReads) {
  writeFile("T.DBF", std::string(8192, 'a'));
  writeFile("N.DBF", std::string(8192, 'n'));
  FileHandle f = openRead("T.DBF");
  auto view = fileView(f, 8192);
  ASSERT_NE(view, nullptr);
  fileClose(f);
  ASSERT_EQ(rename(path("N.DBF").c_str(), path("T.DBF").c_str()), 0);
  f = openRead("T.DBF");
  auto other = fileView(f, 8192);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->data()[0], 'n');
  EXPECT_EQ(view->data()[0], 'a');  // the old file's view, still held, still the old file

  injectFileFault("T.DBF", kFaultReadFails, 1);
  EXPECT_EQ(fileView(f, 8192), nullptr);
  clearFileFaults();
  EXPECT_EQ(fileView(fileOpen("/nonexistent", kAccessRead, kShareRead, kOpenExisting), 1),
            nullptr);
  fileClose(f);
}

TEST_F(FileViewTest, ABusErrorOutsideEveryViewStillStopsTheProcess) {
  writeFile("T.DBF", std::string(8192, 'a'));
  FileHandle f = openRead("T.DBF");
  ASSERT_NE(fileView(f, 8192), nullptr);  // the handler is in place
  // Death by the signal, or by whichever handler was there before (a sanitizer's reports and
  // exits): never a silent return.
  EXPECT_DEATH(
      {
        int fd = open(path("T.DBF").c_str(), O_RDONLY);
        auto* p = static_cast<volatile char*>(mmap(nullptr, 65536, PROT_READ, MAP_SHARED, fd, 0));
        if (p == MAP_FAILED) _exit(0);
        (void)p[32768];  // past the end of the file, in nobody's view
        _exit(0);
      },
      "");
  EXPECT_DEATH(
      {
        raise(SIGBUS);
        _exit(0);
      },
      "");
  fileClose(f);
}

}  // namespace
