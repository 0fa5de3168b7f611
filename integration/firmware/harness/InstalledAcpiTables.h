// What the firmware will hand the operating system: the tables the XSDT
// lists, read from the system configuration table's RSDP.
//   acpi-installed count 9
//   acpi-installed 7 ECDT oem _KELM_ length 193 sum-ok yes
//   acpi-installed-table 0x7 0 45 43 44 54 ...     (our OEM's tables only)
#pragma once

// False when the firmware publishes no ACPI 2.0 RSDP.
bool ReportInstalledAcpiTables();

// Installs the SSDT that QEMU gives the harness as fw_cfg file
// opt/harness/ssdt with the firmware's ACPI table protocol.
//   ssdt install length 230 key 0x9 status 0x0
bool InstallSsdtFromFwCfg();
