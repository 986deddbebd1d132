// Attribute lists: linear searches of pair lists, AUGATL and FINDEX.
// Tested by tests/unit/symtab_test.cpp.
#include <cstring>

#include "core/arena.h"
#include "core/proctab.h"
#include "core/resident.h"
#include "core/stack.h"
#include "core/storage.h"
#include "core/symtab.h"

namespace {
// Searches lists of descriptor pairs and adds to them, and on top of that finds or creates the
// function entry for a name. A list's title holds its body size in v, and a pair takes 16 bytes.
// New pairs go through AUGATL, which may return a larger copy, so a caller must store the result
// back as FINDEX does. Operands wait on the SystemStack, where a collection can relocate them.
template <uint32_t Which>
bool locate(Descriptor* result, const Descriptor& list, const Descriptor& key) {
  const uint32_t body = D(list.a)->v();
  for (uint32_t k = 8; k + 16 <= body + 8; k += 16) {
    if (same(*D(list.a, k + Which), key)) {
      // The result is addressed like a block, with the pair at +8 and +16: a match at k = 24 gives
      // list.a + 16.
      result->a = list.a + k - 8;
      result->w = list.w;
      return true;
    }
  }
  return false;
}
}  // namespace

bool locapt(Descriptor* result, const Descriptor& list, const Descriptor& key) {
  return locate<0>(result, list, key);
}
bool locapv(Descriptor* result, const Descriptor& list, const Descriptor& key) {
  return locate<8>(result, list, key);
}

int AUGATL(Descriptor* result) {
  // The operands stay on the stack until the new block exists: they are roots there.
  const uint32_t body = D(stack_at(0).a)->v();
  for (uint32_t k = 8; k + 16 <= body + 8; k += 16) {
    Descriptor* pair = D(stack_at(0).a, k);
    if (pair->a == 0 && pair->w == 0) {
      pair[0] = stack_at(1);
      pair[1] = stack_at(2);
      *result = pop();
      g_sp -= 16;
      return 1;
    }
  }
  Descriptor grown = block_new(body + 16, TYPE_INTERNAL);
  // Read after block_new, which may collect and move the old list.
  const Descriptor list = stack_at(0);
  memcpy(arena_bytes(grown.a + 8), arena_bytes(list.a + 8), body);
  *D(grown.a, 8 + body) = stack_at(1);
  *D(grown.a, 16 + body) = stack_at(2);
  g_sp -= 24;
  *result = grown;
  return 1;
}

Descriptor augatl(const Descriptor& list, const Descriptor& first, const Descriptor& second) {
  push(second);
  push(first);
  push(list);
  Descriptor r;
  (void)AUGATL(&r);
  return r;
}

bool find_function(const Descriptor& name, Descriptor* fn) {
  Descriptor at;
  if (!locapv(&at, R().func_list, name)) return false;
  *fn = *D(at.a, 8);
  return true;
}

int FINDEX(Descriptor* result) {
  if (find_function(stack_at(0), result)) {
    (void)pop();
    return 1;
  }
  WorkCells& c = R();
  // Function blocks for new names are carved from 80-byte carriers, five to a carrier.
  if (c.carrier_offset.a + 16 > CARRIER_BYTES + 8) {
    // The offset starts at 80, so the first new name comes here; then slots 8, 24, 40, 56 and 72
    // fit, and 88 + 16 passes the limit.
    c.carrier = block_new(CARRIER_BYTES, TYPE_INTERNAL);
    c.carrier_offset = int_descr(8);
  }
  uint32_t slot = c.carrier.a + c.carrier_offset.a;
  c.carrier_offset.a += 16;
  *D(slot) = Descriptor::make(PROC_UNDF, FLAG_FUNC, 0);
  *D(slot + 8) = stack_at(0);
  Descriptor fn = Descriptor::make(slot, FLAG_PTR | FLAG_FUNC, 0);
  // On the stack, fn is relocated if augatl collects; the local copy is not.
  push(fn);
  c.func_list = augatl(c.func_list, fn, stack_at(1));
  *result = stack_at(0);
  g_sp -= 16;
  return 1;
}

Descriptor findex(const Descriptor& name) {
  push(name);
  Descriptor r;
  (void)FINDEX(&r);
  return r;
}
