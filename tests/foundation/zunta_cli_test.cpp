/*
 * Checks the order in which the zunta program is looked for: the ZUNTA_CLI variable, a neighbour
 * of the running executable, the locator's search, and at last the bare name. The fixture gives
 * each test its own folders and a locator with an empty PATH folder.
 */
#include "foundation/zunta_cli.h"

#include <gtest/gtest.h>

#include "foundation/executable_locator.h"
#include "support/support.h"

namespace zunta::foundation {
namespace {
using testing::TempFolder;
using testing::writeText;

struct CliFixture {
  TempFolder folder;
  // A locator whose path holds only an empty folder (and the fixed ones, which hold no zunta here).
  ExecutableLocator locator{{{"HOME", folder.mkdir("home").string()},
                             {"PATH", folder.mkdir("empty").string()},
                             {"SHELL", "/bin/false"}}};
  // Tools share one bin folder, so each call changes which neighbours the next lookup finds.
  std::filesystem::path tool(const std::string& name) const {
    auto path = folder / "bin" / name;
    writeText(path, "#!/bin/sh\n", true);
    return path;
  }
};

TEST(ZuntaCLI, EnvironmentValueWinsUnlessEmpty) {
  CliFixture f;
  auto running = f.tool("zunta");
  // The variable's value is returned as it stands, even though no such file exists.
  EXPECT_EQ(ZuntaCLI::path({{"ZUNTA_CLI", "/not/checked"}}, running, f.locator), "/not/checked");
  EXPECT_EQ(ZuntaCLI::path({{"ZUNTA_CLI", ""}}, running, f.locator), running.string());
}

TEST(ZuntaCLI, BesideTheRunningExecutable) {
  CliFixture f;
  auto other = f.tool("other-name");
  // A running executable of another name is not taken for the program itself.
  EXPECT_NE(ZuntaCLI::path({}, other, f.locator), other.string());
  auto zunta = f.tool("zunta");
  EXPECT_EQ(ZuntaCLI::path({}, other, f.locator), zunta.string());
  auto cli = f.tool("zunta-cli");
  EXPECT_EQ(ZuntaCLI::path({}, other, f.locator), cli.string());
  // zunta-cli wins even when the running executable is zunta.
  EXPECT_EQ(ZuntaCLI::path({}, zunta, f.locator), cli.string());
}

TEST(ZuntaCLI, FallsBackToTheSearchPathThenTheBareName) {
  CliFixture f;
  auto other = f.tool("other-name");
  // The expectation comes from the locator itself, so the test also holds on a machine that has
  // zunta in one of the fixed folders.
  auto found = f.locator.locate("zunta");
  EXPECT_EQ(ZuntaCLI::path({}, other, f.locator), found.value_or("zunta"));
  EXPECT_EQ(ZuntaCLI::path({}, std::nullopt, f.locator), found.value_or("zunta"));
}

// A host's program follows its environment as it is at each ask.
TEST(ZuntaCLI, TheHostsProgramReadsTheEnvironmentAtEachAsk) {
  testing::ScopedEnv env;
  env.set("ZUNTA_CLI", "/given/zunta");
  EXPECT_EQ(testing::host().program(), "/given/zunta");
  env.set("ZUNTA_CLI", "/other/zunta");
  EXPECT_EQ(testing::host().program(), "/other/zunta");
}

}  // namespace
}  // namespace zunta::foundation
