#pragma once
// zunta's own loadable modules: the code that needs a heavy library (libcurl, libsecret, GIO) lives
// in a small module installed beside the program and opened on first use, so the program starts
// without those libraries and a command that does not need them never loads them.
#include <string>

#include "foundation/module_abi.h"

namespace zunta::foundation {

class LoadableModule {
 public:
  // The table exported as `zunta_<name>_module` by the module `name` ("http", "secrets", "bus"),
  // opened once per process and kept for its life. Throws ZuntaError::invalid naming the file and
  // the loader's reason when the module, or a library it needs, cannot be loaded.
  template <class Table>
  static const Table& table(const std::string& name) {
    return *static_cast<const Table*>(open(name));
  }

  // Where the module `name` is looked for.
  static std::string file(const std::string& name);

 private:
  static const void* open(const std::string& name);
};

}  // namespace zunta::foundation
