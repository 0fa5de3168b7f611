// Where the build put the host images and probes.
#pragma once

inline constexpr const char *EcPlatformImagePath = EC_PLATFORM_IMAGE;
inline constexpr const char *BootHealthImagePath = BOOT_HEALTH_IMAGE;
inline constexpr const char *ChipsetProbePath = CHIPSET_PROBE_MODULE;
inline constexpr const char *BootHealthProbePath = BOOT_HEALTH_PROBE_MODULE;
inline constexpr const char *EcPlatformEfiPath = EC_PLATFORM_EFI;
inline constexpr const char *BootHealthEfiPath = BOOT_HEALTH_EFI;
