/*
 * Turns the command line into an Options value, picks the data folder when none is given, and
 * holds the help text. parseOptions() walks the arguments once from left to right, hands the
 * listen address to parseListen() and whole numbers to parseCount(), and gives up at the first bad
 * argument with a message in error. Values are checked for form only; opening files, connecting
 * and binding are left to the caller. An option with a single value keeps the last one given,
 * while allowed origins and admin words add up.
 */
#include "server/options.h"

#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace sorabel::server {
namespace {

// Splits HOST:PORT and writes to o only when both parts are good. The brackets around an IPv6 host
// are dropped: "[::1]:8080" has its closing bracket at index 4, so the host is "::1" and the port
// starts at index 6.
bool parseListen(std::string_view v, Options& o) {
  std::string_view host, port;
  if (!v.empty() && v.front() == '[') {
    auto close = v.find(']');
    // The size test comes before v[close + 1], so "[::1]" with nothing after the bracket is
    // refused without reading past the end.
    if (close == std::string_view::npos || close + 1 >= v.size() || v[close + 1] != ':') {
      return false;
    }
    host = v.substr(1, close - 1);
    port = v.substr(close + 2);
  } else {
    // The last colon splits, so earlier ones stay in the host.
    auto colon = v.rfind(':');
    if (colon == std::string_view::npos)
      return false;
    host = v.substr(0, colon);
    port = v.substr(colon + 1);
  }
  unsigned p = 0;
  auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), p);
  // from_chars takes no sign or leading space, and end must reach the last character, so "80x"
  // fails. 70000 fits an unsigned but is over 65535; without that test the cast below would turn
  // it into 4464.
  if (host.empty() || ec != std::errc() || end != port.data() + port.size() || p > 65535) {
    return false;
  }
  o.listenHost = std::string(host);
  o.listenPort = static_cast<unsigned short>(p);
  return true;
}

// A whole number from 0 to `max`.
bool parseCount(const std::string& v, std::size_t max, std::size_t& out) {
  // Parsed into n first, so out keeps its old value on failure. A number too large for size_t is
  // reported through ec rather than wrapped.
  std::size_t n = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (v.empty() || ec != std::errc() || end != v.data() + v.size() || n > max)
    return false;
  out = n;
  return true;
}

}  // namespace

// Tries the system folder for root, then XDG_DATA_HOME, then HOME, and last a folder relative to
// the working directory. Nothing is created here. A variable set to an empty string counts as
// unset; otherwise the path would begin at the root directory.
std::string defaultDataDir() {
  // Root has no data of its own to serve: it is here for the system service's folder.
  if (::geteuid() == 0) {
    // With an error_code the check does not throw: a folder that cannot be examined counts as
    // missing, and the search goes on.
    std::error_code ec;
    if (std::filesystem::is_directory(kSystemDataDir, ec))
      return kSystemDataDir;
  }
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) {
    return std::string(x) + "/sorabel-server";
  }
  if (const char* h = std::getenv("HOME"); h && *h) {
    return std::string(h) + "/.local/share/sorabel-server";
  }
  return "sorabel-data";
}

std::optional<Options> parseOptions(int argc, char** argv, std::string& error) {
  Options o;
  int i = 1;
  // The word admin counts only as the first argument; later on, without admin mode, it is an
  // unknown option.
  bool adminMode = argc > 1 && std::string_view(argv[1]) == "admin";
  if (adminMode)
    i = 2;
  for (; i < argc; ++i) {
    std::string_view a = argv[i];
    // Takes the next argument whatever it looks like, even one starting with dashes, and moves i
    // past it so the loop does not read it again as an option. On false, error is already set and
    // the caller only has to return.
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) {
        error = std::string(a) + " needs a value";
        return false;
      }
      out = argv[++i];
      return true;
    };
    std::string v;
    if (a == "--help" || a == "-h") {
      o.help = true;
    } else if (a == "--quiet") {
      o.quiet = true;
    } else if (a == "--listen") {
      if (!value(v))
        return std::nullopt;
      if (!parseListen(v, o)) {
        error = "--listen wants HOST:PORT, for example 127.0.0.1:8080 or [::1]:8080";
        return std::nullopt;
      }
    } else if (a == "--data") {
      if (!value(o.dataDir))
        return std::nullopt;
    } else if (a == "--db") {
      if (!value(o.database))
        return std::nullopt;
      // Only the scheme is checked. An empty value fails too, so an empty o.database means that
      // --db was not given, which is how main() chooses SQLite.
      if (!o.database.starts_with("postgres://") && !o.database.starts_with("postgresql://")) {
        error = "--db wants a PostgreSQL URI: postgres://USER@HOST:PORT/DATABASE";
        return std::nullopt;
      }
    } else if (a == "--public-url") {
      if (!value(o.publicUrl))
        return std::nullopt;
      while (!o.publicUrl.empty() && o.publicUrl.back() == '/')
        o.publicUrl.pop_back();
      if (o.publicUrl.rfind("http://", 0) != 0 && o.publicUrl.rfind("https://", 0) != 0) {
        error = "--public-url must begin with http:// or https://";
        return std::nullopt;
      }
    } else if (a == "--allow-origin") {
      if (!value(v))
        return std::nullopt;
      // Browsers send the Origin header without a trailing slash, so a slash typed here must not
      // stay in the entry.
      while (!v.empty() && v.back() == '/')
        v.pop_back();
      o.allowOrigins.push_back(v);
    } else if (a == "--config") {
      if (!value(o.configFile))
        return std::nullopt;
    } else if (a == "--time-zone") {
      if (!value(o.timeZone))
        return std::nullopt;
    } else if (a == "--auth-rate" || a == "--upload-rate") {
      double& target = a == "--auth-rate" ? o.authPerMinute : o.uploadsPerMinute;
      if (!value(v))
        return std::nullopt;
      char* end = nullptr;
      target = std::strtod(v.c_str(), &end);
      // strtod turns an empty string into 0 with end at the terminator, hence the v.empty() test.
      // Written as !(target >= 0), the check also refuses NaN, which target < 0 would let through;
      // infinity fails the upper bound.
      if (v.empty() || *end != '\0' || !(target >= 0) || target > 1e6) {
        error = std::string(a) + " wants a number of attempts per minute (0 turns the limit off)";
        return std::nullopt;
      }
    } else if (a == "--max-connections") {
      if (!value(v))
        return std::nullopt;
      // Zero is refused because connectionCap() reads it as no number given and picks its own
      // default.
      if (!parseCount(v, 1000000, o.maxConnections) || o.maxConnections == 0) {
        error = "--max-connections wants a number of connections from 1 to 1000000";
        return std::nullopt;
      }
    } else if (a == "--late-after") {
      if (!value(v))
        return std::nullopt;
      // The bound is seven days, 7 * 24 * 3600 = 604800 seconds, the number the message spells
      // out. Zero is allowed.
      if (!parseCount(v, 7 * 24 * 3600, o.lateAfterSeconds)) {
        error = "--late-after wants a number of seconds from 0 to 604800";
        return std::nullopt;
      }
    } else if (a == "--max-per-client") {
      if (!value(v))
        return std::nullopt;
      if (!parseCount(v, 1000000, o.maxPerClient)) {
        error = "--max-per-client wants a number of connections (0 turns the cap off)";
        return std::nullopt;
      }
    } else if (a == "--max-streams" || a == "--max-streams-per-account") {
      std::size_t& target = a == "--max-streams" ? o.maxStreams : o.maxStreamsPerAccount;
      if (!value(v))
        return std::nullopt;
      // Zero passes parseCount() but not this line: with a total of 0 the hub would refuse streams
      // from the very first.
      if (!parseCount(v, 1000000, target) || target == 0) {
        error = std::string(a) + " wants a number of event streams from 1 to 1000000";
        return std::nullopt;
      }
    } else if (adminMode && (!a.starts_with("--") || a == "--force")) {
      // Reached only after the known options were ruled out, so --data and --db still work among
      // the admin words. The words keep their order for runAdmin(); an unknown argument with two
      // dashes other than --force is still an error.
      o.admin.emplace_back(a);
    } else {
      error = "unknown option " + std::string(a) + " (see --help)";
      return std::nullopt;
    }
  }
  // "admin --help" passes without a command, since main() prints the help before it looks at
  // o.admin.
  if (adminMode && o.admin.empty() && !o.help) {
    error = "admin needs a command (see --help)";
    return std::nullopt;
  }
  // Filled in last, so the environment is consulted only when --data was absent or empty.
  if (o.dataDir.empty())
    o.dataDir = defaultDataDir();
  return o;
}

// The defaults and limits quoted in the text are typed by hand: a change to SseLimits,
// connectionCap() or the ranges in parseOptions() has to be repeated here.
const char* helpText() {
  // In this raw string, line breaks and quotes are printed as they stand. It ends at the first
  // closing parenthesis directly followed by a double quote, so that pair must not appear in the
  // text.
  return R"(sorabel-server: the Sorabel account service (accounts, settings, uploads, history,
the play-together queue, templates, bug reports, and the live OBS overlay).

Usage:
  sorabel-server [options]
  sorabel-server admin COMMAND [ARGS] [--data DIR | --db URI]

Options:
  --listen HOST:PORT   address to listen on (default 127.0.0.1:8080; IPv6 as [::1]:8080;
                       port 0 picks a free port). The first line written to standard output
                       is the service's base address, e.g. http://127.0.0.1:8080
  --data DIR           data folder, created owner-only when missing; holds sorabel.db, one
                       SQLite file with everything (default $XDG_DATA_HOME/sorabel-server, else
                       ~/.local/share/sorabel-server; for root, /var/lib/sorabel-server when it
                       exists). Started by root on a folder another user owns (the system
                       service's), the service and the admin commands run as that user
  --db URI             keep everything in PostgreSQL instead of the SQLite file, e.g.
                       postgres://sorabel@127.0.0.1:5432/sorabel (any libpq URI; keep the
                       password in ~/.pgpass or PGPASSWORD: a command line is visible to
                       every user of the machine).
                       Several instances may share one database: pushes, replay, sessions
                       and the sign-in limit then hold across all of them
  --public-url URL     the address OBS and browsers reach the service at; overlay addresses
                       are URL/o/<key> (default http://<listen address>)
  --allow-origin ORIG  a browser origin allowed to call the API (repeatable); the app's own
                       origin sorabel://localhost is always allowed
  --config FILE        the app-info record, a JSON object with any of:
                         "versiTerbaru"    newest app version, e.g. "2.5.0"
                         "linkUnduh"       download address (absolute, or relative to the URL)
                         "blockedVersions" array of versions that may no longer be used
                         "minVersion"      versions below this one are blocked too
                         "pesanBlokir"     message shown to a blocked version
                         "whatsapp"        phone number for the forgot-password chat
                         "kontak"          array of {"type","value","url"} contacts
                         "popup"           {"aktif","id","judul","isi","gambar","tombol","link"}
                         "kredit"          the sidebar's credit line
                         "linkSosial"      the sidebar's social link (http or https)
                         "linkDukung"      the sidebar's support link (http or https)
  --time-zone ZONE     zone of the history's "today", "this week" (from Monday) and "this
                       month" (default Asia/Jakarta)
  --auth-rate N        sign-in, sign-up and password-change attempts allowed per minute from
                       one client, and on one account (default 10; 0 turns the limit off)
  --upload-rate N      uploads allowed per minute on one account (default 20; 0: no limit)
  --max-connections N  open connections in all (default: the descriptor limit less 64, at
                       most 4000); more are answered 503 and closed at once
  --max-per-client N   open connections from one client address, an IPv6 /64 counting as
                       one (default 64; 0 turns the cap off, e.g. behind a reverse proxy)
  --max-streams N      open overlay and widget event streams in all (default 2000)
  --max-streams-per-account N
                       open event streams of one account (default 32); a newer page
                       closes the account's oldest, so the streamer's OBS always gets in
  --late-after S       a donation the app could deliver only more than S seconds after it
                       received it (it waited out an outage) is kept in the history but not
                       played as a fresh alert (default 120)
  --quiet              no request log on standard error
  --help               this text

Admin commands (work on the data folder, or the --db database; safe while the service runs):
  admin publish-template FILE   add a .sorabel template file to the gallery; prints its id
  admin list-templates          the gallery's templates
  admin remove-template ID      take a template out of the gallery
  admin set-password EMAIL      give an account a new password, read from standard input
                                (for the forgot-password chat); ends all its sessions
  admin reports                 the bug reports, oldest first
  admin reports image ID FILE [--force]
                                write a report's screenshot to FILE (owner-only), which must
                                be named for its type (.jpg, .png, .webp); an existing FILE
                                is refused unless --force, a symbolic link always
  admin reports remove ID       delete one report
  admin reports prune DAYS      delete the reports older than DAYS days (0: all of them)
)";
}

}  // namespace sorabel::server
