// Build constants and the parameter string.
#include "core/resident.h"
#include "startup/startup.h"

const char* const kProductName = "VELLUM";
const char* const kReleaseDate = "Dec 22, 2026";

std::string getargs(int first) {
  std::string s;
  for (int i = first; i < g_run.argc; i++) {
    // The blank precedes every argument but the first, so none trails; first >= argc yields an
    // empty string.
    if (i > first) s += ' ';
    s += g_run.argv[i];
  }
  return s;
}
