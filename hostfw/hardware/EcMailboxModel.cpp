/*
 * Plays the EC's side of a two-port mailbox: it logs host bytes with their time, shows itself busy
 * afterwards and hands out queued bytes. Write sets the busy state that InputFull evaluates, by
 * clock and by status reads, and status reads count the latter down. Reports searches the log
 * without changing it.
 */
#include "EcMailboxModel.h"

namespace hostfw {

namespace {
constexpr uint8_t LeadingCommandByte = 0xFF;
constexpr uint8_t ReportCommand = 0x9E;
constexpr size_t ReportDataBytes = 3;
} // namespace

void EcMailboxModel::QueueOutput(std::vector<uint8_t> Bytes) {
  Output_.insert(Output_.end(), Bytes.begin(), Bytes.end());
}

bool EcMailboxModel::InputFull() const {
  return Stuck_ || ReadsUntilTaken_ > 0 || Clock_.Now() < BusyUntil_;
}

uint32_t EcMailboxModel::Read(uint64_t Port, unsigned) {
  if (Absent_)
    return 0xFF;
  if (Port == CommandPort) {
    ++StatusReads_;
    // The flag is computed before the countdown, so a latency of 2 reads alone shows full on two
    // status reads and clear on the third.
    uint8_t Status = (InputFull() ? InputBufferFull : 0) |
                     ((Flood_ || !Output_.empty()) ? OutputBufferFull : 0);
    if (ReadsUntilTaken_ > 0)
      --ReadsUntilTaken_;
    return Status;
  }
  ++DataReads_;
  if (!Output_.empty()) {
    uint8_t Value = Output_.front();
    Output_.pop_front();
    return Value;
  }
  return Flood_ ? FloodByte : 0;
}

void EcMailboxModel::Write(uint64_t Port, unsigned, uint32_t Value) {
  if (Absent_)
    return;
  if (InputFull())
    ++Overruns_;
  // An overrun is counted but the byte is still logged, and it restarts both latencies.
  Received_.push_back({static_cast<uint16_t>(Port), static_cast<uint8_t>(Value), Clock_.Now()});
  BusyUntil_ = Clock_.Now() + Latency_;
  ReadsUntilTaken_ = LatencyReads_;
}

std::vector<EcMailboxModel::Report> EcMailboxModel::Reports() const {
  std::vector<Report> Out;
  for (size_t I = 0; I + 1 + 1 + ReportDataBytes <= Received_.size(); ++I) {
    const Byte *B = &Received_[I];
    if (B[0].Port != CommandPort || B[0].Value != LeadingCommandByte || B[1].Port != CommandPort ||
        B[1].Value != ReportCommand)
      continue;
    bool DataOk = true;
    for (size_t D = 0; D < ReportDataBytes; ++D)
      DataOk = DataOk && B[2 + D].Port == DataPort;
    if (!DataOk)
      continue;
    // The third data byte is the code: FF 9E 01 02 03 gives code 03, stamped with the time of FF.
    Out.push_back({B[4].Value, {B[2].Value, B[3].Value, B[4].Value}, B[0].Time});
    I += 1 + ReportDataBytes;
  }
  return Out;
}

std::vector<uint8_t> EcMailboxModel::ReportedCodes() const {
  std::vector<uint8_t> Codes;
  for (const Report &R : Reports())
    Codes.push_back(R.Code);
  return Codes;
}

std::string EcMailboxModel::RegisterName(uint64_t Port, bool Write) const {
  if (Port == CommandPort)
    return Write ? "EC command" : "EC status";
  return "EC data";
}

} // namespace hostfw
