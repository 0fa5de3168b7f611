// The drivers' facts that the tests check against, declared once for all of
// them. They are written out here rather than taken from the drivers'
// sources, so that a wrong constant in a driver fails a test.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/UefiBase.h"

namespace driver_facts {

// The EC mailbox: data port, and command port (status when read).
constexpr uint16_t EcDataPort = 0x257;
constexpr uint16_t EcStatusPort = 0x258;
// Each EC mailbox wait, and the drain of pending output, gives up after
// this many PM timer delays.
constexpr uint32_t EcWaitDelays = 5001;

constexpr uint16_t PmTimerPort = 0x1808;

// The 8042: data port, and command port (status when read).
constexpr uint16_t KbcDataPort = 0x60;
constexpr uint16_t KbcStatusPort = 0x64;
// Status reads after which an 8042 wait gives up.
constexpr uint32_t KbcWaitBound = 100000;

// The Setup variable: its GUID, the buffer it is read into, and the two options.
constexpr EFI_GUID SetupGuid = {0xEC87D643, 0xEBA4, 0x4BB5, {0xA1, 0xE5, 0x3F, 0x3E, 0x36, 0xB2, 0x0D, 0xA9}};
constexpr size_t SetupBufferSize = 3370;
constexpr size_t SetupOptionAOffset = 48;
constexpr size_t SetupOptionBOffset = 49;

// The hotkey: the scan code its key notification matches, and the software
// SMI each matching keystroke raises.
constexpr UINT16 HotkeyScanCode = 0x23;
constexpr uint8_t HotkeySmiCommand = 0xA5;
constexpr uint8_t HotkeySmiData = 1;

// The boot check's delay, in the 100 ns units of SetTimer.
constexpr uint64_t BootCheckDelay = 50'000'000;

} // namespace driver_facts
