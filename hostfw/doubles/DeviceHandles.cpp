/*
 * Creates each device in two steps: its protocol is installed on a null handle to get a new one,
 * then the optional device path is added to that handle.
 */
#include "DeviceHandles.h"

#include "../../platform/protocols/DevicePath.h"

namespace hostfw {

EFI_HANDLE DeviceHandles::AddDevicePath(EFI_HANDLE Handle, const std::optional<DevicePathBytes> &Path) {
  if (!Path)
    return Handle;
  // The firmware gets a pointer to these bytes. Growing a deque at its end leaves existing
  // elements in place, so earlier paths stay valid.
  Paths_.push_back(Path->Bytes());
  return Fw_.InstallProtocol(Handle, EFI_DEVICE_PATH_PROTOCOL_GUID, Paths_.back().data());
}

EFI_HANDLE DeviceHandles::AddDisplay(const std::optional<DevicePathBytes> &Path) {
  Displays_.emplace_back();
  return AddDevicePath(Fw_.InstallProtocol(nullptr, EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID, Displays_.back().Interface()),
                       Path);
}

EFI_HANDLE DeviceHandles::AddBlockDevice(const std::optional<DevicePathBytes> &Path) {
  BlockDevices_.emplace_back();
  return AddDevicePath(Fw_.InstallProtocol(nullptr, EFI_BLOCK_IO_PROTOCOL_GUID, BlockDevices_.back().Interface()),
                       Path);
}

} // namespace hostfw
