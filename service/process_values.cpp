// The process-wide values. The hotel name and the business date are guarded by one lock so
// that a reader never sees half of a value a worker is writing.
#include "service/process_values.h"

#include <cstring>
#include <mutex>

char dataDirectory[128];
char logDirectory[132];

namespace {
std::mutex valuesLock;
char hotelName[32];
char businessDate[8];
}  // namespace

void getHotelName(char out[32]) {
  std::lock_guard<std::mutex> hold(valuesLock);
  memcpy(out, hotelName, sizeof hotelName);
}

void setHotelName(const char* name) {
  std::lock_guard<std::mutex> hold(valuesLock);
  memset(hotelName, 0, sizeof hotelName);
  strncpy(hotelName, name, sizeof hotelName - 1);
}

void getBusinessDate(char out[8]) {
  std::lock_guard<std::mutex> hold(valuesLock);
  memcpy(out, businessDate, sizeof businessDate);
}

void setBusinessDate(const char date[8]) {
  std::lock_guard<std::mutex> hold(valuesLock);
  memcpy(businessDate, date, sizeof businessDate);
}

void resetProcessValues() {
  std::lock_guard<std::mutex> hold(valuesLock);
  memset(dataDirectory, 0, sizeof dataDirectory);
  memset(logDirectory, 0, sizeof logDirectory);
  memset(hotelName, 0, sizeof hotelName);
  memset(businessDate, 0, sizeof businessDate);
}
