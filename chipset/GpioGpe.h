// The GPE number of a GPIO pad, from the GPE routing that the PMC's
// GPIO_CFG register gives for the three 32-bit GPE0 blocks.
#pragma once
#include "../platform/UefiBase.h"

// A pad: chipset ID (a PchSeries code) in bits 31..24, group index in bits
// 23..16, pad number within the group in bits 15..0.
typedef UINT32 GpioPad;

constexpr UINT32 GpioPadChipsetId(GpioPad Pad) { return Pad >> 24; }
constexpr UINT32 GpioPadGroupIndex(GpioPad Pad) { return (Pad >> 16) & 0xFF; }
constexpr UINT32 GpioPadNumber(GpioPad Pad) { return Pad & 0xFFFF; }

// The GPE of any pad whose group none of the GPE0 blocks is routed to.
constexpr UINT32 GpioGpeShared = 111;

// Whether the LPC bridge's device ID was found in the H or the LP set; a
// 32-bit value, NotSupported (2) at load.
enum class PchSupport : UINT32 { Supported = 1, NotSupported = 2 };
extern PchSupport PchSupportCache;

// EFI_UNSUPPORTED: the pad is of another family than the running PCH, or the
// PCH is not identified. EFI_INVALID_PARAMETER: no such group or pad.
// EFI_DEVICE_ERROR: the PMC does not answer, so GPIO_CFG cannot be read.
// GpeNumber is written only on success.
EFI_STATUS GetGpioPadGpeNumber(GpioPad Pad, UINT32 *GpeNumber);
