// Prints the size and PE facts of each image given; with --check, exits 1
// when an image is not a proper UEFI driver (or application, --app). With
// --map MAP before an image, its byte budget from lld-link's map as well.
#include <cstdio>
#include <cstring>
#include <string>

#include "ImageMap.h"
#include "PeImage.h"

int main(int Argc, char **Argv) {
  bool Check = false;
  uint16_t Subsystem = pe::SubsystemEfiBootServiceDriver;
  int Failures = 0;
  const char *Map = nullptr;
  for (int I = 1; I < Argc; ++I) {
    if (std::strcmp(Argv[I], "--map") == 0 && I + 1 < Argc) {
      Map = Argv[++I];
      continue;
    }
    if (std::strcmp(Argv[I], "--check") == 0) {
      Check = true;
      continue;
    }
    if (std::strcmp(Argv[I], "--app") == 0) {
      Subsystem = pe::SubsystemEfiApplication;
      continue;
    }
    std::vector<uint8_t> Bytes;
    pe::Image Image;
    std::string Error;
    if (!pe::ReadFile(Argv[I], Bytes) || !pe::Parse(Bytes, Image, Error)) {
      std::fprintf(stderr, "%s: cannot read a PE image: %s\n", Argv[I], Error.c_str());
      ++Failures;
      continue;
    }
    std::string Name = Argv[I];
    Name = Name.substr(Name.find_last_of('/') + 1);
    std::fputs(pe::Report(Name, Image).c_str(), stdout);
    if (Map != nullptr) {
      std::vector<pe::MapInput> Inputs;
      if (pe::ReadMap(Map, Inputs)) {
        std::fputs(pe::BudgetLine(pe::BudgetOf(Image.FileSize, Image.SizeOfHeaders, Inputs)).c_str(), stdout);
      } else {
        std::fprintf(stderr, "%s: cannot read the link map\n", Map);
        ++Failures;
      }
      Map = nullptr;
    }
    if (Check)
      for (const std::string &Problem : pe::CheckUefiImage(Image, Subsystem)) {
        std::printf("  PROBLEM: %s\n", Problem.c_str());
        ++Failures;
      }
    Subsystem = pe::SubsystemEfiBootServiceDriver;
  }
  return Failures == 0 ? 0 : 1;
}
