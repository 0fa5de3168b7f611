// The fw_cfg interface of QEMU on x86: a 16-bit selector written to port
// 0x510, the selected item's bytes read one at a time from port 0x511. Item
// 0x19 is the file directory: a big-endian count, then 64-byte entries of
// big-endian size, big-endian selector, two reserved bytes and a 56-byte name.
#include "FwCfg.h"

#include "platform/HardwareAccess.h"
#include "platform/ServiceBinding.h"

constexpr UINT16 FwCfgSelectorPort = 0x510;
constexpr UINT16 FwCfgDataPort = 0x511;
constexpr UINT16 FwCfgFileDirectory = 0x19;
constexpr UINTN FwCfgNameLength = 56;

namespace {

UINT32 ReadBigEndian(UINTN Bytes) {
  UINT32 Value = 0;
  for (UINTN I = 0; I < Bytes; ++I)
    Value = (Value << 8) | IoRead8(FwCfgDataPort);
  return Value;
}

bool NameEquals(const char *Entry, const char *Name) {
  UINTN I = 0;
  for (; I < FwCfgNameLength && Name[I] != 0; ++I)
    if (Entry[I] != Name[I])
      return false;
  return I < FwCfgNameLength && Entry[I] == 0;
}

} // namespace

bool ReadFwCfgFile(const char *Name, char *Buffer, UINTN Capacity) {
  // The firmware reaches fw_cfg too; nothing may select another item
  // between our selector write and our data reads.
  EFI_TPL Old = BootServices->RaiseTPL(TPL_HIGH_LEVEL);
  IoWrite16(FwCfgSelectorPort, FwCfgFileDirectory);
  UINT32 Count = ReadBigEndian(4);
  UINT32 Size = 0;
  UINT16 Selector = 0;
  for (UINT32 Entry = 0; Entry < Count && Selector == 0; ++Entry) {
    UINT32 EntrySize = ReadBigEndian(4);
    UINT16 EntrySelector = static_cast<UINT16>(ReadBigEndian(2));
    ReadBigEndian(2);
    char EntryName[FwCfgNameLength];
    for (UINTN I = 0; I < FwCfgNameLength; ++I)
      EntryName[I] = static_cast<char>(IoRead8(FwCfgDataPort));
    if (NameEquals(EntryName, Name)) {
      Size = EntrySize;
      Selector = EntrySelector;
    }
  }
  UINTN Length = 0;
  if (Selector != 0) {
    IoWrite16(FwCfgSelectorPort, Selector);
    for (; Length < Size && Length + 1 < Capacity; ++Length)
      Buffer[Length] = static_cast<char>(IoRead8(FwCfgDataPort));
  }
  Buffer[Length] = 0;
  BootServices->RestoreTPL(Old);
  return Selector != 0;
}
