// The scene kit of the EcPlatformDxe tests: the notebook firmware's platform
// protocols, the ACPI support service, SMM control and a console's keyboard
// and pointer, each installed only when a test asks for it.
#pragma once
#include <set>
#include <string>
#include <vector>

#include "hostfw/doubles/AcpiSupportDouble.h"
#include "hostfw/doubles/PlatformControlDouble.h"
#include "hostfw/doubles/PlatformDataDouble.h"
#include "hostfw/doubles/SimplePointerDouble.h"
#include "hostfw/doubles/SmmControl2Double.h"
#include "hostfw/doubles/TextInputExDouble.h"
#include "support/DriverFacts.h"
#include "support/Images.h"
#include "support/SimulatorTest.h"

namespace ec_platform_test {

inline constexpr const char *ImageName = "EcPlatformDxe";

// The members of the two platform protocols.
inline const std::set<hostfw::Service> PlatformMembers = {
    hostfw::Service::GetPlatformDataArea, hostfw::Service::Prepare,    hostfw::Service::PollPending,
    hostfw::Service::GetFlagA,            hostfw::Service::GetFlagB,   hostfw::Service::GetFlagC,
    hostfw::Service::SetOptionA,          hostfw::Service::SetOptionB};

class EcPlatformScene : public testing_support::SimulatorTest {
protected:
  hostfw::PlatformDataDouble Data;
  hostfw::PlatformControlDouble Control;
  hostfw::AcpiSupportDouble Acpi;
  hostfw::SmmControl2Double Smm;
  hostfw::TextInputExDouble Keyboard{"keyboard"};
  hostfw::SimplePointerDouble Pointer;

  void InstallPlatformProtocols() {
    Sim.Firmware().InstallProtocol(nullptr, PlatformDataProtocolGuid, Data.Interface());
    Sim.Firmware().InstallProtocol(nullptr, PlatformControlProtocolGuid, Control.Interface());
  }
  EFI_HANDLE InstallAcpiSupport(hostfw::AcpiSupportDouble &Instance) {
    return Sim.Firmware().InstallProtocol(nullptr, EFI_ACPI_SUPPORT_PROTOCOL_GUID, Instance.Interface());
  }
  void InstallSmmControl() {
    Sim.Firmware().InstallProtocol(nullptr, EFI_SMM_CONTROL2_PROTOCOL_GUID, Smm.Interface());
  }
  // A console handle: the pointer first, then the keyboard's text input ex.
  EFI_HANDLE InstallConsole(hostfw::TextInputExDouble &Keys, hostfw::SimplePointerDouble &Mouse) {
    EFI_HANDLE Handle = Sim.Firmware().InstallProtocol(nullptr, EFI_SIMPLE_POINTER_PROTOCOL_GUID, Mouse.Interface());
    return Sim.Firmware().InstallProtocol(Handle, EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL_GUID, Keys.Interface());
  }
  EFI_HANDLE InstallConsole() { return InstallConsole(Keyboard, Pointer); }

  void SetSetup(std::vector<uint8_t> Bytes) {
    Sim.Firmware().SetVariable(u"Setup", driver_facts::SetupGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS, std::move(Bytes));
  }
  // A Setup of the usual size with the two options at bytes 48 and 49.
  void SetSetupOptions(uint8_t OptionA, uint8_t OptionB, size_t Size = driver_facts::SetupBufferSize) {
    std::vector<uint8_t> Bytes(Size, 0xEE);
    Bytes.at(driver_facts::SetupOptionAOffset) = OptionA;
    Bytes.at(driver_facts::SetupOptionBOffset) = OptionB;
    SetSetup(std::move(Bytes));
  }

  EFI_STATUS RunEntry() { return Sim.RunImage(EcPlatformImagePath, ImageName); }
  bool ImageLoaded() { return Sim.FindImage(ImageName) && Sim.FindImage(ImageName)->Loaded(); }

  // The calls to any of Services, from From on.
  std::vector<testing_support::CallOf> CallsAmong(const std::set<hostfw::Service> &Services, size_t From = 0) const {
    return testing_support::CallsAmong(Sim.Trace(), Services, From);
  }
  size_t CallCount(hostfw::Service S, size_t From = 0) const { return Sim.Trace().Calls(S, From).size(); }
  // The image's live protocol-notify registrations for Guid.
  size_t Watches(const EFI_GUID &Guid) const {
    size_t N = 0;
    for (const hostfw::Registration *R : Sim.Firmware().LiveRegistrations())
      N += GuidEquals(R->Protocol, Guid) && R->Event->Owner == ImageName;
    return N;
  }
  // Events of the image still open.
  size_t OpenEventsOfImage() const {
    size_t N = 0;
    for (const hostfw::EventRecord *E : Sim.Firmware().LiveEvents())
      N += E->Owner == ImageName;
    return N;
  }
};

} // namespace ec_platform_test
