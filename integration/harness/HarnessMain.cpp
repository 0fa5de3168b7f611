// The integration harness: a UEFI application that OVMF starts from the
// test volume. It loads the driver images with LoadImage and StartImage and
// reports what happened in lines that the runner reads:
//   HARNESS <key> <value...>
//   HARNESS RESULT PASS|FAIL
#include "DebugPort.h"
#include "ImageLoader.h"
#include "platform/ServiceBinding.h"

namespace {

bool LoadAndStart(EFI_HANDLE Self, const CHAR16 *File, const char *Name) {
  EFI_HANDLE Driver = nullptr;
  EFI_STATUS Status = LoadImageFromOwnVolume(Self, File, &Driver);
  Print("HARNESS LoadImage ");
  Print(Name);
  Print(" ");
  PrintHex(Status);
  Print("\n");
  if (EFI_ERROR(Status))
    return false;
  Status = BootServices->StartImage(Driver, nullptr, nullptr);
  Print("HARNESS StartImage ");
  Print(Name);
  Print(" ");
  PrintHex(Status);
  Print("\n");
  return !EFI_ERROR(Status);
}

} // namespace

extern "C" EFI_STATUS EFIAPI HarnessEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  BindServices(ImageHandle, SystemTable);
  Print("HARNESS START\n");
  bool Passed = LoadAndStart(ImageHandle, u"EcPlatformDxe.efi", "EcPlatformDxe");
  Print(Passed ? "HARNESS RESULT PASS\n" : "HARNESS RESULT FAIL\n");
  ExitVm(Passed ? 0 : 1);
}
