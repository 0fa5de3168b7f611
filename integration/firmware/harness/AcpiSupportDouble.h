// The Framework ACPI support protocol, played two ways. Both follow the
// rules every ACPI support service of the project shares
// (double_rules/AcpiSupportRules.h), and every instance of one kind shares
// that kind's table set:
// - a double that keeps the tables to itself (acpi);
// - a bridge to the firmware's own EFI_ACPI_TABLE_PROTOCOL (acpi-bridge): a
//   new table is installed there, a replacement uninstalls the old one and
//   installs the new, a removal uninstalls.
// Each call is reported, then the service's copy as hex lines:
//   acpi SetAcpiTable instance 1 buffer-checksum 0x0 checksum-flag 1 version 0x1E
//        handle-in 0x0 handle-out 0xA001 new length 193 tpl 4
//   acpi-table 0xA001 0000 45 43 44 54 ...
// and the bridge's calls on the firmware:
//   acpi-bridge InstallAcpiTable length 193 key 0x3 status 0x0
// Instances are counted from 1 across both kinds.
#pragma once

void InstallAcpiSupportDouble();
void InstallAcpiSupportBridge();
// Forgets the instances and the doubles' tables, so that the next instance
// is number 1 and hands out the first handle again; the spy's undo
// uninstalls their protocols. The bridge's tables stay with the firmware.
void ForgetAcpiSupportDoubles();

// Runs the shared SetAcpiTable cases on a fresh double of the keeping kind:
//   acpi-case new-with-checksum status 0x0 handle 0xB001 agrees yes
void RunAcpiSupportCasesOnDouble();
