/*
 * Keeps one process-wide map from a GUID's text form to its name; registering again replaces the
 * name, and lookup falls back to the text itself.
 */
#include "GuidNames.h"

#include <map>
#include <utility>

#include "Text.h"

namespace hostfw {

namespace {

std::map<std::string, std::string> &GuidNames() {
  static std::map<std::string, std::string> Names;
  return Names;
}

} // namespace

void RegisterGuidName(const EFI_GUID &Guid, std::string Name) {
  GuidNames()[GuidText(Guid)] = std::move(Name);
}

std::string GuidName(const EFI_GUID &Guid) {
  auto It = GuidNames().find(GuidText(Guid));
  return It == GuidNames().end() ? GuidText(Guid) : It->second;
}

} // namespace hostfw
