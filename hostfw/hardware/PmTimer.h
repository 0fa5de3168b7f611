// The ACPI PM timer at 3.579545 MHz, driven by the virtual clock.
//
// Modes: live (counting, wrapping at 2^Bits), dead (one value forever, as a
// timer that is not decoded), scripted (the reads return given values, then
// the timer stays at the last one), or following a rule (the n-th read
// returns Rule(n), for scripts too long to write out). A slow-poll cost
// makes each read take extra virtual time, as a timer behind a slow bus.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "../VirtualClock.h"

namespace hostfw {

class PmTimer {
public:
  static constexpr uint64_t FrequencyHz = 3579545;
  static constexpr uint64_t TicksIn(Nanoseconds Time) {
    return static_cast<uint64_t>((static_cast<unsigned __int128>(Time) * FrequencyHz) / 1000000000u);
  }

  explicit PmTimer(const VirtualClock &Clock) : Clock_(Clock) {}

  // Counting from Start at the current time, wrapping at 2^Bits.
  void Live(uint32_t Start = 0, unsigned Bits = 32);
  void Dead(uint32_t Value = 0xFFFFFFFF);
  void Script(std::vector<uint32_t> Values);
  // Read n from now on, counted from 0, returns Rule(n).
  void Follow(std::function<uint32_t(uint64_t Read)> Rule);
  void SetReadCost(Nanoseconds Extra) { ReadCost_ = Extra; }
  Nanoseconds ReadCost() const { return ReadCost_; }

  uint32_t Read();
  uint64_t Reads() const { return Reads_; }

private:
  enum class Mode { Live, Dead, Scripted, Rule };
  const VirtualClock &Clock_;
  Mode Mode_ = Mode::Live;
  uint32_t Start_ = 0;
  unsigned Bits_ = 32;
  Nanoseconds Since_ = 0;
  uint32_t DeadValue_ = 0;
  std::vector<uint32_t> Script_;
  size_t ScriptAt_ = 0;
  std::function<uint32_t(uint64_t)> Rule_;
  uint64_t RuleFrom_ = 0; // Reads_ when the rule was set
  Nanoseconds ReadCost_ = 0;
  uint64_t Reads_ = 0;
};

} // namespace hostfw
