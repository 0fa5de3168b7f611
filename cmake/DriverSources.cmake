# The driver sources, shared by the firmware build and the host build.
set(SRC ${CMAKE_SOURCE_DIR})

set(CHIPSET_SOURCES
    ${SRC}/chipset/PchSeries.cpp
    ${SRC}/chipset/GpioGroupTables.cpp)

# The GPE number of a GPIO pad: only the EC platform image resolves one.
set(GPIO_GPE_SOURCES
    ${SRC}/chipset/GpioGpe.cpp)

set(EC_PLATFORM_SOURCES
    ${SRC}/platform/ServiceBinding.cpp
    ${SRC}/platform/HandleSearch.cpp
    ${CHIPSET_SOURCES}
    ${GPIO_GPE_SOURCES}
    ${SRC}/ec_platform/ImageEntry.cpp
    ${SRC}/ec_platform/EcPlatformEntry.cpp
    ${SRC}/ec_platform/PlatformInterfaces.cpp
    ${SRC}/ec_platform/SetupAndControllerFlags.cpp
    ${SRC}/ec_platform/Ecdt.cpp
    ${SRC}/ec_platform/Hotkey.cpp
    ${SRC}/ec_platform/KeyboardController.cpp)

# BootHealthDxe needs the PCH identification and the GPIO group tables of
# the chipset support, and nothing else of it.
set(BOOT_HEALTH_SOURCES
    ${SRC}/platform/ServiceBinding.cpp
    ${SRC}/platform/HandleSearch.cpp
    ${SRC}/chipset/PchSeries.cpp
    ${SRC}/chipset/GpioGroupTables.cpp
    ${SRC}/boot_health/ImageEntry.cpp
    ${SRC}/boot_health/BootCheck.cpp
    ${SRC}/boot_health/DeviceCheck.cpp
    ${SRC}/boot_health/EcMailbox.cpp
    ${SRC}/boot_health/SmiSourceGuard.cpp)

# The scenario script's words and command tables: the harness's, the
# stand-in's and the host tests' (freestanding).
set(SCENARIO_SCRIPT_SOURCES
    ${SRC}/scenario_script/ScriptWords.cpp
    ${SRC}/scenario_script/ScriptCommands.cpp)

# The harness code that plays the notebook firmware's other modules, linked
# into the harness application and into the stand-in driver alike.
set(HARNESS_LIBRARY_SOURCES
    ${SRC}/platform/ServiceBinding.cpp
    ${SCENARIO_SCRIPT_SOURCES}
    ${SRC}/integration/firmware/harness/Scenario.cpp
    ${SRC}/integration/firmware/report/Report.cpp
    ${SRC}/integration/firmware/harness/DebugPort.cpp
    ${SRC}/integration/firmware/harness/FwCfg.cpp
    ${SRC}/integration/firmware/harness/Clock.cpp
    ${SRC}/integration/firmware/harness/Guids.cpp
    ${SRC}/integration/firmware/harness/ImageRegistry.cpp
    ${SRC}/integration/firmware/harness/ImageLoader.cpp
    ${SRC}/integration/firmware/harness/LinuxBoot.cpp
    ${SRC}/integration/firmware/harness/ServiceSpy.cpp
    ${SRC}/integration/firmware/harness/FaultPlan.cpp
    ${SRC}/integration/firmware/harness/SetupVariable.cpp
    ${SRC}/integration/firmware/harness/PlatformDoubles.cpp
    ${SRC}/integration/firmware/harness/AcpiSupportDouble.cpp
    ${SRC}/integration/firmware/harness/InstalledAcpiTables.cpp
    ${SRC}/double_rules/AcpiSupportRules.cpp
    ${SRC}/double_rules/AcpiSupportCases.cpp
    ${SRC}/integration/firmware/harness/SmmControlDouble.cpp
    ${SRC}/integration/firmware/harness/KeyboardDouble.cpp
    ${SRC}/integration/firmware/harness/KbcProbe.cpp
    ${SRC}/integration/firmware/harness/Ps2Keyboard.cpp
    ${SRC}/integration/firmware/harness/FakePch.cpp
    ${SRC}/integration/firmware/harness/CompilerSupport.cpp)

# The harness application, which loads and starts the drivers itself
# (firmware build only).
set(HARNESS_SOURCES
    ${HARNESS_LIBRARY_SOURCES}
    ${SRC}/integration/firmware/harness/HarnessMain.cpp)

# The stand-in driver of the firmware image, dispatched by the DXE core
# ahead of ours (firmware build only).
set(STANDIN_SOURCES
    ${HARNESS_LIBRARY_SOURCES}
    ${SRC}/integration/firmware/standin/StandInMain.cpp
    ${SRC}/integration/firmware/standin/DispatchWatch.cpp)
