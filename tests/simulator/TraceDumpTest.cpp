// The trace's JSON lines, as a tool that draws a run reads them: one object
// per entry, the typed fields by name.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "hostfw/Simulator.h"
#include "platform/protocols/SmmControl2.h"

namespace {

VOID EFIAPI Ignore(EFI_EVENT, VOID *) {}

std::vector<std::string> JsonLines(const hostfw::Trace &Trace) {
  std::ostringstream Out;
  Trace.DumpJsonLines(Out);
  std::vector<std::string> Lines;
  std::istringstream In(Out.str());
  for (std::string Line; std::getline(In, Line);)
    Lines.push_back(Line);
  return Lines;
}

bool Has(const std::string &Line, const std::string &Field) { return Line.find(Field) != std::string::npos; }

// Scenario: a protocol installed, an event created and signalled, a violation; each entry is one line with its fields.
TEST(TraceDump, JsonLines_OneObjectPerEntryWithFields) {
  hostfw::Simulator Sim;
  int Interface = 0;
  Sim.Firmware().InstallProtocol(nullptr, EFI_SMM_CONTROL2_PROTOCOL_GUID, &Interface);
  EFI_EVENT Event = nullptr;
  ASSERT_EQ(Sim.Firmware().BootServices()->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Ignore, nullptr, &Event),
            EFI_SUCCESS);
  Sim.Firmware().BootServices()->SignalEvent(Event);
  Sim.Violation("a \"quoted\" fault");

  std::vector<std::string> Lines = JsonLines(Sim.Trace());
  ASSERT_EQ(Lines.size(), Sim.Trace().Entries().size());
  for (const std::string &Line : Lines) {
    EXPECT_EQ(Line.front(), '{') << Line;
    EXPECT_EQ(Line.back(), '}') << Line;
  }
  EXPECT_TRUE(Has(Lines[0], "\"kind\":\"install\"")) << Lines[0];
  EXPECT_TRUE(Has(Lines[0], "\"guid\":\"843DC720-AB1E-42CB-9357-8A0078F3561B\"")) << Lines[0];
  EXPECT_TRUE(Has(Lines[1], "\"kind\":\"call\"")) << Lines[1];
  EXPECT_TRUE(Has(Lines[1], "\"service\":\"" + std::string(hostfw::NameOf(hostfw::Service::CreateEvent)) + "\""))
      << Lines[1];
  EXPECT_TRUE(Has(Lines[1], "\"event\":1,\"args\":[512,8,0]")) << Lines[1];
  EXPECT_TRUE(Has(Lines[3], "\"kind\":\"notify\"")) << Lines[3];
  EXPECT_TRUE(Has(Lines[3], "\"tpl\":8")) << Lines[3];
  EXPECT_TRUE(Has(Lines.back(), "\"name\":\"a \\\"quoted\\\" fault\"")) << Lines.back();
}

} // namespace
