// INCLUDE files for the compiler: each is opened at most once (by the name as written), looked
// up in the library directory when it is not found as given, and pushed in front of the
// unit's current file so that its end resumes the including file where it stopped.
// Tested by tests/unit/io_units_test.cpp.
#include "io/io.h"

#include <cstdlib>
#include <cstring>

#include "io/io_internal.h"

namespace {

// The library directory when SNOLIB is not set.
constexpr char kDefaultLibrary[] = "/usr/local/lib/quillo";

// Names of the files included so far, newest first.  The records only hold names.
IoFile* included_files = nullptr;

bool already_included(const char* name) {
  for (const IoFile* f = included_files; f != nullptr; f = f->next)
    if (strcmp(f->name, name) == 0) return true;
  return false;
}

IoFile* open_for_reading(const char* name) {
  IoFile* file = io_newfile(name);
  if (file == nullptr) return nullptr;
  if (io_fopen2(file, "r") == nullptr) {
    io_free_record(file);
    return nullptr;
  }
  return file;
}

IoFile* open_in_library(const char* name) {
  const char* library = getenv("SNOLIB");
  if (library == nullptr) library = kDefaultLibrary;
  size_t a = strlen(library);
  size_t b = strlen(name);
  char* path = static_cast<char*>(malloc(a + b + 2));
  if (path == nullptr) return nullptr;
  memcpy(path, library, a);
  path[a] = '/';
  memcpy(path + a + 1, name, b + 1);
  IoFile* file = open_for_reading(path);
  free(path);
  return file;
}

}  // namespace

int io_include(int unit, const StringSpec* file_name) {
  if (!io_unit_ok(unit)) return 0;
  char name[IO_NAME_MAX + 1];
  if (!io_text_to_cstr(*file_name, name)) return 0;
  // The names on record have lost their trailing blanks while this one still has them, so a
  // name written with trailing blanks never matches and is read again.
  if (already_included(name)) return 1;
  size_t n = strlen(name);
  while (n > 0 && name[n - 1] == ' ') n--;
  name[n] = '\0';
  // An empty name would find the library directory itself, which opens but cannot be read.
  if (n == 0) return 0;

  IoFile* file = open_for_reading(name);
  if (file == nullptr) file = open_in_library(name);
  if (file == nullptr) return 0;
  IoFile* holder = io_newfile(name);
  if (holder == nullptr) {
    io_free_record(file);
    return 0;
  }
  IoUnit& u = iov[unit - 1];
  file->next = u.current;
  u.current = file;
  holder->next = included_files;
  included_files = holder;
  return 2;
}

void io_forget_includes() {
  while (included_files != nullptr) {
    IoFile* next = included_files->next;
    free(included_files);
    included_files = next;
  }
}
