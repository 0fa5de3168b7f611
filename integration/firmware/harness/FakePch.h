// A fake PCH inside the real firmware. QEMU gives the machine two
// ivshmem-plain devices whose shared-memory BARs are files the runner
// presets (device IDs, PWRMBASE, GPIO_CFG, trap and SMI enable registers)
// and reads back after the boot. The harness moves the BARs to the PCH's
// fixed addresses, the PCI Express configuration window at 0xE0000000 and
// the private configuration registers at 0xFD000000, once it has checked
// that no other BAR and no configuration window lies there.
//   fakepch <window> device 00:10.0 bar 0xC1000000 -> 0xE0000000 status ok
#pragma once
#include "platform/UefiBase.h"

// True when both windows are in place and show the runner's marker.
bool MapFakePch();

// Writes the PWRM GPIO_CFG register of the fake PCH (PWRMBASE as the runner
// presets it), as a platform that reroutes the GPIO groups would.
//   gpio-cfg set 0x44
void SetFakeGpioCfg(UINT32 Value);

// Plays an SMI handler that changes SMI sources while a mailbox report is
// under way: a periodic timer at TPL_NOTIFY watches the SMI enable bit of
// the mailbox's GPIO pad (GPP_E pad 15 of the LP PCH) and, the first time it
// finds it off, changes group 0's SMI enable register and the enable bits
// of I/O traps 0 and 1, then stops.
//   meddle pad-smi-off at-us 2345 group0 0x11110001 -> 0xDEAD0000 trap0 ... trap1 ...
void ArmGuardMeddler();
