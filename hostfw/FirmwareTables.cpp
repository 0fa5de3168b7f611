// The EFIAPI tables the images call: every slot of the system table's boot
// and runtime services is filled. A modelled service traces the call, asks
// the fault plan and goes to the Firmware object; a service the simulator
// does not model fails the test by name instead of jumping through null.
#include <cstdio>
#include <string>

#include "../platform/protocols/AcpiSupport.h"
#include "../platform/protocols/BlockIo.h"
#include "../platform/protocols/BootCheckSignal.h"
#include "../platform/protocols/GraphicsOutput.h"
#include "../platform/protocols/PlatformControl.h"
#include "../platform/protocols/SimplePointer.h"
#include "../platform/protocols/SimpleTextInputEx.h"
#include "../platform/protocols/SmmControl2.h"
#include "ServiceCall.h"
#include "text/GuidNames.h"

namespace hostfw {

namespace {

// EFI service signatures have no room for a context pointer, so each modelled service reaches its
// model through the active simulator. The lookup is made anew at each call and never cached, so
// the tables serve whichever simulator is active at that moment.
Firmware &Fw() { return Simulator::Active().Firmware(); }

// An output a failing service sets to nothing, where the caller gave one.
template <class T> void Clear(T *Output) {
  // The pointer itself may be null, since a caller may pass no output. T{} gives zero for a UINTN
  // count and a null pointer for a VOID * or a handle array, so one helper serves both kinds of
  // output.
  if (Output != nullptr)
    *Output = T{};
}

// ---------------------------------------------------------------- boot services

EFI_TPL EFIAPI RaiseTplService(EFI_TPL NewTpl) {
  // CALLER has to be expanded in the trampoline's own body: moved into a shared helper, it would
  // give an address in this file and the call would be credited to the wrong caller. This holds
  // for each service below.
  ServiceCall Call(Service::RaiseTpl, CALLER);
  Call.Args({NewTpl});
  // The result is the previous level, not a status, so there is nothing for Serve to replace or
  // for Return to record. The call bypasses the fault plan.
  return Fw().RaiseTpl(NewTpl);
}

VOID EFIAPI RestoreTplService(EFI_TPL OldTpl) {
  ServiceCall Call(Service::RestoreTpl, CALLER);
  Call.Args({OldTpl});
  // The entry was recorded when Call was constructed, before the level changes, so whatever the
  // model records while restoring the level comes after it in the trace.
  Fw().RestoreTpl(OldTpl);
}

// Like the other services outside the model, this leaves its parameters unnamed because it reads
// none of them and writes no output. The caller gets EFI_UNSUPPORTED, and the recorded violation
// carries the name given here.
EFI_STATUS EFIAPI AllocatePagesService(EFI_ALLOCATE_TYPE, EFI_MEMORY_TYPE, UINTN, EFI_PHYSICAL_ADDRESS *) {
  return UnmodelledCall("AllocatePages", CALLER);
}

EFI_STATUS EFIAPI FreePagesService(EFI_PHYSICAL_ADDRESS, UINTN) { return UnmodelledCall("FreePages", CALLER); }

EFI_STATUS EFIAPI GetMemoryMapService(UINTN *, EFI_MEMORY_DESCRIPTOR *, UINTN *, UINTN *, UINT32 *) {
  return UnmodelledCall("GetMemoryMap", CALLER);
}

EFI_STATUS EFIAPI AllocatePoolService(EFI_MEMORY_TYPE Type, UINTN Size, VOID **Buffer) {
  ServiceCall Call(Service::AllocatePool, CALLER);
  // The order is the one AllocatePoolArgs prints: a type of 4 and a size of 64 read as "type 4, 64
  // bytes" in the trace.
  Call.Args({Type, Size});
  // The buffer is the result, so a later FreePool names the allocation it ends.
  return Call.Serve(
      [&] {
        EFI_STATUS Status = Fw().AllocatePool(Type, Size, Buffer, Call.Caller());
        // *Buffer is read only after success. On an error it may hold whatever the caller left
        // there, or Buffer itself may be null.
        if (!EFI_ERROR(Status))
          Call.Result(Address(*Buffer));
        return Status;
      },
      [&] { Clear(Buffer); });
}

// An injected failure returns before the model runs, so the allocation is still live in the model
// afterwards. There is no output to clear, hence no second function for Serve.
EFI_STATUS EFIAPI FreePoolService(VOID *Buffer) {
  ServiceCall Call(Service::FreePool, CALLER);
  Call.Args({Address(Buffer)});
  return Call.Serve([&] { return Fw().FreePool(Buffer); });
}

// An injected failure leaves *Event untouched, because no cleanup function is passed to Serve. The
// notify function is handed to the model but is not among the traced arguments.
EFI_STATUS EFIAPI CreateEventService(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY Function,
                                     VOID *Context, EFI_EVENT *Event) {
  ServiceCall Call(Service::CreateEvent, CALLER);
  Call.Args({Type, NotifyTpl, Address(Context)});
  return Call.Serve([&] {
    EFI_STATUS Status = Fw().CreateEvent(Type, NotifyTpl, Function, Context, Event, Call.Caller());
    // The event has no id until the model has created it, so it is the one part of the entry added
    // afterwards. The printer then appends it, as in "=> event#3"; a failed creation prints
    // without that part.
    if (!EFI_ERROR(Status))
      Call.Event(*Event);
    return Status;
  });
}

EFI_STATUS EFIAPI SetTimerService(EFI_EVENT Event, EFI_TIMER_DELAY Type, UINT64 TriggerTime) {
  ServiceCall Call(Service::SetTimer, CALLER);
  // The event goes into its own field and is not one of Args, so Type is argument 0 and
  // TriggerTime argument 1, as SetTimerArgs expects. The time is in units of 100 ns: 10000000 is
  // one second.
  Call.Event(Event).Args({Type, TriggerTime});
  return Call.Serve([&] { return Fw().SetTimer(Event, Type, TriggerTime); });
}

EFI_STATUS EFIAPI WaitForEventService(UINTN, EFI_EVENT *, UINTN *) { return UnmodelledCall("WaitForEvent", CALLER); }

// With an injected failure the model never sees the signal, so the event's state there does not
// change.
EFI_STATUS EFIAPI SignalEventService(EFI_EVENT Event) {
  ServiceCall Call(Service::SignalEvent, CALLER);
  Call.Event(Event);
  return Call.Serve([&] { return Fw().SignalEvent(Event); });
}

EFI_STATUS EFIAPI CloseEventService(EFI_EVENT Event) {
  ServiceCall Call(Service::CloseEvent, CALLER);
  // The id is taken before the model closes the event, so the entry does not depend on looking up
  // an event that has already ended.
  Call.Event(Event);
  return Call.Serve([&] { return Fw().CloseEvent(Event); });
}

EFI_STATUS EFIAPI CheckEventService(EFI_EVENT Event) {
  ServiceCall Call(Service::CheckEvent, CALLER);
  Call.Event(Event);
  // This uses Return and not Serve, so the status is traced but no failure can be injected.
  // EFI_NOT_READY is an ordinary answer here, and the service table gives this service no failing
  // status.
  return Call.Return(Fw().CheckEvent(Event));
}

// Only the GUID is traced. Handle is both input and output, and an injected failure leaves it as
// the caller set it, with nothing installed in the model.
EFI_STATUS EFIAPI InstallProtocolInterfaceService(EFI_HANDLE *Handle, EFI_GUID *Guid,
                                                  EFI_INTERFACE_TYPE Type, VOID *Interface) {
  ServiceCall Call(Service::InstallProtocolInterface, CALLER);
  Call.Guid(Guid);
  return Call.Serve([&] { return Fw().InstallProtocolInterface(Handle, Guid, Type, Interface); });
}

// An injected failure skips the model altogether, so the old interface stays the installed one and
// New is not taken over.
EFI_STATUS EFIAPI ReinstallProtocolInterfaceService(EFI_HANDLE Handle, EFI_GUID *Guid, VOID *Old, VOID *New) {
  ServiceCall Call(Service::ReinstallProtocolInterface, CALLER);
  Call.Guid(Guid);
  return Call.Serve([&] { return Fw().ReinstallProtocolInterface(Handle, Guid, Old, New); });
}

// After an injected failure the interface is still installed in the model. A driver that frees the
// interface regardless would leave the model holding a pointer to freed memory.
EFI_STATUS EFIAPI UninstallProtocolInterfaceService(EFI_HANDLE Handle, EFI_GUID *Guid, VOID *Interface) {
  ServiceCall Call(Service::UninstallProtocolInterface, CALLER);
  Call.Guid(Guid);
  return Call.Serve([&] { return Fw().UninstallProtocolInterface(Handle, Guid, Interface); });
}

EFI_STATUS EFIAPI HandleProtocolService(EFI_HANDLE Handle, EFI_GUID *Guid, VOID **Interface) {
  ServiceCall Call(Service::HandleProtocol, CALLER);
  Call.Handle(Handle).Guid(Guid);
  // The clearing function runs for injected failures only. When the model itself fails, what
  // happens to *Interface is up to the model.
  return Call.Serve([&] { return Fw().HandleProtocol(Handle, Guid, Interface); }, [&] { Clear(Interface); });
}

EFI_STATUS EFIAPI RegisterProtocolNotifyService(EFI_GUID *Guid, EFI_EVENT Event, VOID **Registration) {
  ServiceCall Call(Service::RegisterProtocolNotify, CALLER);
  // GUID and event go into separate fields of the entry, so the order of this chain does not
  // matter. Registration is an output and is not traced.
  Call.Guid(Guid).Event(Event);
  return Call.Serve([&] { return Fw().RegisterProtocolNotify(Guid, Event, Registration); });
}

EFI_STATUS EFIAPI LocateHandleService(EFI_LOCATE_SEARCH_TYPE Type, EFI_GUID *Guid, VOID *SearchKey,
                                      UINTN *BufferSize, EFI_HANDLE *Buffer) {
  ServiceCall Call(Service::LocateHandle, CALLER);
  Call.Args({Type}).Guid(Guid);
  // BufferSize is both input and output. An injected failure passes no cleanup, so the size and
  // the handle array keep the caller's values.
  return Call.Serve([&] { return Fw().LocateHandle(Type, Guid, SearchKey, BufferSize, Buffer); });
}

EFI_STATUS EFIAPI LocateDevicePathService(EFI_GUID *, EFI_DEVICE_PATH_PROTOCOL **, EFI_HANDLE *) {
  return UnmodelledCall("LocateDevicePath", CALLER);
}

EFI_STATUS EFIAPI InstallConfigurationTableService(EFI_GUID *, VOID *) {
  return UnmodelledCall("InstallConfigurationTable", CALLER);
}

EFI_STATUS EFIAPI LoadImageService(BOOLEAN, EFI_HANDLE, EFI_DEVICE_PATH_PROTOCOL *, VOID *, UINTN, EFI_HANDLE *) {
  return UnmodelledCall("LoadImage", CALLER);
}

EFI_STATUS EFIAPI StartImageService(EFI_HANDLE, UINTN *, CHAR16 **) { return UnmodelledCall("StartImage", CALLER); }

EFI_STATUS EFIAPI ExitService(EFI_HANDLE, EFI_STATUS, UINTN, CHAR16 *) { return UnmodelledCall("Exit", CALLER); }

EFI_STATUS EFIAPI UnloadImageService(EFI_HANDLE) { return UnmodelledCall("UnloadImage", CALLER); }

EFI_STATUS EFIAPI ExitBootServicesService(EFI_HANDLE, UINTN) { return UnmodelledCall("ExitBootServices", CALLER); }

EFI_STATUS EFIAPI GetNextMonotonicCountService(UINT64 *) { return UnmodelledCall("GetNextMonotonicCount", CALLER); }

EFI_STATUS EFIAPI StallService(UINTN) { return UnmodelledCall("Stall", CALLER); }

EFI_STATUS EFIAPI SetWatchdogTimerService(UINTN, UINT64, UINTN, CHAR16 *) {
  return UnmodelledCall("SetWatchdogTimer", CALLER);
}

EFI_STATUS EFIAPI ConnectControllerService(EFI_HANDLE, EFI_HANDLE *, EFI_DEVICE_PATH_PROTOCOL *, BOOLEAN) {
  return UnmodelledCall("ConnectController", CALLER);
}

EFI_STATUS EFIAPI DisconnectControllerService(EFI_HANDLE, EFI_HANDLE, EFI_HANDLE) {
  return UnmodelledCall("DisconnectController", CALLER);
}

EFI_STATUS EFIAPI OpenProtocolService(EFI_HANDLE, EFI_GUID *, VOID **, EFI_HANDLE, EFI_HANDLE, UINT32) {
  return UnmodelledCall("OpenProtocol", CALLER);
}

EFI_STATUS EFIAPI CloseProtocolService(EFI_HANDLE, EFI_GUID *, EFI_HANDLE, EFI_HANDLE) {
  return UnmodelledCall("CloseProtocol", CALLER);
}

EFI_STATUS EFIAPI OpenProtocolInformationService(EFI_HANDLE, EFI_GUID *, EFI_OPEN_PROTOCOL_INFORMATION_ENTRY **,
                                                 UINTN *) {
  return UnmodelledCall("OpenProtocolInformation", CALLER);
}

EFI_STATUS EFIAPI ProtocolsPerHandleService(EFI_HANDLE, EFI_GUID ***, UINTN *) {
  return UnmodelledCall("ProtocolsPerHandle", CALLER);
}

EFI_STATUS EFIAPI LocateHandleBufferService(EFI_LOCATE_SEARCH_TYPE Type, EFI_GUID *Guid, VOID *SearchKey,
                                            UINTN *Count, EFI_HANDLE **Buffer) {
  ServiceCall Call(Service::LocateHandleBuffer, CALLER);
  // Args replaces the whole list and does not append. The type is stored now so that a failed
  // search still prints it, and the success path below has to pass it again together with the
  // array's address.
  Call.Args({Type}).Guid(Guid);
  return Call.Serve(
      [&] {
        // Call.Caller() passes on the name of the calling image, as AllocatePool does, because the
        // array returned is pool memory that the caller has to free.
        EFI_STATUS Status = Fw().LocateHandleBuffer(Type, Guid, SearchKey, Count, Buffer, Call.Caller());
        // The array is pool the driver frees: its address follows the search type.
        // A search that wrote nothing left the caller's own values there.
        if (!EFI_ERROR(Status) && Fw().LastSearchWroteOutputs())
          Call.Result(*Count).Args({Type, Address(*Buffer)});
        return Status;
      },
      [&] {
        // Both outputs are cleared together, so a caller that looks at them after an injected
        // failure finds zero handles and a null array, never a count without an array.
        Clear(Count);
        Clear(Buffer);
      });
}

EFI_STATUS EFIAPI LocateProtocolService(EFI_GUID *Guid, VOID *Registration, VOID **Interface) {
  ServiceCall Call(Service::LocateProtocol, CALLER);
  // The registration is an input. LocateProtocolArgs prints it only when it is not null, so a
  // plain search by GUID shows just the GUID.
  Call.Guid(Guid).Args({Address(Registration)});
  return Call.Serve([&] { return Fw().LocateProtocol(Guid, Registration, Interface); },
                    [&] { Clear(Interface); });
}

// Variadic in the standard; the simulator does not model them, so their
// arguments are never read.
EFI_STATUS EFIAPI InstallMultipleProtocolInterfacesService(EFI_HANDLE *, ...) {
  return UnmodelledCall("InstallMultipleProtocolInterfaces", CALLER);
}

EFI_STATUS EFIAPI UninstallMultipleProtocolInterfacesService(EFI_HANDLE, ...) {
  return UnmodelledCall("UninstallMultipleProtocolInterfaces", CALLER);
}

// The standard's reserved slot: no code may call it, so it reports by name too.
EFI_STATUS EFIAPI ReservedService() { return UnmodelledCall("Reserved boot services slot", CALLER); }

EFI_STATUS EFIAPI CalculateCrc32Service(VOID *, UINTN, UINT32 *) { return UnmodelledCall("CalculateCrc32", CALLER); }

// CopyMem returns nothing, so there is no status to record and no failure to inject. Only the
// length is traced, unlike SetMem, which also keeps the buffer's address.
VOID EFIAPI CopyMemService(VOID *Destination, VOID *Source, UINTN Length) {
  ServiceCall Call(Service::CopyMem, CALLER);
  Call.Args({Length});
  Fw().CopyMem(Destination, Source, Length);
}

VOID EFIAPI SetMemService(VOID *Buffer, UINTN Size, UINT8 Value) {
  ServiceCall Call(Service::SetMem, CALLER);
  // The order matters to SetMemArgs, which prints argument 0 as a pointer, argument 1 as a byte
  // count and argument 2 as the fill value in hexadecimal.
  Call.Args({Address(Buffer), Size, Value});
  Fw().SetMem(Buffer, Size, Value);
}

EFI_STATUS EFIAPI CreateEventExService(UINT32, EFI_TPL, EFI_EVENT_NOTIFY, const VOID *, const EFI_GUID *,
                                       EFI_EVENT *) {
  return UnmodelledCall("CreateEventEx", CALLER);
}

// ---------------------------------------------------------------- runtime services

std::string Utf16(const CHAR16 *Text) {
  std::string Out;
  for (; Text && *Text; ++Text)
    Out += static_cast<char>(*Text < 0x80 ? *Text : '?');
  return Out;
}

EFI_STATUS EFIAPI GetTimeService(EFI_TIME *, EFI_TIME_CAPABILITIES *) { return UnmodelledCall("GetTime", CALLER); }
EFI_STATUS EFIAPI SetTimeService(EFI_TIME *) { return UnmodelledCall("SetTime", CALLER); }
EFI_STATUS EFIAPI GetWakeupTimeService(BOOLEAN *, BOOLEAN *, EFI_TIME *) { return UnmodelledCall("GetWakeupTime", CALLER); }
EFI_STATUS EFIAPI SetWakeupTimeService(BOOLEAN, EFI_TIME *) { return UnmodelledCall("SetWakeupTime", CALLER); }
EFI_STATUS EFIAPI SetVirtualAddressMapService(UINTN, UINTN, UINT32, EFI_MEMORY_DESCRIPTOR *) {
  return UnmodelledCall("SetVirtualAddressMap", CALLER);
}
EFI_STATUS EFIAPI ConvertPointerService(UINTN, VOID **) { return UnmodelledCall("ConvertPointer", CALLER); }

EFI_STATUS EFIAPI GetVariableService(CHAR16 *Name, EFI_GUID *Guid, UINT32 *Attributes, UINTN *DataSize,
                                     VOID *Data) {
  ServiceCall Call(Service::GetVariable, CALLER);
  // DataSize is both input and output, so the caller's buffer size has to be read here, before the
  // model can overwrite it. NullArgument keeps a null pointer apart from a real size of 0, and
  // GetVariableArgs prints it as "null".
  Call.Text(Utf16(Name)).Guid(Guid).Args({Address(Attributes), DataSize ? *DataSize : NullArgument});
  // An injected failure leaves Attributes, DataSize and Data untouched, so a caller that reads
  // DataSize afterwards sees the value it passed in.
  return Call.Serve([&] { return Fw().GetVariable(Name, Guid, Attributes, DataSize, Data); });
}

EFI_STATUS EFIAPI GetNextVariableNameService(UINTN *, CHAR16 *, EFI_GUID *) {
  return UnmodelledCall("GetNextVariableName", CALLER);
}

EFI_STATUS EFIAPI SetVariableRuntimeService(CHAR16 *Name, EFI_GUID *Guid, UINT32 Attributes, UINTN DataSize, VOID *Data) {
  ServiceCall Call(Service::SetVariable, CALLER);
  // Attributes goes to the model but not into the trace. DataSize is a plain value here, so 0 is a
  // real size and needs no null marker.
  Call.Text(Utf16(Name)).Guid(Guid).Args({DataSize});
  return Call.Serve([&] { return Fw().SetVariableService(Name, Guid, Attributes, DataSize, Data); });
}

EFI_STATUS EFIAPI GetNextHighMonotonicCountService(UINT32 *) {
  return UnmodelledCall("GetNextHighMonotonicCount", CALLER);
}
// The service returns nothing, so the status from UnmodelledCall is dropped here. The trace entry
// still holds it, and the violation names the call.
VOID EFIAPI ResetSystemService(EFI_RESET_TYPE, EFI_STATUS, UINTN, VOID *) { UnmodelledCall("ResetSystem", CALLER); }
EFI_STATUS EFIAPI UpdateCapsuleService(EFI_CAPSULE_HEADER **, UINTN, EFI_PHYSICAL_ADDRESS) {
  return UnmodelledCall("UpdateCapsule", CALLER);
}
EFI_STATUS EFIAPI QueryCapsuleCapabilitiesService(EFI_CAPSULE_HEADER **, UINTN, UINT64 *, EFI_RESET_TYPE *) {
  return UnmodelledCall("QueryCapsuleCapabilities", CALLER);
}
EFI_STATUS EFIAPI QueryVariableInfoService(UINT32, UINT64 *, UINT64 *, UINT64 *) {
  return UnmodelledCall("QueryVariableInfo", CALLER);
}

// Gives the trace readable names for the GUIDs that images ask for. It runs once for every
// Firmware constructed, so registering the same pair again has to remain harmless.
void RegisterKnownGuids() {
  RegisterGuidName(EFI_LOADED_IMAGE_PROTOCOL_GUID, "EFI_LOADED_IMAGE_PROTOCOL");
  RegisterGuidName(EFI_DEVICE_PATH_PROTOCOL_GUID, "EFI_DEVICE_PATH_PROTOCOL");
  RegisterGuidName(EFI_ACPI_SUPPORT_PROTOCOL_GUID, "EFI_ACPI_SUPPORT_PROTOCOL");
  RegisterGuidName(EFI_SIMPLE_POINTER_PROTOCOL_GUID, "EFI_SIMPLE_POINTER_PROTOCOL");
  RegisterGuidName(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL_GUID, "EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL");
  RegisterGuidName(EFI_SMM_CONTROL2_PROTOCOL_GUID, "EFI_SMM_CONTROL2_PROTOCOL");
  RegisterGuidName(EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID, "EFI_GRAPHICS_OUTPUT_PROTOCOL");
  RegisterGuidName(EFI_BLOCK_IO_PROTOCOL_GUID, "EFI_BLOCK_IO_PROTOCOL");
  RegisterGuidName(PlatformDataProtocolGuid, "PlatformDataProtocol");
  RegisterGuidName(PlatformControlProtocolGuid, "PlatformControlProtocol");
  RegisterGuidName(BootCheckPauseSignal, "BootCheckPauseSignal");
  RegisterGuidName(BootCheckResumeSignal, "BootCheckResumeSignal");
}

} // namespace

// The finished object must stay at its address: the recorder's callback captures this, and the
// system table points at the two service tables inside the same object. A copied or moved Firmware
// would carry pointers into the old one.
Firmware::Firmware(const SimContext &Context) : Context_(Context) {
  RegisterKnownGuids();
  // The callback reads Tpl_ when it is called, not now, so the recorder sees the level current at
  // that time. It must not be called once this object is gone.
  Context_.Recorder.TakeTplFrom([this] { return Tpl_; });

  EFI_BOOT_SERVICES &B = BootServices_;
  // The fields are signature, revision, header size, CRC32 and a reserved word. The CRC32 is left
  // at zero and not calculated, and the same revision stands in all three tables' headers.
  B.Hdr = {EFI_BOOT_SERVICES_SIGNATURE, 0x00020046, sizeof(EFI_BOOT_SERVICES), 0, 0};
  B.RaiseTPL = RaiseTplService;
  B.RestoreTPL = RestoreTplService;
  B.AllocatePages = AllocatePagesService;
  B.FreePages = FreePagesService;
  B.GetMemoryMap = GetMemoryMapService;
  B.AllocatePool = AllocatePoolService;
  B.FreePool = FreePoolService;
  B.CreateEvent = CreateEventService;
  B.SetTimer = SetTimerService;
  B.WaitForEvent = WaitForEventService;
  B.SignalEvent = SignalEventService;
  B.CloseEvent = CloseEventService;
  B.CheckEvent = CheckEventService;
  B.InstallProtocolInterface = InstallProtocolInterfaceService;
  B.ReinstallProtocolInterface = ReinstallProtocolInterfaceService;
  B.UninstallProtocolInterface = UninstallProtocolInterfaceService;
  B.HandleProtocol = HandleProtocolService;
  // The reserved slot is declared as a plain VOID *, so the function's address needs a cast. The
  // other slots have function types, which lets the compiler check each signature.
  B.Reserved = reinterpret_cast<VOID *>(ReservedService);
  B.RegisterProtocolNotify = RegisterProtocolNotifyService;
  B.LocateHandle = LocateHandleService;
  B.LocateDevicePath = LocateDevicePathService;
  B.InstallConfigurationTable = InstallConfigurationTableService;
  B.LoadImage = LoadImageService;
  B.StartImage = StartImageService;
  B.Exit = ExitService;
  B.UnloadImage = UnloadImageService;
  B.ExitBootServices = ExitBootServicesService;
  B.GetNextMonotonicCount = GetNextMonotonicCountService;
  B.Stall = StallService;
  B.SetWatchdogTimer = SetWatchdogTimerService;
  B.ConnectController = ConnectControllerService;
  B.DisconnectController = DisconnectControllerService;
  B.OpenProtocol = OpenProtocolService;
  B.CloseProtocol = CloseProtocolService;
  B.OpenProtocolInformation = OpenProtocolInformationService;
  B.ProtocolsPerHandle = ProtocolsPerHandleService;
  B.LocateHandleBuffer = LocateHandleBufferService;
  B.LocateProtocol = LocateProtocolService;
  // The slot's type is variadic, so the function assigned must be declared with an ellipsis as
  // well, even though it reads no arguments.
  B.InstallMultipleProtocolInterfaces = InstallMultipleProtocolInterfacesService;
  B.UninstallMultipleProtocolInterfaces = UninstallMultipleProtocolInterfacesService;
  B.CalculateCrc32 = CalculateCrc32Service;
  B.CopyMem = CopyMemService;
  B.SetMem = SetMemService;
  B.CreateEventEx = CreateEventExService;

  EFI_RUNTIME_SERVICES &R = RuntimeServices_;
  R.Hdr = {EFI_RUNTIME_SERVICES_SIGNATURE, 0x00020046, sizeof(EFI_RUNTIME_SERVICES), 0, 0};
  R.GetTime = GetTimeService;
  R.SetTime = SetTimeService;
  R.GetWakeupTime = GetWakeupTimeService;
  R.SetWakeupTime = SetWakeupTimeService;
  R.SetVirtualAddressMap = SetVirtualAddressMapService;
  R.ConvertPointer = ConvertPointerService;
  R.GetVariable = GetVariableService;
  R.GetNextVariableName = GetNextVariableNameService;
  R.SetVariable = SetVariableRuntimeService;
  R.GetNextHighMonotonicCount = GetNextHighMonotonicCountService;
  R.ResetSystem = ResetSystemService;
  R.UpdateCapsule = UpdateCapsuleService;
  R.QueryCapsuleCapabilities = QueryCapsuleCapabilitiesService;
  R.QueryVariableInfo = QueryVariableInfoService;

  EFI_SYSTEM_TABLE &S = SystemTable_;
  S.Hdr = {EFI_SYSTEM_TABLE_SIGNATURE, 0x00020046, sizeof(EFI_SYSTEM_TABLE), 0, 0};
  // FirmwareVendor points to writable CHAR16, so the literal is copied into an array. The array is
  // static because the pointer has to outlive this constructor; all Firmware objects share it.
  static CHAR16 Vendor[] = u"hostfw";
  S.FirmwareVendor = Vendor;
  S.FirmwareRevision = 1;
  // These two pointers are how an image gets from the system table to the services above. The
  // constructor fills in no console members and no configuration table.
  S.BootServices = &BootServices_;
  S.RuntimeServices = &RuntimeServices_;
}

} // namespace hostfw
