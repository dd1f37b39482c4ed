// sorabel-server: start-up, the admin commands, and orderly shutdown on SIGINT/SIGTERM.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/thread_pool.hpp>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <thread>

#include "server/account/credentials.h"
#include "server/account/local_time.h"
#include "server/admin/admin.h"
#include "server/api/router.h"
#include "server/data_owner.h"
#include "server/http/http_server.h"
#include "server/live/pg_live_listener.h"
#include "server/options.h"
#include "server/shm_guard.h"
#include "server/store/pg_connection.h"
#include "server/store/pg_storage.h"
#include "server/store/sqlite_storage.h"
#include "server/util/disk_reserve.h"

namespace net = boost::asio;
using namespace sorabel::server;

namespace {

constexpr int kNetworkThreads = 2;
// Storage calls block: they run on their own pool. Password hashing gets a pool of its own,
// so a burst of sign-ins never delays a push; two at once bound Argon2's memory (64 MiB each).
constexpr int kWorkThreads = 4;
constexpr int kPasswordThreads = 2;
constexpr std::size_t kDiskReserveBytes = 8 * 1024 * 1024;
const char* const kAppOrigin = "sorabel://localhost";

std::int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Raises the descriptor limit as far as allowed and leaves room under it, beyond the
// connections, for the database, its journal and the listening socket.
std::size_t connectionCap(std::size_t asked) {
  constexpr rlim_t kHeadroom = 64;
  constexpr std::size_t kDefaultCap = 4000;
  rlimit lim{};
  if (::getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < lim.rlim_max) {
    rlimit raised = lim;
    raised.rlim_cur = lim.rlim_max == RLIM_INFINITY ? 65536 : lim.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
      lim = raised;
  }
  std::size_t room = lim.rlim_cur > 2 * kHeadroom
                         ? static_cast<std::size_t>(lim.rlim_cur - kHeadroom)
                         : static_cast<std::size_t>(kHeadroom);
  std::size_t cap = asked ? asked : std::min(kDefaultCap, room);
  if (cap > room) {
    std::cerr << "sorabel-server: --max-connections " << cap << " is above what the descriptor "
              << "limit leaves room for; using " << room << "\n";
    cap = room;
  }
  return cap;
}

bool makeDataDir(const std::string& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    std::cerr << "sorabel-server: cannot create " << dir << ": " << ec.message() << "\n";
    return false;
  }
  // The folder holds password hashes and every upload: owner only.
  ::chmod(dir.c_str(), 0700);
  // The database, its journal and its shared-memory file are all created here.
  if (::access(dir.c_str(), W_OK) != 0) {
    std::cerr << "sorabel-server: the data folder " << dir
              << " is not writable: " << std::strerror(errno) << "\n";
    return false;
  }
  return true;
}

// The store the command line asks for: the SQLite file of the data folder, or PostgreSQL.
struct OpenedStorage {
  std::unique_ptr<Storage> sqlite;
  std::unique_ptr<PostgresStorage> postgres;
  Storage& get() { return postgres ? *postgres : *sqlite; }
};

int serve(const Options& o, OpenedStorage& opened, AppInfo appInfo) {
  Storage& storage = opened.get();
  SseLimits streamLimits;
  streamLimits.maxStreams = o.maxStreams;
  streamLimits.maxStreamsPerKey = o.maxStreamsPerAccount;
  SseHub hub(nowMs(), streamLimits);
  // On PostgreSQL the live events and the sign-in limit are shared with every other instance
  // of the same database.
  RateLimiter limiter(o.authPerMinute, opened.postgres.get());
  RateLimiter uploadLimiter(o.uploadsPerMinute, opened.postgres.get());
  // With SQLite, room held back on the data folder's disk for when it fills up.
  std::unique_ptr<DiskReserve> reserve;
  if (!opened.postgres) {
    reserve = std::make_unique<DiskReserve>(o.dataDir + "/sorabel.reserve", kDiskReserveBytes);
    if (!reserve->refill())
      std::cerr << "sorabel-server: the disk of " << o.dataDir << " has no room to hold back "
                << kDiskReserveBytes / (1024 * 1024) << " MiB; it will be tried again\n";
  }
  std::unique_ptr<PgLiveListener> listener;
  std::function<bool()> liveConnected;
  if (opened.postgres) {
    hub.setRelay(opened.postgres.get());
    listener = std::make_unique<PgLiveListener>(o.database, hub, nowMs);
    try {
      listener->start();
      liveConnected = [&l = *listener] { return l.connected(); };
    } catch (const StorageError& e) {
      std::cerr << "sorabel-server: " << e.what() << "\n";
      return 1;
    }
  }
  ServiceConfig config;
  config.appInfo = AppInfoAnswers(appInfo);
  config.lateAfterMs = static_cast<std::int64_t>(o.lateAfterSeconds) * 1000;
  config.allowedOrigins.insert(kAppOrigin);
  config.allowedOrigins.insert(o.allowOrigins.begin(), o.allowOrigins.end());

  // One io_context per network thread: each connection stays on one thread, with no shared
  // queue or wake-ups between the threads.
  std::vector<std::unique_ptr<net::io_context>> ios;
  std::vector<net::any_io_executor> networkExecutors;
  for (int i = 0; i < kNetworkThreads; ++i) {
    ios.push_back(std::make_unique<net::io_context>(1));
    networkExecutors.push_back(ios.back()->get_executor());
  }
  net::thread_pool work(kWorkThreads);
  net::thread_pool passwordWork(kPasswordThreads);
  auto router = std::make_shared<Router>(ApiContext{storage, hub, limiter, config, nowMs,
                                                    liveConnected, &uploadLimiter, reserve.get()},
                                         !o.quiet);
  ConnectionLimits limits;
  limits.maxConnections = connectionCap(o.maxConnections);
  limits.maxPerClient = o.maxPerClient;
  HttpServer server(networkExecutors, work.get_executor(), passwordWork.get_executor(), router,
                    limits);
  std::string bound;
  try {
    bound = server.start(o.listenHost, o.listenPort);
  } catch (const std::exception& e) {
    std::cerr << "sorabel-server: cannot listen on " << o.listenHost << ":" << o.listenPort << ": "
              << e.what() << "\n";
    return 1;
  }
  // Nothing runs before the network threads start, so the public address can still be completed
  // here.
  config.publicUrl = o.publicUrl.empty() ? "http://" + bound : o.publicUrl;
  std::cout << "http://" << bound << std::endl;
  std::cerr << "sorabel-server: listening on http://" << bound << ", overlay addresses under "
            << config.publicUrl << "/o/, data in "
            << (o.database.empty() ? o.dataDir : redactedUri(o.database)) << "\n";

  net::signal_set signals(*ios.front(), SIGINT, SIGTERM);
  signals.async_wait([&](const boost::system::error_code&, int) {
    server.stop();
    for (auto& io : ios)
      io->stop();
  });
  std::vector<std::thread> threads;
  for (auto& io : ios) {
    // A thread whose context has no connection yet must still wait for one.
    threads.emplace_back([&io] {
      auto busy = net::make_work_guard(*io);
      io->run();
    });
  }
  for (auto& t : threads)
    t.join();
  // Endpoints still running finish before the storage goes away.
  work.join();
  passwordWork.join();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  auto opts = parseOptions(argc, argv, error);
  if (!opts) {
    std::cerr << "sorabel-server: " << error << "\n";
    return 2;
  }
  if (opts->help) {
    std::cout << helpText();
    return 0;
  }
  if (!initCredentials()) {
    std::cerr << "sorabel-server: libsodium failed to start\n";
    return 1;
  }
  if (!useTimeZone(opts->timeZone)) {
    std::cerr << "sorabel-server: unknown time zone " << opts->timeZone << "\n";
    return 2;
  }
  AppInfo appInfo;
  if (!opts->configFile.empty()) {
    auto loaded = loadAppInfo(opts->configFile, error);
    if (!loaded) {
      std::cerr << "sorabel-server: " << error << "\n";
      return 2;
    }
    appInfo = std::move(*loaded);
  }
  OpenedStorage storage;
  try {
    if (!opts->database.empty()) {
      storage.postgres = openPostgresStorage(opts->database);
    } else {
      if (!becomeDataFolderOwner(opts->dataDir, error)) {
        std::cerr << "sorabel-server: " << error << "\n";
        return 1;
      }
      if (!makeDataDir(opts->dataDir))
        return 1;
      if (!installShmFaultGuard())
        std::cerr << "sorabel-server: cannot watch for a cut-short shared-memory file\n";
      storage.sqlite = openSqliteStorage(opts->dataDir + "/sorabel.db");
    }
  } catch (const StorageError& e) {
    std::cerr << "sorabel-server: " << e.what() << "\n";
    return 1;
  }
  if (!opts->admin.empty())
    return runAdmin(opts->admin, storage.get(), std::cin, std::cout, std::cerr);
  return serve(*opts, storage, std::move(appInfo));
}
