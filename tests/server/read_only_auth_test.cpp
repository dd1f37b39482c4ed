// The sign-in check a network thread makes without writing: a good token is accepted, a bad or
// expired one refused, and one whose end is due to move is left to the writing path, which then
// moves it so the next check reads only.
#include <gtest/gtest.h>

#include <filesystem>

#include "server/account/credentials.h"
#include "server/api/api_context.h"
#include "server/store/sqlite_storage.h"

namespace sorabel::server {
namespace {

TEST(ReadOnlyAuth, LeavesARenewalToTheWritingPathAndThenReadsOnly) {
  ASSERT_TRUE(initCredentials());
  auto dir =
      std::filesystem::temp_directory_path() / ("sorabel-auth-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto storage = openSqliteStorage((dir / "sorabel.db").string());
  SseHub hub(1);
  RateLimiter limiter(0);
  ServiceConfig config;
  std::int64_t nowMs = 1'000'000'000'000;
  ApiContext ctx{*storage, hub, limiter, config, [&] { return nowMs; }};

  auto id = storage->createUser({"N", "a@example.com", "h", "key", "{}", 0}).value();
  const std::int64_t now = nowMs / 1000;
  const std::string token = "token-in-the-header";
  // Ends in ten days: far short of a fresh token's ninety, so its end is due to move.
  storage->addToken(id, tokenHash(token), now, now + 10 * 24 * 3600);

  Request req;
  req.headers["authorization"] = "Bearer " + token;
  std::optional<Authed> authed;
  EXPECT_EQ(authenticateReading(ctx, req, authed), ReadOnlyAuth::kNeedsWrite);
  EXPECT_FALSE(authed);
  ASSERT_TRUE(authenticate(ctx, req));  // the pool's path moves the end
  EXPECT_EQ(authenticateReading(ctx, req, authed), ReadOnlyAuth::kSignedIn);
  EXPECT_EQ(authed->user.id, id);

  Request wrong;
  wrong.headers["authorization"] = "Bearer another-token";
  EXPECT_EQ(authenticateReading(ctx, wrong, authed), ReadOnlyAuth::kRefused);
  EXPECT_EQ(authenticateReading(ctx, Request{}, authed), ReadOnlyAuth::kRefused);
  nowMs += 91LL * 24 * 3600 * 1000;  // past the moved end
  EXPECT_EQ(authenticateReading(ctx, req, authed), ReadOnlyAuth::kRefused);

  storage.reset();
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace sorabel::server
