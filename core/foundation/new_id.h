#pragma once
// Identifiers of projects, sessions, teams and edges: a random UUID in lower case (36 characters).
#include <string>

namespace zunta::foundation {

std::string newId();

}  // namespace zunta::foundation
