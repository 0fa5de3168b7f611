// EFI_FIRMWARE_VOLUME2_PROTOCOL (PI standard): the files of a firmware
// volume. Only ReadSection is called (by the stand-in of the OVMF image);
// the other members are passed through as opaque pointers.
#pragma once
#include "platform/UefiBase.h"

alignas(GuidAlignment) inline constexpr EFI_GUID EFI_FIRMWARE_VOLUME2_PROTOCOL_GUID = {
    0x220E73B6, 0x6BDB, 0x4413, {0x84, 0x05, 0xB9, 0x74, 0xB1, 0x08, 0x61, 0x9A}};

typedef UINT8 EFI_SECTION_TYPE;
constexpr EFI_SECTION_TYPE EFI_SECTION_USER_INTERFACE = 0x15;

struct EFI_FIRMWARE_VOLUME2_PROTOCOL;

// Buffer null on the way in: the volume allocates pool for the section's
// body (the section header not included), which the caller frees.
typedef EFI_STATUS(EFIAPI *EFI_FV_READ_SECTION)(const EFI_FIRMWARE_VOLUME2_PROTOCOL *This, const EFI_GUID *NameGuid,
                                                EFI_SECTION_TYPE SectionType, UINTN SectionInstance, VOID **Buffer,
                                                UINTN *BufferSize, UINT32 *AuthenticationStatus);

struct EFI_FIRMWARE_VOLUME2_PROTOCOL {
  VOID *GetVolumeAttributes;
  VOID *SetVolumeAttributes;
  VOID *ReadFile;
  EFI_FV_READ_SECTION ReadSection;
  VOID *WriteFile;
  VOID *GetNextFile;
  UINT32 KeySize;
  EFI_HANDLE ParentHandle;
  VOID *GetInfo;
  VOID *SetInfo;
};
EFI_PIN_OFFSET(EFI_FIRMWARE_VOLUME2_PROTOCOL, ReadSection, 24);
EFI_PIN_OFFSET(EFI_FIRMWARE_VOLUME2_PROTOCOL, ParentHandle, 56);
static_assert(sizeof(EFI_FIRMWARE_VOLUME2_PROTOCOL) == 80);
