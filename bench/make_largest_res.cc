// Writes the largest result file (tests/largest_fixture.h) to the path given:
//   make_largest_res <output.res>
#include <cstdio>

#include "tests/largest_fixture.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "Usage: make_largest_res <output.res>\n");
    return 1;
  }
  const std::vector<uint8_t> bytes = build_res(make_largest_fixture());
  if (!write_bytes(argv[1], bytes)) {
    std::fprintf(stderr, "Error: unable to write %s\n", argv[1]);
    return 1;
  }
  std::printf("%s: %zu bytes\n", argv[1], bytes.size());
  return 0;
}
