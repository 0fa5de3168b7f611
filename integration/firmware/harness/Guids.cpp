/*
 * Turns a GUID into a short name for reports by walking a fixed table and comparing values, not
 * addresses, so a caller's own copy of a GUID is recognised too. The result is a string literal in
 * every case, so callers may keep the pointer and need not test it for null.
 */
#include "Guids.h"

#include "platform/protocols/AcpiSupport.h"
#include "platform/protocols/BlockIo.h"
#include "platform/protocols/DevicePath.h"
#include "platform/protocols/GraphicsOutput.h"
#include "platform/protocols/PlatformControl.h"
#include "platform/protocols/SimplePointer.h"
#include "platform/protocols/SimpleTextInputEx.h"
#include "platform/protocols/SmmControl2.h"

namespace {

struct NamedGuid {
  const EFI_GUID *Guid;
  const char *Name;
};

// Holds addresses of the GUID constants, so a new entry needs its constant declared in one of the
// headers above.
constexpr NamedGuid KnownGuids[] = {
    {&EFI_ACPI_SUPPORT_PROTOCOL_GUID, "AcpiSupport"},
    {&EFI_SIMPLE_POINTER_PROTOCOL_GUID, "SimplePointer"},
    {&EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL_GUID, "SimpleTextInputEx"},
    {&EFI_SMM_CONTROL2_PROTOCOL_GUID, "SmmControl2"},
    {&PlatformDataProtocolGuid, "PlatformData"},
    {&PlatformControlProtocolGuid, "PlatformControl"},
    {&BootCheckPauseSignalGuid, "BootCheckPauseSignal"},
    {&BootCheckResumeSignalGuid, "BootCheckResumeSignal"},
    {&EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID, "GraphicsOutput"},
    {&EFI_BLOCK_IO_PROTOCOL_GUID, "BlockIo"},
    {&EFI_DEVICE_PATH_PROTOCOL_GUID, "DevicePath"},
    {&SetupVariableGuid, "SetupVariable"},
};

} // namespace

const char *GuidName(const EFI_GUID *Guid) {
  if (Guid == nullptr)
    return "null";
  for (const NamedGuid &Known : KnownGuids)
    if (GuidEquals(*Known.Guid, *Guid))
      return Known.Name;
  return "other";
}
