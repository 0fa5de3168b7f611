// The host firmware simulator: one scenario's firmware, hardware, virtual
// clock, trace and fault plan, and the images loaded into it.
//
// Images are loaded, not linked: each is a shared object opened fresh for
// the scenario, so its module variables start at zero as in a real load, and
// two images sit side by side with their own copies of everything. One
// simulator is active at a time; the images' hardware accesses and the
// firmware tables' trampolines reach it through Simulator::Active().
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../platform/protocols/LoadedImage.h"
#include "Faults.h"
#include "Firmware.h"
#include "SimContext.h"
#include "Trace.h"
#include "hardware/Machine.h"
#include "VirtualClock.h"

namespace hostfw {

using ImageEntryPoint = EFI_STATUS(EFIAPI *)(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

class Image {
public:
  const std::string &Name() const { return Name_; }
  const std::string &Path() const { return Path_; }
  bool Loaded() const { return DlHandle_ != nullptr; }
  EFI_HANDLE Handle() const { return Handle_; }
  bool Contains(const void *Address) const;
  // A symbol the shared object exports (the entry, or a probe's table).
  void *Symbol(const char *Name) const;

private:
  friend class Simulator;
  std::string Name_;
  std::string Path_;
  void *DlHandle_ = nullptr;
  uintptr_t Begin_ = 0;
  uintptr_t End_ = 0;
  EFI_HANDLE Handle_ = nullptr;
  EFI_LOADED_IMAGE_PROTOCOL LoadedImage_{};
};

// Code outside the firmware model that keeps function pointers or contexts
// an image gave it (a keyboard driver's key notifications, say), so that the
// simulator can tell whether any still points into an unloaded image.
class PointerHolder {
public:
  struct Held {
    const void *Pointer;
    std::string What;
  };
  virtual ~PointerHolder() = default;
  virtual void ListHeld(std::vector<Held> &Out) const = 0;
};

class Simulator : public ViolationSink {
public:
  Simulator();
  ~Simulator() override;
  Simulator(const Simulator &) = delete;
  Simulator &operator=(const Simulator &) = delete;

  static Simulator &Active();

  VirtualClock &Clock() { return Clock_; }
  const VirtualClock &Clock() const { return Clock_; }
  hostfw::Trace &Trace() { return Trace_; }
  const hostfw::Trace &Trace() const { return Trace_; }
  hostfw::Recorder &Recorder() { return Recorder_; }
  hostfw::Firmware &Firmware() { return *Firmware_; }
  const hostfw::Firmware &Firmware() const { return *Firmware_; }
  hostfw::Machine &Hardware() { return *Machine_; }
  const hostfw::Machine &Hardware() const { return *Machine_; }
  hostfw::Faults &Faults() { return Faults_; }

  // ---- Images.
  Image &LoadImage(const std::string &Path, const std::string &Name);
  // A module the process already holds loaded, made an image of this
  // scenario as it is, module variables and all: for a fuzz target, whose
  // instrumented module must stay loaded across its many scenarios.
  Image &AttachResidentModule(const std::string &Path, const std::string &Name);
  // Calls the entry at TPL_APPLICATION; an error status unloads the image,
  // as the firmware does.
  EFI_STATUS StartImage(Image &Image);
  // Load and start in one step.
  EFI_STATUS RunImage(const std::string &Path, const std::string &Name);
  void UnloadImage(Image &Image);
  Image *FindImage(const std::string &Name);

  // ---- Time: the boot goes on for Duration; timers fire at their times.
  void RunFor(Nanoseconds Duration);

  // ---- The machine of the real-firmware runs: QEMU's q35 under OVMF, where
  // nothing decodes the PCH's addresses (memory there reads 0), the ACPI I/O
  // block at 0x1800 is absent and timers fire only on OVMF's 10 ms tick.
  static constexpr Nanoseconds OvmfTimerTick = Milliseconds(10);
  // QEMU's i8042 reads its status with the system flag, the command/data
  // bit and the inhibit switch set (0x1C) whatever the host wrote last.
  static constexpr uint8_t Q35KbcOtherStatusBits = 0x1C;
  void ActAsOvmfQ35();

  // ---- Attribution and checks.
  std::string ImageNameAt(const void *Address) const; // "" when in no image
  bool CallableCode(const void *Code, const std::string &What) override;
  void AddPointerHolder(const PointerHolder *Holder);
  void RemovePointerHolder(const PointerHolder *Holder);

  // Faults of the drivers that the simulator saw: a call of a service it
  // does not model, a double free, a call through a dangling pointer...
  void Violation(std::string What) override;
  const std::vector<std::string> &Violations() const { return Violations_; }
  // Events, registrations and held pointers that point into unloaded images.
  std::vector<std::string> DanglingReferences() const;
  // Pool blocks still owned by images.
  std::vector<std::string> PoolOwnedByImages() const;

private:
  Image &AddImage(void *DlHandle, const std::string &Path, const std::string &Name);
  bool InUnloadedImage(const void *Address) const;

  VirtualClock Clock_;
  hostfw::Trace Trace_;
  hostfw::Recorder Recorder_{Trace_, Clock_};
  hostfw::Faults Faults_;
  std::unique_ptr<hostfw::Firmware> Firmware_;
  std::unique_ptr<hostfw::Machine> Machine_;
  std::vector<std::unique_ptr<Image>> Images_;
  std::vector<const PointerHolder *> Holders_;
  std::vector<std::string> Violations_;
};

} // namespace hostfw
