// The ECDT: built and handed to the ACPI support service, which keeps a
// copy. The service may come before or after this driver, so the entry both
// registers for its installation and tries once straight away.
#include "../chipset/GpioGpe.h"
#include "../platform/AcpiTables.h"
#include "../platform/protocols/AcpiSupport.h"
#include "EcPlatform.h"
#include "PlatformInterfaces.h"

static EFI_EVENT AcpiSupportEvent;
static VOID *AcpiSupportRegistration;
// 0 asks the service for a new table; afterwards the handle it gave names the
// table to replace, so a later submission never adds a second ECDT.
static UINTN EcdtTableHandle;

// The pad through which the EC signals: LP, GPP_E, pad 16.
constexpr GpioPad EcdtGpioPad = 0x02040010;

// The whole buffer: 84 bytes of content, then zeros up to the end of EC_ID.
constexpr UINT32 EcdtLength = 193;
constexpr UINTN EcIdSize = EcdtLength - sizeof(AcpiEcdt);
static_assert(EcIdSize == 128);

constexpr UINT16 EcCommandStatusPort = 0x66;
constexpr UINT16 EcDataPort = 0x62;

constexpr EFI_ACPI_TABLE_VERSION EcdtTableVersions =
    EFI_ACPI_TABLE_VERSION_1_0B | EFI_ACPI_TABLE_VERSION_2_0 | EFI_ACPI_TABLE_VERSION_3_0 |
    EFI_ACPI_TABLE_VERSION_4_0;
static_assert(EcdtTableVersions == 0x1E);

constexpr UINTN EcNamepathSize = sizeof("\\_SB.PCI0.LPCB.EC0");

// Every byte of the table that is not zero, in order: the fields before
// EC_ID, then the EC's namepath with its terminating zero. GPE_BIT is filled
// in from the GPIO routing; the checksum stays 0, the service computes it.
struct EcdtContent {
  AcpiEcdt Fields;
  CHAR8 EC_ID[EcNamepathSize];
};
static_assert(sizeof(EcdtContent) == 84 && sizeof(EcdtContent) <= EcdtLength);

constinit const EcdtContent EcdtNonZeroBytes = {
    .Fields = {.Header = {.Signature = {'E', 'C', 'D', 'T'},
                          .Length = EcdtLength,
                          .Revision = 1,
                          .Checksum = 0,
                          .OemId = {'_', 'K', 'E', 'L', 'M', '_'},
                          .OemTableId = {'N', 'o', 't', 'e', 'b', 'o', 'o', 'k'},
                          .OemRevision = 0x01072009,
                          .CreatorId = {'Q', 'E', 'V', '.'},
                          .CreatorRevision = 5},
               .EC_CONTROL = {AcpiSystemIoSpace, 8, 0, AcpiAccessSizeUndefined, EcCommandStatusPort},
               .EC_DATA = {AcpiSystemIoSpace, 8, 0, AcpiAccessSizeUndefined, EcDataPort},
               .UID = 0,
               .GPE_BIT = 0},
    .EC_ID = "\\_SB.PCI0.LPCB.EC0",
};

static void BuildAndPublishEcdt(EFI_ACPI_SUPPORT_PROTOCOL *AcpiSupport) {
  EFI_BOOT_SERVICES *Bs = BootServices;
  // A pool service that reports success without a buffer gives nothing to fill.
  VOID *Buffer = nullptr;
  if (EFI_ERROR(Bs->AllocatePool(EfiBootServicesData, EcdtLength, &Buffer)) || Buffer == nullptr)
    return;
  // The zero fill gives the 109 bytes after the namepath's terminator.
  Bs->SetMem(Buffer, EcdtLength, 0);
  auto *Table = static_cast<UINT8 *>(Buffer);
  const auto *Content = reinterpret_cast<const UINT8 *>(&EcdtNonZeroBytes);
  for (UINTN I = 0; I < sizeof(EcdtContent); ++I)
    Table[I] = Content[I];

  // A pad the routing cannot resolve (an H or unidentified PCH, an absent
  // PMC) signals through the shared GPE, as any unrouted group does.
  UINT32 GpeNumber = GpioGpeShared;
  GetGpioPadGpeNumber(EcdtGpioPad, &GpeNumber);
  static_cast<AcpiEcdt *>(Buffer)->GPE_BIT = static_cast<UINT8>(GpeNumber);

  AcpiSupport->SetAcpiTable(AcpiSupport, Buffer, TRUE, EcdtTableVersions, &EcdtTableHandle);
  Bs->FreePool(Buffer);
}

void EFIAPI PublishEcdtOnAcpiSupport(EFI_EVENT Event, VOID *) {
  auto *AcpiSupport = static_cast<EFI_ACPI_SUPPORT_PROTOCOL *>(LocateInterface(EFI_ACPI_SUPPORT_PROTOCOL_GUID));
  if (AcpiSupport == nullptr)
    return;
  BuildAndPublishEcdt(AcpiSupport);
  // The entry's direct call has no event: the notification stays armed, so a
  // later instance gets the table again under the same handle.
  if (Event != nullptr)
    BootServices->CloseEvent(Event);
}

EFI_STATUS RegisterAcpiSupportNotify() {
  EFI_BOOT_SERVICES *Bs = BootServices;
  EFI_STATUS Status =
      Bs->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, PublishEcdtOnAcpiSupport, nullptr, &AcpiSupportEvent);
  if (EFI_ERROR(Status))
    return Status;
  Status = Bs->RegisterProtocolNotify(GuidArgument(EFI_ACPI_SUPPORT_PROTOCOL_GUID), AcpiSupportEvent,
                                      &AcpiSupportRegistration);
  // The entry fails with this status and the firmware unloads the image: the
  // event, never to be signalled, must not outlive it.
  if (EFI_ERROR(Status))
    Bs->CloseEvent(AcpiSupportEvent);
  return Status;
}
