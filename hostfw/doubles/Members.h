// What the protocol doubles share: an active double of a table whose members
// take no instance argument is found through one pointer per kind. (A member
// that the drivers must not call goes to UnmodelledCall, Simulator.h.)
#pragma once
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>


namespace hostfw {

// The one live double of kind T, for trampolines that get no instance
// argument: set while a T exists; a second T at the same time is refused.
template <class T> class ActiveDouble {
public:
  explicit ActiveDouble(T *Self) {
    if (Current != nullptr)
      throw std::logic_error("only one such protocol double may exist at a time");
    Current = Self;
  }
  ~ActiveDouble() { Current = nullptr; }
  ActiveDouble(const ActiveDouble &) = delete;
  ActiveDouble &operator=(const ActiveDouble &) = delete;

  // Called from inside an image, where no exception may pass.
  static T &Get() {
    if (Current == nullptr) {
      std::fputs("hostfw: protocol member called with no double alive\n", stderr);
      std::abort();
    }
    return *Current;
  }

private:
  static inline T *Current = nullptr;
};

} // namespace hostfw
