/*
 * Builds a block device that can be found and whose media can be read, but that does no I/O: the
 * protocol's functions all report an unmodelled call.
 */
#include "BlockIoDouble.h"

#include "../ServiceCall.h"

namespace hostfw {

namespace {

constexpr UINT64 BlockIoRevision3 = 0x00020031;
constexpr UINT32 BlockSize = 512;
// 2^36 bytes / 512 = 134217728 blocks, so the last one is 134217727. The shift needs the 64-bit
// operand, as the product does not fit 32 bits.
constexpr EFI_LBA LastBlock = (UINT64{64} << 30) / BlockSize - 1; // 64 GiB

EFI_STATUS EFIAPI Reset(EFI_BLOCK_IO_PROTOCOL *, BOOLEAN) {
  return UnmodelledCall("BlockIo.Reset", CALLER);
}

EFI_STATUS EFIAPI ReadBlocks(EFI_BLOCK_IO_PROTOCOL *, UINT32, EFI_LBA, UINTN, VOID *) {
  return UnmodelledCall("BlockIo.ReadBlocks", CALLER);
}

EFI_STATUS EFIAPI WriteBlocks(EFI_BLOCK_IO_PROTOCOL *, UINT32, EFI_LBA, UINTN, VOID *) {
  return UnmodelledCall("BlockIo.WriteBlocks", CALLER);
}

EFI_STATUS EFIAPI FlushBlocks(EFI_BLOCK_IO_PROTOCOL *) {
  return UnmodelledCall("BlockIo.FlushBlocks", CALLER);
}

} // namespace

BlockIoDouble::BlockIoDouble() {
  Media_.MediaPresent = TRUE;
  Media_.BlockSize = BlockSize;
  Media_.IoAlign = 1;
  Media_.LastBlock = LastBlock;
  Media_.LogicalBlocksPerPhysicalBlock = 1;
  // Protocol_ points at this object's own Media_, so the double must stay where it was built.
  Protocol_ = {BlockIoRevision3, &Media_, Reset, ReadBlocks, WriteBlocks, FlushBlocks};
}

} // namespace hostfw
