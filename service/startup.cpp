// The process entry: options, configuration, folders, data source, hotel name, dispatcher.
#include "service/startup.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "data/dbf_table.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/net.h"
#include "platform/registry.h"
#include "platform/service_control.h"
#include "platform/text.h"
#include "service/db_worker.h"
#include "service/listener.h"
#include "service/log.h"
#include "service/process_values.h"
#include "service/transport.h"

namespace {

// The section holding DataPath, read by both loadConfiguration and checkDataDirectory.
const char kRegistrySection[] = "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\WinSys";
// loadConfiguration returns this when DataPath is read but is 128 bytes or longer, because it
// would not fit dataDirectory with its NUL.
const int kRegistryMoreData = 234;  // the value does not fit the data directory
const char kServiceName[] = "SocketServer";

const char kUsage[] =
    "usage: socketserver [options]\n"
    "  --registry FILE        the registry file (else $SOCKETSERVER_REGISTRY,\n"
    "                         else /etc/socketserver/registry.ini)\n"
    "  --port N               listening port (default 9010)\n"
    "  --clock system|offset  command 402 sets the system clock (default) or keeps an\n"
    "                         offset of the service's own\n"
    "  --worker-wait-ms N     longest wait for a database request (default 60000)\n"
    "  --idle-wait-ms N       the listener's idle wait (default 10000)\n"
    "  --client-wait-ms N     longest wait for a client during an exchange (default 5000)\n"
    "  --check                report the configuration, the tables and the port, then exit\n"
    "                         (status 1 on any problem) without starting the service\n"
    "  --log-stderr           also write every log line to standard error in UTF-8\n"
    "  --help                 this text\n";

// Set by --check; processEntry then runs checkInstallation and returns its status instead of
// starting the service.
bool checkOnly = false;

// The whole text must be a decimal number inside [low, high], and out is left untouched otherwise.
// For example "80x" stops strtol at 'x' and fails, and "0" fails the port range 1..65535. A null
// value (the option was the last argument) also fails.
bool parseNumber(const char* text, long low, long high, long* out) {
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  long value = strtol(text, &end, 10);
  if (*end != '\0' || value < low || value > high) return false;
  *out = value;
  return true;
}

// Applies the options; returns -1 after --help, 0 to go on, 2 for a bad option.
int applyOptions(int argc, char** argv) {
  // Port and wait values collect here at their defaults and are stored only after every option has
  // passed. --log-stderr, --registry, --clock and --client-wait-ms take effect at once.
  ListenerSettings settings;
  for (int i = 1; i < argc; ++i) {
    const char* option = argv[i];
    // Null when the option is the last argument, so an option that needs a value falls through to
    // the bad-option branch.
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    long number = 0;
    if (strcmp(option, "--help") == 0) {
      fputs(kUsage, stdout);
      // processEntry turns -1 into exit status 0.
      return -1;
    } else if (strcmp(option, "--check") == 0) {
      checkOnly = true;
      // No value is consumed, so the ++i at the bottom is skipped.
      continue;
    } else if (strcmp(option, "--log-stderr") == 0) {
      setLogToStandardError(true);
      continue;
    } else if (strcmp(option, "--registry") == 0 && value != nullptr) {
      platform::setRegistryFile(value);
    } else if (strcmp(option, "--clock") == 0 && value != nullptr &&
               (strcmp(value, "system") == 0 || strcmp(value, "offset") == 0)) {
      platform::setClockOffsetMode(strcmp(value, "offset") == 0);
    } else if (strcmp(option, "--port") == 0 && parseNumber(value, 1, 65535, &number)) {
      settings.port = static_cast<uint16_t>(number);
    } else if (strcmp(option, "--worker-wait-ms") == 0 && parseNumber(value, 0, 1 << 30, &number)) {
      settings.workerWaitMs = static_cast<int>(number);
    } else if (strcmp(option, "--idle-wait-ms") == 0 && parseNumber(value, 1, 1 << 30, &number)) {
      settings.idleWaitMs = static_cast<int>(number);
    } else if (strcmp(option, "--client-wait-ms") == 0 && parseNumber(value, 0, 1 << 30, &number)) {
      setClientWaitMs(static_cast<int>(number));
    } else if (strcmp(option, "--test-only-worker-delay-ms") == 0 &&
               parseNumber(value, 0, 1 << 30, &number)) {
      // Not in the usage text: lets the wire tests make a database request outlast the wait.
      setTestOnlyWorkerDelayMs(static_cast<int>(number));
    } else {
      fprintf(stderr, "socketserver: bad option or value: %s\n%s", option, kUsage);
      return 2;
    }
    // Steps over the value just consumed: "--port 8080" at i = 1 uses argv[2] and the next round
    // starts at i = 3.
    ++i;
  }
  setListenerSettings(settings);
  return 0;
}

// Any line whose first non-blank byte is '[' starts a new section, which ends the [VFP] section
// being dropped.
bool isSectionHeader(const std::string& line) {
  size_t start = line.find_first_not_of(" \t");
  return start != std::string::npos && line[start] == '[';
}

// Blanks, tabs and CR are removed and the rest is upper-cased, so "[ vfp ]\r" also counts as the
// header.
bool isVfpHeader(const std::string& line) {
  std::string name;
  for (char c : line)
    if (c != ' ' && c != '\t' && c != '\r')
      name += static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return name == "[VFP]";
}

}  // namespace

std::string systemOdbcIniPath() {
  const char* folder = getenv("ODBCSYSINI");
  return std::string(folder != nullptr && *folder != '\0' ? folder : "/etc") + "/odbc.ini";
}

// Every line outside [VFP] is kept in order, including those before the first header. If the file
// cannot be read, nothing is kept and the result holds only the new [VFP] section.
int registerDataSource(const std::string& odbcIniPath, const char* sourceDirectory) {
  std::vector<std::string> kept;
  {
    std::ifstream in(odbcIniPath);
    std::string line;
    bool inVfp = false;
    while (std::getline(in, line)) {
      // The header is tested before the line is kept, so the old [VFP] header line itself is
      // dropped too.
      if (isSectionHeader(line)) inVfp = isVfpHeader(line);
      if (!inVfp) kept.push_back(line);
    }
  }
  std::ostringstream text;
  for (const std::string& line : kept) text << line << '\n';
  text << "[VFP]\nDriver=Microsoft Visual FoxPro Driver\nSourceDB=" << sourceDirectory << '\n';

  // The text goes to a side file that is then renamed over the original, so the original is
  // replaced whole or not at all.
  std::string temporary = odbcIniPath + ".new";
  {
    std::ofstream out(temporary, std::ios::trunc);
    if (!out) return -1;
    out << text.str();
    if (!out.flush()) return -1;
  }
  if (std::rename(temporary.c_str(), odbcIniPath.c_str()) != 0) {
    std::remove(temporary.c_str());
    return -1;
  }
  return 0;
}

// The value buffer is larger than dataDirectory so that an over-long DataPath is detected instead
// of being cut short. A failed read with a negative or zero code still returns the positive
// kRegistryNotFound.
int loadConfiguration() {
  char value[512] = {0};
  int result = platform::registryReadValue(kRegistrySection, "DataPath", value, sizeof value);
  if (result == 0 && strlen(value) >= sizeof dataDirectory) result = kRegistryMoreData;
  if (result != 0) {
    writeLogLine(kServiceLog, "读注册表失败,请重新安装服务程序");
    return result > 0 ? result : platform::kRegistryNotFound;
  }
  strcpy(dataDirectory, value);
  platform::setConfinementRoot(dataDirectory);
  // logDirectory is rewritten on each pass and only serves as a path buffer here; LOG comes last,
  // so the LOG path is what it holds afterwards.
  for (const char* folder : {"OA", "JPGW", "LOG"}) {
    snprintf(logDirectory, sizeof logDirectory, "%s\\%s", dataDirectory, folder);
    platform::createDirectory(logDirectory);
  }
  // A failure to write odbc.ini is not reported and does not stop the start-up.
  registerDataSource(systemOdbcIniPath(), dataDirectory);
  return 0;
}

int readHotelNameInto(char out[32]) {
  out[0] = '\0';
  DbfTable table;
  char name[] = "SYSTEM";
  // Returns -1 when SYSTEM cannot be opened; a missing HOTEL field yields 0 below.
  if (!table.open(name, 1, 0, "")) return -1;
  char field[512] = {0};
  if (table.readField(field, "HOTEL", 1)) {
    // The name ends at the first blank, so "GRAND HOTEL" would become "GRAND".
    char* blank = strchr(field, ' ');
    if (blank != nullptr) *blank = '\0';
    // gbkPrefixLength bounds the name to 31 bytes so that it fits out with its NUL.
    field[platform::gbkPrefixLength(field, 31)] = '\0';
    strcpy(out, field);
    return 1;
  }
  return 0;
}

// Only an unopenable table is fatal; with no HOTEL field the hotel name stays as it was and the
// start goes on.
int readHotelName() {
  char name[32];
  int found = readHotelNameInto(name);
  if (found < 0) {
    writeLogLine(kServiceLog, "读酒店信息失败,请检查SYSTEM.DBF文件");
    return -1;
  }
  if (found > 0) setHotelName(name);
  return 0;
}

namespace {

// The --check report: lines on standard output, problems counted and told on standard error.
struct CheckReport {
  // Every problem adds one here, and checkInstallation returns 1 when this is nonzero.
  int problems = 0;
  void problem(const std::string& text) {
    fprintf(stderr, "problem: %s\n", text.c_str());
    ++problems;
  }
};

// Each *.DBF file of the folder (any letter case) with its record count, in name order.
void checkTables(const std::string& folder, CheckReport* report) {
  // If the folder cannot be listed, ec is set and the loop sees nothing, which is then reported as
  // "no table files".
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    std::string name = entry.path().filename().string();
    std::string upperName;
    for (char c : name) upperName += static_cast<char>(toupper(static_cast<unsigned char>(c)));
    // The name must be longer than ".DBF" itself, and a directory named X.DBF is skipped.
    if (upperName.size() > 4 && upperName.compare(upperName.size() - 4, 4, ".DBF") == 0 &&
        entry.is_regular_file(ec))
      names.push_back(name);
  }
  // Plain byte order, so names in upper case sort before names in lower case.
  std::sort(names.begin(), names.end());
  printf("tables: %zu\n", names.size());
  if (names.empty()) report->problem("no table files (*.DBF) in the data directory " + folder);
  for (const std::string& name : names) {
    std::string path = folder + "/" + name;
    // The table is opened through a writable, NUL-terminated copy of the path.
    std::vector<char> buffer(path.begin(), path.end());
    buffer.push_back('\0');
    DbfTable table;
    std::string shown = consoleTextFromGbk(name);
    if (table.open(buffer.data(), 1, 0, "")) {
      printf("  %-24s %u records\n", shown.c_str(), table.recordCount);
    } else {
      printf("  %-24s unreadable\n", shown.c_str());
      report->problem("table " + shown + " cannot be read (locked, path too long, or not a " +
                      "Visual FoxPro table)");
    }
  }
}

// The data directory from the registry file; false (told) when it cannot be used.
bool checkDataDirectory(CheckReport* report) {
  // Each step returns false at its first failure, and checkInstallation then skips the table and
  // hotel checks.
  std::string registry = platform::registryFile();
  printf("registry file: %s\n", registry.c_str());
  std::error_code ec;
  if (!std::filesystem::is_regular_file(registry, ec)) {
    report->problem("the registry file " + registry + " does not exist (--registry FILE)");
    return false;
  }
  char value[512] = {0};
  if (platform::registryReadValue(kRegistrySection, "DataPath", value, sizeof value) != 0) {
    report->problem(std::string("no DataPath value in section [") + kRegistrySection + "] of " +
                    registry);
    return false;
  }
  printf("data directory: %s\n", value);
  if (strlen(value) >= sizeof dataDirectory) {
    report->problem("DataPath is longer than " + std::to_string(sizeof dataDirectory - 1) +
                    " bytes");
    return false;
  }
  if (!std::filesystem::is_directory(value, ec)) {
    report->problem(std::string("the data directory ") + value + " does not exist");
    return false;
  }
  // The same two settings loadConfiguration makes, so the later checks read this directory.
  strcpy(dataDirectory, value);
  platform::setConfinementRoot(dataDirectory);
  return true;
}

void checkHotelAndLog(CheckReport* report) {
  char name[32];
  int found = readHotelNameInto(name);
  if (found < 0)
    report->problem("SYSTEM.DBF cannot be opened: the service would stop at start");
  else if (found == 0)
    report->problem("SYSTEM.DBF has no HOTEL field");
  else
    printf("hotel name: %s\n", consoleTextFromGbk(name).c_str());

  std::string log = std::string(dataDirectory) + "/LOG";
  std::error_code ec;
  if (std::filesystem::is_directory(log, ec))
    printf("log directory: %s\n", log.c_str());
  else if (std::filesystem::exists(log, ec))
    report->problem("the log directory " + log + " is not a directory");
  else
    printf("log directory: %s (created at start)\n", log.c_str());
}

// Opens the configured port (after any --port) with a backlog of 1 and closes it again at once.
void checkPort(CheckReport* report) {
  unsigned port = listenerSettings().port;
  platform::Socket socket = platform::listenTcp(static_cast<uint16_t>(port), 1);
  if (socket == platform::kInvalidSocket) {
    report->problem("port " + std::to_string(port) +
                    " cannot be opened (another program listens on it, or it needs privileges)");
    return;
  }
  platform::closeSocket(socket);
  printf("port %u: free\n", port);
}

}  // namespace

// The port is checked even when the data directory fails, so one run reports both kinds of
// problem.
int checkInstallation() {
  CheckReport report;
  if (checkDataDirectory(&report)) {
    checkTables(dataDirectory, &report);
    checkHotelAndLog(&report);
  }
  checkPort(&report);
  // Standard output is flushed first so that the report lines come out before the summary on
  // standard error.
  fflush(stdout);
  if (report.problems == 0) {
    printf("ok\n");
    return 0;
  }
  fprintf(stderr, "socketserver --check: %d problem(s), the service would not run as configured\n",
          report.problems);
  return 1;
}

// Exit codes: bad options give 2, --help gives 0, --check returns its own status, an unreadable
// SYSTEM.DBF gives -1, and a port that cannot be opened gives 1. Otherwise the dispatcher's result
// is returned.
int processEntry(int argc, char** argv) {
  int options = applyOptions(argc, argv);
  if (options != 0) return options < 0 ? 0 : options;
  if (checkOnly) return checkInstallation();
  // A configuration failure is only logged, so the next step may still stop the process.
  loadConfiguration();  // a failure is logged and the service starts with no data directory
  if (readHotelName() < 0) return -1;
  // odbcMutex (service/db_worker.h) lives for the whole process; the status block starts
  // out start-pending.
  int result = platform::runServiceDispatcher(kServiceName, serviceMain);
  // This is tested after the dispatcher returns, because serviceMain runs inside it and can only
  // report the failure this way.
  if (listenerStartFailed()) {
    fprintf(stderr, "socketserver: cannot listen on port %u (in use?)\n",
            static_cast<unsigned>(listenerSettings().port));
    return 1;
  }
  return result;
}
