// Dumps: DUMP(n) (DMP) lists the variables that have values, in symbol-table order; the
// termination dump lists them alphabetically (ordvst) under a heading, then the unprotected
// keywords (DMK).
// Tested by tests/programs/dump/.
//
// Nothing here allocates in the arena: the lines are built in a resident buffer and the
// printable forms come from dtrep_spec, so no collection can move a variable under the walk.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "aggregates/dtrep.h"
#include "core/arena.h"
#include "core/proctab.h"
#include "core/resident.h"
#include "core/symtab.h"
#include "interp/argval.h"
#include "interp/numconv.h"
#include "io/io.h"

namespace {

// Longest name-and-value text a dump line may carry.
constexpr uint32_t kLineLimit = 1960;
constexpr uint32_t kBufferBytes = kLineLimit + 64;
constexpr const char* kTooLong = "***PRINT REQUEST TOO LONG***\n";

// The standard OUTPUT unit: dumps go where OUTPUT goes.
int output_unit() { return D(g_res.io_blocks, 8 + 32)->i(); }

class DumpLine {
 public:
  DumpLine() {
    static uint32_t at = 0;
    if (at == 0) at = resident_bytes(kBufferBytes);
    at_ = at;
  }
  void put(const char* p, uint32_t n) {
    memcpy(arena_bytes(at_ + len_), p, n);
    len_ += n;
  }
  void put(const StringSpec& s) { put(spec_chars(s), s.len); }
  void write() {
    const StringSpec s = spec_at(at_, len_);
    int ok;
    io_print(&ok, output_unit(), &s);
  }

 private:
  uint32_t at_ = 0, len_ = 0;
};

// One variable's line: name = 'string', name = integer, or name = its printable form.
void dump_variable(uint32_t var) {
  const Descriptor value = *D(var, SB_VALUE);
  if (is_null(value)) return;
  const Descriptor name = Descriptor::make(var, FLAG_PTR, TYPE_STRING);
  const uint32_t name_len = string_length(name);
  if (name_len >= kLineLimit) {
    io_printf(output_unit(), kTooLong);
    return;
  }
  StringSpec text;
  const char* quote = "";
  const char* frozen = "";
  switch (value.v()) {
    case TYPE_STRING:
      text = spec_of(value);
      quote = "'";
      break;
    case TYPE_INTEGER:
      intspc(&text, value.i());
      break;
    default:
      text = dtrep_spec(value);
      if (value.v() == TYPE_TABLE && D(value.a)->has(FLAG_FROZEN)) frozen = " - FROZEN";
      break;
  }
  const uint32_t value_len = text.len + 2 * static_cast<uint32_t>(strlen(quote)) +
                             static_cast<uint32_t>(strlen(frozen));
  if (static_cast<uint64_t>(name_len) + value_len > kLineLimit) {
    io_printf(output_unit(), kTooLong);
    return;
  }
  DumpLine line;
  line.put(spec_of(name));
  line.put(" = ", 3);
  line.put(quote, static_cast<uint32_t>(strlen(quote)));
  line.put(text);
  line.put(quote, static_cast<uint32_t>(strlen(quote)));
  line.put(frozen, static_cast<uint32_t>(strlen(frozen)));
  line.write();
}

// DMK: the unprotected keywords, from the last pair of their list to the first, which is
// alphabetical order.
void DMK() {
  io_printf(output_unit(), "\nUnprotected keywords\n\n");
  const Descriptor list = R().unprot_kw_list;
  for (uint32_t k = D(list.a)->v(); k >= 16; k -= 16) {
    const Descriptor value = *D(list.a, k - 8);
    const Descriptor name = *D(list.a, k);
    StringSpec n;
    intspc(&n, value.i());
    DumpLine line;
    line.put("&", 1);
    line.put(spec_of(name));
    line.put(" = ", 3);
    line.put(n);
    line.write();
  }
}

// ordvst_cmp: names compared as signed characters over the shorter length; a prefix first.
int ordvst_cmp(uint32_t a, uint32_t b) {
  const uint32_t la = D(a)->v(), lb = D(b)->v();
  const auto* pa = reinterpret_cast<const signed char*>(arena_bytes(a + SB_CHARS));
  const auto* pb = reinterpret_cast<const signed char*>(arena_bytes(b + SB_CHARS));
  for (uint32_t i = 0, n = la < lb ? la : lb; i < n; i++)
    if (pa[i] != pb[i]) return pa[i] < pb[i] ? -1 : 1;
  return la < lb ? -1 : la > lb ? 1 : 0;
}

// DUMP: every variable with a value, in bin and chain order.
void DUMP() {
  symtab_for_each([](uint32_t var) { dump_variable(var); });
}

// ordvst: the variables with values (a non-null value differs from the null string in its
// flag-and-type word), in name order, in a heap array the caller frees; null without memory
// for it.  The order is kept beside the symbol table, which is left as it is.
uint32_t* ordvst(size_t* n) {
  size_t count = 0;
  symtab_for_each([&](uint32_t var) { count += D(var, SB_VALUE)->w != NULL_STRING.w; });
  auto* vars = static_cast<uint32_t*>(malloc(count ? count * sizeof(uint32_t) : 1));
  if (vars == nullptr) return nullptr;
  *n = 0;
  symtab_for_each([&](uint32_t var) {
    if (D(var, SB_VALUE)->w != NULL_STRING.w) vars[(*n)++] = var;
  });
  std::sort(vars, vars + *n, [](uint32_t a, uint32_t b) { return ordvst_cmp(a, b) < 0; });
  return vars;
}

}  // namespace

// DUMP(n): the variable listing unless n is 0.
int DMP(Descriptor* result) {
  Descriptor n;
  if (INTVAL(&n) != EXIT_NAME) return EXIT_FAIL;
  if (n.i() != 0) DUMP();
  *result = NULL_STRING;
  return EXIT_VALUE;
}

void dump_at_termination() {
  const int unit = output_unit();
  size_t n = 0;
  uint32_t* vars = ordvst(&n);
  io_printf(unit, "\fDump of variables at termination\n\n");
  io_printf(unit, "Natural variables\n\n");
  if (vars != nullptr) {
    for (size_t i = 0; i < n; i++) dump_variable(vars[i]);
    free(vars);
  } else {
    DUMP();
  }
  DMK();
}

namespace {
const ProcRegistration kRegistration{{PROC_DMP, DMP}};
}  // namespace
