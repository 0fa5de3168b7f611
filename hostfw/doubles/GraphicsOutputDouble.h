// A graphics output protocol as a display driver installs it: one mode of
// 1024 x 768, and every member a trampoline that reports a violation by name
// when called, since the drivers under test only look for the protocol.
#pragma once
#include "../../platform/protocols/GraphicsOutput.h"

namespace hostfw {

class GraphicsOutputDouble {
public:
  GraphicsOutputDouble();
  GraphicsOutputDouble(const GraphicsOutputDouble &) = delete;
  GraphicsOutputDouble &operator=(const GraphicsOutputDouble &) = delete;

  EFI_GRAPHICS_OUTPUT_PROTOCOL *Interface() { return &Protocol_; }

private:
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION Info_{};
  EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE Mode_{};
  EFI_GRAPHICS_OUTPUT_PROTOCOL Protocol_{};
};

} // namespace hostfw
