#include "foundation/loadable_module.h"

#include <gtest/gtest.h>

#include "foundation/zunta_error.h"

namespace zunta::foundation {
namespace {

// The modules sit in lib/zunta beside the folder of the running program, in the build as once installed.
TEST(LoadableModule, OpensEachModuleOnceAndNamesTheOneItCannotLoad) {
  for (const char* name : {"http", "secrets", "bus", "json"}) {
    EXPECT_NE(LoadableModule::file(name).find("/lib/zunta/zunta-" + std::string(name) + ".so"),
              std::string::npos);
  }
  const auto& bus = LoadableModule::table<zunta_bus_table>("bus");
  EXPECT_EQ(bus.abi, ZUNTA_MODULE_ABI);
  EXPECT_EQ(&LoadableModule::table<zunta_bus_table>("bus"), &bus);  // opened once
  const auto& json = LoadableModule::table<zunta_json_table>("json");
  EXPECT_GT(json.padding, 0u);

  try {
    LoadableModule::table<zunta_bus_table>("sem-tal-modulo");
    FAIL() << "a missing module must be an error";
  } catch (const ZuntaError& error) {
    const std::string message = error.what();
    EXPECT_EQ(message.rfind("Não foi possível carregar " + LoadableModule::file("sem-tal-modulo") + ": ", 0),
              0u)
        << message;
    EXPECT_NE(message.find("No such file"), std::string::npos) << message;
  }
}

}  // namespace
}  // namespace zunta::foundation
