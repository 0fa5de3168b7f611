// The scenario the runner asked for: a QEMU firmware configuration file
// (-fw_cfg name=opt/harness/scenario,string=...), read through the fw_cfg
// I/O ports.
#pragma once
#include "platform/UefiBase.h"

// Copies the file's bytes into Buffer (at most Capacity - 1) and ends them
// with a zero byte; false when QEMU has no such file.
bool ReadFwCfgFile(const char *Name, char *Buffer, UINTN Capacity);
