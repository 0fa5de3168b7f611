// The protocol doubles themselves: every member a driver must not call
// reports by name, and the ACPI support double keeps tables and handles as
// the Framework interface says.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <numeric>

#include "hostfw/doubles/AcpiSupportDouble.h"
#include "hostfw/doubles/PlatformControlDouble.h"
#include "hostfw/doubles/PlatformDataDouble.h"
#include "hostfw/doubles/SimplePointerDouble.h"
#include "hostfw/doubles/SmmControl2Double.h"
#include "hostfw/doubles/TextInputExDouble.h"

namespace {

// Copies a function pointer out of the table's bytes with memcpy, so that a member without a field
// name can be reached by offset alone. Offset must be the start of such a member inside the table.
template <class Member> Member SlotAt(void *Table, size_t Offset) {
  Member M;
  std::memcpy(&M, static_cast<unsigned char *>(Table) + Offset, sizeof M);
  return M;
}

struct UnmodelledCase {
  const char *Expected; // in the violation
  std::function<void()> Call;
};

// Scenario: each member outside the model is called once; each call is a violation that names it.
TEST(ProtocolDoubles, UnmodelledMembers_ReportByName) {
  hostfw::Simulator Sim;
  hostfw::PlatformDataDouble Data;
  hostfw::PlatformControlDouble Control;
  hostfw::AcpiSupportDouble Acpi;
  hostfw::SmmControl2Double Smm;
  hostfw::TextInputExDouble Keyboard;
  hostfw::SimplePointerDouble Pointer;
  auto Other = [](void *Table, size_t Offset) { SlotAt<PLATFORM_PROTOCOL_OTHER_MEMBER>(Table, Offset)(); };
  // The calls hold the doubles by reference, so the list must not outlive them. Where a member is
  // reached by offset, the text and the argument carry the same number and must change together.
  std::vector<UnmodelledCase> Cases = {
      {"PlatformData member at offset 0x0", [&] { Other(Data.Interface(), 0x00); }},
      {"PlatformData member at offset 0xE8", [&] { Other(Data.Interface(), 0xE8); }},
      {"PlatformControl member at offset 0x8", [&] { Other(Control.Interface(), 0x08); }},
      {"PlatformControl member at offset 0x68", [&] { Other(Control.Interface(), 0x68); }},
      {"PlatformControl member at offset 0xE8", [&] { Other(Control.Interface(), 0xE8); }},
      {"PlatformControl member at offset 0x150", [&] { Other(Control.Interface(), 0x150); }},
      {"AcpiSupport.GetAcpiTable",
       [&] { Acpi.Interface()->GetAcpiTable(Acpi.Interface(), 0, nullptr, nullptr, nullptr); }},
      {"AcpiSupport.PublishTables", [&] { Acpi.Interface()->PublishTables(Acpi.Interface(), 0); }},
      {"SmmControl2.Clear", [&] { Smm.Interface()->Clear(Smm.Interface(), FALSE); }},
      {"TextInputEx.Reset", [&] { Keyboard.Interface()->Reset(Keyboard.Interface(), FALSE); }},
      {"TextInputEx.ReadKeyStrokeEx",
       [&] { Keyboard.Interface()->ReadKeyStrokeEx(Keyboard.Interface(), nullptr); }},
      {"TextInputEx.SetState", [&] { Keyboard.Interface()->SetState(Keyboard.Interface(), nullptr); }},
      {"SimplePointer.Reset", [&] { Pointer.Interface()->Reset(Pointer.Interface(), FALSE); }},
      {"SimplePointer.GetState", [&] { Pointer.Interface()->GetState(Pointer.Interface(), nullptr); }},
  };
  for (const UnmodelledCase &C : Cases) {
    size_t Before = Sim.Violations().size();
    C.Call();
    // Exactly one new violation is wanted, so silence and a double report both fail. The assert
    // also stops the test before back() could be called on an empty list.
    ASSERT_EQ(Sim.Violations().size(), Before + 1) << C.Expected;
    EXPECT_NE(Sim.Violations().back().find(C.Expected), std::string::npos) << Sim.Violations().back();
  }
}

// Length must be at least 10, since byte 9 is written. For 'A' and 40 bytes the contents add up to
// 0x41 + 0x28 + 0x5A = 0xC3, so such a table sums to zero later only if its bytes were changed, as
// a checksum of 0x97 would do.
std::vector<uint8_t> Table(char Tag, uint32_t Length = 40) {
  std::vector<uint8_t> T(Length, 0);
  T[0] = static_cast<uint8_t>(Tag);
  std::memcpy(&T[4], &Length, sizeof Length);
  T[9] = 0x5A; // a stale checksum
  return T;
}

// Adds in unsigned int and keeps the low byte: by the ACPI rule a valid table's bytes add up to 0
// modulo 256.
uint8_t Sum(const std::vector<uint8_t> &T) { return static_cast<uint8_t>(std::accumulate(T.begin(), T.end(), 0u)); }

// Scenario: tables are added, replaced and removed by handle; the checksum is made only when asked.
TEST(ProtocolDoubles, AcpiSupport_FrameworkHandlesAndChecksum) {
  hostfw::Simulator Sim;
  hostfw::AcpiSupportDouble Acpi(0x10);
  UINTN Handle = 0;
  std::vector<uint8_t> First = Table('A');
  ASSERT_EQ(Acpi.SetAcpiTable(First.data(), TRUE, 0x1E, &Handle), EFI_SUCCESS);
  EXPECT_EQ(Handle, 0x10u);
  EXPECT_EQ(Sum(Acpi.Tables().at(0x10)), 0);
  // The submission keeps the bytes as they were passed, stale checksum included, while Tables()
  // holds the summed table.
  EXPECT_EQ(Acpi.Submissions().back().Passed, First);

  UINTN Other = 0;
  std::vector<uint8_t> Unsummed = Table('B', 48);
  ASSERT_EQ(Acpi.SetAcpiTable(Unsummed.data(), FALSE, 0x1E, &Other), EFI_SUCCESS);
  EXPECT_EQ(Other, 0x11u);
  EXPECT_EQ(Acpi.Tables().at(0x11), Unsummed);

  std::vector<uint8_t> Replacement = Table('C');
  // Handle still holds 0x10 from the first call, and a known non-zero handle asks for replacement,
  // so the count stays at 2.
  ASSERT_EQ(Acpi.SetAcpiTable(Replacement.data(), TRUE, 0x1E, &Handle), EFI_SUCCESS);
  EXPECT_EQ(Handle, 0x10u);
  EXPECT_EQ(Acpi.Tables().size(), 2u);
  EXPECT_EQ(Acpi.Tables().at(0x10)[0], 'C');

  UINTN Unknown = 0x99;
  EXPECT_EQ(Acpi.SetAcpiTable(Replacement.data(), TRUE, 0x1E, &Unknown), EFI_ABORTED);
  // A null table with a known handle removes that table and sets the caller's handle to 0.
  EXPECT_EQ(Acpi.SetAcpiTable(nullptr, FALSE, 0, &Other), EFI_SUCCESS);
  EXPECT_EQ(Other, 0u);
  EXPECT_EQ(Acpi.Tables().count(0x11), 0u);
  EXPECT_EQ(Acpi.SetAcpiTable(First.data(), TRUE, 0x1E, nullptr), EFI_INVALID_PARAMETER);
  // Refused calls are recorded too: two adds, a replacement, the unknown handle, the removal and
  // the null handle pointer make six.
  EXPECT_EQ(Acpi.Submissions().size(), 6u);
}

} // namespace
