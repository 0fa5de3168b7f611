#include "PlatformControlDouble.h"

#include <algorithm>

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
  if (Pending == nullptr) {
    Call.Sim().Violation("PollPending called with a null byte pointer");
    return Call.Return(EFI_INVALID_PARAMETER);
  }
  uint8_t Found = *Pending;
  ActiveDouble<PlatformControlDouble>::Get().PollPending(Pending);
  Call.Args({Found, *Pending});
  return Call.Return(EFI_SUCCESS);
}

template <size_t Index> UINT8 EFIAPI GetFlagMember() {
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
  FillWithOtherMembers<ControlTag>(Table_);
  Table_.Prepare = PrepareMember;
  Table_.PollPending = PollPendingMember;
  Table_.GetFlagA = GetFlagMember<0>;
  Table_.GetFlagB = GetFlagMember<1>;
  Table_.GetFlagC = GetFlagMember<2>;
  Table_.SetOptionA = SetOptionMember<Service::SetOptionA>;
  Table_.SetOptionB = SetOptionMember<Service::SetOptionB>;
}

void PlatformControlDouble::PollPending(UINT8 *Pending) {
  size_t Call = PollCalls_++;
  if (PollPattern_.empty())
    return;
  const std::optional<uint8_t> &Writes = PollPattern_[std::min(Call, PollPattern_.size() - 1)];
  if (Writes)
    *Pending = *Writes;
}

} // namespace hostfw
