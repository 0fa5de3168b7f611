#include "Ps2Keyboard.h"

#include "DebugPort.h"
#include "platform/ServiceBinding.h"
#include "platform/protocols/DevicePath.h"

namespace {

constexpr UINT8 AcpiHidSubType = 0x01;
// EISA ID PNP0303, the keyboard controller, as an ACPI device path node holds it.
constexpr UINT32 Ps2KeyboardHid = 0x030341D0;
constexpr UINTN HidOffset = sizeof(EFI_DEVICE_PATH_PROTOCOL);
constexpr UINTN AcpiHidNodeLength = HidOffset + 2 * sizeof(UINT32); // HID and UID

UINT16 NodeLength(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  return static_cast<UINT16>(Node->Length[0] | (Node->Length[1] << 8));
}

// Device path nodes need not be aligned: the HID is read byte by byte.
UINT32 HidOf(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  const UINT8 *Bytes = reinterpret_cast<const UINT8 *>(Node) + HidOffset;
  return Bytes[0] | (Bytes[1] << 8) | (Bytes[2] << 16) | (static_cast<UINT32>(Bytes[3]) << 24);
}

bool NamesPs2Keyboard(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  // A node shorter than its header would never end the walk.
  for (; Node->Type != END_DEVICE_PATH_TYPE && NodeLength(Node) >= sizeof(EFI_DEVICE_PATH_PROTOCOL);
       Node = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(reinterpret_cast<const UINT8 *>(Node) +
                                                                 NodeLength(Node)))
    if (Node->Type == ACPI_DEVICE_PATH && Node->SubType == AcpiHidSubType && NodeLength(Node) >= AcpiHidNodeLength &&
        HidOf(Node) == Ps2KeyboardHid)
      return true;
  return false;
}

} // namespace

// Every handle whose device path names the keyboard controller; none exists
// before the firmware enumerates its buses (the dispatched path).
void DisconnectPs2Keyboard() {
  EFI_HANDLE *Handles = nullptr;
  UINTN Count = 0;
  if (EFI_ERROR(BootServices->LocateHandleBuffer(ByProtocol, GuidArgument(EFI_DEVICE_PATH_PROTOCOL_GUID), nullptr,
                                                 &Count, &Handles)))
    Count = 0;
  UINTN Found = 0;
  for (UINTN I = 0; I < Count; ++I) {
    EFI_DEVICE_PATH_PROTOCOL *Path = nullptr;
    if (EFI_ERROR(BootServices->HandleProtocol(Handles[I], GuidArgument(EFI_DEVICE_PATH_PROTOCOL_GUID),
                                               reinterpret_cast<VOID **>(&Path))) ||
        Path == nullptr || !NamesPs2Keyboard(Path))
      continue;
    EFI_STATUS Status = BootServices->DisconnectController(Handles[I], nullptr, nullptr);
    Report<Kinds::Ps2KeyboardDisconnected>(static_cast<UINT64>(++Found), Status);
  }
  if (Found == 0)
    Report<Kinds::Ps2KeyboardNone>();
  if (Handles != nullptr)
    BootServices->FreePool(Handles);
}
