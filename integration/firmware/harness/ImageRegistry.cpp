/*
 * Keeps the address ranges of the harness and of up to four drivers, and answers which of them an
 * address falls in. The ranges come from the loaded image protocol, so an image has to be recorded
 * before a lookup can find it; until then its addresses belong to nobody.
 */
#include "ImageRegistry.h"

#include "platform/ServiceBinding.h"
#include "scenario_script/ScriptWords.h"
#include "platform/protocols/LoadedImage.h"

namespace {

constexpr UINTN MaxName = 32;
struct DriverImage {
  char Name[MaxName]; // a copy: the scenario's words do not outlive their step
  UINT64 Base;
  UINT64 Size;
};
constexpr UINTN MaxDrivers = 4;
DriverImage Drivers[MaxDrivers];
UINTN DriverCount;

UINT64 HarnessBase;
UINT64 HarnessSize;

EFI_LOADED_IMAGE_PROTOCOL *LoadedImage(EFI_HANDLE Image) {
  EFI_LOADED_IMAGE_PROTOCOL *Loaded = nullptr;
  if (EFI_ERROR(BootServices->HandleProtocol(Image, GuidArgument(EFI_LOADED_IMAGE_PROTOCOL_GUID),
                                             reinterpret_cast<VOID **>(&Loaded))))
    return nullptr;
  return Loaded;
}

} // namespace

void RecordDriver(const char *Name, EFI_HANDLE Image) {
  EFI_LOADED_IMAGE_PROTOCOL *Loaded = LoadedImage(Image);
  if (Loaded == nullptr)
    return;
  // The name is cut to 31 characters before the search, so a longer one still finds its own
  // record.
  char Copy[MaxName];
  UINTN I = 0;
  for (; Name[I] != 0 && I + 1 < MaxName; ++I)
    Copy[I] = Name[I];
  Copy[I] = 0;
  // A driver loaded afresh takes its name's record: the old instance left
  // nothing that could call.
  UINTN Index = 0;
  while (Index < DriverCount && !SameText(Drivers[Index].Name, Copy))
    ++Index;
  // A fifth name is dropped, while a known name still gets its range replaced when the table is
  // full.
  if (Index == MaxDrivers)
    return;
  DriverCount += Index == DriverCount;
  DriverImage &D = Drivers[Index];
  for (UINTN C = 0; C <= I; ++C)
    D.Name[C] = Copy[C];
  D.Base = reinterpret_cast<UINT64>(Loaded->ImageBase);
  D.Size = Loaded->ImageSize;
}

void RecordHarnessImage(EFI_HANDLE HarnessImage) {
  if (EFI_LOADED_IMAGE_PROTOCOL *Loaded = LoadedImage(HarnessImage)) {
    HarnessBase = reinterpret_cast<UINT64>(Loaded->ImageBase);
    HarnessSize = Loaded->ImageSize;
  }
}

bool InHarnessImage(const void *Address) {
  // One unsigned comparison checks both ends: an address below HarnessBase wraps round to a huge
  // value. With base 0x1000 and size 0x200, 0x11FF gives 0x1FF and is inside, 0xFFF is not.
  return reinterpret_cast<UINT64>(Address) - HarnessBase < HarnessSize;
}

const char *DriverAt(const void *Address, UINT64 *Offset) {
  UINT64 At = reinterpret_cast<UINT64>(Address);
  for (UINTN I = 0; I < DriverCount; ++I)
    if (At >= Drivers[I].Base && At - Drivers[I].Base < Drivers[I].Size) {
      *Offset = At - Drivers[I].Base;
      return Drivers[I].Name;
    }
  return nullptr;
}
