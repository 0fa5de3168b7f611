// The handles of a boot's displays and block devices, as their drivers
// install them: a graphics output or block I/O protocol, with a device path
// given as raw bytes or none at all. Protocols and paths live as long as
// this object.
#pragma once
#include <deque>
#include <optional>
#include <vector>

#include "../Firmware.h"
#include "BlockIoDouble.h"
#include "DevicePathBytes.h"
#include "GraphicsOutputDouble.h"

namespace hostfw {

class DeviceHandles {
public:
  explicit DeviceHandles(Firmware &Fw) : Fw_(Fw) {}
  DeviceHandles(const DeviceHandles &) = delete;
  DeviceHandles &operator=(const DeviceHandles &) = delete;

  EFI_HANDLE AddDisplay(const std::optional<DevicePathBytes> &Path);
  EFI_HANDLE AddBlockDevice(const std::optional<DevicePathBytes> &Path);

private:
  EFI_HANDLE AddDevicePath(EFI_HANDLE Handle, const std::optional<DevicePathBytes> &Path);

  Firmware &Fw_;
  std::deque<GraphicsOutputDouble> Displays_;
  std::deque<BlockIoDouble> BlockDevices_;
  std::deque<std::vector<uint8_t>> Paths_;
};

} // namespace hostfw
