/*
 * Builds a device path by appending nodes to one byte vector. The named builders lay out a payload
 * and pass it through WellFormed, which works out the length, to Node, which writes the header and
 * the payload. Calls chain, and their order is the order of nodes in the path. No end node is
 * added automatically, so a complete path needs a final End().
 */
#include "DevicePathBytes.h"

#include "../../platform/protocols/DevicePath.h"

namespace hostfw {

namespace {

constexpr uint8_t AcpiDp = 0x01;
constexpr uint8_t HwMemMapDp = 0x03;
constexpr uint8_t MsgSataDp = 0x12;
constexpr uint8_t MsgEmmcDp = 0x1D;
constexpr uint8_t MediaHardDriveDp = 0x01;
// In the packed form the low half, 0x41D0, stands for "PNP" and the high half holds the number
// 0A03.
constexpr uint32_t PciRootHid = 0x0A0341D0; // EISA ID of PNP0A03
constexpr uint32_t EfiBootServicesDataType = 4;

// Lowest byte first, whatever the host's byte order: 0x0A0341D0 in 4 bytes gives D0 41 03 0A.
// Bytes may be 8 at most, since a shift by 64 is undefined.
void PutLe(std::vector<uint8_t> &Out, uint64_t Value, unsigned Bytes) {
  for (unsigned I = 0; I < Bytes; ++I)
    Out.push_back(static_cast<uint8_t>(Value >> (8 * I)));
}

} // namespace

DevicePathBytes &DevicePathBytes::Node(uint8_t Type, uint8_t SubType, uint16_t Length,
                                       std::vector<uint8_t> Payload) {
  Bytes_.push_back(Type);
  Bytes_.push_back(SubType);
  PutLe(Bytes_, Length, 2);
  Bytes_.insert(Bytes_.end(), Payload.begin(), Payload.end());
  return *this;
}

DevicePathBytes &DevicePathBytes::WellFormed(uint8_t Type, uint8_t SubType, std::vector<uint8_t> Payload) {
  // The length counts the 4-byte header too: a PCI node with 2 payload bytes gets 6. It must fit
  // 16 bits, or the cast cuts it off. It is computed before Payload is moved away.
  auto Length = static_cast<uint16_t>(sizeof(EFI_DEVICE_PATH_PROTOCOL) + Payload.size());
  return Node(Type, SubType, Length, std::move(Payload));
}

DevicePathBytes &DevicePathBytes::PciRoot(uint32_t Uid) {
  std::vector<uint8_t> Payload;
  PutLe(Payload, PciRootHid, 4);
  PutLe(Payload, Uid, 4);
  return WellFormed(ACPI_DEVICE_PATH, AcpiDp, std::move(Payload));
}

DevicePathBytes &DevicePathBytes::Pci(uint8_t Device, uint8_t Function) {
  // The function comes before the device in the node, the reverse of the parameter order.
  return WellFormed(HARDWARE_DEVICE_PATH, HW_PCI_DP, {Function, Device});
}

DevicePathBytes &DevicePathBytes::MemoryMapped(uint64_t Start, uint64_t End) {
  std::vector<uint8_t> Payload;
  PutLe(Payload, EfiBootServicesDataType, 4);
  PutLe(Payload, Start, 8);
  PutLe(Payload, End, 8);
  return WellFormed(HARDWARE_DEVICE_PATH, HwMemMapDp, std::move(Payload));
}

DevicePathBytes &DevicePathBytes::Sata(uint16_t HbaPort) {
  std::vector<uint8_t> Payload;
  PutLe(Payload, HbaPort, 2);
  PutLe(Payload, 0xFFFF, 2); // no port multiplier
  PutLe(Payload, 0, 2);      // LUN
  return WellFormed(MESSAGING_DEVICE_PATH, MsgSataDp, std::move(Payload));
}

DevicePathBytes &DevicePathBytes::Emmc(uint8_t Slot) {
  return WellFormed(MESSAGING_DEVICE_PATH, MsgEmmcDp, {Slot});
}

// Each partition takes 2048 blocks, starting at 2048 times its number: partition 2 covers 4096 to
// 6143, and partition 3 starts at 6144. The payload is 4 + 8 + 8 + 16 + 1 + 1 = 38 bytes, so the
// node's length is 42.
DevicePathBytes &DevicePathBytes::HardDrive(uint32_t Partition) {
  std::vector<uint8_t> Payload;
  PutLe(Payload, Partition, 4);
  PutLe(Payload, 2048 * Partition, 8); // first LBA
  PutLe(Payload, 2048, 8);             // size in blocks
  // resize appends zeros, so partitions differ by number and start, not by signature.
  Payload.resize(Payload.size() + 16); // signature
  Payload.push_back(0x02);             // GPT
  Payload.push_back(0x02);             // GUID signature
  return WellFormed(MEDIA_DEVICE_PATH, MediaHardDriveDp, std::move(Payload));
}

// Ends one instance of a multi-instance path; further nodes may follow, and End() still has to
// close the whole.
DevicePathBytes &DevicePathBytes::EndInstance() {
  return WellFormed(END_DEVICE_PATH_TYPE, END_INSTANCE_DEVICE_PATH_SUBTYPE, {});
}

DevicePathBytes &DevicePathBytes::End() { return WellFormed(END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {}); }

} // namespace hostfw
