// One entry of the trace: a firmware call, a notification or a hardware
// access, typed, with its task priority level and virtual time. Tests
// assert on its fields.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "../platform/UefiBase.h"
#include "ServiceId.h"
#include "VirtualClock.h"

namespace hostfw {

enum class TraceKind {
  Call,      // a firmware service or protocol member called by an image
  PortRead,  // port I/O
  PortWrite,
  MmioRead,  // memory-mapped register access
  MmioWrite,
  Notify,    // the firmware calling an event notify function
  KeyNotify, // a keyboard driver calling a key notification function
  Install,   // the scene installing a protocol (Guid)
  Uninstall, // the scene uninstalling one (Guid)
  Start,     // the simulator calling an image's entry (Text names it)
  Mark,      // a named step of the scene (Text names it; Args what it read, if anything)
  Violation, // a fault of a driver that the simulator saw (Name says what)
};

// An argument that was a null pointer where a value is usually read.
constexpr uint64_t NullArgument = ~uint64_t{0};

struct TraceEntry {
  uint64_t Seq = 0;
  Nanoseconds Time = 0;
  EFI_TPL Tpl = 0;
  std::string Image; // the image that called, accessed or was started; empty for the scene
  TraceKind Kind = TraceKind::Violation;

  // Calls.
  hostfw::Service Service = Service::Unmodelled;
  EFI_STATUS Status = EFI_SUCCESS;
  uint64_t InjectableCall = 0; // a call the fault plan was asked about: its number k (from 1)
  // Arguments, typed. Events and handles are the firmware's ids (from 1; 0:
  // none, or not one the firmware knows); Args are the service's other
  // arguments in the order ServiceInfo::Arguments prints them (pointers as
  // addresses, NullArgument for a null one that is usually read).
  std::optional<EFI_GUID> Guid;
  uint64_t Event = 0;  // also: the event a notify function belongs to
  uint64_t Handle = 0; // also: a key notification's handle
  std::vector<uint64_t> Args;
  std::optional<uint64_t> Result; // what the call gave back besides its status
  std::string Text;               // a string argument: a variable's or a keyboard's name;
                                  // SetAcpiTable's: the table the double kept, in hex

  // Hardware accesses.
  uint64_t Address = 0; // port or physical address
  unsigned Width = 0;   // access width in bits
  uint64_t Value = 0;   // value read or written

  // A register's name; what an unmodelled call or a violation was.
  std::string Name;

  bool IsHardware() const {
    return Kind == TraceKind::PortRead || Kind == TraceKind::PortWrite || Kind == TraceKind::MmioRead ||
           Kind == TraceKind::MmioWrite;
  }
  bool IsPort() const { return Kind == TraceKind::PortRead || Kind == TraceKind::PortWrite; }
  bool IsWrite() const { return Kind == TraceKind::PortWrite || Kind == TraceKind::MmioWrite; }
  bool IsCallOf(hostfw::Service S) const { return Kind == TraceKind::Call && Service == S; }
  bool Mentions(const EFI_GUID &G) const { return Guid && GuidEquals(*Guid, G); }
};

} // namespace hostfw
