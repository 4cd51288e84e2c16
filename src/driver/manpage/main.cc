// Build step: writes the manual page made from the option table to the file
// named by its one argument.
#include <cstdio>

#include "driver/options/man_page.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
    return 2;
  }
  std::FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  const std::string page = man_page_text();
  bool ok = std::fwrite(page.data(), 1, page.size(), out) == page.size();
  ok = std::fclose(out) == 0 && ok;
  if (!ok) std::perror(argv[1]);
  return ok ? 0 : 1;
}
