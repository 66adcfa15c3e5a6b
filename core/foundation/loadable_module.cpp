#include "foundation/loadable_module.h"

#include <dlfcn.h>

#include <map>
#include <mutex>

#include "foundation/platform.h"
#include "foundation/zunta_error.h"

namespace zunta::foundation {

std::string LoadableModule::file(const std::string& name) {
  return platform::moduleFile(name).string();
}

const void* LoadableModule::open(const std::string& name) {
  static std::mutex lock;
  static std::map<std::string, const void*> opened;
  std::lock_guard guard(lock);
  if (auto found = opened.find(name); found != opened.end()) return found->second;

  const std::string path = file(name);
  auto failure = [&](const std::string& why) {
    return ZuntaError::invalid("Não foi possível carregar " + path + ": " + why);
  };
  // Never closed: the libraries behind it keep threads and state for the life of the process.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* reason = ::dlerror();
    std::string text = reason ? reason : "erro desconhecido";
    if (text.rfind(path + ": ", 0) == 0) text.erase(0, path.size() + 2);  // the loader names the file too
    throw failure(text);
  }
  const std::string symbol = "zunta_" + name + "_module";
  const void* table = ::dlsym(handle, symbol.c_str());
  // Every table begins with its ABI version.
  if (!table) throw failure("não exporta " + symbol);
  if (*static_cast<const int*>(table) != ZUNTA_MODULE_ABI) throw failure("versão incompatível do módulo");
  opened.emplace(name, table);
  return table;
}

}  // namespace zunta::foundation
