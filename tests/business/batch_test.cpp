// SQL batches in-process: the upload arrives over a socket pair handed to the transport, the
// lines run against small hand-made tables. Guards, messages, the 510-byte split, mode 3 and
// the temporary file's removal.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "business/sql_batch.h"
#include "platform/fault.h"
#include "service/transport.h"
#include "tests/business/hotel_fixture.h"

namespace {

const char kRecordConflict[] = "记录冲突,数据保存失败!";
const char kRoomUpdateFailed[] = "修改客房信息表失败,数据保存失败!";
const char kGuestUpdateFailed[] = "修改旅客信息表失败,数据保存失败!";
const char kDatabaseError[] = "执行数据库操作时出现错误,请核查相关数据!";

class BatchTest : public HotelFixture {
 protected:
  void SetUp() override {
    HotelFixture::SetUp();
    createTables("KFKU DJKU XFKU");
    exec("INSERT INTO KFKU VALUES ('8101','STD','E01',0,'',300)");
    exec("INSERT INTO DJKU (TF,BH,KFH,XM) VALUES ('T','0000001001','8102','张三')");
    exec("INSERT INTO XFKU (TF,XFXM,BH) VALUES ('T','XK1','0000001001')");
  }

  // Runs a batch whose upload is `bytes` (announced as `announced` bytes, default its size)
  // with the reply mode `mode`. Returns the final record; *goAhead gets the first reply.
  RequestRecord run(const std::string& bytes, const char* mode = "0", int announced = -1,
                    RequestRecord* goAhead = nullptr) {
    int pair[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    RequestRecord rec = blankRecord(417);
    strcpy(rec.text, mode);
    rec.byteCount = announced < 0 ? static_cast<int32_t>(bytes.size()) : announced;
    rec.connection = openConnection(pair[0]);
    EXPECT_EQ(write(pair[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    shutdown(pair[1], SHUT_WR);
    runSqlBatch(&rec);
    RequestRecord first;
    memset(&first, 0, sizeof first);
    EXPECT_EQ(read(pair[1], &first, sizeof first), static_cast<ssize_t>(sizeof first));
    if (goAhead != nullptr) *goAhead = first;
    closeConnection(rec.connection);
    close(pair[1]);
    EXPECT_TRUE(temporaryFilesGone());
    return rec;
  }

  bool temporaryFilesGone() {
    for (const auto& entry : std::filesystem::directory_iterator(dir + "/LOG")) {
      if (entry.path().filename().string().rfind("TXT", 0) == 0) return false;
    }
    return true;
  }
};

TEST_F(BatchTest, EmptyBatchWithMode3ReportsTheChargeCount) {
  RequestRecord goAhead;
  RequestRecord done = run("", "3", 0, &goAhead);
  EXPECT_EQ(goAhead.status, 0);
  EXPECT_STREQ(goAhead.text, "3");
  EXPECT_EQ(done.status, 0);
  EXPECT_EQ(+done.byteCount, 0);
  EXPECT_STREQ(done.text, "0000001");
}

TEST_F(BatchTest, GuardedBatchRunsToItsEnd) {
  RequestRecord done = run(
      "SELECT KFH FROM KFKU WHERE ZH='E01'\r\n"
      "UPDATE KFKU SET ZH='E02',SZ=1 WHERE KFH='8101'\n"
      "UPDATE DJKU SET KFH='8101' WHERE BH='0000001001'\n"
      "INSERT INTO XFKU (TF,XFXM,BH) VALUES ('T','XK2','0000001001')\n",
      "3");
  EXPECT_EQ(done.status, 0);
  EXPECT_EQ(+done.byteCount, 0);
  EXPECT_STREQ(done.text, "0000002");
  EXPECT_EQ(field("KFKU", "ZH", 1), "E02");
  EXPECT_EQ(field("DJKU", "KFH", 1), "8101");
}

TEST_F(BatchTest, GuardsStopTheBatchWithTheirMessages) {
  struct {
    const char* batch;
    const char* message;
    int32_t byteCount;
  } cases[] = {
      {"SELECT KFH FROM KFKU WHERE ZH='E09'\nDELETE FROM XFKU\n", kRecordConflict, -100},
      {"UPDATE KFKU SET SZ=2 WHERE KFH='9999'\nDELETE FROM XFKU\n", kRoomUpdateFailed, -100},
      {"UPDATE DJKU SET XM='X' WHERE BH='9'\nDELETE FROM XFKU\n", kGuestUpdateFailed, -100},
      {"SELECT NOPE FROM KFKU\nDELETE FROM XFKU\n", kDatabaseError, 0},
      {"INSERT INTO NOSUCH VALUES (1)\nDELETE FROM XFKU\n", kDatabaseError, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.batch);
    RequestRecord done = run(c.batch);
    EXPECT_STREQ(done.text, c.message);
    EXPECT_EQ(+done.byteCount, +c.byteCount);
    EXPECT_EQ(recordCount("XFKU"), 1u);
    EXPECT_EQ(field("XFKU", "TF", 1), "T");  // the DELETE after the stop never ran
  }
}

TEST_F(BatchTest, UnchangedGuestUpdateIsAcceptedAfterARoomUpdate) {
  RequestRecord done = run(
      "UPDATE KFKU SET SZ=0 WHERE KFH='8101'\n"
      "UPDATE DJKU SET XM='X' WHERE BH='9'\n"
      "DELETE FROM XFKU WHERE BH='nobody'\n"
      "INSERT INTO XFKU (TF,XFXM,BH) VALUES ('T','XK2','1')\n");
  EXPECT_EQ(done.status, 0);
  EXPECT_EQ(+done.byteCount, 0);
  EXPECT_EQ(recordCount("XFKU"), 2u);
}

TEST_F(BatchTest, SkippedLinesAndTheSplitOfLongLines) {
  std::string longLine = "INSERT INTO XFKU (TF,XFXM,BH) VALUES ('T','XK3','1')" +
                         std::string(500, ' ') + "DELETE FROM XFKU\n";
  RequestRecord done = run("delete from xfku\n\n-- comment\n" + longLine);
  EXPECT_EQ(done.status, 0);
  // The first 510 bytes inserted a charge; the rest began with a blank and was skipped.
  EXPECT_EQ(recordCount("XFKU"), 2u);
  EXPECT_EQ(field("XFKU", "TF", 1), "T");
}

TEST_F(BatchTest, IncompleteUploadRunsNothing) {
  RequestRecord done = run("DELETE FROM XFKU\n", "0", 100);
  EXPECT_EQ(done.status, 0);
  EXPECT_EQ(+done.byteCount, 100 - 17);
  EXPECT_EQ(field("XFKU", "TF", 1), "T");
}

TEST_F(BatchTest, UploadTheDiskDoesNotTakeRunsNothing) {
  // A batch cut short on the disk would run its first lines without the rest: the piece that
  // was not stored counts as missing, as in an incomplete upload.
  for (int kind : {platform::kFaultWriteFails, platform::kFaultWriteShort}) {
    SCOPED_TRACE(kind);
    platform::injectFileFault("/LOG/TXT", kind, 1);
    RequestRecord done = run("DELETE FROM XFKU\n");
    platform::clearFileFaults();
    EXPECT_EQ(done.status, 0);
    EXPECT_EQ(+done.byteCount, 17);
    EXPECT_EQ(recordCount("XFKU"), 1u);
    EXPECT_EQ(field("XFKU", "TF", 1), "T");
  }
}

}  // namespace
