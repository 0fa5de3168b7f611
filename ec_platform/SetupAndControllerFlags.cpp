// Hands the two Setup options to the platform control protocol, mirrors them
// into the platform data area, and copies three controller flags there. The
// platform tables' members take no instance argument.
#include "../platform/RuntimeServices.h"
#include "EcPlatform.h"
#include "PlatformInterfaces.h"

alignas(GuidAlignment) constexpr EFI_GUID SetupVariableGuid = {
    0xEC87D643, 0xEBA4, 0x4BB5, {0xA1, 0xE5, 0x3F, 0x3E, 0x36, 0xB2, 0x0D, 0xA9}};
constexpr CHAR16 SetupVariableName[] = u"Setup";
constexpr UINTN SetupVariableSize = 3370;
constexpr UINTN SetupOptionAOffset = 48;
constexpr UINTN SetupOptionBOffset = 49;

// Platform data area: whole-byte flags, and bit 0 of the two option bytes.
constexpr UINTN AreaFlagAOffset = 0x11;
constexpr UINTN AreaFlagBOffset = 0x12;
constexpr UINTN AreaFlagCOffset = 0x13;
constexpr UINTN AreaOptionAOffset = 0x8A;
constexpr UINTN AreaOptionBOffset = 0xB7;
static_assert(AreaOptionBOffset < PlatformDataAreaMinimumSize);

constexpr UINT32 PollPendingBound = 6;
constexpr UINT8 PollStillPending = 1;

// Fetched afresh for each write, nothing cached across them. Null, and the
// write skipped, without a data protocol or when it hands out no area.
static UINT8 *FetchPlatformDataArea() {
  if (PlatformData == nullptr)
    return nullptr;
  return PlatformData->GetPlatformDataArea();
}

static void WriteAreaBit0(UINTN Offset, bool Set) {
  UINT8 *Area = FetchPlatformDataArea();
  if (Area == nullptr)
    return;
  Area[Offset] = static_cast<UINT8>((Area[Offset] & ~1u) | (Set ? 1u : 0u));
}

// Only a result of exactly 1 counts as set.
static void CopyFlag(PLATFORM_CONTROL_GET_FLAG GetFlag, UINTN Offset) {
  UINT8 Flag = GetFlag();
  UINT8 *Area = FetchPlatformDataArea();
  if (Area == nullptr)
    return;
  Area[Offset] = Flag == 1 ? 1 : 0;
}

// The poll byte starts each call as "still pending", so a member that writes
// nothing runs the poll to its bound instead of reading a stale byte.
static void PollUntilSettled(PLATFORM_CONTROL_PROTOCOL *Control) {
  for (UINT32 Calls = 0; Calls < PollPendingBound; ++Calls) {
    UINT8 Pending = PollStillPending;
    Control->PollPending(&Pending);
    if (Pending == 0)
      return;
  }
}

void SyncSetupAndControllerFlags() {
  RegisterHotkeyNotify(nullptr, nullptr);

  // A Setup that cannot be read, or is too short to hold the options, counts
  // as a zero-filled one.
  UINT8 Setup[SetupVariableSize];
  UINTN Size = SetupVariableSize;
  UINT8 OptionA = 0;
  UINT8 OptionB = 0;
  if (!EFI_ERROR(RuntimeServices->GetVariable(const_cast<CHAR16 *>(SetupVariableName),
                                              GuidArgument(SetupVariableGuid), nullptr, &Size,
                                              Setup)) &&
      Size > SetupOptionBOffset) {
    OptionA = Setup[SetupOptionAOffset];
    OptionB = Setup[SetupOptionBOffset];
  }

  // A missing control protocol skips the calls into it and the flags it
  // would give; the option bits come from Setup and are written all the same.
  PLATFORM_CONTROL_PROTOCOL *Control = PlatformControl;
  if (Control != nullptr)
    Control->SetOptionA(OptionA);
  WriteAreaBit0(AreaOptionAOffset, OptionA != 1);
  if (Control != nullptr)
    Control->SetOptionB(OptionB);
  WriteAreaBit0(AreaOptionBOffset, OptionB != 0);
  if (Control == nullptr)
    return;
  Control->Prepare();
  PollUntilSettled(Control);
  CopyFlag(Control->GetFlagA, AreaFlagAOffset);
  CopyFlag(Control->GetFlagB, AreaFlagBOffset);
  CopyFlag(Control->GetFlagC, AreaFlagCOffset);
}
