// The procedure table: the a of every procedure descriptor indexes it.  Each subsystem
// registers the procedures it defines with a ProcRegistration at namespace scope; an index
// left without one reaches proc_unregistered, which ends the run with error 17.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>

#include "core/descriptor.h"

// A machine procedure: reads its operands from the code after its function descriptor (or
// from working cells and the SystemStack), writes its result to *result, returns its exit.
using ProcFn = int (*)(Descriptor* result);

enum ProcId : uint32_t {
#define PROC(name) PROC_##name,
#include "core/procedures.def"
#undef PROC
  PROC_COUNT
};

#define PROC(name) [[nodiscard]] int name(Descriptor* result);
#include "core/procedures.def"
#undef PROC

extern ProcFn g_proc_table[PROC_COUNT];

struct ProcRegistration {
  ProcRegistration(std::initializer_list<std::pair<ProcId, ProcFn>> entries);
};

// The name of a procedure index, for diagnostics.
const char* proc_name(uint32_t id);
// Fills every unregistered entry; called once at start-up.
void proctab_init();

// Exits shared by every machine procedure: at statement level 1 fails the statement, 2 and 3
// continue, 4/5/6 return from the interpreter as FRETURN/NRETURN/RETURN; in argument position
// 1 is failure, 2 a name, 3 a value.
enum : int {
  EXIT_FAIL = 1,
  EXIT_NAME = 2,
  EXIT_VALUE = 3,
  EXIT_FRETURN = 4,
  EXIT_NRETURN = 5,
  EXIT_RETURN = 6,
};
