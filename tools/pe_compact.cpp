// pe_compact IN OUT: the firmware images' post-link header step (PeCompact.h).
#include <cstdio>
#include <fstream>

#include "PeCompact.h"
#include "PeImage.h"

int main(int Argc, char **Argv) {
  if (Argc != 3) {
    std::fprintf(stderr, "usage: pe_compact IN OUT\n");
    // Exit code 2 means wrong usage; a failed read, rewrite or write gives 1.
    return 2;
  }
  std::vector<uint8_t> In, Out;
  std::string Error;
  if (!pe::ReadFile(Argv[1], In)) {
    std::fprintf(stderr, "%s: cannot read\n", Argv[1]);
    return 1;
  }
  if (!pe::CompactHeaders(In, Out, Error)) {
    std::fprintf(stderr, "%s: %s\n", Argv[1], Error.c_str());
    return 1;
  }
  // Opened only once the rewrite has succeeded, because trunc empties the file: a refused input
  // leaves an existing OUT as it was.
  std::ofstream File(Argv[2], std::ios::binary | std::ios::trunc);
  File.write(reinterpret_cast<const char *>(Out.data()), static_cast<std::streamsize>(Out.size()));
  // A failed open shows up here too, since write does nothing on a failed stream.
  if (!File) {
    std::fprintf(stderr, "%s: cannot write\n", Argv[2]);
    return 1;
  }
  return 0;
}
