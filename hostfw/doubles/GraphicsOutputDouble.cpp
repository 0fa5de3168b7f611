/*
 * Describes one fixed display mode and hooks it to a protocol whose functions all report an
 * unmodelled call. A driver can follow the protocol to its mode and resolution without calling
 * anything.
 */
#include "GraphicsOutputDouble.h"

#include "../ServiceCall.h"

namespace hostfw {

namespace {

constexpr UINT32 Width = 1024;
constexpr UINT32 Height = 768;
constexpr EFI_GRAPHICS_PIXEL_FORMAT PixelBlueGreenRedReserved8BitPerColor = 1;
// Just a number in the mode record: this class sets up no memory behind it.
constexpr EFI_PHYSICAL_ADDRESS FrameBufferBase = 0x80000000;

EFI_STATUS EFIAPI QueryMode(EFI_GRAPHICS_OUTPUT_PROTOCOL *, UINT32, UINTN *, EFI_GRAPHICS_OUTPUT_MODE_INFORMATION **) {
  return UnmodelledCall("GraphicsOutput.QueryMode", CALLER);
}

EFI_STATUS EFIAPI SetMode(EFI_GRAPHICS_OUTPUT_PROTOCOL *, UINT32) {
  return UnmodelledCall("GraphicsOutput.SetMode", CALLER);
}

EFI_STATUS EFIAPI Blt(EFI_GRAPHICS_OUTPUT_PROTOCOL *, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *,
                      EFI_GRAPHICS_OUTPUT_BLT_OPERATION, UINTN, UINTN, UINTN, UINTN, UINTN, UINTN, UINTN) {
  return UnmodelledCall("GraphicsOutput.Blt", CALLER);
}

} // namespace

GraphicsOutputDouble::GraphicsOutputDouble() {
  Info_.HorizontalResolution = Width;
  Info_.VerticalResolution = Height;
  Info_.PixelFormat = PixelBlueGreenRedReserved8BitPerColor;
  // Equal to the width, so lines have no padding and the frame buffer size below can be computed
  // from Width.
  Info_.PixelsPerScanLine = Width;
  // A count, not an index: with one mode, 0 is the only mode number.
  Mode_.MaxMode = 1;
  Mode_.Mode = 0;
  // Protocol_ points to Mode_ and Mode_ to Info_, all inside this object, so it must not move once
  // built.
  Mode_.Info = &Info_;
  Mode_.SizeOfInfo = sizeof Info_;
  Mode_.FrameBufferBase = FrameBufferBase;
  // 1024 * 768 * 4 bytes a pixel = 3145728 bytes.
  Mode_.FrameBufferSize = Width * Height * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL);
  Protocol_ = {QueryMode, SetMode, Blt, &Mode_};
}

} // namespace hostfw
