// The two signal protocols of the notebook firmware that steer the boot
// health check. Only their installation matters: no interface installed
// under these GUIDs is ever read.
#pragma once
#include "../UefiBase.h"

// Its installation pauses the check.
alignas(GuidAlignment) inline constexpr EFI_GUID BootCheckPauseSignal = {
    0x073E7E01, 0x2611, 0x4E85, {0xB8, 0x96, 0xA3, 0xB6, 0x76, 0x7C, 0xBA, 0x00}};
// Each installation resumes the check.
alignas(GuidAlignment) inline constexpr EFI_GUID BootCheckResumeSignal = {
    0xB9B038B0, 0xE2B6, 0x4AAB, {0x94, 0x35, 0x41, 0x65, 0xEC, 0xFE, 0xD0, 0x32}};
