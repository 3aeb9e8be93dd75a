// kvserver: the database server as a program. It makes the server object from
// its command line and configuration file, starts the main listener, writes
// the server log as text lines, and runs until it is asked to stop (Ctrl-C,
// or SIGTERM from the system).
//
//   kvserver [--config FILE] [--name TEXT] [--description TEXT]
//            [--address ADDRESS] [--port N] [--threads N] [--encrypted-only]
//            [--admin-port N] [--log FILE]
//
// Secrets never come on the command line, where every user of the machine
// can read them; they come from the environment:
//   KVSERVER_ENCRYPTION_PASSWORD  the key of encrypted connections and logins
//   KVSERVER_CONFIG_PASSWORD      the key of the configuration file
//   KVSERVER_ADMIN_PASSWORD       the password of the user "Admin" that a
//                                 server without a configuration file is given
// Without the first two the engine's default password is used (and the log
// says so for the connection key).
//
// Once listening it prints "kvserver listening on port N" on standard output.
// With --admin-port the administration listener runs too, on the same
// address; it prints "kvserver administration on port N".
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>

#include "foundation/engine/dataengine.h"
#include "foundation/engine/engineinstance.h"
#include "foundation/os/signals.h"
#include "foundation/text/calendar.h"
#include "clientserver/server/dataserver.h"

namespace {

using namespace kelvor;

const char* kUsage =
    "usage: kvserver [--config FILE] [--name TEXT] [--description TEXT] [--address ADDRESS]\n"
    "                [--port N] [--threads N] [--encrypted-only] [--admin-port N] [--log FILE]\n";

AnsiString Environment(const char* Name) {
  const char* value = std::getenv(Name);
  return value != nullptr ? AnsiString(value) : AnsiString();
}

bool ParseNumber(const char* Text, int32_t& Value) {
  char* end = nullptr;
  const long number = std::strtol(Text, &end, 10);
  if (end == Text || *end != '\0' || number < 0 || number > 65535) return false;
  Value = static_cast<int32_t>(number);
  return true;
}

const char* CategoryText(uint8_t Category) {
  switch (Category) {
    case lcInformation: return "information";
    case lcWarning: return "warning";
    default: return "error";
  }
}

// One log record as a line: time, category, text, and the client when there is one.
std::string LogLine(const TDataLogRecord& Record) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
  DecodeDate(Record.DateTime, year, month, day);
  DecodeTime(Record.DateTime, hour, minute, second, msec);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
  std::string line = std::string(stamp) + " " + CategoryText(Record.Category) + " " + LogRecordText(Record.Text);
  const AnsiString address = LogRecordText(Record.ClientAddress);
  if (!address.empty()) {
    line += " [client " + address;
    const AnsiString user = LogRecordText(Record.ClientUser);
    if (!user.empty()) line += ", user " + user;
    if (Record.ClientRequest != 0) line += ", " + LogRecordText(Record.ClientRequestName);
    line += "]";
  }
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  TServerOptions options;
  std::string logFile;
  bool adminServer = false;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    const bool hasValue = i + 1 < argc;
    if (option == "--config" && hasValue) {
      options.ConfigFileName = argv[++i];
    } else if (option == "--name" && hasValue) {
      options.Name = argv[++i];
    } else if (option == "--description" && hasValue) {
      options.Description = argv[++i];
    } else if (option == "--address" && hasValue) {
      options.MainAddress = argv[++i];
      options.AdminAddress = options.MainAddress;
    } else if (option == "--port" && hasValue && ParseNumber(argv[i + 1], options.MainPort)) {
      ++i;
    } else if (option == "--admin-port" && hasValue && ParseNumber(argv[i + 1], options.AdminPort)) {
      adminServer = true;
      ++i;
    } else if (option == "--threads" && hasValue && ParseNumber(argv[i + 1], options.MainThreadCacheSize)) {
      ++i;
    } else if (option == "--encrypted-only") {
      options.EncryptedOnly = true;
    } else if (option == "--log" && hasValue) {
      logFile = argv[++i];
    } else {
      std::cerr << kUsage;
      return 2;
    }
  }
  options.EncryptionPassword = Environment("KVSERVER_ENCRYPTION_PASSWORD");
  options.ConfigPassword = Environment("KVSERVER_CONFIG_PASSWORD");
  options.InitialAdminPassword = Environment("KVSERVER_ADMIN_PASSWORD");

  std::ofstream logStream;
  if (!logFile.empty()) {
    logStream.open(logFile, std::ios::app);
    if (!logStream) {
      std::cerr << "kvserver: cannot open the log file " << logFile << "\n";
      return 1;
    }
  }
  std::ostream& log = logFile.empty() ? std::cerr : logStream;
  std::mutex logSection;  // one log line at a time, whole
  TServerHooks hooks;
  hooks.LogEvent = [&](const TDataLogRecord& Record) {
    std::lock_guard lock(logSection);
    log << LogLine(Record) << std::endl;
  };

  // The worker threads leave the stop signals to the main thread.
  BlockStopSignals();
  TEngineInstanceUser engine;
  engine.Engine().Initialize("kelvor.lck");
  try {
    TDataServer server(engine.Engine(), options, hooks);
    server.StartMainServer();
    std::cout << "kvserver listening on port " << server.MainServerPort() << std::endl;
    if (adminServer) {
      server.StartAdminServer();
      std::cout << "kvserver administration on port " << server.AdminServerPort() << std::endl;
    }
    WaitForStopSignal();
    server.StopAdminServer();
    server.StopMainServer();
  } catch (const std::exception& e) {
    std::cerr << "kvserver: " << e.what() << "\n";
    engine.Engine().Reset();
    return 1;
  }
  engine.Engine().Reset();
  return 0;
}
