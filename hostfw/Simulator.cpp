/*
 * Builds one scenario's firmware and machine around a shared clock and recorder, opens driver
 * images as shared objects, runs their entries and checks what they leave behind. LoadImage and
 * AttachResidentModule both end in AddImage, which finds the module's address range and publishes
 * its loaded-image protocol; StartImage then calls the entry. UnloadImage closes the module but
 * keeps its record and range in Images_, and the dangling-pointer checks rest on that. Violation
 * puts what they find both in the trace and in a plain list.
 */
#include "Simulator.h"

#include <dlfcn.h>
#include <link.h>

#include <cstdio>
#include <stdexcept>

namespace hostfw {

namespace {
Simulator *ActiveSimulator = nullptr;

// Begin starts at the maximum and End at zero, so the first segment replaces both. If no segment
// is found the range holds no address.
struct LoadRange {
  uintptr_t Base;
  uintptr_t Begin = UINTPTR_MAX;
  uintptr_t End = 0;
};

// Returning 0 moves dl_iterate_phdr on to the next module, and 1 ends the walk. With base 0x7000
// and segments at 0x0 (size 0x500) and 0x1000 (size 0x200), the range becomes 0x7000 to 0x8200,
// gaps included.
int FindRange(dl_phdr_info *Info, size_t, void *Data) {
  auto *Range = static_cast<LoadRange *>(Data);
  if (Info->dlpi_addr != Range->Base)
    return 0;
  for (int I = 0; I < Info->dlpi_phnum; ++I) {
    const ElfW(Phdr) &P = Info->dlpi_phdr[I];
    if (P.p_type != PT_LOAD)
      continue;
    Range->Begin = std::min<uintptr_t>(Range->Begin, Info->dlpi_addr + P.p_vaddr);
    Range->End = std::max<uintptr_t>(Range->End, Info->dlpi_addr + P.p_vaddr + P.p_memsz);
  }
  return 1;
}
} // namespace

// End_ is one past the last byte, so an address equal to it is outside.
bool Image::Contains(const void *Address) const {
  auto A = reinterpret_cast<uintptr_t>(Address);
  return A >= Begin_ && A < End_;
}

// The null test matters after an unload: glibc takes a null handle as RTLD_DEFAULT and would
// search the whole process for the name.
void *Image::Symbol(const char *Name) const {
  return DlHandle_ == nullptr ? nullptr : dlsym(DlHandle_, Name);
}

Simulator::Simulator() {
  if (ActiveSimulator != nullptr)
    throw std::logic_error("only one simulator may be active at a time");
  ActiveSimulator = this;
  // The firmware gets no interrupt point. The machine's one calls into Firmware_, so the firmware
  // is built first.
  Firmware_ = std::make_unique<hostfw::Firmware>(SimContext{Clock_, Recorder_, *this, nullptr});
  Machine_ = std::make_unique<hostfw::Machine>(
      SimContext{Clock_, Recorder_, *this, [this] { Firmware_->InterruptPoint(); }});
}

// Images close first, because dlclose can run a module's own destructors, and these may still
// reach the simulator through Active(). The machine goes before the firmware that its interrupt
// point dereferences.
Simulator::~Simulator() {
  for (auto &I : Images_)
    if (I->Loaded())
      dlclose(I->DlHandle_);
  Machine_.reset();
  Firmware_.reset();
  ActiveSimulator = nullptr;
}

Simulator &Simulator::Active() {
  if (ActiveSimulator == nullptr) {
    std::fputs("hostfw: firmware or hardware reached with no active simulator\n", stderr);
    std::abort();
  }
  return *ActiveSimulator;
}

void Simulator::Violation(std::string What) {
  TraceEntry E;
  E.Kind = TraceKind::Violation;
  // Copied here and moved only into the list below; moving it here would leave the list an emptied
  // string.
  E.Name = What;
  Recorder_.Record(std::move(E));
  Violations_.push_back(std::move(What));
}

// ---------------------------------------------------------------- images

Image &Simulator::LoadImage(const std::string &Path, const std::string &Name) {
  // RTLD_NOLOAD gives a handle only if the module is already in the process, and that handle
  // counts as a reference, hence the dlclose. Opening it again would share the old copy, with its
  // variables as they were left.
  if (void *Already = dlopen(Path.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
    dlclose(Already);
    throw std::runtime_error(Name + " is already loaded: a scenario needs a fresh image");
  }
  // RTLD_NOW makes an unresolved symbol fail here, not in the middle of a run; RTLD_LOCAL keeps
  // one image's symbols from satisfying another's.
  void *Handle = dlopen(Path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (Handle == nullptr)
    throw std::runtime_error(std::string("cannot load image: ") + dlerror());
  return AddImage(Handle, Path, Name);
}

Image &Simulator::AttachResidentModule(const std::string &Path, const std::string &Name) {
  // Another reference to the loaded module: the scenario's end drops it and
  // leaves the module loaded.
  void *Handle = dlopen(Path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (Handle == nullptr)
    throw std::runtime_error(Name + " is not loaded: a resident module is loaded by its holder first");
  return AddImage(Handle, Path, Name);
}

// The firmware is given the address of LoadedImage_, and callers keep the returned reference, so
// the Image must not move. It lives on the heap, and growth of Images_ moves only the owning
// pointers.
Image &Simulator::AddImage(void *Handle, const std::string &Path, const std::string &Name) {
  auto Loaded = std::make_unique<Image>();
  Loaded->Name_ = Name;
  Loaded->Path_ = Path;
  Loaded->DlHandle_ = Handle;
  link_map *Map = nullptr;
  dlinfo(Handle, RTLD_DI_LINKMAP, &Map);
  // l_addr is the same load base that dl_iterate_phdr reports as dlpi_addr, which lets FindRange
  // pick out this module.
  LoadRange Range{Map->l_addr};
  dl_iterate_phdr(FindRange, &Range);
  Loaded->Begin_ = Range.Begin;
  Loaded->End_ = Range.End;
  Loaded->LoadedImage_.Revision = 0x1000;
  Loaded->LoadedImage_.SystemTable = Firmware_->SystemTable();
  Loaded->LoadedImage_.ImageBase = reinterpret_cast<VOID *>(Range.Begin);
  Loaded->LoadedImage_.ImageSize = Range.End - Range.Begin;
  Loaded->LoadedImage_.ImageCodeType = EfiBootServicesCode;
  Loaded->LoadedImage_.ImageDataType = EfiBootServicesData;
  Loaded->Handle_ =
      Firmware_->InstallProtocol(nullptr, EFI_LOADED_IMAGE_PROTOCOL_GUID, &Loaded->LoadedImage_);
  Images_.push_back(std::move(Loaded));
  return *Images_.back();
}

// The start is recorded before the entry runs, so the entry's own calls follow it in the trace.
// After an error status the reference stays valid, but Loaded() is false.
EFI_STATUS Simulator::StartImage(Image &Started) {
  auto Entry = reinterpret_cast<ImageEntryPoint>(Started.Symbol("ImageEntry"));
  if (Entry == nullptr)
    throw std::runtime_error(Started.Name() + " has no entry point");
  TraceEntry E;
  E.Kind = TraceKind::Start;
  E.Text = Started.Name();
  Recorder_.Record(std::move(E));
  EFI_STATUS Status = Firmware_->RunAtTpl(TPL_APPLICATION, [&] {
    return Entry(Started.Handle(), Firmware_->SystemTable());
  });
  if (EFI_ERROR(Status))
    UnloadImage(Started);
  return Status;
}

EFI_STATUS Simulator::RunImage(const std::string &Path, const std::string &Name) {
  return StartImage(LoadImage(Path, Name));
}

void Simulator::UnloadImage(Image &Unloaded) {
  // An image that a failed start has already unloaded may be passed again without effect.
  if (!Unloaded.Loaded())
    return;
  Firmware_->UninstallProtocol(Unloaded.Handle(), EFI_LOADED_IMAGE_PROTOCOL_GUID);
  dlclose(Unloaded.DlHandle_);
  // Clearing the handle is what makes InUnloadedImage count this range, so it must come before
  // DanglingReferences below.
  Unloaded.DlHandle_ = nullptr;
  // Something else may still hold the module. The probe takes a reference of its own, which is
  // dropped at once.
  if (void *Still = dlopen(Unloaded.Path().c_str(), RTLD_NOW | RTLD_NOLOAD)) {
    dlclose(Still);
    Violation(Unloaded.Name() + " stayed mapped after its unload");
  }
  // The scan covers all unloaded images, so a pointer still held from an earlier unload is
  // recorded again.
  for (const std::string &D : DanglingReferences())
    Violation(D);
}

// Unloaded images are found too; of two with the same name, the one added first wins.
Image *Simulator::FindImage(const std::string &Name) {
  for (auto &I : Images_)
    if (I->Name() == Name)
      return I.get();
  return nullptr;
}

void Simulator::RunFor(Nanoseconds Duration) { Firmware_->RunUntil(Clock_.Now() + Duration); }

void Simulator::ActAsOvmfQ35() {
  Machine_->Pch.SetPresent(false);
  Machine_->SetUnclaimedMemoryValue(0);
  Machine_->Acpi.SetPresent(false);
  Firmware_->SetTimerTick(OvmfTimerTick);
  Machine_->Kbc.SetOtherStatusBits(Q35KbcOtherStatusBits);
}

// ---------------------------------------------------------------- checks

std::string Simulator::ImageNameAt(const void *Address) const {
  // Loaded() is tested because an unloaded image keeps its range, and a later module can be mapped
  // there.
  for (auto &I : Images_)
    if (I->Loaded() && I->Contains(Address))
      return I->Name();
  return "";
}

bool Simulator::InUnloadedImage(const void *Address) const {
  for (auto &I : Images_)
    if (!I->Loaded() && I->Contains(Address))
      return true;
  return false;
}

// An address in no known image passes, so functions of the host program itself can be called.
bool Simulator::CallableCode(const void *Code, const std::string &What) {
  if (Code == nullptr) {
    Violation("call through a null pointer: " + What);
    return false;
  }
  if (InUnloadedImage(Code)) {
    Violation("call into an unloaded image: " + What);
    return false;
  }
  return true;
}

// The holder is not owned: it must be removed before it is destroyed, since DanglingReferences
// calls it.
void Simulator::AddPointerHolder(const PointerHolder *Holder) { Holders_.push_back(Holder); }

void Simulator::RemovePointerHolder(const PointerHolder *Holder) {
  std::erase(Holders_, Holder);
}

// An event is listed once even if both its function and its context point into an unloaded image.
std::vector<std::string> Simulator::DanglingReferences() const {
  std::vector<std::string> Out;
  for (const EventRecord *E : Firmware_->LiveEvents())
    if (InUnloadedImage(reinterpret_cast<const void *>(E->NotifyFunction)) ||
        InUnloadedImage(E->NotifyContext))
      Out.push_back("event#" + std::to_string(E->Id) + " of " + E->Owner +
                    " is still open and points into the unloaded image");
  for (const PointerHolder *H : Holders_) {
    std::vector<PointerHolder::Held> Held;
    H->ListHeld(Held);
    for (const PointerHolder::Held &P : Held)
      if (InUnloadedImage(P.Pointer))
        Out.push_back(P.What + " points into an unloaded image");
  }
  return Out;
}

// Blocks with an empty owner are left out.
std::vector<std::string> Simulator::PoolOwnedByImages() const {
  std::vector<std::string> Out;
  for (auto &[Address, Block] : Firmware_->PoolBlocks())
    if (!Block.Owner.empty())
      Out.push_back(std::to_string(Block.Size) + " bytes of pool owned by " + Block.Owner);
  return Out;
}

} // namespace hostfw
