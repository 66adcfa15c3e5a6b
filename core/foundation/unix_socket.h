#pragma once
// A client's connect() to a unix stream socket: whether something listens there.
#include <string>

namespace zunta::foundation {

// A connected socket (close-on-exec) to `path`, in the abstract namespace when asked; -1 when nothing
// accepts there.
int connectUnixSocket(const std::string& path, bool abstract = false);

}  // namespace zunta::foundation
