// PlatformControlProtocol of the notebook firmware: a table of 64-bit function
// pointers whose members take no instance argument, known by byte offset.
#pragma once
#include "PlatformData.h"

alignas(GuidAlignment) inline constexpr EFI_GUID PlatformControlProtocolGuid = {
    0xBC55D680, 0xDF97, 0x4698, {0x8F, 0x88, 0x97, 0x96, 0x06, 0xD8, 0xF1, 0x09}};

typedef EFI_STATUS(EFIAPI *PLATFORM_CONTROL_PREPARE)(VOID);
typedef EFI_STATUS(EFIAPI *PLATFORM_CONTROL_POLL_PENDING)(UINT8 *Pending);
// Returns a plain byte and not a status, so EFI_ERROR has no meaning for the result.
typedef UINT8(EFIAPI *PLATFORM_CONTROL_GET_FLAG)(VOID);
typedef EFI_STATUS(EFIAPI *PLATFORM_CONTROL_SET_OPTION)(UINT8 Option);

// The hex number in an Other name is the index of the array's first slot: Other0D starts at slot
// 13, right after PollPending in slot 12 (12 * 8 = 0x60). Its 13 slots put GetFlagA in slot 26, at
// 0xD0, and the 14 from slot 29 put SetOptionA in slot 43, at 0x158. To give one of the untyped
// slots a type, split its array and keep the total count, or every later member moves.
struct PLATFORM_CONTROL_PROTOCOL {
  PLATFORM_CONTROL_PREPARE Prepare;
  PLATFORM_PROTOCOL_OTHER_MEMBER Other01[11];
  PLATFORM_CONTROL_POLL_PENDING PollPending;
  PLATFORM_PROTOCOL_OTHER_MEMBER Other0D[13];
  PLATFORM_CONTROL_GET_FLAG GetFlagA;
  PLATFORM_CONTROL_GET_FLAG GetFlagB;
  PLATFORM_CONTROL_GET_FLAG GetFlagC;
  PLATFORM_PROTOCOL_OTHER_MEMBER Other1D[14];
  PLATFORM_CONTROL_SET_OPTION SetOptionA;
  PLATFORM_CONTROL_SET_OPTION SetOptionB;
};
static_assert(__builtin_offsetof(PLATFORM_CONTROL_PROTOCOL, Prepare) == 0x00);
static_assert(__builtin_offsetof(PLATFORM_CONTROL_PROTOCOL, PollPending) == 0x60);
static_assert(__builtin_offsetof(PLATFORM_CONTROL_PROTOCOL, GetFlagA) == 0xD0);
static_assert(__builtin_offsetof(PLATFORM_CONTROL_PROTOCOL, GetFlagB) == 0xD8);
static_assert(__builtin_offsetof(PLATFORM_CONTROL_PROTOCOL, GetFlagC) == 0xE0);
static_assert(__builtin_offsetof(PLATFORM_CONTROL_PROTOCOL, SetOptionA) == 0x158);
static_assert(__builtin_offsetof(PLATFORM_CONTROL_PROTOCOL, SetOptionB) == 0x160);
