// The names the simulator knows GUIDs by, so that the trace says
// "EFI_ACPI_SUPPORT_PROTOCOL" where it can. The firmware model registers the
// protocols and signals it knows.
#pragma once
#include <string>

#include "../../platform/UefiBase.h"

namespace hostfw {

void RegisterGuidName(const EFI_GUID &Guid, std::string Name);
// The registered name of Guid, else its text form.
std::string GuidName(const EFI_GUID &Guid);

} // namespace hostfw
