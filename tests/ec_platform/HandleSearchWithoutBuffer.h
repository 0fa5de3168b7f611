// The firmware answers the next handle search an image makes with success
// and no handle array (hostfw/SearchWithoutBuffer.h), for as long as the
// object lives: the search stays a traced call of the model, which a fault
// sweep can fail like any other.
#pragma once
#include <memory>

#include "hostfw/SearchWithoutBuffer.h"

namespace ec_platform_test {

using hostfw::SearchWithoutBuffer;

class HandleSearchWithoutBuffer {
public:
  HandleSearchWithoutBuffer(hostfw::Firmware &Fw, SearchWithoutBuffer Form) : Fw_(Fw) {
    Fw_.AnswerNextHandleSearch(
        [Answer = hostfw::AnswerWithoutBuffer(Form), Answered = Answered_](UINTN *Count, EFI_HANDLE **Buffer) {
          ++*Answered;
          return Answer(Count, Buffer);
        });
  }
  // An answer not taken (a search failed by a fault, or none made) is withdrawn.
  ~HandleSearchWithoutBuffer() { Fw_.AnswerNextHandleSearch(nullptr); }
  HandleSearchWithoutBuffer(const HandleSearchWithoutBuffer &) = delete;
  HandleSearchWithoutBuffer &operator=(const HandleSearchWithoutBuffer &) = delete;

  // The searches answered so far: that the driver searched at all.
  unsigned Answered() const { return *Answered_; }

private:
  hostfw::Firmware &Fw_;
  std::shared_ptr<unsigned> Answered_ = std::make_shared<unsigned>(0);
};

} // namespace ec_platform_test
