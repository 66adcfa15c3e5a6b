#pragma once
// The projects sessions belong to: the project of a folder (its repository's main checkout), the
// general project of the home folder, and a project named by what a user typed.
#include <string>

#include "store/records.h"

namespace zunta::session {

class SessionService;

class ProjectResolver {
 public:
  explicit ProjectResolver(SessionService& service) : service_(service) {}

  // Stored (and the change signal given) when no project has that folder yet.
  store::Project ensureProject(const std::string& path);
  store::Project generalProject();
  // Id, name or path; a unique id prefix; an existing folder. notFound "projeto <reference>".
  store::Project findProject(const std::string& reference);

 private:
  SessionService& service_;
};

}  // namespace zunta::session
