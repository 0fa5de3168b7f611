// The host side of the EC mailbox: one report is 0xFF and the command on the
// command port, then the payload on the data port, each byte after a wait
// for the EC to take the previous one, all inside the SMI-source guard and
// with one GPIO pad's SMI switched off.
#include "EcMailbox.h"
#include "../chipset/PchSeries.h"
#include "../platform/HardwareAccess.h"
#include "SmiSourceGuard.h"

constexpr UINT16 EcDataPort = 0x257;
constexpr UINT16 EcStatusPort = 0x258;  // read: status
constexpr UINT16 EcCommandPort = 0x258; // write: command
constexpr UINT8 EcOutputBufferFull = 0x01;
constexpr UINT8 EcInputBufferFull = 0x02;
constexpr UINT8 EcLeadingCommandByte = 0xFF;
constexpr UINT8 EcBootHealthCommand = 0x9E;
constexpr UINT8 BootHealthPayloadLength = 3;

// ACPI PM timer of the PCH's ACPI I/O block, 3.579545 MHz.
constexpr UINT16 PmTimerPort = 0x1808;
constexpr UINT64 PmTimerTicksPerPeriod = 50; // about 14 us
constexpr UINT8 EcPollPeriods = 6;           // one poll delay: at least 300 ticks, about 84 us
// A wait's pass counter may not exceed this: it gives up after 5001 delays.
constexpr UINT32 EcWaitPassLimit = 5000;
// Timer reads in a row that add nothing before a delay is given up: a live
// timer adds at nearly every read, so 64 mean a dead one (an undecoded port
// reads 0xFFFFFFFF), and a report to a silent EC still ends in about 2.9 s.
constexpr UINT32 PmTimerStallLimit = 64;

// The pad whose SMI is off during the port traffic: group index in the low
// 8 bits of the identifier (the family byte is not compared), bit number in
// the low 5 bits of the pad number.
struct GpioPadSmiMask {
  UINT32 GroupIdentifier;
  UINT32 PadNumber;
};
constexpr GpioPadSmiMask MailboxSmiMaskPad = {0x204, 15};
constexpr UINT32 MailboxSmiMaskGroup = MailboxSmiMaskPad.GroupIdentifier & 0xFF;
static_assert(GroupSmiEnablesLp.Address[MailboxSmiMaskGroup] != 0 &&
              GroupSmiEnablesH.Address[MailboxSmiMaskGroup] != 0);

void PmTimerDelay(UINT8 Periods) {
  UINT32 Stalled = 0;
  for (UINT8 Period = 0; Period < Periods; ++Period) {
    UINT32 Previous = IoRead32(PmTimerPort);
    UINT64 Ticks = 0;
    while (Ticks < PmTimerTicksPerPeriod) {
      UINT32 Current = IoRead32(PmTimerPort);
      // A step across a wrap adds nothing; its ticks are lost.
      if (Current > Previous) {
        Ticks += Current - Previous;
        Stalled = 0;
      } else if (++Stalled >= PmTimerStallLimit) {
        return;
      }
      Previous = Current;
    }
  }
}

// Polls the status while Flag is set, giving up after EcWaitPassLimit + 1
// delays; with Drain, each pass first reads and discards one data byte.
static void EcPollWhileSet(UINT16 StatusPort, UINT8 Flag, bool Drain) {
  UINT8 Status = IoRead8(StatusPort);
  UINT32 Passes = 0;
  while ((Status & Flag) != 0) {
    if (Passes > EcWaitPassLimit)
      return;
    ++Passes;
    if (Drain)
      IoRead8(EcDataPort);
    PmTimerDelay(EcPollPeriods);
    Status = IoRead8(StatusPort);
  }
}

static void EcWaitInputEmpty(UINT16 StatusPort) { EcPollWhileSet(StatusPort, EcInputBufferFull, false); }

static void EcDrainOutput(UINT16 StatusPort) { EcPollWhileSet(StatusPort, EcOutputBufferFull, true); }

static void MaskMailboxPadSmi() {
  UINT32 Address = GetPchSeries() == PchSeriesLp ? GroupSmiEnablesLp.Address[MailboxSmiMaskGroup]
                                                 : GroupSmiEnablesH.Address[MailboxSmiMaskGroup];
  MmioWrite32(Address, MmioRead32(Address) & ~(1u << (MailboxSmiMaskPad.PadNumber % 32)));
}

static void EcWriteAfterWait(UINT16 Port, UINT8 Value) {
  EcWaitInputEmpty(EcStatusPort);
  IoWrite8(Port, Value);
}

// One transaction inside the SMI-source guard; always 0.
static UINT8 EcMailboxSend(UINT8 DataLength, UINT8 Command, const UINT8 *DataBytes) {
  SaveRestoreSmiSources(1);
  MaskMailboxPadSmi();
  EcDrainOutput(EcStatusPort);
  EcWriteAfterWait(EcCommandPort, EcLeadingCommandByte);
  EcWriteAfterWait(EcCommandPort, Command);
  for (UINT8 Byte = 0; Byte < DataLength; ++Byte)
    EcWriteAfterWait(EcDataPort, DataBytes[Byte]);
  // The EC has taken the last byte before the pad's SMI can come back.
  EcWaitInputEmpty(EcStatusPort);
  SaveRestoreSmiSources(0);
  return 0;
}

EFI_STATUS SendBootHealthCode(const UINT8 *Code, UINT8 FirstByte, UINT8 SecondByte) {
  UINT8 Payload[BootHealthPayloadLength] = {FirstByte, SecondByte, *Code};
  EcMailboxSend(BootHealthPayloadLength, EcBootHealthCommand, Payload);
  return EFI_SUCCESS;
}
