// Where the build put the host images and probes.
#pragma once

inline constexpr const char *EcPlatformImagePath = EC_PLATFORM_IMAGE;
inline constexpr const char *ChipsetProbePath = CHIPSET_PROBE_MODULE;
inline constexpr const char *EcPlatformEfiPath = EC_PLATFORM_EFI;
