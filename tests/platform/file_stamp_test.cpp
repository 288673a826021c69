// File stamps: what a cache of a file's contents compares to know the file unchanged.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include "platform_test_dir.h"

using namespace platform;

class FileStampTest : public PlatformDirTest {};

TEST_F(FileStampTest, AnInPlaceWriteOfTheSameSizeChangesTheStamp) {
  writeFile("T.DBF", std::string(64, 'x'));
  // The contents last changed long ago (the status change time is now, from utimensat).
  struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path("T.DBF").c_str(), old, 0), 0);
  FileHandle reader =
      fileOpen(path("T.DBF").c_str(), kAccessRead, kShareRead | kShareWrite, kOpenExisting);
  ASSERT_NE(reader, kInvalidFile);
  FileStamp before, again, after;
  ASSERT_TRUE(fileStamp(reader, &before));
  EXPECT_EQ(before.size, 64);
  EXPECT_EQ(before.modifiedNs, 1000000000LL * 1000000000LL);
  ASSERT_TRUE(fileStamp(reader, &again));
  EXPECT_TRUE(before.sameContents(again));

  // Another writer (here a plain descriptor, as another process would hold) changes one byte.
  FILE* other = fopen(path("T.DBF").c_str(), "r+b");
  ASSERT_NE(other, nullptr);
  fputc('y', other);
  fclose(other);
  ASSERT_TRUE(fileStamp(reader, &after));
  EXPECT_EQ(after.size, 64);
  EXPECT_FALSE(before.sameContents(after));
  EXPECT_LT(after.ageNs, 1000000000LL);  // just written: not to be trusted yet
  fileClose(reader);
}

TEST_F(FileStampTest, OnlyHandlesOfThisLayerHaveStamps) {
  FileStamp s;
  EXPECT_FALSE(fileStamp(kInvalidFile, &s));
  EXPECT_FALSE(fileStamp(0, &s));  // standard input is not a file this layer opened
}
