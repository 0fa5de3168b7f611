/*
 * Fills the platform control table and answers its modelled members. Each trampoline opens a
 * traced service call first; polls and flag reads then fetch their data from the live double,
 * while the others just report success. Poll answers come from a rule object that SetPollPattern
 * loads beforehand.
 */
#include "PlatformControlDouble.h"

#include <stdexcept>

namespace hostfw {

namespace {

struct ControlTag {
  static constexpr const char *Name = "PlatformControl";
};

EFI_STATUS EFIAPI PrepareMember() {
  ServiceCall Call(Service::Prepare, CALLER);
  return Call.Return(EFI_SUCCESS);
}

EFI_STATUS EFIAPI PollPendingMember(UINT8 *Pending) {
  ServiceCall Call(Service::PollPending, CALLER);
  PollPendingRule &Rule = ActiveDouble<PlatformControlDouble>::Get().PollRule();
  if (Pending == nullptr) {
    // The null pointer is reported here, but the rule still gets the call and chooses the status.
    Call.Sim().Violation("PollPending called with a null byte pointer");
    return Call.Return(Rule.Poll(Pending));
  }
  // Saved first because Poll may overwrite the byte; the trace then shows the value before and
  // after.
  uint8_t Found = *Pending;
  EFI_STATUS Status = Rule.Poll(Pending);
  Call.Args({Found, *Pending});
  return Call.Return(Status);
}

template <size_t Index> UINT8 EFIAPI GetFlagMember() {
  // The order must match Flags_, which SetFlags fills as A, B, C, since Index picks from both.
  static constexpr Service Members[] = {Service::GetFlagA, Service::GetFlagB, Service::GetFlagC};
  ServiceCall Call(Members[Index], CALLER);
  uint8_t Flag = ActiveDouble<PlatformControlDouble>::Get().Flag(Index);
  Call.Result(Flag);
  return Flag;
}

template <Service Member> EFI_STATUS EFIAPI SetOptionMember(UINT8 Option) {
  ServiceCall Call(Member, CALLER);
  Call.Args({Option});
  return Call.Return(EFI_SUCCESS);
}

} // namespace

PlatformControlDouble::PlatformControlDouble() {
  // The reporting members go in first; filling after the assignments would overwrite the modelled
  // ones.
  FillPlatformSlots<UnmodelledSlot<ControlTag>>(Table_);
  Table_.Prepare = PrepareMember;
  Table_.PollPending = PollPendingMember;
  Table_.GetFlagA = GetFlagMember<0>;
  Table_.GetFlagB = GetFlagMember<1>;
  Table_.GetFlagC = GetFlagMember<2>;
  Table_.SetOptionA = SetOptionMember<Service::SetOptionA>;
  Table_.SetOptionB = SetOptionMember<Service::SetOptionB>;
}

void PlatformControlDouble::SetPollPattern(const std::vector<std::optional<uint8_t>> &Pattern) {
  std::vector<PollWrite> Writes;
  for (const std::optional<uint8_t> &Byte : Pattern)
    Writes.push_back({Byte.has_value(), Byte.value_or(0)});
  if (!Poll_.SetPattern(Writes.data(), Writes.size()))
    throw std::length_error("a poll pattern holds at most " + std::to_string(PollPendingRule::Capacity) +
                            " entries");
}

} // namespace hostfw
