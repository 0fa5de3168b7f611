// The display and storage check that each check timer runs: a display is a
// graphics-output handle with a device path; a storage device is a block-I/O
// handle whose first PCI node is the PCH's SATA or eMMC controller.
#include "../platform/HandleSearch.h"
#include "../platform/protocols/BlockIo.h"
#include "../platform/protocols/DevicePath.h"
#include "../platform/protocols/GraphicsOutput.h"
#include "BootHealth.h"

struct PciFunction {
  UINT8 Device;
  UINT8 Function;
};

// The same on the LP and the H PCH.
constexpr PciFunction StoragePciFunctions[] = {
    {0x17, 0x00}, // SATA controller
    {0x1E, 0x04}, // eMMC controller
};

// The node nearest the root that is a PCI node, or null when an end node
// comes first. A node whose Length is below its own header would not move
// the walk on: the path is malformed, and the walk ends without a PCI node.
// A device path protocol installed with a null interface has no node at all.
static const PCI_DEVICE_PATH *FirstPciNode(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  if (Node == nullptr)
    return nullptr;
  for (;;) {
    if (Node->Type == END_DEVICE_PATH_TYPE)
      return nullptr;
    UINT16 Length = static_cast<UINT16>(Node->Length[0] | (Node->Length[1] << 8));
    if (Length < sizeof(EFI_DEVICE_PATH_PROTOCOL))
      return nullptr;
    if (Node->Type == HARDWARE_DEVICE_PATH && Node->SubType == HW_PCI_DP)
      return reinterpret_cast<const PCI_DEVICE_PATH *>(Node);
    Node = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(reinterpret_cast<const UINT8 *>(Node) + Length);
  }
}

static bool IsStorageDevicePath(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  const PCI_DEVICE_PATH *Pci = FirstPciNode(Path);
  if (Pci == nullptr)
    return false;
  for (const PciFunction &Storage : StoragePciFunctions)
    if (Storage.Device == Pci->Device && Storage.Function == Pci->Function)
      return true;
  return false;
}

// The handles of a search that carry a device path; with StorageOnly, only
// those whose path reaches a storage controller first.
static UINTN CountWithDevicePath(EFI_HANDLE *Handles, UINTN HandleCount, bool StorageOnly) {
  UINTN Count = 0;
  for (UINTN Index = 0; Index < HandleCount; ++Index) {
    EFI_DEVICE_PATH_PROTOCOL *Path;
    if (EFI_ERROR(BootServices->HandleProtocol(Handles[Index], GuidArgument(EFI_DEVICE_PATH_PROTOCOL_GUID),
                                               reinterpret_cast<VOID **>(&Path))))
      continue;
    if (!StorageOnly || IsStorageDevicePath(Path))
      ++Count;
  }
  return Count;
}

UINTN CountPciStorageDevices() {
  UINTN HandleCount;
  EFI_HANDLE *Handles = LocateHandles(EFI_BLOCK_IO_PROTOCOL_GUID, &HandleCount);
  if (Handles == nullptr)
    return 0;
  UINTN Count = CountWithDevicePath(Handles, HandleCount, true);
  BootServices->FreePool(Handles);
  return Count;
}

VOID EFIAPI CheckBootDevices(EFI_EVENT Event, VOID *) {
  if (BootCheckPaused == 0) {
    UINTN DisplayHandleCount;
    EFI_HANDLE *DisplayHandles = LocateHandles(EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID, &DisplayHandleCount);
    UINTN DisplayCount = CountWithDevicePath(DisplayHandles, DisplayHandleCount, false);
    // Code 3 goes out before the block-I/O search begins.
    if (DisplayCount == 0)
      ReportBootHealthCode(BootHealthCodeNoDisplay);
    UINTN StorageCount = CountPciStorageDevices();
    if (StorageCount == 0)
      ReportBootHealthCode(BootHealthCodeNoStorage);
    if (DisplayCount == 0 && StorageCount == 0)
      ReportBootHealthCode(BootHealthCodeNothingFound);
    // The display search's buffer is released once the check's reports are out.
    if (DisplayHandles != nullptr)
      BootServices->FreePool(DisplayHandles);
  }
  BootServices->CloseEvent(Event);
}
