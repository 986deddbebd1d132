// The compilation loop of the driver: source lines until END, then END's operand, which
// decides where execution starts.  Tested by tests/programs/compiler/.
#include "compiler/compiler_internal.h"
#include "core/arena.h"
#include "core/symtab.h"
#include "interp/errors.h"

namespace {

[[noreturn]] void missing_end() {
  // Recoverable in form, but &ERRLIMIT is 0 while a program is compiled: it ends the run.
  (void)raise_error(ERR_MISSING_END);
  fatal_error(ERR_MISSING_END);
}

void next_line() {
  list_source_line();
  if (!read_source_line()) missing_end();
}

// After END: its call ends the code, and an optional label names the first statement.
void finish_program() {
  WorkCells& c = R();
  code_append(internal_call(IF_END, 0));
  list_source_line();
  c.exec_base = c.first_code_block;
  c.exec_offset = int_descr(0);
  if (scan(FRWDTB) == STREAM_STOPPED && stream_kind() != BRK_EOS) {
    if (stream_kind() != BRK_OTHER || scan(LBLTB) == STREAM_ERROR)
      fatal_error(ERR_END_STATEMENT);
    const Descriptor v = token_variable();
    if (v.a == 0 || D(v.a, SB_LABEL)->a == 0) fatal_error(ERR_END_STATEMENT);
    c.exec_base = *D(v.a, SB_LABEL);
  }
  // Nothing is compiled into this base again: no later block move may retarget END's label,
  // and the limit must not keep the block's tail alive once the driver gives it back.
  c.label_var = ZERO_DESCR;
  c.code_limit.flag_off(FLAG_PTR);
}

}  // namespace

void compile_source() {
  if (!read_source_line()) missing_end();
  for (;;) {
    // text_spec holds what is left of the current line: a remainder after ";" is classified
    // like a line of its own.
    const int r = scan(CARDTB);
    if (r == STREAM_RUNOUT) {
      next_line();
      continue;
    }
    if (r != STREAM_STOPPED) COMP3();
    // A continuation with no statement open is compiled as a statement.
    if (NEWCRD() == NEWCRD_CONSUMED) {
      next_line();
      continue;
    }
    Descriptor unused;
    switch (CMPILE(&unused)) {
      case CMPILE_DONE:
        break;
      case CMPILE_END:
        finish_program();
        return;
      default:
        COMP3();
    }
  }
}
