// EFI_SMM_CONTROL2_PROTOCOL (PI standard): raises software SMIs.
#pragma once
#include "../UefiBase.h"

alignas(GuidAlignment) inline constexpr EFI_GUID EFI_SMM_CONTROL2_PROTOCOL_GUID = {
    0x843DC720, 0xAB1E, 0x42CB, {0x93, 0x57, 0x8A, 0x00, 0x78, 0xF3, 0x56, 0x1B}};

struct EFI_SMM_CONTROL2_PROTOCOL;

typedef UINTN EFI_SMM_PERIOD;

// Both ports are passed by pointer although they carry one byte each, so a call needs variables
// for them and not plain values.
typedef EFI_STATUS(EFIAPI *EFI_SMM_ACTIVATE2)(EFI_SMM_CONTROL2_PROTOCOL *This, UINT8 *CommandPort,
                                              UINT8 *DataPort, BOOLEAN Periodic,
                                              UINTN ActivationInterval);
typedef EFI_STATUS(EFIAPI *EFI_SMM_DEACTIVATE2)(EFI_SMM_CONTROL2_PROTOCOL *This, BOOLEAN Periodic);

struct EFI_SMM_CONTROL2_PROTOCOL {
  EFI_SMM_ACTIVATE2 Trigger;
  EFI_SMM_DEACTIVATE2 Clear;
  // A value and not a function; as a UINTN it fills the third 8-byte slot.
  EFI_SMM_PERIOD MinimumTriggerPeriod;
};
static_assert(sizeof(EFI_SMM_CONTROL2_PROTOCOL) == 24);
