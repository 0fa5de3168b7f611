// Where the build put the images (the probes: ProbeModule.h).
#pragma once

inline constexpr const char *EcPlatformImagePath = EC_PLATFORM_IMAGE;
inline constexpr const char *BootHealthImagePath = BOOT_HEALTH_IMAGE;
inline constexpr const char *EcPlatformEfiPath = EC_PLATFORM_EFI;
inline constexpr const char *BootHealthEfiPath = BOOT_HEALTH_EFI;
