// FTLEN2, END and endex: every ending of the run passes through here exactly once.
#include <cstdio>
#include <cstdlib>
#include <signal.h>

#include "core/proctab.h"
#include "core/resident.h"
#include "core/stack.h"
#include "io/io.h"
#include "platform/platform.h"
#include "startup/startup.h"

// The termination dump; provided by the dump module.
void dump_at_termination();

// Nothing after io_finish writes through the unit layer, so both ways out below need it first.
// SYSCUT calls this directly when a second signal arrives during termination, skipping the times,
// dump and statistics.
void endex(int abend) {
  io_finish();
  if (abend) {
    // With the default action restored, no handler set for SIGABRT runs before the process dies.
    signal(SIGABRT, SIG_DFL);
    abort();
  }
  // _Exit runs no exit handlers or static destructors and need not flush stdio, hence the explicit
  // flush. Only the low eight bits of &CODE become the status: 256 gives 0, -1 gives 255.
  fflush(nullptr);
  _Exit(kwi(KW_CODE) & 0xFF);
}

void FTLEN2() {
  WorkCells& c = R();
  stack_reset();
  float now = mstime();
  // BEGIN clears compiling_flag just before it sets exec_start, so a run ending earlier has no
  // start to subtract; all its time counts as compilation.
  if (c.compiling_flag.a) {
    c.compile_time = real_descr(now - c.compile_start.r());
    c.exec_time = real_descr(0.0f);
  } else {
    c.exec_time = real_descr(now - c.exec_start.r());
  }
  if (kwi(KW_DUMP) != 0) {
    if (c.gc_in_progress.a) {
      io_printf(6, "INCOMPLETE STORAGE REGENERATION.\n");
      io_printf(6, "TERMINAL DUMP NOT POSSIBLE.\n");
    } else {
      dump_at_termination();
    }
  }
  if (c.statistics_flag.a) {
    float ct = c.compile_time.r(), et = c.exec_time.r(), gct = c.gc_time_total.r();
    int32_t stmts = c.stmt_exec_count.i(), failed = kwi(KW_STFCOUNT);
    int32_t arith = c.arith_count.i(), matches = c.match_count.i(), gcs = c.gc_count.i();
    int32_t reads = c.read_count.i(), writes = c.write_count.i();
    // Milliseconds to microseconds per statement: 50 ms over 2000 statements gives 25. A run with
    // no statements reports 0 instead of dividing by zero.
    float per = stmts > 0 ? et * 1000.0f / static_cast<float>(stmts) : 0.0f;
    io_printf(7, "SNOBOL4 statistics summary-\n");
    io_printf(7, "%F ms. Compilation time\n", &ct);
    io_printf(7, "%F ms. Execution time\n", &et);
    io_printf(7, "%D Statements executed, %d failed\n", &stmts, &failed);
    io_printf(7, "%D Arithmetic operations performed\n", &arith);
    io_printf(7, "%D Pattern matches performed\n", &matches);
    io_printf(7, "%D Regenerations of dynamic storage\n", &gcs);
    io_printf(7, "%F ms. Execution time in GC\n", &gct);
    io_printf(7, "%D Reads performed\n", &reads);
    io_printf(7, "%D Writes performed\n", &writes);
    io_printf(7, "%G us. Average per statement executed\n", &per);
  }
  endex(kwi(KW_ABEND));
}

namespace {
// No return value is needed, because FTLEN2 never comes back.
int END_proc(Descriptor*) {
  io_flushall();
  if (R().banner_flag.a) {
    int32_t level = kwi(KW_FNCLEVEL), line = kwi(KW_LINE), stno = kwi(KW_STNO);
    io_printf(7, "Normal termination at level %d\n", &level);
    io_printf(7, "%v:%d: Last statement executed was %d\n", &kw(KW_FILE), &line, &stno);
  }
  FTLEN2();
}
}  // namespace

int END(Descriptor* result) { return END_proc(result); }

namespace {
const ProcRegistration kRegistration{{PROC_END, END}};
}  // namespace
