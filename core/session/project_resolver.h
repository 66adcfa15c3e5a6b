#pragma once
// The projects sessions belong to: the project of a folder (its repository's main checkout), the
// general project of the home folder, and a project named by what a user typed.
#include <string>

#include "foundation/git.h"
#include "session/service_part.h"
#include "store/record_types.h"

namespace zunta::session {

class SessionService;

class ProjectResolver : ServicePart {
 public:
  explicit ProjectResolver(SessionService& service) : ServicePart(service) {}

  // Stored (and the change signal given) when no project has that folder yet. `checkout` takes what
  // git told of the project's folder on the way, when it told it (see NewSession::checkout).
  store::Project ensureProject(const std::string& path);
  store::Project ensureProject(const std::string& path, std::optional<foundation::Git::Checkout>& checkout);
  store::Project generalProject();
  // Id, name or path; a unique id prefix; an existing folder. notFound "projeto <reference>".
  store::Project findProject(const std::string& reference);
};

}  // namespace zunta::session
