// The command line of sorabel-server.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace sorabel::server {

struct Options {
  std::string listenHost = "127.0.0.1";
  unsigned short listenPort = 8080;
  std::string dataDir;  // "" until defaulted
  // "" keeps everything in the SQLite file of the data folder; a postgres:// or
  // postgresql:// connection URI uses that PostgreSQL database instead.
  std::string database;
  std::string publicUrl;  // "" means http://<bound address>
  std::vector<std::string> allowOrigins;
  std::string configFile;
  std::string timeZone = "Asia/Jakarta";
  double authPerMinute = 10;
  double uploadsPerMinute = 20;
  std::size_t maxConnections = 0;  // 0: from the descriptor limit
  std::size_t maxPerClient = 64;   // 0: no cap
  std::size_t maxStreams = 2000;
  std::size_t maxStreamsPerAccount = 32;
  // A donation the app delivers more than this many seconds after it received it (it waited
  // out an outage) is kept in the history but not played as a fresh alert.
  std::size_t lateAfterSeconds = 120;
  bool quiet = false;
  bool help = false;
  // `admin <command> <args…>`; empty for the service itself.
  std::vector<std::string> admin;
};

// Parses argv; nullopt with `error` set on a bad command line.
std::optional<Options> parseOptions(int argc, char** argv, std::string& error);

// The system service's data folder, as the packages make it.
inline constexpr const char* kSystemDataDir = "/var/lib/sorabel-server";

// The default data folder: for root, kSystemDataDir when it exists; otherwise
// $XDG_DATA_HOME/sorabel-server, else ~/.local/share/sorabel-server, else ./sorabel-data.
std::string defaultDataDir();

// The --help text.
const char* helpText();

}  // namespace sorabel::server
