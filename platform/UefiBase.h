// UEFI base types, status codes, task priority levels and event types.
// Written from the UEFI standard; firmware values are open integer
// types with named constants, so a value we did not list is still defined.
#pragma once

// Every firmware entry point and callback uses the Microsoft x64 convention.
// On the UEFI target that is the default; on a Linux host it is not, so the
// attribute is spelled out everywhere and a missing one cannot miscall silently.
#define EFIAPI __attribute__((ms_abi))

// Pins a member's byte offset in a layout the firmware shares with us; a
// wrong one fails the build naming the member.
#define EFI_PIN_OFFSET(Type, Member, Offset) \
  static_assert(__builtin_offsetof(Type, Member) == (Offset), #Type "." #Member)

typedef unsigned char UINT8;
typedef unsigned short UINT16;
typedef unsigned int UINT32;
typedef unsigned long long UINT64;
typedef signed char INT8;
typedef short INT16;
typedef int INT32;
typedef long long INT64;
typedef UINT64 UINTN;
typedef INT64 INTN;
typedef UINT8 BOOLEAN;
typedef char16_t CHAR16;
typedef char CHAR8;
typedef void VOID;

static_assert(sizeof(UINTN) == sizeof(void *), "x86-64 only");
static_assert(sizeof(UINT64) == 8 && sizeof(UINT32) == 4 && sizeof(UINT16) == 2);
static_assert(sizeof(CHAR16) == 2);

constexpr BOOLEAN TRUE = 1;
constexpr BOOLEAN FALSE = 0;

typedef UINTN EFI_STATUS;
typedef VOID *EFI_HANDLE;
typedef VOID *EFI_EVENT;
typedef UINTN EFI_TPL;
typedef UINT64 EFI_PHYSICAL_ADDRESS;
typedef UINT64 EFI_VIRTUAL_ADDRESS;

struct EFI_GUID {
  UINT32 Data1;
  UINT16 Data2;
  UINT16 Data3;
  UINT8 Data4[8];
};
static_assert(sizeof(EFI_GUID) == 16);

// The standard asks for GUIDs on a 64-bit boundary. Our GUID constants are
// declared with this alignment; the type keeps its natural 4, because
// standard structures that embed a GUID have their layout from it.
constexpr UINTN GuidAlignment = 8;

constexpr bool GuidEquals(const EFI_GUID &A, const EFI_GUID &B) {
  if (A.Data1 != B.Data1 || A.Data2 != B.Data2 || A.Data3 != B.Data3)
    return false;
  for (int I = 0; I < 8; ++I)
    if (A.Data4[I] != B.Data4[I])
      return false;
  return true;
}

constexpr EFI_STATUS EFI_ERROR_BIT = 0x8000000000000000ULL;
constexpr bool EFI_ERROR(EFI_STATUS Status) { return (Status & EFI_ERROR_BIT) != 0; }

constexpr EFI_STATUS EFI_SUCCESS = 0;
constexpr EFI_STATUS EFI_LOAD_ERROR = EFI_ERROR_BIT | 1;
constexpr EFI_STATUS EFI_INVALID_PARAMETER = EFI_ERROR_BIT | 2;
constexpr EFI_STATUS EFI_UNSUPPORTED = EFI_ERROR_BIT | 3;
constexpr EFI_STATUS EFI_BAD_BUFFER_SIZE = EFI_ERROR_BIT | 4;
constexpr EFI_STATUS EFI_BUFFER_TOO_SMALL = EFI_ERROR_BIT | 5;
constexpr EFI_STATUS EFI_NOT_READY = EFI_ERROR_BIT | 6;
constexpr EFI_STATUS EFI_DEVICE_ERROR = EFI_ERROR_BIT | 7;
constexpr EFI_STATUS EFI_WRITE_PROTECTED = EFI_ERROR_BIT | 8;
constexpr EFI_STATUS EFI_OUT_OF_RESOURCES = EFI_ERROR_BIT | 9;
constexpr EFI_STATUS EFI_NOT_FOUND = EFI_ERROR_BIT | 14;
constexpr EFI_STATUS EFI_ACCESS_DENIED = EFI_ERROR_BIT | 15;
constexpr EFI_STATUS EFI_TIMEOUT = EFI_ERROR_BIT | 18;
constexpr EFI_STATUS EFI_ALREADY_STARTED = EFI_ERROR_BIT | 20;
constexpr EFI_STATUS EFI_ABORTED = EFI_ERROR_BIT | 21;
constexpr EFI_STATUS EFI_SECURITY_VIOLATION = EFI_ERROR_BIT | 26;

constexpr EFI_TPL TPL_APPLICATION = 4;
constexpr EFI_TPL TPL_CALLBACK = 8;
constexpr EFI_TPL TPL_NOTIFY = 16;
constexpr EFI_TPL TPL_HIGH_LEVEL = 31;

constexpr UINT32 EVT_TIMER = 0x80000000;
constexpr UINT32 EVT_RUNTIME = 0x40000000;
constexpr UINT32 EVT_NOTIFY_WAIT = 0x00000100;
constexpr UINT32 EVT_NOTIFY_SIGNAL = 0x00000200;
constexpr UINT32 EVT_SIGNAL_EXIT_BOOT_SERVICES = 0x00000201;
constexpr UINT32 EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE = 0x60000202;

typedef VOID(EFIAPI *EFI_EVENT_NOTIFY)(EFI_EVENT Event, VOID *Context);

typedef UINT32 EFI_TIMER_DELAY;
constexpr EFI_TIMER_DELAY TimerCancel = 0;
constexpr EFI_TIMER_DELAY TimerPeriodic = 1;
constexpr EFI_TIMER_DELAY TimerRelative = 2;

typedef UINT32 EFI_MEMORY_TYPE;
constexpr EFI_MEMORY_TYPE EfiLoaderCode = 1;
constexpr EFI_MEMORY_TYPE EfiLoaderData = 2;
constexpr EFI_MEMORY_TYPE EfiBootServicesCode = 3;
constexpr EFI_MEMORY_TYPE EfiBootServicesData = 4;
constexpr EFI_MEMORY_TYPE EfiRuntimeServicesData = 6;
constexpr EFI_MEMORY_TYPE EfiConventionalMemory = 7;
constexpr EFI_MEMORY_TYPE EfiMaxMemoryType = 16;

typedef UINT32 EFI_ALLOCATE_TYPE;
typedef UINT32 EFI_INTERFACE_TYPE;
constexpr EFI_INTERFACE_TYPE EFI_NATIVE_INTERFACE = 0;

typedef UINT32 EFI_LOCATE_SEARCH_TYPE;
constexpr EFI_LOCATE_SEARCH_TYPE AllHandles = 0;
constexpr EFI_LOCATE_SEARCH_TYPE ByRegisterNotify = 1;
constexpr EFI_LOCATE_SEARCH_TYPE ByProtocol = 2;

typedef UINT32 EFI_RESET_TYPE;

struct EFI_TABLE_HEADER {
  UINT64 Signature;
  UINT32 Revision;
  UINT32 HeaderSize;
  UINT32 CRC32;
  UINT32 Reserved;
};
static_assert(sizeof(EFI_TABLE_HEADER) == 24);

// The firmware's interfaces take GUIDs by non-const pointer but never write
// through it; our GUIDs are constants in read-only data.
inline EFI_GUID *GuidArgument(const EFI_GUID &Guid) { return const_cast<EFI_GUID *>(&Guid); }
