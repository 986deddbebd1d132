/*
 * Sets up the shared runtime state once, then lets tests walk its symbol table, so find_var needs
 * ensure_machine to have run.
 */
#include "machine.h"

#include <cstring>

#include "compiler/syntab.h"
#include "core/arena.h"
#include "core/resident.h"
#include "core/storage.h"
#include "core/symtab.h"
#include "startup/startup.h"

void ensure_machine() {
  static bool up = false;
  if (up) return;
  up = true;
  init_data();
  init_syntab();
  g_run.ndynamic = 1u << 17;  // 1 MiB
  init();
  R().first_code_block = block_new(FIRST_CODE_BLOCK_BYTES, TYPE_CODE);
  resident_make_variables();
  R().storage_ready_flag = int_descr(1);
}

Descriptor find_var(std::string_view text) {
  uint32_t c = hash_bytes(reinterpret_cast<const uint8_t*>(text.data()),
                          static_cast<uint32_t>(text.size()));
  // The hash's low 13 bits pick one of 8192 chains, whose 8-byte heads start at offset 32: hash
  // 0x2001 reads offset 40. Address 0 ends a chain.
  for (uint32_t v = D(g_res.symtab, 32 + 8 * (c & 0x1FFF))->a; v != 0; v = D(v, SB_LINK)->a)
    if (string_view_of(Descriptor::make(v, FLAG_PTR, TYPE_STRING)) == text)
      return Descriptor::make(v, FLAG_PTR, TYPE_STRING);
  return NULL_STRING;
}
