#include "config/name_order.h"

#include <unicode/coll.h>

#include <memory>

namespace zunta::config {
namespace {

// The root collation, so the order does not change with the machine's locale; secondary strength
// ignores case but keeps accents apart.
const icu::Collator* collator() {
  static const std::unique_ptr<icu::Collator> instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) return std::unique_ptr<icu::Collator>();
    made->setStrength(icu::Collator::SECONDARY);
    return made;
  }();
  return instance.get();
}

}  // namespace

bool nameLess(std::string_view a, std::string_view b) {
  const icu::Collator* order = collator();
  if (!order) return a < b;
  UErrorCode status = U_ZERO_ERROR;
  auto result =
      order->compareUTF8(icu::StringPiece(a.data(), a.size()), icu::StringPiece(b.data(), b.size()), status);
  if (U_FAILURE(status)) return a < b;
  return result == UCOL_LESS;
}

bool nameEquals(std::string_view a, std::string_view b) {
  return !nameLess(a, b) && !nameLess(b, a);
}

}  // namespace zunta::config
