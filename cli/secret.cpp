/*
 * Stores, deletes and checks provider keys in the host's secret store. Each command takes a
 * reference, which split turns into a service and an account before the store is used. A key to be
 * stored comes from a terminal prompt or from one line of standard input. Failures leave as
 * exceptions, which the root command turns into exit codes.
 */
#include <iostream>
#include <memory>
#include <utility>

#include "commands.h"
#include "foundation/platform.h"
#include "foundation/secret_store.h"
#include "foundation/secret_value.h"
#include "foundation/terminal_secret.h"
#include "foundation/text.h"
#include "frame.h"
#include "shared.h"

namespace zunta::cli {
namespace {

using foundation::SecretValue;

// "service/account", with or without "keychain:"; a malformed one raises the configuration's error.
std::pair<std::string, std::string> split(std::string ref) {
  // The prefix is added when absent so that both forms go through the same parser:
  // "zunta/openrouter" is parsed as "keychain:zunta/openrouter".
  if (ref.rfind("keychain:", 0) != 0) ref = "keychain:" + ref;
  SecretValue value = SecretValue::parse(ref);
  return {value.service(), value.account()};
}

// One line of standard input without its line end; "" at the end of input.
std::string readLine(std::istream& in) {
  std::string line;
  std::getline(in, line);
  // getline removes only the "\n", so input ending in "\r\n" would otherwise store a key with a
  // stray "\r" at its end.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

struct SetOptions {
  std::string ref;
  bool fromStdin = false;
};

void runSet(const SetOptions& options) {
  auto [service, account] = split(options.ref);
  std::string key;
  if (options.fromStdin) {
    // Only the first line is taken as the key; further input is not read into it.
    key = readLine(std::cin);
  } else {
    auto typed = foundation::readSecretFromTerminal("Chave para " + service + "/" + account + ": ");
    // No key was obtained at the prompt: the command ends with status 1, prints no error of its
    // own and leaves the store untouched.
    if (!typed) throw ExitStatus{1};
    key = std::move(*typed);
  }
  // Covers both sources, including standard input that ends at once, and comes before the write so
  // that an existing key is not replaced by an empty one.
  if (key.empty()) throw UsageError("Chave vazia; nada foi gravado.");
  host().secrets().write(key, service, account);
  key.assign(key.size(), '\0');
  std::cout << "Gravado no " << foundation::platform::secretStoreName() << ": "
            << foundation::displayLine(service + "/" + account) << "\n";
}

void runRemove(const std::string& ref) {
  auto [service, account] = split(ref);
  host().secrets().remove(service, account);
  std::cout << "Removido: " << foundation::displayLine(service + "/" + account) << "\n";
}

void runCheck(const std::string& ref) {
  auto [service, account] = split(ref);
  bool found = host().secrets().read(service, account).has_value();  // the value is dropped at once
  std::cout << (found ? "existe" : "não existe") << "\n";
  // Thrown after the answer is printed, so a script can test the exit status while a person reads
  // the text.
  if (!found) throw ExitStatus{1};
}

}  // namespace

void addSecret(Command& root) {
  const std::string store = foundation::platform::secretStoreName();
  Command group = root.group("secret", "Cadastra chaves de providers no " + store + ".");

  // Held by shared pointer because the parser writes to it, and the callback reads it, after this
  // function returns.
  auto set = std::make_shared<SetOptions>();
  Command setCommand =
      group.subcommand("set", "Grava uma chave. Lê do terminal sem eco, ou da entrada padrão com --stdin.");
  setCommand.option("ref", set->ref, "Referência, ex.: zunta/openrouter").required();
  setCommand.flag("--stdin", set->fromStdin, "Lê a chave da entrada padrão (para scripts).");
  setCommand.run([set] { runSet(*set); });

  auto removed = std::make_shared<std::string>();
  Command removeCommand = group.subcommand("rm", "Apaga uma chave do " + store + ".");
  removeCommand.option("ref", *removed).required();
  removeCommand.run([removed] { runRemove(*removed); });

  auto checked = std::make_shared<std::string>();
  Command checkCommand = group.subcommand("check", "Diz se a chave existe (sem mostrar o valor).");
  checkCommand.option("ref", *checked).required();
  checkCommand.run([checked] { runCheck(*checked); });
}

}  // namespace zunta::cli
