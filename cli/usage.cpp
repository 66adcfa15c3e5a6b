/*
 * Reports token use and estimated cost. A run first gives the price table a chance to refresh,
 * then loads it, and from there takes one of two ways. With a conversation id it loads that
 * conversation's summary and prints it; without one it opens the store and collects usage from the
 * sessions, printing how many new answers were found.
 */
#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/numfmt.h>

#include <iostream>
#include <memory>

#include "commands.h"
#include "foundation/paths.h"
#include "foundation/text.h"
#include "foundation/user_locale.h"
#include "frame.h"
#include "shared.h"
#include "store/zunta_store.h"
#include "usage/context_summary.h"
#include "usage/price_table.h"
#include "usage/usage_collector.h"

namespace zunta::cli {
namespace {

struct UsageOptions {
  std::optional<std::string> conversation;
  bool refreshPrices = false;
};

// A token count with the digit grouping of the user's locale.
std::string grouped(int64_t value) {
  // Built on the first call and kept for later ones. A failure is kept as well, as a null pointer,
  // so creation is not tried again for each number.
  static const std::unique_ptr<icu::NumberFormat> format = [] {
    UErrorCode status = U_ZERO_ERROR;
    // The pointer takes ownership before the status is checked, so a formatter returned along with
    // an error is still freed.
    std::unique_ptr<icu::NumberFormat> made(icu::NumberFormat::createInstance(
        foundation::userLocale(host().environment(), "LC_NUMERIC"), status));
    return U_SUCCESS(status) ? std::move(made) : nullptr;
  }();
  // Without a formatter the digits come out ungrouped: 1234567 instead of, say, 1.234.567.
  if (!format) return std::to_string(value);
  icu::UnicodeString text;
  format->format(static_cast<int64_t>(value), text);
  std::string out;
  return text.toUTF8String(out);
}

void printSummary(const usage::ContextSummary& summary) {
  const auto& total = summary.total;
  std::cout << "modelo:     " << foundation::displayLine(summary.model.value_or("?")) << "\n"
            << "contexto:   " << grouped(summary.contextTokens) << " / " << grouped(summary.contextWindow)
            << fmt::format(" ({:.1f}%)", summary.fraction() * 100) << "\n"
            << "respostas:  " << summary.turns << "\n"
            << "tokens:     entrada " << grouped(total.input) << " · saída " << grouped(total.output)
            << " · cache escrita " << grouped(total.cacheWrite5m + total.cacheWrite1h) << " · cache leitura "
            << grouped(total.cacheRead) << "\n"
            << fmt::format("custo:      US$ {:.2f}", summary.cost) << "\n";
}

void runUsage(const UsageOptions& options) {
  const auto paths = standardPaths();
  // Has to come before load(), or this run would price with the table from before the refresh. The
  // flag is passed on to force a download.
  usage::PriceTable::refreshRemote(paths, usage::PriceTable::defaultRemoteURL(), options.refreshPrices);
  const auto prices = usage::PriceTable::load(paths);
  // This way returns before the store is opened, so looking at one conversation collects nothing.
  if (options.conversation) {
    const auto summary = usage::ContextSummary::load(host().environment(), options.conversation, prices);
    if (!summary) throw UsageError("Transcript não encontrado para " + *options.conversation);
    printSummary(*summary);
    return;
  }
  store::ZuntaStore store(paths);
  const int64_t found = usage::UsageCollector(store, prices, host().environment()).collectAll();
  std::cout << found << " respostas novas coletadas. Tabela remota: "
            << foundation::displayLine(prices.remoteUpdatedAt.value_or("não baixada")) << " ("
            << prices.remote.size() << " padrões)\n";
}

}  // namespace

void addUsage(Command& root) {
  auto options = std::make_shared<UsageOptions>();
  Command command = root.subcommand("usage", "Uso de tokens e custo estimado (sessões do Claude Code).");
  command.footer("Sem argumentos, atualiza a tabela de preços e coleta o uso de todas as sessões.");
  command.option("--conversation", options->conversation,
                 "Mostra contexto e custo de uma conversa do Claude Code pelo ID.");
  command.flag("--refresh-prices", options->refreshPrices,
               "Baixa a tabela de preços remota mesmo que a cópia local seja recente.");
  command.run([options] { runUsage(*options); });
}

}  // namespace zunta::cli
