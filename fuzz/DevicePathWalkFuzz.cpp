// The device-path walk of the storage count: one block-I/O handle whose
// device path is the input, held as firmware holds a path. The count must be
// the one the walk's definition gives, and the run must end clean.
#include <cstring>

#include "FuzzScenario.h"
#include "probes/BootHealthProbe.h"
#include "hostfw/doubles/BlockIoDouble.h"
#include "platform/protocols/DevicePath.h"

namespace {
fuzzing::ResidentProbe<BootHealthProbeApi> Probe(BootHealthProbePath, "BootHealthDxe");
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  Probe.Load();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  fuzzing::PathArena Path(Size);
  if (Size != 0)
    std::memcpy(Path.At(0), Data, Size);
  hostfw::Simulator Sim;
  hostfw::BlockIoDouble Disk;
  const BootHealthProbeApi &Driver = Probe.Attach(Sim);
  EFI_HANDLE Handle = Sim.Firmware().InstallProtocol(nullptr, EFI_BLOCK_IO_PROTOCOL_GUID, Disk.Interface());
  Sim.Firmware().InstallProtocol(Handle, EFI_DEVICE_PATH_PROTOCOL_GUID, Path.At(0));

  UINTN Count = Driver.CountPciStorageDevices();
  fuzzing::Require(Count == (fuzzing::ReachesStorage(Path.At(0)) ? 1u : 0u),
                   "the storage count is not the one the walk's definition gives", Sim);
  fuzzing::RequireClean(Sim);
  return 0;
}
