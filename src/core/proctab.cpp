// The procedure table and its registration.
#include "core/proctab.h"

#include <cstdio>

#include "interp/errors.h"

ProcFn g_proc_table[PROC_COUNT];

namespace {
const char* const kProcNames[] = {
#define PROC(name) #name,
#include "core/procedures.def"
#undef PROC
};

// Reached only through an index whose procedure is missing from the build: a fault of the
// system, never of the program.
int proc_unregistered(Descriptor*) { return COMP3(); }
}  // namespace

ProcRegistration::ProcRegistration(std::initializer_list<std::pair<ProcId, ProcFn>> entries) {
  for (const auto& e : entries) g_proc_table[e.first] = e.second;
}

const char* proc_name(uint32_t id) { return id < PROC_COUNT ? kProcNames[id] : "?"; }

void proctab_init() {
  for (auto& p : g_proc_table)
    if (p == nullptr) p = proc_unregistered;
}
