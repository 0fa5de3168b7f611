/*
 * Loads the kernel from the harness's volume, gives it the command line from fw_cfg as load
 * options, and starts it after taking the service spy out. A kernel that boots does not come back
 * here, so every return is false.
 */
#include "LinuxBoot.h"

#include "Clock.h"
#include "DebugPort.h"
#include "FwCfg.h"
#include "ImageLoader.h"
#include "ServiceSpy.h"
#include "platform/ServiceBinding.h"
#include "platform/protocols/LoadedImage.h"

namespace {

constexpr UINTN MaxCommandLine = 256;

} // namespace

bool StartLinux(EFI_HANDLE HarnessImage) {
  static char CommandLine[MaxCommandLine];
  // The kernel is given this buffer's address, so it must last until the stub has read the UTF-16
  // text in it.
  static CHAR16 Options[MaxCommandLine];
  ReadFwCfgFile("opt/harness/linux-cmdline", CommandLine, MaxCommandLine);
  UINTN Chars = 0;
  for (; CommandLine[Chars] != 0; ++Chars)
    Options[Chars] = static_cast<CHAR16>(CommandLine[Chars]);
  Options[Chars] = 0;

  EFI_HANDLE Image = nullptr;
  EFI_LOADED_IMAGE_PROTOCOL *Kernel = nullptr;
  EFI_STATUS Loaded = LoadImageFromOwnVolume(HarnessImage, u"vmlinuz.efi", &Image);
  if (!EFI_ERROR(Loaded))
    Loaded = BootServices->HandleProtocol(Image, GuidArgument(EFI_LOADED_IMAGE_PROTOCOL_GUID),
                                          reinterpret_cast<VOID **>(&Kernel));
  if (EFI_ERROR(Loaded)) {
    Report<Kinds::LinuxLoad>(Loaded);
    return false;
  }
  // The EFI stub reads its command line from the load options.
  Kernel->LoadOptions = Options;
  // The size is in bytes and counts the NUL: for quiet it is (5 + 1) * 2 = 12.
  Kernel->LoadOptionsSize = static_cast<UINT32>((Chars + 1) * sizeof(CHAR16));
  Report<Kinds::LinuxStart>(Microseconds() / 1000, CommandLine);
  // The kernel calls the runtime services after the harness's code is gone.
  RemoveServiceSpy();
  EFI_STATUS Started = BootServices->StartImage(Image, nullptr, nullptr);
  Report<Kinds::LinuxReturned>(Started);
  return false;
}
