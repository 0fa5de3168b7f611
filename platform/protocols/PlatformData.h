// PlatformDataProtocol of the notebook firmware: a table of 64-bit function
// pointers whose members take no instance argument. A member is known by its
// byte offset; the slots this driver never calls are left untyped.
#pragma once
#include "../UefiBase.h"

alignas(GuidAlignment) inline constexpr EFI_GUID PlatformDataProtocolGuid = {
    0xAC570887, 0x109A, 0x4A8A, {0x9B, 0x37, 0x85, 0x61, 0xAB, 0xB0, 0x5F, 0xE8}};

// A table slot that no code of this project calls.
typedef VOID(EFIAPI *PLATFORM_PROTOCOL_OTHER_MEMBER)(VOID);

typedef UINT8 *(EFIAPI *PLATFORM_DATA_GET_AREA)(VOID);

// The area is a byte array of at least PlatformDataAreaMinimumSize bytes.
constexpr UINTN PlatformDataAreaMinimumSize = 184;

struct PLATFORM_DATA_PROTOCOL {
  PLATFORM_PROTOCOL_OTHER_MEMBER Other00[30];
  PLATFORM_DATA_GET_AREA GetPlatformDataArea;
};
EFI_PIN_OFFSET(PLATFORM_DATA_PROTOCOL, GetPlatformDataArea, 0xF0);
