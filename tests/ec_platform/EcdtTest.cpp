// The ECDT: built byte for byte, submitted to the ACPI support service at
// each of the three moments that service can appear, and read back by ACPICA.
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <sstream>

#include "EcPlatformScene.h"

namespace ec_platform_test {
namespace {

using hostfw::Service;

constexpr size_t EcdtLength = 193;
constexpr UINTN FirstHandle = 0x100;

// The table as the operating system gets it for a given GPE, the checksum
// made so that its bytes sum to 0.
std::vector<uint8_t> ExpectedEcdt(uint8_t Gpe) {
  std::vector<uint8_t> T = {
      'E', 'C', 'D', 'T',                                   // Signature
      0xC1, 0x00, 0x00, 0x00,                               // Length 193
      0x01,                                                 // Revision
      0x00,                                                 // Checksum, below
      '_', 'K', 'E', 'L', 'M', '_',                         // OEM ID
      'N', 'o', 't', 'e', 'b', 'o', 'o', 'k',               // OEM Table ID
      0x09, 0x20, 0x07, 0x01,                               // OEM Revision
      'Q', 'E', 'V', '.',                                   // Creator ID
      0x05, 0x00, 0x00, 0x00,                               // Creator Revision
      0x01, 0x08, 0x00, 0x00, 0x66, 0, 0, 0, 0, 0, 0, 0,    // EC_CONTROL: system I/O 0x66
      0x01, 0x08, 0x00, 0x00, 0x62, 0, 0, 0, 0, 0, 0, 0,    // EC_DATA: system I/O 0x62
      0x00, 0x00, 0x00, 0x00,                               // UID
      Gpe,                                                  // GPE_BIT
      '\\', '_', 'S', 'B', '.', 'P', 'C', 'I', '0', '.', 'L', 'P', 'C', 'B', '.', 'E', 'C', '0', 0x00,
  };
  T.resize(EcdtLength, 0);
  T[9] = static_cast<uint8_t>(-std::accumulate(T.begin(), T.end(), 0u));
  return T;
}

uint8_t ByteSum(const std::vector<uint8_t> &T) {
  return static_cast<uint8_t>(std::accumulate(T.begin(), T.end(), 0u));
}

class EcdtTest : public EcPlatformScene {
protected:
  void SetUp() override { Sim.Hardware().Pch.SetGpioCfg(0x004); } // GPP_E on GPE0_DW0: GPE 16

  // Checks one submission's arguments and the table as submitted and as kept.
  void ExpectSubmission(const hostfw::AcpiSupportDouble::Submission &S, UINTN HandleIn, UINTN HandleOut,
                        EFI_TPL Tpl) {
    EXPECT_EQ(S.Status, EFI_SUCCESS);
    EXPECT_EQ(S.Checksum, TRUE);
    EXPECT_EQ(S.Version, 0x1Eu);
    EXPECT_EQ(S.HandleIn, HandleIn);
    EXPECT_EQ(S.HandleOut, HandleOut);
    EXPECT_EQ(S.Tpl, Tpl);
    EXPECT_EQ(S.Passed.at(9), 0) << "the checksum is the service's to compute";
    EXPECT_EQ(S.Table, ExpectedEcdt(16));
  }
};

// Scenario: the ACPI support service exists before the entry; one submission during the entry, for a new table.
TEST_F(EcdtTest, BeforeEntry_SubmittedDuringEntryAsNewTable) {
  InstallAcpiSupport(Acpi);
  ASSERT_EQ(RunEntry(), EFI_SUCCESS);
  ASSERT_EQ(Acpi.Submissions().size(), 1u);
  ExpectSubmission(Acpi.Submissions()[0], 0, FirstHandle, TPL_APPLICATION);
  EXPECT_EQ(Acpi.Tables().size(), 1u);
  // The notification stays armed for a later instance.
  EXPECT_EQ(Watches(EFI_ACPI_SUPPORT_PROTOCOL_GUID), 1u);
  EXPECT_EQ(CallCount(Service::FreePool), CallCount(Service::AllocatePool));
}

// Scenario: the service is installed after the entry; its installation publishes once at TPL_CALLBACK, then nothing more.
TEST_F(EcdtTest, AfterEntry_SubmittedOnceFromNotificationThenClosed) {
  ASSERT_EQ(RunEntry(), EFI_SUCCESS);
  EXPECT_EQ(CallCount(Service::SetAcpiTable), 0u);
  InstallAcpiSupport(Acpi);
  ASSERT_EQ(Acpi.Submissions().size(), 1u);
  ExpectSubmission(Acpi.Submissions()[0], 0, FirstHandle, TPL_CALLBACK);
  EXPECT_EQ(Watches(EFI_ACPI_SUPPORT_PROTOCOL_GUID), 0u);

  hostfw::AcpiSupportDouble Later(0x200);
  InstallAcpiSupport(Later);
  EXPECT_EQ(Acpi.Submissions().size(), 1u);
  EXPECT_TRUE(Later.Submissions().empty());
}

// Scenario: one service before the entry, a second instance later; the first instance gets the table again under its handle.
TEST_F(EcdtTest, SecondInstance_ResubmittedUnderFirstHandleThenClosed) {
  InstallAcpiSupport(Acpi);
  ASSERT_EQ(RunEntry(), EFI_SUCCESS);
  hostfw::AcpiSupportDouble Second(0x200);
  InstallAcpiSupport(Second);

  ASSERT_EQ(Acpi.Submissions().size(), 2u);
  ExpectSubmission(Acpi.Submissions()[1], FirstHandle, FirstHandle, TPL_CALLBACK);
  EXPECT_EQ(Acpi.Tables().size(), 1u) << "replaced, not added";
  EXPECT_TRUE(Second.Submissions().empty());
  EXPECT_EQ(Watches(EFI_ACPI_SUPPORT_PROTOCOL_GUID), 0u);

  hostfw::AcpiSupportDouble Third(0x300);
  InstallAcpiSupport(Third);
  EXPECT_EQ(Acpi.Submissions().size(), 2u);
}

// Scenario: the table is built from 193 bytes of pool, zero-filled by SetMem, and the pool is freed after SetAcpiTable.
TEST_F(EcdtTest, Buffer_AllocatedFilledSubmittedFreed) {
  InstallAcpiSupport(Acpi);
  size_t Mark = Sim.Trace().Mark();
  ASSERT_EQ(RunEntry(), EFI_SUCCESS);
  std::vector<Service> Publication;
  for (const testing_support::CallOf &Call :
       CallsAmong({Service::AllocatePool, Service::SetMem, Service::SetAcpiTable, Service::FreePool}, Mark))
    Publication.push_back(Call.Service);
  EXPECT_EQ(Publication,
            (std::vector<Service>{Service::AllocatePool, Service::SetMem, Service::SetAcpiTable, Service::FreePool}));
  auto Allocation = Sim.Trace().Calls(Service::AllocatePool, Mark);
  ASSERT_EQ(Allocation.size(), 1u);
  EXPECT_EQ(Allocation[0].Args, (std::vector<uint64_t>{EfiBootServicesData, 193})); // type, size
  auto Fill = Sim.Trace().Calls(Service::SetMem, Mark);
  ASSERT_EQ(Fill.size(), 1u);
  ASSERT_EQ(Fill[0].Args.size(), 3u); // buffer, size, value
  EXPECT_EQ(Fill[0].Args[1], 193u);
  EXPECT_EQ(Fill[0].Args[2], 0u);
}

// ---------------------------------------------------------------- GPE_BIT

struct GpeBitCase {
  const char *Name;
  uint16_t DeviceId;
  uint32_t GpioCfg;
  bool PmcPresent;
  uint8_t GpeBit;
};

void PrintTo(const GpeBitCase &C, std::ostream *Out) { *Out << C.Name; }

class EcdtGpeBitTest : public EcPlatformScene, public ::testing::WithParamInterface<GpeBitCase> {};

// Scenario: the PCH and its GPE routing vary; GPE_BIT follows, and the shared GPE stands in when the pad cannot be resolved.
TEST_P(EcdtGpeBitTest, GpeBit_FromRoutingOrShared) {
  const GpeBitCase &C = GetParam();
  Sim.Hardware().Pch.SetLpcDeviceId(C.DeviceId);
  Sim.Hardware().Pch.SetGpioCfg(C.GpioCfg);
  if (!C.PmcPresent)
    Sim.Hardware().Pch.RemovePmc();
  InstallAcpiSupport(Acpi);
  ASSERT_EQ(RunEntry(), EFI_SUCCESS);
  ASSERT_EQ(Acpi.Submissions().size(), 1u);
  EXPECT_EQ(Acpi.Submissions()[0].Table, ExpectedEcdt(C.GpeBit));
}

INSTANTIATE_TEST_SUITE_P(
    Routing, EcdtGpeBitTest,
    ::testing::Values(GpeBitCase{"LpDw0", 0x9D48, 0x004, true, 16}, GpeBitCase{"LpDw1", 0x9D48, 0x040, true, 48},
                      GpeBitCase{"LpDw2", 0x9D48, 0x400, true, 80},
                      GpeBitCase{"LpUnrouted", 0x9D48, 0x000, true, 111},
                      GpeBitCase{"LpHighBitsOnly", 0x9D48, 0xFFFFF000, true, 111},
                      GpeBitCase{"HPch", 0xA145, 0x004, true, 111},
                      GpeBitCase{"Unidentified", 0xA14C, 0x004, true, 111},
                      GpeBitCase{"PmcAbsent", 0x9D48, 0x004, false, 111}),
    [](const ::testing::TestParamInfo<GpeBitCase> &Info) { return std::string(Info.param.Name); });

// ---------------------------------------------------------------- failures

struct NotificationFailureCase {
  const char *Name;
  hostfw::Service Failing;
  size_t Submissions; // SetAcpiTable calls
  size_t Frees;       // FreePool calls
};

void PrintTo(const NotificationFailureCase &C, std::ostream *Out) { *Out << C.Name; }

class EcdtNotificationFailureTest : public EcdtTest,
                                    public ::testing::WithParamInterface<NotificationFailureCase> {};

// Scenario: a step of the publication fails in the notification; the pool is freed if it was had, the event is closed, and nothing is retried.
TEST_P(EcdtNotificationFailureTest, Failure_EventClosedNotRetried) {
  ASSERT_EQ(RunEntry(), EFI_SUCCESS);
  Sim.Faults().FailNth(GetParam().Failing, 1, EFI_OUT_OF_RESOURCES);
  size_t Mark = Sim.Trace().Mark();
  InstallAcpiSupport(Acpi);
  EXPECT_EQ(CallCount(Service::AllocatePool, Mark), 1u);
  EXPECT_EQ(CallCount(Service::SetAcpiTable, Mark), GetParam().Submissions);
  EXPECT_EQ(CallCount(Service::FreePool, Mark), GetParam().Frees);
  EXPECT_EQ(Watches(EFI_ACPI_SUPPORT_PROTOCOL_GUID), 0u);
  hostfw::AcpiSupportDouble Later(0x200);
  InstallAcpiSupport(Later);
  EXPECT_EQ(CallCount(Service::SetAcpiTable, Mark), GetParam().Submissions);
}

INSTANTIATE_TEST_SUITE_P(Steps, EcdtNotificationFailureTest,
                         ::testing::Values(NotificationFailureCase{"AllocatePool", Service::AllocatePool, 0, 0},
                                           NotificationFailureCase{"SetAcpiTable", Service::SetAcpiTable, 1, 1}),
                         [](const ::testing::TestParamInfo<NotificationFailureCase> &Info) {
                           return std::string(Info.param.Name);
                         });

// Scenario: pool fails in the entry's direct call; the notification stays armed and a later instance gets the table.
TEST_F(EcdtTest, AllocationFailsInEntry_LaterInstancePublishes) {
  InstallAcpiSupport(Acpi);
  Sim.Faults().FailNth(Service::AllocatePool, 1, EFI_OUT_OF_RESOURCES);
  ASSERT_EQ(RunEntry(), EFI_SUCCESS);
  EXPECT_TRUE(Acpi.Submissions().empty());
  EXPECT_EQ(CallCount(Service::FreePool), 0u);
  hostfw::AcpiSupportDouble Second(0x200);
  InstallAcpiSupport(Second);
  // The search finds the first instance, which has no ECDT yet: a new table.
  ASSERT_EQ(Acpi.Submissions().size(), 1u);
  ExpectSubmission(Acpi.Submissions()[0], 0, FirstHandle, TPL_CALLBACK);
}

EFI_STATUS EFIAPI AllocateNoBuffer(EFI_MEMORY_TYPE, UINTN, VOID **Buffer) {
  *Buffer = nullptr;
  return EFI_SUCCESS;
}

// Scenario: the pool service reports success but returns no buffer; nothing is written, submitted or freed.
TEST_F(EcdtTest, PoolWithoutBuffer_NothingPublished) {
  InstallAcpiSupport(Acpi);
  Sim.Firmware().BootServices()->AllocatePool = AllocateNoBuffer;
  ASSERT_EQ(RunEntry(), EFI_SUCCESS);
  EXPECT_TRUE(Acpi.Submissions().empty());
  EXPECT_EQ(CallCount(Service::SetMem), 0u);
  EXPECT_EQ(CallCount(Service::FreePool), 0u);
}

// ---------------------------------------------------------------- ACPICA

struct CommandResult {
  int Status;
  std::string Output;
};

CommandResult RunCommand(const std::string &Command) {
  CommandResult R{-1, {}};
  FILE *Pipe = popen((Command + " 2>&1").c_str(), "r");
  if (Pipe == nullptr)
    return R;
  char Buffer[512];
  while (size_t N = fread(Buffer, 1, sizeof Buffer, Pipe))
    R.Output.append(Buffer, N);
  int Raw = pclose(Pipe);
  R.Status = WIFEXITED(Raw) ? WEXITSTATUS(Raw) : -1;
  return R;
}

std::string ReadFile(const std::filesystem::path &Path) {
  std::ifstream In(Path);
  std::stringstream Text;
  Text << In.rdbuf();
  return Text.str();
}

// Scenario: the table the service keeps, as the operating system would get it, disassembled by ACPICA's iasl.
TEST_F(EcdtTest, Iasl_DisassemblesCleanWithPortsGpeAndNamepath) {
  InstallAcpiSupport(Acpi);
  ASSERT_EQ(RunEntry(), EFI_SUCCESS);
  ASSERT_EQ(Acpi.Tables().size(), 1u);
  const std::vector<uint8_t> &Table = Acpi.Tables().begin()->second;
  EXPECT_EQ(ByteSum(Table), 0);

  char Template[] = "/tmp/ecdt-XXXXXX";
  ASSERT_NE(mkdtemp(Template), nullptr);
  std::filesystem::path Dir = Template;
  {
    std::ofstream Out(Dir / "ecdt.dat", std::ios::binary);
    Out.write(reinterpret_cast<const char *>(Table.data()), static_cast<std::streamsize>(Table.size()));
  }
  CommandResult R = RunCommand("cd '" + Dir.string() + "' && iasl -d ecdt.dat");
  std::string Dsl = ReadFile(Dir / "ecdt.dsl");
  std::filesystem::remove_all(Dir);

  ASSERT_EQ(R.Status, 0) << R.Output;
  EXPECT_EQ(R.Output.find("Error"), std::string::npos) << R.Output;
  EXPECT_EQ(R.Output.find("Warning"), std::string::npos) << R.Output;
  EXPECT_NE(R.Output.find("Acpi Data Table [ECDT] decoded"), std::string::npos) << R.Output;
  for (const char *Field : {"Command/Status Register", "Data Register"})
    EXPECT_NE(Dsl.find(Field), std::string::npos) << Field;
  EXPECT_NE(Dsl.find("Address : 0000000000000066"), std::string::npos) << Dsl;
  EXPECT_NE(Dsl.find("Address : 0000000000000062"), std::string::npos) << Dsl;
  EXPECT_NE(Dsl.find("GPE Number : 10"), std::string::npos) << Dsl;
  EXPECT_NE(Dsl.find("Namepath : \"\\_SB.PCI0.LPCB.EC0\""), std::string::npos) << Dsl;
  EXPECT_EQ(Dsl.find("Incorrect"), std::string::npos) << Dsl;
}

} // namespace
} // namespace ec_platform_test
