// A double of the Framework ACPI support protocol. SetAcpiTable behaves as
// the real service does for what the drivers rely on: it copies the table
// during the call, computes the checksum over Length bytes when asked, gives
// a new handle for handle 0 and replaces the table of a known handle. Each
// call is reported, then the stored copy as hex lines:
//   acpi SetAcpiTable instance 1 buffer-checksum 0x0 checksum-flag 1 version 0x1E
//        handle-in 0x0 handle-out 0xA001 new length 193 tpl 4
//   acpi-table 0xA001 0000 45 43 44 54 ...
// Every instance installed is a new handle; instances are counted from 1.
#pragma once

void InstallAcpiSupportDouble();
