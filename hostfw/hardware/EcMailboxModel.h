// The EC mailbox at ports 0x257 (data) and 0x258 (command and status).
//
// Status bit 0 (output buffer full) is set while the EC holds bytes for the
// host, or for ever when it floods; reading the data port takes one. Status
// bit 1 (input buffer full) is set after each host write for the scripted
// latency (virtual time, or a number of status reads), or for ever when the
// EC is stuck. An absent EC reads 0xFF on both ports and takes nothing.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "../VirtualClock.h"
#include "Device.h"

namespace hostfw {

class EcMailboxModel : public Device {
public:
  static constexpr uint16_t DataPort = 0x257;
  static constexpr uint16_t CommandPort = 0x258;
  static constexpr uint8_t OutputBufferFull = 0x01;
  static constexpr uint8_t InputBufferFull = 0x02;
  static constexpr uint8_t FloodByte = 0xA5;

  struct Byte {
    uint16_t Port;
    uint8_t Value;
    Nanoseconds Time;
  };
  // One complete report: 0xFF and 0x9E to the command port, then three data bytes.
  struct Report {
    uint8_t Code;
    std::vector<uint8_t> Payload;
    Nanoseconds Time;
  };

  explicit EcMailboxModel(const VirtualClock &Clock) : Clock_(Clock) {}

  void SetInputLatency(Nanoseconds Latency) { Latency_ = Latency; }
  void SetInputLatencyReads(unsigned StatusReads) { LatencyReads_ = StatusReads; }
  void SetStuck(bool Stuck) { Stuck_ = Stuck; }
  void SetAbsent(bool Absent) { Absent_ = Absent; }
  void SetFlood(bool Flood) { Flood_ = Flood; }
  void QueueOutput(std::vector<uint8_t> Bytes);

  const std::vector<Byte> &Received() const { return Received_; }
  std::vector<Report> Reports() const;
  std::vector<uint8_t> ReportedCodes() const;
  size_t PendingOutput() const { return Output_.size(); }
  uint64_t DataReads() const { return DataReads_; }
  uint64_t StatusReads() const { return StatusReads_; }
  unsigned Overruns() const { return Overruns_; }

  bool Claims(uint64_t Port) const override { return Port == DataPort || Port == CommandPort; }
  uint32_t Read(uint64_t Port, unsigned Width) override;
  void Write(uint64_t Port, unsigned Width, uint32_t Value) override;
  std::string RegisterName(uint64_t Port, bool Write) const override;

private:
  bool InputFull() const;

  const VirtualClock &Clock_;
  Nanoseconds Latency_ = 0;
  unsigned LatencyReads_ = 0;
  bool Stuck_ = false;
  bool Absent_ = false;
  bool Flood_ = false;
  Nanoseconds BusyUntil_ = 0;
  unsigned ReadsUntilTaken_ = 0;
  std::deque<uint8_t> Output_;
  std::vector<Byte> Received_;
  uint64_t DataReads_ = 0;
  uint64_t StatusReads_ = 0;
  unsigned Overruns_ = 0;
};

} // namespace hostfw
