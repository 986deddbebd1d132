// Host services of the linked-in library: HOST with its service numbers, EXIT, the file
// functions FILE, DELETE and RENAME, SSET and IO_FINDUNIT.
// Tested by tests/unit/ext_test.cpp and tests/programs/ext/.
//
// Names and commands from the program reach the system exactly as the program holds them or
// not at all: text too long for its buffer, or holding a NUL byte, fails the call, since
// cutting it would act on another file or run another command.
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/resident.h"
#include "ext/ext.h"
#include "io/io.h"
#include "startup/startup.h"

namespace {

// Longest texts taken, as the traditional buffers had them.
constexpr size_t kCommandMax = 511;
constexpr size_t kDeleteNameMax = 255;
constexpr size_t kFileNameMax = 1023;

struct HostString {
  int32_t service;
  const char* text;
};
// Build facts for programs that build and load their own modules.
constexpr HostString kHostStrings[] = {
    {2001, "quillo developers"},
    {2002, __DATE__ " " __TIME__},
    {2100, __DATE__ " " __TIME__},
    {2101, "build"},
    {2102, "src/*.cpp"},
    {2200, "/usr/local/lib/quillo"},
    {2201, "snolib.so"},
    {2202, "gcc"},
    {2203, "-O3"},
    {2204, ".so"},
    {2205, "-fpic"},
    {2206, "gcc"},
    {2207, "-shared"},
    {2208, ".so"},
    {2209, "-fpic"},
    {2210, "gcc"},
    {2211, "-shared"},
    {2212, "/"},
    {2213, ":"},
};
struct HostInt {
  int32_t service;
  int32_t value;
};
constexpr HostInt kHostInts[] = {
    {2300, 32}, {2301, 32}, {2302, 32}, {2303, 32}, {2304, 64}, {2305, 128}, {2306, 8},
};

// The service number: an INTEGER, a REAL truncated, or a STRING of decimal digits only.
bool service_number(const Descriptor& d, int32_t* n) {
  std::string_view s;
  if (d.v() == TYPE_STRING) {
    if (!ext_string(d, &s)) return false;
    if (s.empty() || s.size() > 9) return false;
    int32_t v = 0;
    for (char c : s) {
      if (c < '0' || c > '9') return false;
      v = v * 10 + (c - '0');
    }
    *n = v;
    return true;
  }
  if (d.v() != TYPE_INTEGER && d.v() != TYPE_REAL) return false;
  return ext_int(d, n);
}

int host_description(Descriptor* result) {
  struct utsname u;
  const bool have = uname(&u) == 0;
  std::string text = have ? u.machine : "unknown";
  text += ':';
  text += have ? std::string(u.sysname) + " " + u.release : std::string("unknown");
  text += ':';
  text += kProductName;
  text += ' ';
  text += QUILLO_VERSION;
  return ext_return_string(result, text);
}

// Runs the command with the system shell: its wait status (the exit code times 256).
int run_command(Descriptor* result, const Descriptor& x) {
  std::string command;
  if (x.v() != TYPE_STRING) return ext_return_int(result, 0);
  if (!ext_cstring(x, kCommandMax, &command)) return 0;
  io_flushall();
  fflush(nullptr);
  return ext_return_int(result, system(command.c_str()));
}

}  // namespace

namespace pml {

int HOST(Descriptor* result, unsigned nargs, Descriptor* args) {
  const Descriptor n_arg = ext_arg(args, nargs, 0);
  if (is_null(n_arg)) return host_description(result);
  int32_t n;
  if (!service_number(n_arg, &n)) return 0;
  const bool have_x = nargs >= 2;
  const Descriptor x = ext_arg(args, nargs, 1);
  switch (n) {
    case 0:
      return ext_return_string(result, g_run.params != nullptr ? g_run.params : "");
    case 1:
      return have_x ? run_command(result, x) : ext_return_int(result, 0);
    case 2:
      if (x.v() != TYPE_INTEGER || x.i() < 0 || x.i() >= g_run.argc) return 0;
      return ext_return_string(result, g_run.argv[x.i()] != nullptr ? g_run.argv[x.i()] : "");
    case 3:
      return ext_return_int(result, g_run.firstarg);
    case 4: {
      std::string name;
      if (x.v() != TYPE_STRING || !ext_cstring(x, 4095, &name)) return 0;
      const char* value = getenv(name.c_str());
      return value != nullptr ? ext_return_string(result, value) : 0;
    }
    case 2400:
      return ext_return_int(result, static_cast<int32_t>(g_run.ndynamic));
    case 2401:
      return ext_return_int(result, static_cast<int32_t>(g_run.pmstack));
    case 2402:
      return ext_return_int(result, static_cast<int32_t>(g_run.istack));
    default:
      break;
  }
  for (const HostString& h : kHostStrings)
    if (h.service == n) return ext_return_string(result, h.text);
  for (const HostInt& h : kHostInts)
    if (h.service == n) return ext_return_int(result, h.value);
  return 0;
}

// Replaces the process by the shell running the command; the run's own termination (dump,
// statistics, closing of units) does not happen.  Returns only when no shell can be started.
int EXIT(Descriptor* result, unsigned nargs, Descriptor* args) {
  (void)result;
  std::string command;
  const Descriptor x = ext_arg(args, nargs, 0);
  if (x.v() != TYPE_STRING || !ext_cstring(x, SIZE_MAX, &command)) return 0;
  io_flushall();
  fflush(nullptr);
  execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
  execl("/usr/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
  return 0;
}

int FILE2(Descriptor* result, unsigned nargs, Descriptor* args) {
  std::string name;
  if (!ext_cstring(ext_arg(args, nargs, 0), kFileNameMax, &name)) return 0;
  struct stat st;
  return stat(name.c_str(), &st) == 0 ? ext_return_null(result) : 0;
}

int DELETE(Descriptor* result, unsigned nargs, Descriptor* args) {
  std::string name;
  if (!ext_cstring(ext_arg(args, nargs, 0), kDeleteNameMax, &name) || name.empty()) return 0;
  return unlink(name.c_str()) == 0 ? ext_return_null(result) : 0;
}

// RENAME(new, old): the second argument is not declared, so it may arrive as a number.
int RENAME(Descriptor* result, unsigned nargs, Descriptor* args) {
  std::string to, from;
  if (!ext_cstring(ext_arg(args, nargs, 0), kFileNameMax, &to) || to.empty()) return 0;
  if (!ext_cstring(ext_arg(args, nargs, 1), kFileNameMax, &from) || from.empty()) return 0;
  return rename(from.c_str(), to.c_str()) == 0 ? ext_return_null(result) : 0;
}

int SSET(Descriptor* result, unsigned nargs, Descriptor* args) {
  int32_t unit, offset, whence, scale;
  if (!ext_int(ext_arg(args, nargs, 0), &unit) || !ext_int(ext_arg(args, nargs, 1), &offset) ||
      !ext_int(ext_arg(args, nargs, 2), &whence) || !ext_int(ext_arg(args, nargs, 3), &scale))
    return 0;
  int64_t where = offset, position = 0;
  int how = whence;
  if (!io_sseek(unit, &where, &how, scale == 0 ? 1 : scale, &position)) return 0;
  return ext_return_int(result, static_cast<int32_t>(position));
}

int IO_FINDUNIT(Descriptor* result, unsigned nargs, Descriptor* args) {
  (void)nargs, (void)args;
  const int unit = io_findunit();
  return unit < 0 ? 0 : ext_return_int(result, unit);
}

}  // namespace pml
