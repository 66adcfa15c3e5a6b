/*
 * Runs KeychainStore against real D-Bus buses. The live tests need a Secret Service and are
 * skipped without one; they compare what the store does with what the separate secret-tool client
 * sees, in both directions. The last test needs no keyring: it takes the service away and expects
 * one fixed error with no file left behind.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "foundation/keychain_store.h"
#include "support/private_bus.h"
#include "support/support.h"

namespace zunta::foundation {
namespace {

// A real Secret Service: these run under tests/with_keyring.sh, which sets ZUNTA_TEST_KEYRING.
class KeychainStoreLive : public ::testing::Test {
 protected:
  // A skip in SetUp keeps the test body from running, so no item is touched in a keyring that was
  // not set up for this.
  void SetUp() override {
    const char* enabled = std::getenv("ZUNTA_TEST_KEYRING");
    if (!enabled || std::string(enabled) != "1") GTEST_SKIP() << "needs tests/with_keyring.sh";
  }

  // The real command-line client of the Secret Service, as another program would see the item.
  static Shell::Result secretTool(const std::vector<std::string>& args,
                                  const std::optional<std::string>& input = {}) {
    // The store subcommand of secret-tool reads the secret from standard input, which keeps it out
    // of the arguments.
    Shell::Options options;
    options.input = input;
    return Shell::run(zunta::testing::host(), "/usr/bin/secret-tool", args, options);
  }

  KeychainStore store;
};

TEST_F(KeychainStoreLive, WritesReadsAndRemoves) {
  EXPECT_EQ(store.read("zunta", "teste"), std::nullopt);
  EXPECT_FALSE(store.exists("zunta", "teste"));
  // Removing an item that does not exist is not an error.
  EXPECT_NO_THROW(store.remove("zunta", "teste"));

  store.write("sk-ção ✓", "zunta", "teste");
  EXPECT_EQ(store.read("zunta", "teste"), "sk-ção ✓");
  EXPECT_TRUE(store.exists("zunta", "teste"));
  // Service and account must both match in full; a prefix of either finds nothing.
  EXPECT_FALSE(store.exists("zunta", "test"));
  EXPECT_FALSE(store.exists("zunt", "teste"));
  auto lookup = secretTool({"lookup", "service", "zunta", "account", "teste"});
  EXPECT_EQ(lookup.out, "sk-ção ✓");
  auto search = secretTool({"search", "service", "zunta", "account", "teste"});
  // Both streams are joined so that the check does not depend on which one carries the label.
  EXPECT_NE((search.out + search.err).find("label = Zunta: zunta/teste"), std::string::npos) << search.out;

  store.remove("zunta", "teste");
  EXPECT_EQ(store.read("zunta", "teste"), std::nullopt);
  // Asks the other client as well, so the item is gone from the service and not just from the
  // store's view.
  EXPECT_FALSE(secretTool({"lookup", "service", "zunta", "account", "teste"}).ok());
}

TEST_F(KeychainStoreLive, RewritingKeepsTheItemAndItsLabel) {
  // The item is made by the other client under its own label. The store has to find it by service
  // and account and change only the value.
  ASSERT_TRUE(secretTool({"store", "--label=Rotulo proprio", "service", "svc", "account", "a/b"}, "v1").ok());
  EXPECT_EQ(store.read("svc", "a/b"), "v1");
  store.write("v2", "svc", "a/b");
  EXPECT_EQ(store.read("svc", "a/b"), "v2");
  // With --all a duplicate would be listed too, and its "Zunta" label would give it away.
  auto search = secretTool({"search", "--all", "service", "svc", "account", "a/b"});
  std::string listing = search.out + search.err;
  EXPECT_NE(listing.find("label = Rotulo proprio"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("label = Zunta"), std::string::npos) << "a second item was made";
  store.remove("svc", "a/b");
  EXPECT_FALSE(store.exists("svc", "a/b"));
}

// Without a bus, or without a secret service on it, there is no fallback: every operation but `exists`
// fails with the one clear error, and nothing is written anywhere.
TEST(KeychainStoreNoBus, FailsWithoutFallingBackToPlaintext) {
  zunta::testing::TempFolder home;
  zunta::testing::PrivateBus bus(zunta::testing::PrivateBus::Services::none);
  // Two ways to have no service: a socket path where nothing exists, and a live bus that offers no
  // secret service.
  for (const std::string& address : {"unix:path=" + (home / "no-bus").string(), bus.address()}) {
    zunta::testing::ScopedEnv env;
    env.set("DBUS_SESSION_BUS_ADDRESS", address)
        .set("HOME", home.path().string())
        .set("XDG_RUNTIME_DIR", home.path().string())
        .set("XDG_DATA_HOME", home.path().string())
        .unset("DISPLAY");
    // Built after the environment is set, so it cannot pick up the address of the session running
    // the tests.
    KeychainStore store;
    for (auto operation : std::vector<std::function<void()>>{[&] { store.read("zunta", "x"); },
                                                             [&] { store.write("k", "zunta", "x"); },
                                                             [&] { store.remove("zunta", "x"); }}) {
      try {
        operation();
        ADD_FAILURE() << "expected a SecretError";
      } catch (const SecretError& error) {
        EXPECT_EQ(error.kind(), SecretError::Kind::unavailable) << address << ": " << error.what();
        EXPECT_STREQ(error.what(), "Nenhum serviço de segredos disponível (D-Bus)");
      }
    }
    // Unlike the other operations, exists answers false instead of throwing.
    EXPECT_FALSE(store.exists("zunta", "x"));
  }
  std::error_code ignored;
  // Home, runtime and data folders all point here, so one check covers them. If the folder cannot
  // be read, is_empty returns false and the test fails.
  EXPECT_TRUE(std::filesystem::is_empty(home.path(), ignored));  // nothing written anywhere
}

}  // namespace
}  // namespace zunta::foundation
