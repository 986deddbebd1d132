// The I/O services offered to loaded modules, under their own names with C linkage.  The
// unit layer's functions have C++ linkage; these forward to them, so a module written in C
// reaches the same units the program uses.  (This file cannot include quillo/quillo.h: its
// C declarations would clash with the C++ ones of io/io.h.)
// Tested by tests/programs/ext/.
#include "io/io.h"

namespace module_api {
extern "C" {
int io_attached(int unit) { return ::io_attached(unit); }
FILE* io_getfp(int unit) { return ::io_getfp(unit); }
const char* io_fname(int unit) { return ::io_fname(unit); }
int io_findunit(void) { return ::io_findunit(); }
int io_closeall(int index) {
  return index >= 0 && index < IO_UNITS ? ::io_closeall(index) : 1;
}
int io_input_file(const char* name) { return name != nullptr ? ::io_input_file(name) : 0; }
int io_mkfile(int unit, FILE* stream, const char* name) {
  return stream != nullptr && name != nullptr ? ::io_mkfile(unit, stream, name) : 0;
}
int io_mkfile_noclose(int unit, FILE* stream, const char* name) {
  return stream != nullptr && name != nullptr ? ::io_mkfile_noclose(unit, stream, name) : 0;
}
int io_skip(int unit) { return ::io_skip(unit); }
}
}  // namespace module_api
