/*
 * Follows the images the DXE core loads and wraps the entry points of the wanted ones.
 * WatchDispatch stores two callbacks and registers a protocol notification; ImageLoaded then
 * passes each new image handle to WatchImage, which reports it under its firmware file's name. For
 * a wanted driver, TakeOverEntry saves the real entry point in Watched and puts RunEntry into the
 * core's record. When the core starts the image, RunEntry finds the saved entry by handle, runs
 * and times it, and calls the second callback.
 */
#include "DispatchWatch.h"

#include "integration/firmware/harness/Clock.h"
#include "integration/firmware/harness/DebugPort.h"
#include "integration/firmware/harness/ImageRegistry.h"
#include "integration/firmware/uefi/FirmwareVolume2.h"
#include "platform/ServiceBinding.h"
#include "platform/protocols/DevicePath.h"
#include "platform/protocols/LoadedImage.h"

namespace {

alignas(GuidAlignment) inline constexpr EFI_GUID LoadedImageDevicePathGuid = {
    0xBC62157E, 0x3E33, 0x4FEC, {0x99, 0x20, 0x2D, 0x3B, 0x36, 0xD7, 0x50, 0xDF}};
constexpr UINT8 MediaPiwgFirmwareFile = 0x06;
constexpr UINT8 MediaPiwgFirmwareVolume = 0x07;

typedef EFI_STATUS(EFIAPI *ImageEntryPoint)(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

// The DXE core keeps each loaded image in a private record that begins
// with a signature, the handle, the image type, the started flag and the
// entry point, followed by the loaded image protocol it installs; its
// StartImage calls that entry point. The record is checked against all
// that before its entry point is taken over.
struct CoreImageRecord {
  UINT64 Signature;
  EFI_HANDLE Handle;
  UINT64 Type;
  BOOLEAN Started;
  ImageEntryPoint EntryPoint;
  // Held by value, not by pointer: TakeOverEntry gets from the protocol's address back to the
  // record by this member's offset, so the fields above must keep the core's sizes and order.
  EFI_LOADED_IMAGE_PROTOCOL Info;
};
constexpr UINT64 CoreImageSignature = 0x6972646C; // "ldri"
constexpr UINTN PeHeaderOffset = 0x3C;
// Counted from the PE signature: 4 bytes of signature, 20 of file header and 16 into the optional
// header make 40, or 0x28.
constexpr UINTN PeEntryPointOffset = 0x28;

constexpr UINTN MaxName = 48;
struct WatchedDriver {
  EFI_HANDLE Image;
  char Name[MaxName];
  // The driver's own entry point, which the core's record no longer holds after the takeover.
  ImageEntryPoint Entry;
};
constexpr UINTN MaxWatched = 4;
WatchedDriver Watched[MaxWatched];
UINTN WatchedCount;
DriverWanted Wanted;
DriverEntryReturned Returned;
VOID *Registration;
UINTN LoadOrder;

// The file's name from its user-interface section, as ASCII ("-" for none).
void ReadFileName(EFI_HANDLE Volume, const EFI_GUID &File, char (&Name)[MaxName]) {
  Name[0] = '-';
  Name[1] = 0;
  EFI_FIRMWARE_VOLUME2_PROTOCOL *Fv = nullptr;
  if (EFI_ERROR(BootServices->HandleProtocol(Volume, GuidArgument(EFI_FIRMWARE_VOLUME2_PROTOCOL_GUID),
                                             reinterpret_cast<VOID **>(&Fv))))
    return;
  // A null buffer asks ReadSection to allocate one from pool, which is why it is freed below.
  VOID *Buffer = nullptr;
  UINTN Size = 0;
  UINT32 Authentication = 0;
  if (EFI_ERROR(Fv->ReadSection(Fv, &File, EFI_SECTION_USER_INTERFACE, 0, &Buffer, &Size, &Authentication)))
    return;
  const auto *Text = static_cast<const CHAR16 *>(Buffer);
  UINTN I = 0;
  // Stops at the section's end, at a terminator or after 47 characters, which leaves room for the
  // final zero. An empty text gives an empty name, not "-".
  for (; I < Size / sizeof(CHAR16) && Text[I] != 0 && I + 1 < MaxName; ++I)
    Name[I] = Text[I] < 0x80 ? static_cast<char>(Text[I]) : '?';
  Name[I] = 0;
  BootServices->FreePool(Buffer);
}

// The length is stored low byte first and counts the header too: bytes 0x14, 0x00 give 20.
UINTN NodeLength(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  return Node->Length[0] | (static_cast<UINTN>(Node->Length[1]) << 8);
}

const EFI_DEVICE_PATH_PROTOCOL *NextNode(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  return reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(reinterpret_cast<const UINT8 *>(Node) +
                                                             NodeLength(Node));
}

// A length shorter than the header also ends the walk; with a length of 0, NextNode would return
// the same node forever.
bool IsEnd(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  return Node->Type == END_DEVICE_PATH_TYPE || NodeLength(Node) < sizeof(EFI_DEVICE_PATH_PROTOCOL);
}

// The GUID follows the 4-byte header directly, so a node needs at least 20 bytes to hold one.
// Other nodes give nullptr.
const EFI_GUID *NodeGuid(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  bool Piwg = Node->Type == MEDIA_DEVICE_PATH &&
              (Node->SubType == MediaPiwgFirmwareFile || Node->SubType == MediaPiwgFirmwareVolume);
  if (!Piwg || NodeLength(Node) < sizeof(EFI_DEVICE_PATH_PROTOCOL) + sizeof(EFI_GUID))
    return nullptr;
  return reinterpret_cast<const EFI_GUID *>(Node + 1);
}

// The file name GUID of a path's last node when it is a firmware-file node.
const EFI_GUID *FirmwareFileOf(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  const EFI_DEVICE_PATH_PROTOCOL *Last = nullptr;
  for (const EFI_DEVICE_PATH_PROTOCOL *Node = Path; Node != nullptr && !IsEnd(Node); Node = NextNode(Node))
    Last = Node;
  // Only the subtype is tested here; NodeGuid checks the media type and the length.
  return Last != nullptr && Last->SubType == MediaPiwgFirmwareFile ? NodeGuid(Last) : nullptr;
}

struct Text {
  char Bytes[200];
  UINTN Length;
};

// Keeps the text terminated after each character and drops what no longer fits, so T.Bytes can be
// passed on at any time.
void Put(Text &T, char C) {
  if (T.Length + 1 < sizeof T.Bytes)
    T.Bytes[T.Length++] = C;
  T.Bytes[T.Length] = 0;
}

// Writes the highest digit first, with leading zeros: 0x1A in 4 digits gives 001A.
void PutHex(Text &T, UINT64 Value, UINTN Digits) {
  while (Digits-- != 0)
    Put(T, "0123456789ABCDEF"[(Value >> (4 * Digits)) & 0xF]);
}

void PutGuid(Text &T, const EFI_GUID &G) {
  PutHex(T, G.Data1, 8);
  Put(T, '-');
  PutHex(T, G.Data2, 4);
  Put(T, '-');
  PutHex(T, G.Data3, 4);
  Put(T, '-');
  for (UINTN I = 0; I < 8; ++I) {
    // The last group is split after two bytes, which makes the usual 8-4-4-4-12 form of 36
    // characters.
    if (I == 2)
      Put(T, '-');
    PutHex(T, G.Data4[I], 2);
  }
}

void ReportDevicePath(const char *Name, EFI_HANDLE Image) {
  EFI_DEVICE_PATH_PROTOCOL *Path = nullptr;
  Text T{};
  if (EFI_ERROR(BootServices->HandleProtocol(Image, GuidArgument(LoadedImageDevicePathGuid),
                                             reinterpret_cast<VOID **>(&Path))) || Path == nullptr) {
    Report<Kinds::ImageDevicePath>(Name, "none");
    return;
  }
  // Each node becomes "type.subtype" and a space; a firmware-file node reads like
  // "4.6:FvFile(<guid>) ".
  for (const EFI_DEVICE_PATH_PROTOCOL *Node = Path; !IsEnd(Node); Node = NextNode(Node)) {
    PutHex(T, Node->Type, 1);
    Put(T, '.');
    PutHex(T, Node->SubType, 1);
    if (const EFI_GUID *G = NodeGuid(Node)) {
      for (const char *Kind = Node->SubType == MediaPiwgFirmwareFile ? ":FvFile(" : ":Fv("; *Kind != 0; ++Kind)
        Put(T, *Kind);
      PutGuid(T, *G);
      Put(T, ')');
    }
    Put(T, ' ');
  }
  Report<Kinds::ImageDevicePath>(Name, T.Bytes);
}

// One function stands in for all watched entry points, so the image handle is what tells the
// drivers apart.
EFI_STATUS EFIAPI RunEntry(EFI_HANDLE Image, EFI_SYSTEM_TABLE *SystemTable) {
  WatchedDriver *D = nullptr;
  for (UINTN I = 0; I < WatchedCount; ++I)
    if (Watched[I].Image == Image)
      D = &Watched[I];
  if (D == nullptr)
    return EFI_UNSUPPORTED; // cannot happen: only watched records point here
  Report<Kinds::ImageEntryBegin>(D->Name);
  ReportDevicePath(D->Name, Image);
  // The clock starts after the reports above, so their console output does not count as entry
  // time.
  UINT64 Begin = Microseconds();
  EFI_STATUS Status = D->Entry(Image, SystemTable);
  UINT64 Took = Microseconds() - Begin;
  // The load status is given as 0, since an image whose entry runs has been loaded.
  Report<Kinds::ImageDone>(D->Name, 0, Status, Took);
  Returned(D->Name);
  return Status;
}

// Takes over the entry point of one of our drivers; false when the core's
// record does not look as expected.
bool TakeOverEntry(const char (&Name)[MaxName], EFI_HANDLE Image, EFI_LOADED_IMAGE_PROTOCOL *Loaded) {
  auto *Record = reinterpret_cast<CoreImageRecord *>(reinterpret_cast<UINT8 *>(Loaded) -
                                                    __builtin_offsetof(CoreImageRecord, Info));
  const auto *Pe = static_cast<const UINT8 *>(Loaded->ImageBase);
  UINT32 NtHeader = *reinterpret_cast<const UINT32 *>(Pe + PeHeaderOffset);
  UINT32 EntryRva = *reinterpret_cast<const UINT32 *>(Pe + NtHeader + PeEntryPointOffset);
  // The entry point must equal the image base plus the address in the PE header. A record already
  // taken over fails this, as it points to RunEntry, so an entry is never wrapped twice.
  bool Expected = Record->Signature == CoreImageSignature && Record->Handle == Image && !Record->Started &&
                  reinterpret_cast<const UINT8 *>(Record->EntryPoint) == Pe + EntryRva;
  // A full table also gives false; the driver then runs through its own entry point, unwatched.
  if (!Expected || WatchedCount == MaxWatched)
    return false;
  WatchedDriver &D = Watched[WatchedCount++];
  D.Image = Image;
  D.Entry = Record->EntryPoint;
  for (UINTN I = 0; I < MaxName; ++I)
    D.Name[I] = Name[I];
  // Comes last, because RunEntry needs the filled entry in Watched to find the real entry point.
  Record->EntryPoint = RunEntry;
  return true;
}

void WatchImage(EFI_HANDLE Image) {
  EFI_LOADED_IMAGE_PROTOCOL *Loaded = nullptr;
  if (EFI_ERROR(BootServices->HandleProtocol(Image, GuidArgument(EFI_LOADED_IMAGE_PROTOCOL_GUID),
                                             reinterpret_cast<VOID **>(&Loaded))))
    return;
  const EFI_GUID *File = FirmwareFileOf(Loaded->FilePath);
  // An image that is not from a firmware file still takes a number, so the reported order has no
  // gap for it.
  if (File == nullptr) {
    Report<Kinds::DispatchImage>(static_cast<UINT64>(++LoadOrder), "none", "");
    return;
  }
  Text T{};
  PutGuid(T, *File);
  char Name[MaxName];
  ReadFileName(Loaded->DeviceHandle, *File, Name);
  Report<Kinds::DispatchImage>(static_cast<UINT64>(++LoadOrder), T.Bytes, Name);
  if (!Wanted(Name))
    return;
  // The driver is recorded even if the takeover below fails.
  RecordDriver(Name, Image);
  if (!TakeOverEntry(Name, Image, Loaded))
    Report<Kinds::ImageNotTakenOver>(Name);
}

// The core installs the loaded image protocol before it loads the image and
// reinstalls it, which signals this, once the entry point is known.
VOID EFIAPI ImageLoaded(EFI_EVENT, VOID *) {
  // A search by registration returns only the next new handle, and several images may be waiting
  // behind one signal. The loop therefore goes on until the search fails, which is its normal end.
  for (;;) {
    UINTN Count = 0;
    EFI_HANDLE *Handles = nullptr;
    if (EFI_ERROR(BootServices->LocateHandleBuffer(ByRegisterNotify, nullptr, Registration, &Count, &Handles)))
      return;
    for (UINTN I = 0; I < Count; ++I)
      WatchImage(Handles[I]);
    // The handle array is allocated anew for each search and belongs to the caller.
    BootServices->FreePool(Handles);
  }
}

} // namespace

void WatchDispatch(DriverWanted Which, DriverEntryReturned Callback) {
  // Both callbacks are stored before the registration, since a notification may use them from then
  // on.
  Wanted = Which;
  Returned = Callback;
  EFI_EVENT Event = nullptr;
  EFI_STATUS Status = BootServices->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, ImageLoaded, nullptr, &Event);
  // Skipped when the event could not be created, so the report shows the status of the first step
  // that failed.
  if (!EFI_ERROR(Status))
    Status = BootServices->RegisterProtocolNotify(GuidArgument(EFI_LOADED_IMAGE_PROTOCOL_GUID), Event,
                                                  &Registration);
  Report<Kinds::DispatchWatch>(Status);
}
