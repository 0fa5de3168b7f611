// A whole display and storage check over a handle database that the input
// makes: handles with graphics output, block I/O and a device path (with
// any bytes, or a null interface) in any mix and order, and failing handle
// searches and device-path lookups. The reports must be the ones that the
// check's definition gives for that database, and the run must end clean:
// both search buffers freed, the timer's event closed.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <deque>
#include <vector>

#include "FuzzScenario.h"
#include "probes/BootHealthProbe.h"
#include "hostfw/doubles/BlockIoDouble.h"
#include "hostfw/doubles/GraphicsOutputDouble.h"
#include "platform/protocols/BlockIo.h"
#include "platform/protocols/DevicePath.h"
#include "platform/protocols/GraphicsOutput.h"

namespace {

fuzzing::ResidentProbe<BootHealthProbeApi> Probe(BootHealthProbePath, "BootHealthDxe");

constexpr size_t MaxHandles = 300; // past 255, as a count byte could not hold
constexpr size_t MaxFailingLookups = 4;

enum HandleBits : uint8_t {
  HasDisplay = 1,    // graphics output
  HasBlockIo = 2,
  HasPath = 4,       // a device path of the input's bytes
  NullPath = 8,      // with HasPath: installed with a null interface
  PathFirst = 16,    // the device path installed before the other protocols
};

struct InputHandle {
  uint8_t Bits;
  size_t PathOffset; // in the arena
};

// The handle database the input describes: the failures first, so that a
// change in the handles leaves them in place.
struct Database {
  bool DisplaySearchFails;
  bool StorageSearchFails;
  std::vector<unsigned> FailingLookups; // HandleProtocol calls that fail, from 1
  std::vector<InputHandle> Handles;
  std::vector<uint8_t> PathBytes;
};

Database Decode(FuzzedDataProvider &In) {
  Database Db;
  Db.DisplaySearchFails = In.ConsumeBool();
  Db.StorageSearchFails = In.ConsumeBool();
  size_t Failing = In.ConsumeIntegralInRange<size_t>(0, MaxFailingLookups);
  for (size_t I = 0; I < Failing; ++I)
    Db.FailingLookups.push_back(In.ConsumeIntegralInRange<unsigned>(1, 2 * MaxHandles));
  size_t Count = In.ConsumeIntegralInRange<size_t>(0, MaxHandles);
  for (size_t I = 0; I < Count && In.remaining_bytes() != 0; ++I) {
    InputHandle H{In.ConsumeIntegral<uint8_t>(), Db.PathBytes.size()};
    if ((H.Bits & HasPath) != 0 && (H.Bits & NullPath) == 0) {
      std::vector<uint8_t> Bytes = In.ConsumeBytes<uint8_t>(In.ConsumeIntegralInRange<size_t>(0, 96));
      Db.PathBytes.insert(Db.PathBytes.end(), Bytes.begin(), Bytes.end());
    }
    Db.Handles.push_back(H);
  }
  return Db;
}

// The codes the check's definition gives: the display loop's lookups come
// first, one per graphics-output handle in installation order, then the
// storage loop's, one per block-I/O handle.
std::vector<uint8_t> ExpectedCodes(const Database &Db, const std::vector<const uint8_t *> &Paths,
                                   const std::vector<size_t> &DisplayOrder, const std::vector<size_t> &StorageOrder) {
  unsigned Lookup = 0;
  auto Found = [&](size_t Handle) {
    ++Lookup;
    bool Fails = std::find(Db.FailingLookups.begin(), Db.FailingLookups.end(), Lookup) != Db.FailingLookups.end();
    return !Fails && (Db.Handles[Handle].Bits & HasPath) != 0;
  };
  size_t Displays = 0;
  if (!Db.DisplaySearchFails)
    for (size_t H : DisplayOrder)
      Displays += Found(H) ? 1 : 0;
  size_t Storage = 0;
  if (!Db.StorageSearchFails)
    for (size_t H : StorageOrder)
      Storage += Found(H) && fuzzing::ReachesStorage(Paths[H]) ? 1 : 0;
  std::vector<uint8_t> Codes;
  if (Displays == 0)
    Codes.push_back(3);
  if (Storage == 0)
    Codes.push_back(4);
  if (Displays == 0 && Storage == 0)
    Codes.push_back(5);
  return Codes;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  Probe.Load();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  FuzzedDataProvider In(Data, Size);
  Database Db = Decode(In);
  fuzzing::PathArena Arena(Db.PathBytes.size());
  if (!Db.PathBytes.empty())
    std::memcpy(Arena.At(0), Db.PathBytes.data(), Db.PathBytes.size());

  hostfw::Simulator Sim;
  std::deque<hostfw::GraphicsOutputDouble> Displays;
  std::deque<hostfw::BlockIoDouble> Disks;
  const BootHealthProbeApi &Driver = Probe.Attach(Sim);
  hostfw::Firmware &Fw = Sim.Firmware();

  // Installation order decides search order: each search lists its
  // protocol's instances in the order they were installed.
  std::vector<const uint8_t *> Paths;
  std::vector<size_t> DisplayOrder;
  std::vector<size_t> StorageOrder;
  for (size_t I = 0; I < Db.Handles.size(); ++I) {
    const InputHandle &H = Db.Handles[I];
    const uint8_t *Path = (H.Bits & NullPath) != 0 ? nullptr : Arena.At(H.PathOffset);
    Paths.push_back(Path);
    EFI_HANDLE Handle = nullptr;
    auto InstallPath = [&] {
      if ((H.Bits & HasPath) != 0)
        Handle = Fw.InstallProtocol(Handle, EFI_DEVICE_PATH_PROTOCOL_GUID, const_cast<uint8_t *>(Path));
    };
    if ((H.Bits & PathFirst) != 0)
      InstallPath();
    if ((H.Bits & HasDisplay) != 0) {
      Handle = Fw.InstallProtocol(Handle, EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID, Displays.emplace_back().Interface());
      DisplayOrder.push_back(I);
    }
    if ((H.Bits & HasBlockIo) != 0) {
      Handle = Fw.InstallProtocol(Handle, EFI_BLOCK_IO_PROTOCOL_GUID, Disks.emplace_back().Interface());
      StorageOrder.push_back(I);
    }
    if ((H.Bits & PathFirst) == 0)
      InstallPath();
  }
  if (Db.DisplaySearchFails)
    Sim.Faults().FailNth(hostfw::Service::LocateHandleBuffer, 1, EFI_NOT_FOUND);
  if (Db.StorageSearchFails)
    Sim.Faults().FailNth(hostfw::Service::LocateHandleBuffer, 2, EFI_NOT_FOUND);
  for (unsigned Lookup : Db.FailingLookups)
    Sim.Faults().FailNth(hostfw::Service::HandleProtocol, Lookup, EFI_UNSUPPORTED);

  // The check as its timer runs it: signalled, at TPL_NOTIFY.
  EFI_EVENT Timer = nullptr;
  Fw.CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_NOTIFY, Driver.CheckBootDevices, nullptr, &Timer, "BootHealthDxe");
  Fw.SignalEvent(Timer);

  fuzzing::Require(Sim.Hardware().Ec.ReportedCodes() == ExpectedCodes(Db, Paths, DisplayOrder, StorageOrder),
                   "the reports are not the ones the check's definition gives", Sim);
  fuzzing::Require(Fw.Event(Timer)->Closed, "the check left its timer's event open", Sim);
  fuzzing::RequireClean(Sim);
  return 0;
}
