/*
 * Runs the download of remote prices against a local server and checks its two visible effects:
 * what the cache file holds and which requests reached the server. The fixture keeps the cache
 * below a temporary folder, sets the file's age through its time stamps and passes the server's
 * URL to the refresh. Because the server logs requests for a whole test, the counts in a test add
 * up from one refresh to the next.
 */
#include <gtest/gtest.h>
#include <sys/time.h>

#include "foundation/atomic_file.h"
#include "local_http_server.h"
#include "usage/price_table.h"
#include "usage_fixture.h"

namespace zunta::usage {
namespace {

using testing::LocalHttpServer;
using testing::ScopedEnv;
using testing::TempFolder;
using testing::writeText;

class RemoteRefresh : public ::testing::Test {
 protected:
  TempFolder temp;
  foundation::ZuntaPaths paths{temp.path() / "config", temp.path() / "state" / "nested"};
  std::filesystem::path cache = paths.stateDir / "prices-remote.json";

  std::string cached() { return foundation::readFile(cache).value_or("<none>"); }
  void cacheAged(const std::string& text, long secondsAgo) {
    writeText(cache, text);
    timeval now;
    ::gettimeofday(&now, nullptr);
    // Access and modification time get the same value. A negative secondsAgo dates the file in the
    // future.
    timeval times[2] = {{now.tv_sec - secondsAgo, 0}, {now.tv_sec - secondsAgo, 0}};
    ::utimes(cache.c_str(), times);
  }
  void refresh(bool force, RemoteFetchLimits limits = {}) {
    refreshRemotePrices(paths, server.url(), force, limits);
  }

  ScopedEnv noProxy{"no_proxy", std::string("127.0.0.1")};
  LocalHttpServer server;
};

TEST_F(RemoteRefresh, DownloadsIntoTheStateFolderWithItsUserAgent) {
  const std::string body = R"({"token": [], "updated_at": "x"})";
  server.respond(200, body);
  refresh(false);
  ASSERT_EQ(server.requests().size(), 1u);
  const auto request = server.requests().front();
  EXPECT_TRUE(request.starts_with("GET /prices.json HTTP/1.1\r\n")) << request;
  // The line breaks on both sides make this match a whole header line, not a part of one.
  EXPECT_NE(request.find("\r\nUser-Agent: Zunta/" ZUNTA_PROJECT_VERSION "\r\n"), std::string::npos)
      << request;
  EXPECT_EQ(cached(), body);  // stored as received
}

TEST_F(RemoteRefresh, FreshCacheIsKeptUnlessForced) {
  server.respond(200, R"({"token":[]})");
  for (long age : {3600L, -7200L}) {  // an hour ago, or in the future
    cacheAged(R"({"token":"old"})", age);
    refresh(false);
    EXPECT_TRUE(server.requests().empty()) << age;
  }
  // 90,000 seconds are 25 hours.
  cacheAged(R"({"token":"old"})", 90'000);  // a day and more: stale
  refresh(false);
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(cached(), R"({"token":[]})");

  cacheAged(R"({"token":"old"})", 10);
  refresh(true);
  EXPECT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(cached(), R"({"token":[]})");
}

TEST_F(RemoteRefresh, RejectedAnswersLeaveTheCacheAlone) {
  struct Case {
    int status;
    std::string body;
    std::string headers;
  };
  // A status of 200 is not enough: the cases also refuse an array at the top level, a key other
  // than "token" and text that is not JSON.
  const std::vector<Case> cases = {
      {304, "", ""},
      {500, R"({"token":[]})", ""},
      {200, R"([{"token":[]}])", ""},
      {200, R"({"tokens":[]})", ""},
      {200, "not json", ""},
      // a redirect that leaves https is not followed
      {302, "", "Location: " + server.url("/elsewhere.json") + "\r\n"},
  };
  for (const auto& c : cases) {
    // Almost 28 hours old, so each case does ask the server without force; a fresh cache would
    // pass the check untested.
    cacheAged(R"({"token":"old"})", 100'000);
    server.respond(c.status, c.body, c.headers);
    refresh(false);
    EXPECT_EQ(cached(), R"({"token":"old"})") << c.status << " " << c.body;
  }
  EXPECT_EQ(server.requests().size(), cases.size());  // the redirect target was never asked for
}

TEST_F(RemoteRefresh, OversizedBodyAndTimeOutAreIgnored) {
  // Apart from its length the body has the accepted form, so the limit of 4096 bytes is what
  // rejects it.
  server.respond(200, R"({"token":[],"pad":")" + std::string(5000, 'x') + "\"}");
  refresh(true, RemoteFetchLimits{.timeoutSeconds = 10, .maxBytes = 4096});
  EXPECT_EQ(cached(), "<none>");

  server.hang();
  const auto started = std::chrono::steady_clock::now();
  refresh(true, RemoteFetchLimits{.timeoutSeconds = 1, .maxBytes = 4096});
  // The limit is one second; five leave room for a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_EQ(cached(), "<none>");
}

TEST_F(RemoteRefresh, UnreachableAddressIsIgnored) {
  // Relies on nothing listening on port 1. The call has to return normally, without a cache file.
  PriceTable::refreshRemote(paths, "http://127.0.0.1:1/prices.json", true);
  EXPECT_EQ(cached(), "<none>");
  EXPECT_TRUE(PriceTable::defaultRemoteURL().starts_with("https://"));
  EXPECT_TRUE(PriceTable::defaultRemoteURL().ends_with("/prices.json"));
}

}  // namespace
}  // namespace zunta::usage
