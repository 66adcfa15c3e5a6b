/*
 * Draws a random UUID through libuuid and returns its text form.
 */
#include "foundation/new_id.h"

#include <uuid/uuid.h>

namespace zunta::foundation {

std::string newId() {
  uuid_t raw;
  uuid_generate_random(raw);
  char text[37];
  uuid_unparse_lower(raw, text);
  return text;
}

}  // namespace zunta::foundation
