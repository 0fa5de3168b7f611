/*
 * Builds a device path for a file at the root of the harness's own volume, has the firmware load
 * it, and for drivers also runs the entry and times it. The volume is found through the loaded
 * image protocol of the harness, whose device handle carries the path that the file node is
 * appended to. StartDriver turns a plain name into a file name, loads it that way, and records the
 * image's range between loading and starting.
 */
#include "ImageLoader.h"

#include "Clock.h"
#include "DebugPort.h"
#include "platform/ServiceBinding.h"
#include "platform/protocols/DevicePath.h"
#include "platform/protocols/LoadedImage.h"

namespace {

// The length is stored low byte first in two single bytes: 0x1E, 0x01 reads as 0x11E, 286.
UINTN NodeLength(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  return Node->Length[0] | (static_cast<UINTN>(Node->Length[1]) << 8);
}

void SetNodeLength(EFI_DEVICE_PATH_PROTOCOL *Node, UINTN Length) {
  Node->Length[0] = static_cast<UINT8>(Length);
  Node->Length[1] = static_cast<UINT8>(Length >> 8);
}

// The volume's device path up to (not including) its end node.
UINTN PrefixLength(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  UINTN Length = 0;
  const auto *Bytes = reinterpret_cast<const UINT8 *>(Path);
  for (;;) {
    const auto *Node = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Bytes + Length);
    // An end node of either kind stops the walk, and so does a length below the 4-byte header: a
    // length of 0 would otherwise keep the loop on the same node for ever.
    if (Node->Type == END_DEVICE_PATH_TYPE || NodeLength(Node) < sizeof(EFI_DEVICE_PATH_PROTOCOL))
      return Length;
    Length += NodeLength(Node);
  }
}

} // namespace

EFI_STATUS LoadImageFromOwnVolume(EFI_HANDLE HarnessImage, const CHAR16 *FileName, EFI_HANDLE *Loaded) {
  EFI_LOADED_IMAGE_PROTOCOL *Self = nullptr;
  EFI_STATUS Status = BootServices->HandleProtocol(
      HarnessImage, GuidArgument(EFI_LOADED_IMAGE_PROTOCOL_GUID), reinterpret_cast<VOID **>(&Self));
  if (EFI_ERROR(Status))
    return Status;
  EFI_DEVICE_PATH_PROTOCOL *Volume = nullptr;
  Status = BootServices->HandleProtocol(Self->DeviceHandle, GuidArgument(EFI_DEVICE_PATH_PROTOCOL_GUID),
                                        reinterpret_cast<VOID **>(&Volume));
  if (EFI_ERROR(Status))
    return Status;

  // volume nodes + file path node ("\" + name + NUL, UTF-16) + end node
  UINTN NameChars = 0;
  while (FileName[NameChars] != 0)
    ++NameChars;
  UINTN Prefix = PrefixLength(Volume);
  // The 2 counts the leading backslash and the NUL: for vmlinuz.efi, 11 characters, the node takes
  // 4 + 13 * 2 = 30 bytes, and Total is Prefix + 34.
  UINTN FileNode = sizeof(EFI_DEVICE_PATH_PROTOCOL) + (NameChars + 2) * sizeof(CHAR16);
  UINTN Total = Prefix + FileNode + sizeof(EFI_DEVICE_PATH_PROTOCOL);
  UINT8 *Path = nullptr;
  Status = BootServices->AllocatePool(EfiBootServicesData, Total, reinterpret_cast<VOID **>(&Path));
  if (EFI_ERROR(Status))
    return Status;
  BootServices->CopyMem(Path, Volume, Prefix);

  auto *File = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path + Prefix);
  File->Type = MEDIA_DEVICE_PATH;
  File->SubType = MEDIA_FILEPATH_DP;
  SetNodeLength(File, FileNode);
  auto *Name = reinterpret_cast<CHAR16 *>(Path + Prefix + sizeof(EFI_DEVICE_PATH_PROTOCOL));
  Name[0] = u'\\';
  // Runs to NameChars inclusive, so that the NUL is copied as well.
  for (UINTN I = 0; I <= NameChars; ++I)
    Name[1 + I] = FileName[I];

  auto *End = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path + Prefix + FileNode);
  End->Type = END_DEVICE_PATH_TYPE;
  End->SubType = END_ENTIRE_DEVICE_PATH_SUBTYPE;
  SetNodeLength(End, sizeof(EFI_DEVICE_PATH_PROTOCOL));

  Status = BootServices->LoadImage(FALSE, HarnessImage, reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path),
                                   nullptr, 0, Loaded);
  BootServices->FreePool(Path);
  return Status;
}


bool StartDriver(EFI_HANDLE HarnessImage, const char *Name) {
  CHAR16 FileName[40];
  UINTN Length = 0;
  // At most 32 characters of the name are used; with .efi and the NUL that fills 37 of the 40
  // places.
  for (; Name[Length] != 0 && Length < 32; ++Length)
    FileName[Length] = static_cast<CHAR16>(Name[Length]);
  for (const char *Suffix = ".efi"; *Suffix != 0; ++Suffix)
    FileName[Length++] = static_cast<CHAR16>(*Suffix);
  FileName[Length] = 0;

  EFI_HANDLE Image = nullptr;
  EFI_STATUS Loaded = LoadImageFromOwnVolume(HarnessImage, FileName, &Image);
  if (EFI_ERROR(Loaded)) {
    Report<Kinds::ImageLoadFailed>(Name, Loaded);
    return false;
  }
  RecordDriver(Name, Image);
  Report<Kinds::ImageEntryBegin>(Name);
  UINT64 Begin = Microseconds();
  EFI_STATUS Started = BootServices->StartImage(Image, nullptr, nullptr);
  UINT64 Took = Microseconds() - Begin;
  Report<Kinds::ImageDone>(Name, Loaded, Started, Took);
  return true;
}
