// A device path as the raw bytes that a firmware component installs. The
// named nodes are well formed; Node() writes any header with any payload, so
// that malformed paths (a Length of 0 or below the header, a Length that
// disagrees with the payload, no end node) can be made as well.
#pragma once
#include <cstdint>
#include <vector>

namespace hostfw {

class DevicePathBytes {
public:
  DevicePathBytes &PciRoot(uint32_t Uid = 0); // ACPI node, PNP0A03
  DevicePathBytes &Pci(uint8_t Device, uint8_t Function);
  DevicePathBytes &MemoryMapped(uint64_t Start, uint64_t End);
  DevicePathBytes &Sata(uint16_t HbaPort);
  DevicePathBytes &Emmc(uint8_t Slot);
  DevicePathBytes &HardDrive(uint32_t Partition);
  DevicePathBytes &EndInstance();
  DevicePathBytes &End();
  // One node with the header as given: Length is written as it is, whatever
  // the size of Payload.
  DevicePathBytes &Node(uint8_t Type, uint8_t SubType, uint16_t Length, std::vector<uint8_t> Payload = {});

  const std::vector<uint8_t> &Bytes() const { return Bytes_; }

private:
  DevicePathBytes &WellFormed(uint8_t Type, uint8_t SubType, std::vector<uint8_t> Payload);
  std::vector<uint8_t> Bytes_;
};

} // namespace hostfw
