/*
 * Models the 8042's status and data ports around one stored command byte. Write logs the byte and
 * passes it to Take at once, so the take delay affects only the status bit and the overrun count,
 * not when a command works.
 */
#include "Kbc8042.h"

namespace hostfw {

namespace {
constexpr uint8_t ReadCommandByte = 0x20;
constexpr uint8_t WriteCommandByte = 0x60;
} // namespace

uint32_t Kbc8042::Read(uint64_t Port, unsigned) {
  if (Port == StatusPort) {
    ++StatusReads_;
    uint8_t Status = OtherStatusBits_ | (InputFull() ? InputBufferFull : 0) | (Output_ ? OutputBufferFull : 0);
    if (ReadsUntilTaken_ > 0)
      --ReadsUntilTaken_;
    return Status;
  }
  uint8_t Value = Output_.value_or(0);
  Output_.reset();
  return Value;
}

void Kbc8042::Write(uint64_t Port, unsigned, uint32_t Value) {
  if (InputFull())
    ++Overruns_;
  Received_.push_back({static_cast<uint16_t>(Port), static_cast<uint8_t>(Value)});
  ReadsUntilTaken_ = TakeDelay_;
  Take(Port, static_cast<uint8_t>(Value));
}

void Kbc8042::Take(uint64_t Port, uint8_t Value) {
  if (Stuck_)
    return;
  if (Port == StatusPort) {
    // A new command cancels a 0x60 still waiting for its data byte.
    PendingCommand_.reset();
    if (Value == ReadCommandByte)
      Output_ = CommandByte_;
    else if (Value == WriteCommandByte)
      PendingCommand_ = Value;
    return;
  }
  // Writing 0x60 to port 0x64 and then 0x47 to port 0x60 leaves CommandByte_ at 0x47; a further
  // data byte changes nothing.
  if (PendingCommand_ == WriteCommandByte)
    CommandByte_ = Value;
  PendingCommand_.reset();
}

std::string Kbc8042::RegisterName(uint64_t Port, bool Write) const {
  if (Port == StatusPort)
    return Write ? "8042 command" : "8042 status";
  return "8042 data";
}

} // namespace hostfw
