// The Setup variable's content and size, from the input; its first byte
// also says whether the variable exists and whether GetVariable fails, its
// second what the platform data area holds. The options that the entry hands
// to the control protocol and mirrors into the area must be bytes 48 and 49
// of a variable that fits the 3370-byte buffer and holds them, and zero
// otherwise; no other bit of the area may change.
#include <fuzzer/FuzzedDataProvider.h>

#include <optional>
#include <vector>

#include "FuzzScenario.h"
#include "probes/EcPlatformProbe.h"
#include "support/DriverFacts.h"
#include "hostfw/doubles/PlatformControlDouble.h"
#include "hostfw/doubles/PlatformDataDouble.h"

namespace {

fuzzing::ResidentProbe<EcPlatformProbeApi> Probe(EcPlatformProbePath, "EcPlatformDxe");

using driver_facts::SetupBufferSize;
constexpr size_t OptionAOffset = driver_facts::SetupOptionAOffset;
constexpr size_t OptionBOffset = driver_facts::SetupOptionBOffset;
constexpr size_t AreaOptionA = 0x8A;
constexpr size_t AreaOptionB = 0xB7;
constexpr size_t AreaFlags[] = {0x11, 0x12, 0x13};

enum ModeBits : uint8_t { Missing = 1, ReadFails = 2 };

// The option a member was called with, when it was called once.
std::optional<uint64_t> OptionPassed(const hostfw::Simulator &Sim, hostfw::Service Member) {
  auto Calls = Sim.Trace().Calls(Member);
  return Calls.size() == 1 && Calls[0].Args.size() == 1 ? std::optional(Calls[0].Args[0]) : std::nullopt;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  Probe.Load();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Bytes, size_t Size) {
  FuzzedDataProvider In(Bytes, Size);
  uint8_t Mode = In.ConsumeIntegral<uint8_t>();
  uint8_t Fill = In.ConsumeIntegral<uint8_t>();
  std::vector<uint8_t> Setup = In.ConsumeRemainingBytes<uint8_t>();

  hostfw::Simulator Sim;
  hostfw::PlatformDataDouble Area;
  hostfw::PlatformControlDouble Control;
  const EcPlatformProbeApi &Driver = Probe.Attach(Sim);
  Sim.Firmware().InstallProtocol(nullptr, PlatformDataProtocolGuid, Area.Interface());
  Sim.Firmware().InstallProtocol(nullptr, PlatformControlProtocolGuid, Control.Interface());
  Area.FillArea(Fill);
  if ((Mode & Missing) == 0)
    Sim.Firmware().SetVariable(u"Setup", driver_facts::SetupGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS, Setup);
  if ((Mode & ReadFails) != 0)
    Sim.Faults().FailNth(hostfw::Service::GetVariable, 1, EFI_DEVICE_ERROR);

  // The whole start-up: nothing else of it touches the area or the control protocol.
  fuzzing::Require(Driver.Start(Sim.FindImage("EcPlatformDxe")->Handle(), Sim.Firmware().SystemTable()) == EFI_SUCCESS,
                   "the entry failed", Sim);

  bool Read = (Mode & (Missing | ReadFails)) == 0 && Setup.size() > OptionBOffset && Setup.size() <= SetupBufferSize;
  uint8_t A = Read ? Setup[OptionAOffset] : 0;
  uint8_t B = Read ? Setup[OptionBOffset] : 0;
  fuzzing::Require(OptionPassed(Sim, hostfw::Service::SetOptionA) == A, "option A passed on", Sim);
  fuzzing::Require(OptionPassed(Sim, hostfw::Service::SetOptionB) == B, "option B passed on", Sim);
  for (size_t Offset = 0; Offset < hostfw::PlatformDataDouble::AreaSize; ++Offset) {
    uint8_t Expected = Fill;
    if (Offset == AreaOptionA)
      Expected = static_cast<uint8_t>((Fill & ~1) | (A != 1 ? 1 : 0));
    else if (Offset == AreaOptionB)
      Expected = static_cast<uint8_t>((Fill & ~1) | (B != 0 ? 1 : 0));
    else if (std::find(std::begin(AreaFlags), std::end(AreaFlags), Offset) != std::end(AreaFlags))
      Expected = 0; // the control double's flags are 0
    fuzzing::Require(Area.AreaByte(Offset) == Expected, "area byte " + hostfw::Hex(Offset), Sim);
  }
  fuzzing::RequireClean(Sim);
  return 0;
}
