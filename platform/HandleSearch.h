// The handle search both drivers make: LocateHandleBuffer by protocol, its
// answer taken as the caller can trust it.
#pragma once
#include "ServiceBinding.h"

// The handles that carry Protocol, as pool the caller frees, and their
// count; null with a count of 0 when there are none. A failed search, or
// one that reports success but gives no array (with a count, with none, or
// writing nothing), is no handle at all, whatever it left in its outputs.
EFI_HANDLE *LocateHandles(const EFI_GUID &Protocol, UINTN *HandleCount);
