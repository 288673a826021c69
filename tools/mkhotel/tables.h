// The demo hotel's table layouts (the reference layout of the hotel database) and the
// record builder that the generator fills, one reusable record per table.
//
// Ownership: a TableOut owns its DbfWriter and its record buffer; the generator owns every
// TableOut. Single-threaded: the generator runs on the main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "data/dbf_format.h"

namespace mkhotel {

// Table numbers, in the order the tables are listed in the summary line.
enum Table {
  KFKU,
  DJKU,
  XFKU,
  HZKU,
  DHFKU,
  DHHM,
  PHONE,
  DHFKL,
  ICK,
  VIPXF,
  VIPDICT,
  CYYDD,
  CDYDD,
  DWKU,
  FP,
  YDKU,
  SYSTEM,
  SYSDM,
  PAPESIZE,
  JFFDB,
  SPDICT,
  kTableCount
};

// Column numbers of the tables the generator writes by column; each follows its layout.
enum KfkuCol { KF_KFH, KF_FJLX, KF_ZH, KF_SZ, KF_KBH, KF_FJ };
enum DjkuCol { DJ_TF, DJ_BH, DJ_KFH, DJ_XM, DJ_DJRQ, DJ_DJSJ, DJ_DATER, DJ_JZSJ, DJ_HNAME, DJ_RS };
enum XfkuCol {
  XF_TF,
  XF_XFXM,
  XF_CZY,
  XF_NAME,
  XF_SL,
  XF_DATER,
  XF_INTIME,
  XF_XFJE,
  XF_ZJE,
  XF_BH,
  XF_KFH,
  XF_XM,
  XF_JZDATE,
  XF_JZH,
  XF_PZH,
  XF_INBH,
  XF_OUTBH,
  XF_BZ
};
enum HzkuCol {
  HZ_DATER,
  HZ_BC,
  HZ_ZCK,
  HZ_YFK,
  HZ_ZHJ,
  HZ_ZHC,
  HZ_ZQD,
  HZ_ZDW,
  HZ_ZJZ,
  HZ_ZJC,
  HZ_LKS,
  HZ_LKZ,
  HZ_KFS,
  HZ_KFL,
  HZ_BY3,
  HZ_QCY,
  HZ_FIRST_ITEM  // then one column per summary item
};
enum DhfkuCol {
  DF_NUM,
  DF_DATER,
  DF_TIME,
  DF_DHL,
  DF_DHS,
  DF_USER,
  DF_BM,
  DF_XFJE,
  DF_DHHM,
  DF_BZ,
  DF_TF,
  DF_TYPE,
  DF_ID,
  DF_NAME
};
enum DhhmCol { DH_DHL, DH_DHS, DH_USER, DH_BM, DH_FWF, DH_FJF };
enum PhoneCol {
  PH_DHH,
  PH_TA,
  PH_DJA,
  PH_TB,
  PH_DJB,
  PH_KA,
  PH_FJF,
  PH_KB,
  PH_MF,
  PH_C_NAME,
  PH_TYPE
};
enum DhfklCol {
  FK_NUM,
  FK_TIME1,
  FK_TIME2,
  FK_KL1,
  FK_TIME3,
  FK_TIME4,
  FK_KL2,
  FK_DATE,
  FK_KL3,
  FK_DOW,
  FK_KL4
};
enum IckCol { IC_TF, IC_BH, IC_KFH, IC_XM, IC_CODE, IC_CDATE, IC_HDATE };
enum VipxfCol { VX_TF, VX_XH, VX_XFJE, VX_JZH, VX_DATER, VX_TYPE };
enum VipdictCol { VD_XH, VD_XM, VD_YE };
enum CyyddCol { CY_TF, CY_BH, CY_YSK, CY_DATER, CY_SJ };
enum CdyddCol { CD_TF, CD_BH, CD_DM, CD_DJ, CD_SL, CD_CYS, CD_DATER };
enum DwkuCol { DW_BH, DW_DWMC };
enum FpCol { FP_TF, FP_LB, FP_PZH, FP_XFJE, FP_DATER };
enum YdkuCol { YD_TF, YD_YDRQ, YD_XM, YD_KFH, YD_RS };
enum SystemCol { SY_HOTEL, SY_ID, SY_IC, SY_IF, SY_IE, SY_YJAUTO, SY_VIP, SY_DATER };
enum SysdmCol { SD_LB, SD_DM, SD_NAME };
enum PapesizeCol { PS_NAME, PS_WIDTH, PS_HEIGHT };
enum JffdbCol { JF_DM, JF_NAME, JF_RATE };
enum SpdictCol { SP_DM, SP_NAME, SP_DJ };

struct TableDef {
  const char* name;  // file name without ".DBF"
  const DbfFieldSpec* fields;
  int fieldCount;
};
const TableDef& tableDef(Table t);

// One table being written: its file and one record that is filled column by column,
// appended, and blanked again. Numbers are given as integers in units of the column's
// last decimal (cents for N(w,2)); dates as 8 characters YYYYMMDD (nullptr for blank).
class TableOut {
 public:
  // Creates the table in folder (replacing a table of that name). Returns 0 or -1.
  int open(const std::string& folder, Table t);
  void text(int col, const char* value);     // cut at the column's width
  void num(int col, int64_t scaled);         // right-aligned, '*' when it does not fit
  void date(int col, const char* yyyymmdd);  // nullptr leaves the date blank
  void logical(int col, bool value);
  int append();  // writes the record and blanks it; returns 0 or -1
  // Writes the count and end byte and stamps yyyymmdd as the last-update date. 0, or -1 also
  // when any append failed, so that a table missing records is never reported as written.
  int close(const char* yyyymmdd);
  uint32_t rows() const { return rows_; }
  const std::string& path() const { return path_; }

 private:
  DbfWriter writer_;
  std::vector<int> offset_, width_, decimals_;
  std::vector<char> record_;
  std::string path_;
  uint32_t rows_ = 0;
  bool appendFailed_ = false;
};

}  // namespace mkhotel
