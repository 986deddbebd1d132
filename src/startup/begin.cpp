// init (regions and signal handlers) and the driver BEGIN: compile the whole program, then run
// it.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "compiler/compiler.h"
#include "core/arena.h"
#include "core/resident.h"
#include "core/stack.h"
#include "core/storage.h"
#include "core/symtab.h"
#include "interp/errors.h"
#include "interp/interp.h"
#include "io/assoc.h"
#include "io/io.h"
#include "platform/platform.h"
#include "startup/startup.h"

// Loads the linked-in external functions from their prototype table (ext/).
void load_builtin_externals();

void init() {
  WorkCells& c = R();
  const uint64_t dyn = uint64_t{g_run.ndynamic} * 8, pat = uint64_t{g_run.pmstack} * 8,
                 stk = uint64_t{g_run.istack} * 8;
  const char* prog = g_run.argv ? g_run.argv[0] : "quillo";
  // Sizes the 32-bit address model cannot hold are refused here, never wrapped.
  const uint64_t cap = arena_region_capacity();
  auto refuse = [&](const char* what, uint64_t bytes) {
    fprintf(stderr, "%s: could not allocate %s of %llu bytes\n", prog, what,
            static_cast<unsigned long long>(bytes));
    exit(1);
  };
  if (dyn > cap) refuse("dynamic region", dyn);
  if (pat > cap) refuse("pattern stack", pat);
  if (stk > cap) refuse("interpreter stack", stk);
  // A stack needs its title and at least one slot; the pattern stack its title and a history
  // entry of three descriptors.
  uint64_t pat_bytes = pat < 32 ? 32 : pat, stk_bytes = stk < 16 ? 16 : stk;
  uint32_t pat_at, stk_at, dyn_at;
  if (!arena_commit_regions(pat_bytes, stk_bytes, dyn, &pat_at, &stk_at, &dyn_at)) {
    // The regions are laid out pattern stack, interpreter stack, dynamic region: the refusal
    // names the first that does not fit after the ones before it.
    if (pat_bytes > cap) refuse("pattern stack", pat);
    if (pat_bytes + stk_bytes > cap) refuse("interpreter stack", stk);
    refuse("dynamic region", dyn);
  }
  resident_set_stacks(stk_at, static_cast<uint32_t>(stk_bytes), pat_at,
                      static_cast<uint32_t>(pat_bytes));
  c.region_start = int_descr(static_cast<int32_t>(dyn_at));
  c.alloc_ptr = Descriptor::make(dyn_at, 0, 0);
  c.region_end = Descriptor::make(static_cast<uint32_t>(dyn_at + dyn), 0, 0);
  install_signal_handlers();
}

void BEGIN() {
  WorkCells& c = R();
  init();
  stack_reset();
  if (c.banner_flag.a) {
    io_printf(7, "SNOBOL4 (%s %s, %s)\n", kProductName, QUILLO_VERSION, kReleaseDate);
    io_printf(7, "quillo: SNOBOL4 written from the language definition\n\n");
  }
  c.compile_start = real_descr(mstime());

  c.first_code_block = block_new(FIRST_CODE_BLOCK_BYTES, TYPE_CODE);
  resident_make_variables();
  assoc_filters_rebuild();
  gc_add_post_hook(assoc_filters_rebuild);
  kw(KW_PARM) = make_string(getargs(0));  // the whole command line, program name included
  const std::pair<const char*, ProtKw> primitives[] = {
      {"ABORT", KW_ABORT}, {"ARB", KW_ARB},   {"BAL", KW_BAL},         {"FAIL", KW_FAIL},
      {"FENCE", KW_FENCE}, {"REM", KW_REM},   {"SUCCEED", KW_SUCCEED}};
  for (const auto& [name, k] : primitives) {
    Descriptor v = make_string(name);
    *D(v.a, SB_VALUE) = kw(k);
  }
  c.scan_block = block_new(SCAN_BLOCK_BYTES, TYPE_INTERNAL);
  code_block_start(c.first_code_block, FIRST_CODE_BLOCK_BYTES, 56);
  c.exec_base = c.code_base;
  c.exec_offset = int_descr(0);
  c.storage_ready_flag = int_descr(1);

  StringSpec first{};
  if (io_file(5, &first)) kw(KW_FILE) = make_var(first);
  else kw(KW_FILE) = make_string("stdin");

  load_builtin_externals();

  compile_source();

  if (c.compile_error_count.a != 0) {
    io_printf(7, "ERRORS DETECTED IN SOURCE PROGRAM\n\n");
    if (c.stop_on_errors_flag.a) {
      kw(KW_CODE) = int_descr(1);
      FTLEN2();
    }
  } else if (c.banner_flag.a) {
    io_printf(7, "No errors detected in source program\n\n");
  }
  if (!c.execute_flag.a) {
    io_flushall();
    if (c.banner_flag.a) {
      int32_t level = kwi(KW_FNCLEVEL), line = kwi(KW_LINE), stno = kwi(KW_STNO);
      io_printf(7, "Normal termination at level %d\n", &level);
      io_printf(7, "%v:%d: Last statement executed was %d\n", &kw(KW_FILE), &line, &stno);
    }
    FTLEN2();
  }

  io_ecomp();
  c.text_spec.len = 0;
  kw(KW_LINE) = int_descr(0);
  // The unused tail of the last code block goes back to the region.
  block_split(c.code_base.a + c.code_offset.a);
  c.listing_flag = int_descr(0);
  c.compiling_flag = int_descr(0);
  c.running_flag = int_descr(1);
  float now = mstime();
  c.exec_start = real_descr(now);
  c.compile_time = real_descr(now - c.compile_start.r());
  (void)INTERP();
  fatal_error(ERR_RETURN_LEVEL0);
}
