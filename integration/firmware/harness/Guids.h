// GUIDs that the harness installs or watches, and their names in reports.
// Written here from the drivers' interface description, not taken from the
// drivers' own sources, so that a wrong GUID in a driver shows as a miss.
#pragma once
#include "platform/UefiBase.h"

alignas(GuidAlignment) inline constexpr EFI_GUID SetupVariableGuid = {
    0xEC87D643, 0xEBA4, 0x4BB5, {0xA1, 0xE5, 0x3F, 0x3E, 0x36, 0xB2, 0x0D, 0xA9}};
alignas(GuidAlignment) inline constexpr EFI_GUID BootCheckPauseSignalGuid = {
    0x073E7E01, 0x2611, 0x4E85, {0xB8, 0x96, 0xA3, 0xB6, 0x76, 0x7C, 0xBA, 0x00}};
alignas(GuidAlignment) inline constexpr EFI_GUID BootCheckResumeSignalGuid = {
    0xB9B038B0, 0xE2B6, 0x4AAB, {0x94, 0x35, 0x41, 0x65, 0xEC, 0xFE, 0xD0, 0x32}};

// "AcpiSupport", "SimpleTextInputEx", ...; "other" for a GUID not listed.
const char *GuidName(const EFI_GUID *Guid);
