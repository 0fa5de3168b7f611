/*
 * Fills a buffer with a pattern, lays the two option bytes over it, writes it with the firmware's
 * SetVariable and reports the outcome.
 */
#include "SetupVariable.h"

#include "DebugPort.h"
#include "Guids.h"
#include "platform/ServiceBinding.h"

constexpr UINTN OptionAOffset = 48;
constexpr UINTN OptionBOffset = 49;
constexpr UINTN MaxSetupSize = 8192;

void CreateSetupVariable(UINTN Size, UINT8 OptionA, UINT8 OptionB) {
  static UINT8 Data[MaxSetupSize];
  // The report further down gives the size after this cut.
  if (Size > MaxSetupSize)
    Size = MaxSetupSize;
  // Bytes that are neither option differ from 0, 1 and 2, so an option read
  // from the wrong offset shows.
  for (UINTN I = 0; I < Size; ++I)
    Data[I] = static_cast<UINT8>(0xC0 | (I & 0x3F));
  // A size of 49 reaches offset 48 but not 49, so it carries OptionA alone.
  if (Size > OptionAOffset)
    Data[OptionAOffset] = OptionA;
  if (Size > OptionBOffset)
    Data[OptionBOffset] = OptionB;
  EFI_STATUS Status = RuntimeServices->SetVariable(
      const_cast<CHAR16 *>(u"Setup"), GuidArgument(SetupVariableGuid),
      EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS, Size, Data);
  Report<Kinds::Setup>(Size, OptionA, OptionB, Status);
}
