// A block I/O protocol as a disk driver installs it: present, fixed media of
// 512-byte blocks, and every member a trampoline that reports a violation by
// name when called, since the drivers under test only look for the protocol.
#pragma once
#include "../../platform/protocols/BlockIo.h"

namespace hostfw {

class BlockIoDouble {
public:
  BlockIoDouble();
  BlockIoDouble(const BlockIoDouble &) = delete;
  BlockIoDouble &operator=(const BlockIoDouble &) = delete;

  EFI_BLOCK_IO_PROTOCOL *Interface() { return &Protocol_; }

private:
  EFI_BLOCK_IO_MEDIA Media_{};
  EFI_BLOCK_IO_PROTOCOL Protocol_{};
};

} // namespace hostfw
