// The 8042 keyboard controller that the EC serves at ports 0x60 and 0x64.
//
// After each byte the host writes, the input-buffer-full bit (status bit 1)
// stays set for a number of status reads (0: the byte is taken at once), or
// for ever when the controller is stuck. Command 0x60 takes the next data
// byte as the command byte; command 0x20 puts the command byte into the
// output buffer. A write while the input buffer is still full is an overrun.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Device.h"

namespace hostfw {

class Kbc8042 : public Device {
public:
  static constexpr uint16_t DataPort = 0x60;
  static constexpr uint16_t StatusPort = 0x64;
  static constexpr uint8_t OutputBufferFull = 0x01;
  static constexpr uint8_t InputBufferFull = 0x02;

  struct Byte {
    uint16_t Port;
    uint8_t Value;
  };

  void SetTakeDelay(unsigned StatusReads) { TakeDelay_ = StatusReads; }
  void SetStuck(bool Stuck) { Stuck_ = Stuck; }
  void SetCommandByte(uint8_t Value) { CommandByte_ = Value; }
  // The status bits beside the two buffer flags (system flag, command/data,
  // inhibit switch), as the machine's controller shows them.
  void SetOtherStatusBits(uint8_t Bits) { OtherStatusBits_ = Bits; }
  // A byte for the host in the output buffer, until port 0x60 is read.
  void SetOutputPending(uint8_t Value) { Output_ = Value; }

  uint8_t CommandByte() const { return CommandByte_; }
  const std::vector<Byte> &Received() const { return Received_; }
  unsigned Overruns() const { return Overruns_; }
  uint64_t StatusReads() const { return StatusReads_; }

  bool Claims(uint64_t Port) const override { return Port == DataPort || Port == StatusPort; }
  uint32_t Read(uint64_t Port, unsigned Width) override;
  void Write(uint64_t Port, unsigned Width, uint32_t Value) override;
  std::string RegisterName(uint64_t Port, bool Write) const override;

private:
  bool InputFull() const { return Stuck_ || ReadsUntilTaken_ > 0; }
  void Take(uint64_t Port, uint8_t Value);

  unsigned TakeDelay_ = 0;
  bool Stuck_ = false;
  unsigned ReadsUntilTaken_ = 0;
  uint8_t CommandByte_ = 0x67; // as the firmware's own keyboard driver leaves it
  uint8_t OtherStatusBits_ = 0;
  std::optional<uint8_t> PendingCommand_;
  std::optional<uint8_t> Output_;
  std::vector<Byte> Received_;
  unsigned Overruns_ = 0;
  uint64_t StatusReads_ = 0;
};

} // namespace hostfw
