#pragma once
// Registration of every command of the root, one function per command file, in help order.
namespace CLI {
class App;
}

namespace zunta::cli {

void addAttach(CLI::App& root);

}  // namespace zunta::cli
