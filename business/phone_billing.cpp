#include "business/phone_billing.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "business/first_row.h"
#include "business/number_format.h"
#include "data/db_connection.h"
#include "platform/clock.h"

namespace {

// The call record's texts, each cut at its NUL and bounded by its field.
struct CallTexts {
  char bandTime[10], callDate[10], callTime[10], dialled[24], dhl[11], dhs[5];
};

// What one call gathers on its way through the lookups.
struct Call {
  CallRecord raw;
  CallTexts in;
  char nowDate[24];   // MM/DD/YYYY, the fallback posting date
  char nowTime[24];   // HH:MM:SS, time of processing
  char user[16], bm[16], dirDhl[16], dirDhs[5], type[16], cName[24], note[50];
  char tf;
  int id;
  bool payMultiplier, paySurcharge, free;
  float fee;
};

const char kUnknown[] = "不知";

// Runs text as a query; false when the statement failed (the request ends there).
bool query(RequestRecord* rec) { return dbQueryFirstRow(rec) >= 0; }

void field(RequestRecord* rec, int index, char* out, size_t capacity) {
  firstRowField(rec->text, sizeof rec->text, index, out, capacity);
}

int16_t toShort(const char* text) { return static_cast<int16_t>(atoi(text)); }
float toFloat(const char* text) { return static_cast<float>(atof(text)); }

void readCallRecord(RequestRecord* rec, Call* call) {
  memcpy(&call->raw, rec->text, sizeof call->raw);
  const CallRecord& r = call->raw;
  CallTexts& t = call->in;
  copyBounded(t.bandTime, sizeof t.bandTime, r.bandTime, sizeof r.bandTime);
  copyBounded(t.callDate, sizeof t.callDate, r.callDate, sizeof r.callDate);
  copyBounded(t.callTime, sizeof t.callTime, r.callTime, sizeof r.callTime);
  copyBounded(t.dialled, sizeof t.dialled, r.dialled, sizeof r.dialled);
  copyBounded(t.dhl, sizeof t.dhl, r.dhl, sizeof r.dhl);
  copyBounded(t.dhs, sizeof t.dhs, r.dhs, sizeof r.dhs);
  platform::SystemTime now;
  platform::getLocalTime(&now);
  snprintf(call->nowDate, sizeof call->nowDate, "%02d/%02d/%04d", now.month, now.day, now.year);
  snprintf(call->nowTime, sizeof call->nowTime, "%02d:%02d:%02d", now.hour, now.minute,
           now.second);
}

// The call date's MM/DD part: characters 3 to 7 of YY/MM/DD.
const char* monthDay(const Call& call) {
  return strlen(call.in.callDate) > 3 ? call.in.callDate + 3 : "";
}

// Looks the extension up in DHHM, adding it when unknown. false when the lookup failed.
bool identifyExtension(RequestRecord* rec, Call* call) {
  const char* select = "SELECT USER,BM,FWF,FJF,DHL,DHS FROM DHHM WHERE ";
  if (call->raw.byDhl == '1') {
    call->id = 1;
    snprintf(rec->text, sizeof rec->text, "%sDHL LIKE '%s'", select, call->in.dhl);
  } else {
    snprintf(rec->text, sizeof rec->text, "%sDHS='%s'", select, call->in.dhs);
  }
  if (!query(rec)) return false;
  if (rec->rowCount == 0) {
    strcpy(call->user, kUnknown);
    strcpy(call->bm, "其它");
    snprintf(rec->text, sizeof rec->text, "INSERT INTO DHHM VALUES ('%s','%s','不知','其它',.F.,.F.)",
             call->in.dhl, call->in.dhs);
    dbExecute(rec);
    return true;
  }
  char flag[4];
  field(rec, 1, call->user, sizeof call->user);
  field(rec, 2, call->bm, sizeof call->bm);
  field(rec, 3, flag, sizeof flag);
  call->payMultiplier = flag[0] == 'T';
  field(rec, 4, flag, sizeof flag);
  call->paySurcharge = flag[0] == 'T';
  field(rec, 5, call->dirDhl, sizeof call->dirDhl);
  field(rec, 6, call->dirDhs, sizeof call->dirDhs);
  if (call->in.dhs[0] == '\0') strcpy(call->in.dhs, call->dirDhs);
  if (call->dirDhl[0] == ' ' && call->in.dhs[0] != '\0') {
    snprintf(rec->text, sizeof rec->text, "UPDATE DHHM SET DHL='%s' WHERE DHS='%s'",
             call->in.dhl, call->in.dhs);
    dbExecute(rec);
  }
  return true;
}

// Queries PHONE for the dialled number's first `prefix` characters.
bool findRate(RequestRecord* rec, const Call& call, int prefix) {
  snprintf(rec->text, sizeof rec->text,
           "SELECT MF,TYPE,C_NAME,TA,DJA,TB,DJB,KA,FJF,KB FROM PHONE WHERE DHH LIKE '%.*s'"
           " ORDE BY DHH DESC",
           prefix, call.in.dialled);
  return query(rec);
}

// The time-band discount of scheme kb; leaves the fee alone unless the scheme is found.
void applyTimeBands(RequestRecord* rec, Call* call, int16_t kb) {
  snprintf(rec->text, sizeof rec->text,
           "SELECT TIME1,TIME2,KL1,TIME3,TIME4,KL2,DATE,KL3,DOW,KL4 FROM DHFKL WHERE NUM='%d'", kb);
  if (dbQueryFirstRow(rec) != 0 || rec->rowCount < 1) return;
  char time1[16], time2[16], kl1[16], time3[16], time4[16], kl2[16], dates[40], kl3[16];
  field(rec, 1, time1, sizeof time1);
  field(rec, 2, time2, sizeof time2);
  field(rec, 3, kl1, sizeof kl1);
  field(rec, 4, time3, sizeof time3);
  field(rec, 5, time4, sizeof time4);
  field(rec, 6, kl2, sizeof kl2);
  field(rec, 7, dates, sizeof dates);
  field(rec, 8, kl3, sizeof kl3);
  const char* band = call->in.bandTime;
  float factor = 1.0f;
  if (factor > toFloat(kl1) && strcmp(band, time1) >= 0 && strcmp(band, time2) <= 0)
    factor = toFloat(kl1);
  if (factor > toFloat(kl2) && strcmp(band, time3) >= 0 && strcmp(band, time4) <= 0)
    factor = toFloat(kl2);
  if (factor > toFloat(kl3) && strstr(dates, monthDay(*call)) != nullptr) factor = toFloat(kl3);
  call->fee = call->fee * factor + 0.04;
}

// Prices the call from the rate row in text, with the time-band discount of its scheme.
void priceWithRate(RequestRecord* rec, Call* call) {
  char value[32];
  field(rec, 1, value, sizeof value);
  call->free = value[0] == 'T';
  field(rec, 2, call->type, sizeof call->type);
  field(rec, 3, call->cName, sizeof call->cName);
  field(rec, 4, value, sizeof value);
  int16_t ta = toShort(value);
  field(rec, 5, value, sizeof value);
  float dja = toFloat(value);
  field(rec, 6, value, sizeof value);
  int16_t tb = toShort(value);
  field(rec, 7, value, sizeof value);
  float djb = toFloat(value);
  field(rec, 8, value, sizeof value);
  float ka = toFloat(value);
  field(rec, 9, value, sizeof value);
  float surcharge = toFloat(value);
  field(rec, 10, value, sizeof value);
  int16_t kb = toShort(value);

  snprintf(call->note, sizeof call->note, "%s--%.5s--%d%s%s", call->in.callDate,
           call->in.callTime, call->raw.seconds, "秒 ", call->cName);
  call->fee = dja;
  int64_t seconds = call->raw.seconds;
  if (djb > 0 && tb > 0 && seconds > ta) {
    int64_t periods = (seconds - ta + tb - 1) / tb;
    call->fee = static_cast<float>(periods) * djb + dja;
  }
  if (call->payMultiplier && ka > 1.0f) call->fee = call->fee * ka;
  if (call->paySurcharge && surcharge > 0) call->fee = call->fee + surcharge;
  if (kb > 0) applyTimeBands(rec, call, kb);
}

// No rate for the number: a flat 0.2 and a new PHONE row keyed by its first character.
// false when that INSERT failed (the request ends with its status).
bool priceWithoutRate(RequestRecord* rec, Call* call) {
  call->fee = 0.2f;
  strcpy(call->type, kUnknown);
  snprintf(call->note, sizeof call->note, "%s--%.5s--%d%s", call->in.callDate, call->in.callTime,
           call->raw.seconds, "秒 地区不知");
  snprintf(rec->text, sizeof rec->text,
           "INSERT INTO PHONE VALUES ('%.1s',180,0.2,60,0.1,1,0,'0',.F.,'不知','%s')",
           call->in.dialled, call->type);
  return dbExecute(rec) == 0;
}

// The posting date: the day after the latest summary as MM/DD/YYYY, else today.
void postingDate(RequestRecord* rec, const Call& call, char* out, size_t capacity) {
  strcpy(rec->text, "SELECT MAX(DATER)+1 FROM HZKU");
  if (dbQueryFirstRow(rec) == 0 && rec->text[4] == '/' && rec->text[7] == '/') {
    snprintf(out, capacity, "%.5s/%.4s", rec->text + 5, rec->text);
  } else {
    snprintf(out, capacity, "%s", call.nowDate);
  }
}

// A guest-room call: charged to the staying guest, or logged free or vacant. false when a
// lookup failed.
bool bookGuestCall(RequestRecord* rec, Call* call) {
  if (call->free) {
    call->tf = 'M';
    return true;
  }
  snprintf(rec->text, sizeof rec->text,
           "SELECT BH,XM FROM DJKU WHERE KFH='%.4s'.AND.TF='T'.AND.(DJRQ<DATE().OR.DJSJ<'%s')",
           call->user, call->in.callTime);
  if (!query(rec)) return false;
  if (rec->rowCount == 0) {
    call->tf = 'D';
    snprintf(call->note, sizeof call->note, "%s--%.5s--%d%s", call->in.callDate,
             call->in.callTime, call->raw.seconds, "秒 空房电话");
    return true;
  }
  char bh[11];
  char xm[9];
  copyBounded(bh, sizeof bh, rec->text, 10);
  copyBounded(xm, sizeof xm, rec->text + 11, 8);
  char date[32];
  postingDate(rec, *call, date, sizeof date);
  char fee[32];
  formatAmount(fee, sizeof fee, call->fee, 0, 1);
  snprintf(rec->text, sizeof rec->text,
           "INSERT INTO XFKU (TF,XFXM,CZY,NAME,SL,DATER,INTIME,XFJE,ZJE,BH,KFH,XM,JZDATE,JZH,PZH,"
           "INBH,OUTBH,BZ) VALUES ('T','XK2','000','电话费',1,{%s},'%s',%s,0,'%s','%s','%s',"
           "{},'','','','','%s%s')",
           date, call->nowTime, fee, bh, call->user, xm, call->note, call->in.dialled);
  dbExecute(rec);
  call->tf = 'J';
  return true;
}

void writeCallLog(RequestRecord* rec, const Call& call) {
  char fee[32];
  formatAmount(fee, sizeof fee, call.fee, 0, 1);
  snprintf(rec->text, sizeof rec->text,
           "INSERT INTO DHFKU (NUM,DATER,TIME,DHL,DHS,USER,BM,XFJE,DHHM,BZ,TF,TYPE,ID,NAME) "
           "VALUES (%d,{%.5s/%.2s},'%s','%s','%s','%s','%s',%s,'%s','%s','%c','%s',%d,'')",
           call.raw.num, monthDay(call), call.in.callDate, call.nowTime, call.in.dhl, call.in.dhs,
           call.user, call.bm, fee, call.in.dialled, call.note, call.tf, call.type, call.id);
  dbExecute(rec);
}

// A quote in a text the exchange sent would end its literal early and let the rest of the
// text be read as SQL: such a call is refused before any statement is built.
bool hasQuote(const CallTexts& t) {
  for (const char* s : {t.callDate, t.callTime, t.dialled, t.dhl, t.dhs}) {
    if (strchr(s, '\'') != nullptr) return true;
  }
  return false;
}

}  // namespace

void billPhoneCall(RequestRecord* rec) {
  Call call;
  memset(&call, 0, sizeof call);
  readCallRecord(rec, &call);
  if (hasQuote(call.in)) {
    rec->status = kStatusDbFailed;
    return;
  }
  if (!identifyExtension(rec, &call)) return;
  if (!findRate(rec, call, 2)) return;
  if (rec->rowCount == 0 && !findRate(rec, call, 1)) return;
  if (rec->rowCount > 0) {
    priceWithRate(rec, &call);
  } else if (!priceWithoutRate(rec, &call)) {
    return;
  }
  // The department ends at the first blank from its fifth byte on.
  for (size_t i = 4; i < strlen(call.bm); ++i) {
    if (call.bm[i] == ' ') {
      call.bm[i] = '\0';
      break;
    }
  }
  call.tf = 'J';
  if (strcmp(call.bm, "客房") == 0 && strcmp(call.user, kUnknown) != 0 && call.fee != 0) {
    if (!bookGuestCall(rec, &call)) return;
  }
  writeCallLog(rec, call);
}
