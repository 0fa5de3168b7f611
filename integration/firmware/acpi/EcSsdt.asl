/*
 * The notebook's EC in the ACPI namespace, for q35, whose DSDT has no LPC
 * bridge device of this name: the bridge at 00:1F.0 and the EC under it, at
 * the namepath the ECDT carries. The GPE is the build's EC_GPE, which must be
 * the one the ECDT carries for the platform's GPIO routing: an OS uses the
 * ECDT's GPE for the EC and would otherwise find two disagreeing sources.
 */
#include "EcGpe.h"

DefinitionBlock ("", "SSDT", 2, "_KELM_", "EcSsdt", 0x00000001)
{
    External (\_SB.PCI0, DeviceObj)

    Scope (\_SB.PCI0)
    {
        Device (LPCB)
        {
            Name (_ADR, 0x001F0000)

            Device (EC0)
            {
                Name (_HID, EisaId ("PNP0C09"))
                Name (_UID, Zero)
                Name (_GPE, EC_GPE)
                Name (_CRS, ResourceTemplate ()
                {
                    IO (Decode16, 0x0062, 0x0062, 0x00, 0x01)
                    IO (Decode16, 0x0066, 0x0066, 0x00, 0x01)
                })
                Method (_STA, 0, NotSerialized)
                {
                    Return (0x0F)
                }
            }
        }
    }
}
