// The log writer: opens a log file in the log directory, appends one time-stamped line
// ("YYYY/MM/DD-hh:mm:ss message\r\n", local time) and closes it again, so that the logs can be
// read, copied or downloaded at any time. Before the log directory is known the file lands in
// the root folder ("\" + name). A line that cannot be written is dropped silently.
//
// With setLogToStandardError(true) every line also goes to standard error, converted to
// UTF-8 and without the "\r", so that the journal shows it; the log files stay GBK.
//
// Thread safety: writers in this process take turns, so that no line is lost to another
// writer of the same process; a program outside that holds the file open for writing makes
// the line drop. setLogToStandardError belongs to the main thread before the service starts.
#pragma once

#include <string>

// "服务程序日志.LOG", the service log (GBK).
extern const char kServiceLog[];
// "V6运行错误日志.LOG", the run-time error log that clients fill (GBK).
extern const char kErrorLog[];

// Appends one line; disposition is the creation disposition (4, open always, by every caller).
void writeLogLine(const char* fileName, const char* message, int disposition = 4);

// Also writes every line to standard error in UTF-8 (--log-stderr).
void setLogToStandardError(bool on);

// GBK text as UTF-8 for the console; a byte sequence that is not GBK shows as U+FFFD.
std::string consoleTextFromGbk(const std::string& gbk);
