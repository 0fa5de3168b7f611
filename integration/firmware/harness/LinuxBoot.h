// Starts a Linux kernel from the harness, once the scenario has put the
// drivers' tables in place. QEMU's -kernel would start it from the boot
// manager before any boot application runs.
#pragma once
#include "platform/UefiBase.h"

// Loads vmlinuz.efi (the kernel's EFI stub) from the harness's volume and
// starts it with the command line of fw_cfg file opt/harness/linux-cmdline;
// returns only when the kernel could not be started.
//   linux start at-ms 5321 cmdline console=ttyS0 ...
//   linux load 0x8000000000000003      (the firmware refused the image)
bool StartLinux(EFI_HANDLE HarnessImage);
