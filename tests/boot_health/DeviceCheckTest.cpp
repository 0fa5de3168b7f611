// The display and storage check: which handles count, the device-path walk
// with malformed paths among them, many handles, and failing services.
#include <functional>

#include "BootHealthTest.h"

namespace boot_health_test {
namespace {

using hostfw::Service;

using hostfw::TraceEntry;

class DeviceCheck : public BootHealthTest {
protected:
  // Starts the driver and lets its first check run.
  void StartAndCheck() {
    ASSERT_EQ(StartDriver(), EFI_SUCCESS);
    RunUntil(hostfw::Seconds(6));
  }
  // The codes of the check, the start's 0 left out.
  std::vector<uint8_t> CheckCodes() const {
    std::vector<uint8_t> All = Codes();
    EXPECT_FALSE(All.empty());
    return std::vector<uint8_t>(All.begin() + (All.empty() ? 0 : 1), All.end());
  }
};

using CodeList = std::vector<uint8_t>;

// ---------------------------------------------------------------- presence

struct PresenceCase {
  const char *Name;
  bool Display;
  bool Storage;
  CodeList Expected;
};

void PrintTo(const PresenceCase &C, std::ostream *Out) { *Out << C.Name; }

class DevicePresence : public DeviceCheck, public ::testing::WithParamInterface<PresenceCase> {};

// Scenario: a display and a storage device are there or not; the check reports what is missing, 3 before the block-I/O search.
TEST_P(DevicePresence, Check_ReportsWhatIsMissing) {
  if (GetParam().Display)
    Devices.AddDisplay(DisplayPath());
  if (GetParam().Storage)
    Devices.AddBlockDevice(SataDisk());
  StartAndCheck();
  EXPECT_EQ(CheckCodes(), GetParam().Expected);

  std::vector<TraceEntry> Searches = Sim.Trace().Calls(Service::LocateHandleBuffer);
  ASSERT_EQ(Searches.size(), 2u);
  EXPECT_TRUE(Searches[0].Mentions(EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID));
  EXPECT_TRUE(Searches[1].Mentions(EFI_BLOCK_IO_PROTOCOL_GUID));
  auto Reports = Ec().Reports();
  if (!GetParam().Display) { // code 3 is complete before the block-I/O search begins
    ASSERT_GE(Reports.size(), 2u);
    EXPECT_LT(Reports[1].Time, Searches[1].Time);
  }
  EXPECT_EQ(Sim.Trace().Calls(Service::FreePool).size(), static_cast<size_t>(GetParam().Display + GetParam().Storage));
  EXPECT_EQ(Sim.Trace().Calls(Service::CloseEvent).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Devices, DevicePresence,
                         ::testing::Values(PresenceCase{"Both", true, true, {}},
                                           PresenceCase{"NoDisplay", false, true, {3}},
                                           PresenceCase{"NoStorage", true, false, {4}},
                                           PresenceCase{"Neither", false, false, {3, 4, 5}}),
                         [](const ::testing::TestParamInfo<PresenceCase> &Info) { return std::string(Info.param.Name); });

// Scenario: a display handle without a device path and no storage; the check's calls and reports in order, the display search's buffer released after the reports.
TEST_F(DeviceCheck, Check_CallsAndReportsInOrder) {
  Devices.AddDisplay(std::nullopt);
  ASSERT_EQ(StartDriver(), EFI_SUCCESS);
  size_t Mark = Sim.Trace().Mark();
  RunUntil(hostfw::Seconds(6));

  // Each call by its service, and each report as the code byte written to the data port.
  auto Call = [](Service S) { return std::string(hostfw::NameOf(S)); };
  std::vector<std::string> Steps;
  for (const TraceEntry &E : Sim.Trace().Since(Mark)) {
    if (E.Kind == hostfw::TraceKind::Call)
      Steps.push_back(Call(E.Service));
    else if (E.Kind == hostfw::TraceKind::PortWrite && E.Address == EcDataPort && E.Value != 0x34 &&
             E.Value != 0xFF)
      Steps.push_back("report " + std::to_string(E.Value));
  }
  EXPECT_EQ(Steps, (std::vector<std::string>{Call(Service::LocateHandleBuffer), Call(Service::HandleProtocol), "report 3",
                                             Call(Service::LocateHandleBuffer), "report 4", "report 5",
                                             Call(Service::FreePool), Call(Service::CloseEvent)}));
}

// ---------------------------------------------------------------- displays

struct DisplayCase {
  const char *Name;
  std::vector<bool> WithPath; // one graphics-output handle each, with a device path or not
  bool Code3;
  size_t HandleProtocolCalls;
};

void PrintTo(const DisplayCase &C, std::ostream *Out) { *Out << C.Name; }

class DisplayCount : public DeviceCheck, public ::testing::WithParamInterface<DisplayCase> {};

// Scenario: graphics-output handles with and without device paths; one with a path is a display.
TEST_P(DisplayCount, Displays_CountOnlyWithDevicePath) {
  for (bool WithPath : GetParam().WithPath)
    Devices.AddDisplay(WithPath ? std::optional(DisplayPath()) : std::nullopt);
  Devices.AddBlockDevice(SataDisk());
  size_t Mark = Sim.Trace().Mark();
  StartAndCheck();
  EXPECT_EQ(CheckCodes(), GetParam().Code3 ? CodeList{3} : CodeList{});
  // The block-I/O search asks the disk for its path; the rest are the display count's.
  EXPECT_EQ(Sim.Trace().Calls(Service::HandleProtocol, Mark).size(), GetParam().HandleProtocolCalls + 1);
}

INSTANTIATE_TEST_SUITE_P(Handles, DisplayCount,
                         ::testing::Values(DisplayCase{"NoGraphicsHandle", {}, true, 0},
                                           DisplayCase{"NoneWithPath", {false, false}, true, 2},
                                           DisplayCase{"OneWithPathAmongOthers", {false, true, false}, false, 3}),
                         [](const ::testing::TestParamInfo<DisplayCase> &Info) { return std::string(Info.param.Name); });

// ---------------------------------------------------------------- storage paths

struct PathCase {
  const char *Name;
  DevicePathBytes Path;
  UINTN Counted;
};

void PrintTo(const PathCase &C, std::ostream *Out) { *Out << C.Name; }

class StoragePath : public BootHealthProbeTest, public ::testing::WithParamInterface<PathCase> {};

// Scenario: one block-I/O handle with the given path; it counts if its first PCI node is the SATA or the eMMC controller.
TEST_P(StoragePath, FirstPciNode_DecidesWhetherCounted) {
  Devices.AddBlockDevice(GetParam().Path);
  EXPECT_EQ(Probe().CountPciStorageDevices(), GetParam().Counted);
  EXPECT_EQ(Sim.Trace().Calls(Service::FreePool).size(), 1u);
}

DevicePathBytes Root() { return DevicePathBytes().PciRoot(); }

INSTANTIATE_TEST_SUITE_P(
    Paths, StoragePath,
    ::testing::Values(
        PathCase{"Sata", SataDisk(), 1}, PathCase{"Emmc", EmmcCard(), 1},
        PathCase{"SataPartition", Root().Pci(0x17, 0).Sata(0).HardDrive(1).End(), 1},
        PathCase{"PciNodeFirst", DevicePathBytes().Pci(0x17, 0).End(), 1},
        // device and function must match the same entry
        PathCase{"EmmcDeviceSataFunction", Root().Pci(0x1E, 0).End(), 0},
        PathCase{"SataDeviceEmmcFunction", Root().Pci(0x17, 4).End(), 0},
        // judged by the root port, not by the device behind it
        PathCase{"BehindRootPort", Root().Pci(0x1C, 0).Pci(0x17, 0).Sata(0).End(), 0},
        PathCase{"NvmeBehindRootPort", Root().Pci(0x1D, 0).Pci(0x00, 0).End(), 0},
        PathCase{"NoPciNode", DevicePathBytes().MemoryMapped(0x1000000, 0x1FFFFFF).End(), 0},
        PathCase{"OnlyEnd", DevicePathBytes().End(), 0},
        // any end node ends the walk: only the first instance is searched
        PathCase{"PciInSecondInstance", Root().EndInstance().Pci(0x17, 0).End(), 0},
        PathCase{"EndOfOtherSubtype", Root().Node(0x7F, 0x22, 4).Pci(0x17, 0).End(), 0},
        // a node is stepped over by its Length, however long
        PathCase{"LongNodeStepped", Root().Node(0x04, 0x03, 24, std::vector<uint8_t>(20, 0xEE)).Pci(0x17, 0).End(), 1},
        PathCase{"HeaderOnlyNodeStepped", Root().Node(0x03, 0x0A, 4).Pci(0x1E, 4).End(), 1},
        // Length is 16-bit little-endian: a walk that misreads 260 lands on an end-type byte
        PathCase{"NodeOf260BytesStepped", Root().Node(0x04, 0x03, 260, std::vector<uint8_t>(256, 0x7F)).Pci(0x17, 0).End(), 1},
        // a Length below the node header would not move the walk on: no PCI node
        PathCase{"ZeroLength", Root().Node(0x03, 0x12, 0, {0, 0, 0xFF, 0xFF, 0, 0}).Pci(0x17, 0).End(), 0},
        // the bytes after the short node read as a SATA PCI node to a walk that steps 2 or 3 bytes on
        PathCase{"LengthTwo", DevicePathBytes().Node(0x03, 0x0A, 2).Node(0x06, 0x00, 0xEEEE).Pci(0x17, 0).End(), 0},
        PathCase{"LengthThree", DevicePathBytes().Node(0x03, 0x0A, 3).Node(0xAA, 0x05, 0xEE00).Pci(0x17, 0).End(), 0},
        PathCase{"PciNodeOfLengthZero", DevicePathBytes().Node(0x01, 0x01, 0, {0x00, 0x17}).End(), 0}),
    [](const ::testing::TestParamInfo<PathCase> &Info) { return std::string(Info.param.Name); });

class StorageCount : public BootHealthProbeTest {};

// Scenario: a block-I/O handle whose device path protocol carries a null interface, then a SATA disk; the null path has no PCI node and adds nothing, and the disk still counts (found by fuzzing the check).
TEST_F(StorageCount, NullDevicePath_AddsNothing) {
  hostfw::BlockIoDouble Disk;
  EFI_HANDLE Handle = Sim.Firmware().InstallProtocol(nullptr, EFI_BLOCK_IO_PROTOCOL_GUID, Disk.Interface());
  Sim.Firmware().InstallProtocol(Handle, EFI_DEVICE_PATH_PROTOCOL_GUID, nullptr);
  Devices.AddBlockDevice(SataDisk());
  EXPECT_EQ(Probe().CountPciStorageDevices(), 1u);
}

// Scenario: a disk with two partitions, an eMMC card and devices that do not count, in mixed order; each matching handle counts on its own, and no earlier handle's node stands in for a later one.
TEST_F(StorageCount, Handles_EachMatchingCountsOnItsOwn) {
  Devices.AddBlockDevice(SataDisk());
  Devices.AddBlockDevice(DevicePathBytes().MemoryMapped(0x1000, 0x1FFF).End()); // after a match: still not counted
  Devices.AddBlockDevice(Root().Pci(0x17, 0).Sata(0).HardDrive(1).End());
  Devices.AddBlockDevice(std::nullopt); // no device path
  Devices.AddBlockDevice(Root().Pci(0x17, 0).Sata(0).HardDrive(2).End());
  Devices.AddBlockDevice(DevicePathBytes().Node(0x01, 0x01, 0, {0x00, 0x17}).End());
  Devices.AddBlockDevice(EmmcCard());
  EXPECT_EQ(Probe().CountPciStorageDevices(), 4u);
}

// Scenario: 300 handles in each search, only the last of each a display or a storage device; every handle is visited and nothing is reported.
TEST_F(DeviceCheck, ManyHandles_EveryHandleVisited) {
  constexpr size_t Many = 300;
  for (size_t I = 0; I + 1 < Many; ++I) {
    Devices.AddDisplay(std::nullopt);
    Devices.AddBlockDevice(Root().Pci(0x1C, 0).End());
  }
  Devices.AddDisplay(DisplayPath());
  Devices.AddBlockDevice(SataDisk());
  size_t Mark = Sim.Trace().Mark();
  StartAndCheck();
  EXPECT_EQ(CheckCodes(), CodeList{});
  EXPECT_EQ(Sim.Trace().Calls(Service::HandleProtocol, Mark).size(), 2 * Many);
  EXPECT_EQ(Sim.Trace().Calls(Service::FreePool, Mark).size(), 2u);
}

// ---------------------------------------------------------------- failures

struct FailureCase {
  const char *Name;
  std::function<void(hostfw::Faults &)> Faults;
  CodeList Expected;
};

void PrintTo(const FailureCase &C, std::ostream *Out) { *Out << C.Name; }

class DeviceCheckFailure : public DeviceCheck, public ::testing::WithParamInterface<FailureCase> {};

// Scenario: a display and a disk are there but a service fails; what the failing search or lookup concerns counts as missing.
TEST_P(DeviceCheckFailure, FailingService_CountsAsMissing) {
  AddDisplayAndDisk();
  GetParam().Faults(Sim.Faults());
  StartAndCheck();
  EXPECT_EQ(CheckCodes(), GetParam().Expected);
  EXPECT_EQ(Sim.Trace().Calls(Service::CloseEvent).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Services, DeviceCheckFailure,
    ::testing::Values(
        FailureCase{"GraphicsSearch", [](hostfw::Faults &F) { F.FailNth(Service::LocateHandleBuffer, 1, EFI_NOT_FOUND); }, {3}},
        FailureCase{"BlockIoSearch", [](hostfw::Faults &F) { F.FailNth(Service::LocateHandleBuffer, 2, EFI_OUT_OF_RESOURCES); },
                    {4}},
        FailureCase{"EverySearch", [](hostfw::Faults &F) { F.FailEvery(Service::LocateHandleBuffer, EFI_NOT_FOUND); },
                    {3, 4, 5}},
        FailureCase{"DisplayPathLookup", [](hostfw::Faults &F) { F.FailNth(Service::HandleProtocol, 1, EFI_UNSUPPORTED); }, {3}},
        FailureCase{"EveryPathLookup", [](hostfw::Faults &F) { F.FailEvery(Service::HandleProtocol, EFI_UNSUPPORTED); },
                    {3, 4, 5}}),
    [](const ::testing::TestParamInfo<FailureCase> &Info) { return std::string(Info.param.Name); });

EFI_LOCATE_HANDLE_BUFFER RealLocateHandleBuffer = nullptr;

// The display search succeeds with a count of two and no buffer; the others are real.
EFI_STATUS EFIAPI DisplaySearchWithoutBuffer(EFI_LOCATE_SEARCH_TYPE Type, EFI_GUID *Guid, VOID *Key, UINTN *Count,
                                             EFI_HANDLE **Buffer) {
  if (!GuidEquals(*Guid, EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID))
    return RealLocateHandleBuffer(Type, Guid, Key, Count, Buffer);
  *Count = 2;
  *Buffer = nullptr;
  return EFI_SUCCESS;
}

// Scenario: a display and a disk are there, but the display search returns a count with no buffer; no display counts, nothing is freed for it, the disk still counts.
TEST_F(DeviceCheck, DisplaySearchWithoutBuffer_CountsAsNoDisplay) {
  AddDisplayAndDisk();
  EFI_BOOT_SERVICES *Bs = Sim.Firmware().BootServices();
  RealLocateHandleBuffer = Bs->LocateHandleBuffer;
  Bs->LocateHandleBuffer = DisplaySearchWithoutBuffer;
  StartAndCheck();
  EXPECT_EQ(CheckCodes(), CodeList{3});
  EXPECT_EQ(Sim.Trace().Calls(Service::FreePool).size(), 1u);
}

} // namespace
} // namespace boot_health_test
