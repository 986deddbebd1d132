// Run-time compilation: RECOMJ with its expression branch CONVEX and its common tail RECOMZ,
// and the built-ins CODE (CODER) and EVAL.
// Tested by tests/programs/runtime/.
//
// Each compilation gets a code block of its own, 8 bytes per character of text plus a small
// reserve; code that outgrows it moves on as in source compilation.  The text has no lines:
// a statement ends at ";" or at the end of the string, and the compiler neither reads nor
// prints (compiling_flag is clear while the program runs).
#include "compiler/runtime.h"

#include "compiler/compiler.h"
#include "compiler/syntab.h"
#include "core/arena.h"
#include "core/proctab.h"
#include "core/resident.h"
#include "core/stack.h"
#include "core/storage.h"
#include "core/symtab.h"
#include "interp/argval.h"
#include "interp/errors.h"
#include "interp/numconv.h"
#include "pattern/pattern.h"

namespace {

constexpr uint32_t kReserve = 48;
constexpr int kCompiled = 3;  // recompile_mode after a compilation that succeeded

// The text of an empty string: one blank, in resident space.
StringSpec blank_text() {
  static uint32_t at = 0;
  if (at == 0) {
    at = resident_bytes(8);
    *arena_bytes(at) = ' ';
  }
  return spec_at(at, 1);
}

void set_errtext(int message) { kw(KW_ERRTEXT) = make_var(compiler_msg_spec(message)); }

// One expression, and nothing after it.  May collect.
void CONVEX() {
  WorkCells& c = R();
  Descriptor tree;
  if (EXPR(&tree) != 2) {
    set_errtext(c.error_message.i());
    return;
  }
  if (c.break_type.a != BRK_EOS || c.text_spec.len != 0) {
    set_errtext(CM_BREAK_CHAR);
    return;
  }
  (void)TREPUB(tree);
  c.recompile_mode = int_descr(kCompiled);
}

// Statements until the text ends, the first error, or a statement labelled END; then the END
// call that ends the run when control falls off the compiled code.  May collect.
void compile_statements() {
  WorkCells& c = R();
  int r = CMPILE_DONE;
  while (c.text_spec.len != 0 && r == CMPILE_DONE) {
    Descriptor unused;
    r = CMPILE(&unused);
  }
  if (r != CMPILE_ERROR) c.recompile_mode = int_descr(kCompiled);
  code_append(internal_call(IF_END, 0));
}

// The tail of every compilation: the block is cut behind its last descriptor and the
// compiler's cells let go of it and of the trees.
void RECOMZ() {
  WorkCells& c = R();
  c.code_base.a += c.code_offset.a;
  block_split(c.code_base.a);
  c.code_offset = int_descr(0);
  c.code_limit = ZERO_DESCR;
  c.label_var = ZERO_DESCR;
  for (Descriptor* t : {&c.tree_subject, &c.tree_pattern, &c.tree_object, &c.tree_sgoto,
                        &c.tree_fgoto, &c.tree_ugoto, &c.tree_prefix, &c.tree_element,
                        &c.tree_operand, &c.tree_operator, &c.tree_newnode, &c.tree_cursor,
                        &c.tree_work})
    *t = NULL_STRING;
}

// Evaluates an EXPRESSION as EVAL does: a name comes back as a name (exit 2).
int evaluate(const Descriptor& expr, Descriptor* result) {
  WorkCells& c = R();
  c.recompile_mode = int_descr(0);
  c.expvj2_operand = expr;
  c.expvj2_mode = int_descr(0);
  return EXPVJ2(result);
}

}  // namespace

int RECOMJ(const Descriptor& text, int mode, Descriptor* result) {
  WorkCells& c = R();
  StackFrame f(2);  // the text, the new code block
  f[0] = text;
  const uint32_t len = string_length(text);
  const uint32_t body = 8 * (len ? len : 1) + kReserve;  // at most 8 x 16,777,215 + 48
  f[1] = block_new(body, TYPE_CODE);
  code_block_start(f[1], body, kReserve);
  c.compile_error_count = int_descr(0);
  c.label_var = ZERO_DESCR;
  c.text_spec = len ? spec_of(f[0]) : blank_text();  // after the allocation: f[0] may move
  c.recompile_mode = int_descr(mode);
  if (mode == RECOMPILE_EXPRESSION) {
    CONVEX();
    // Padding can make an expression's code outgrow the block; TREPUB then moved all of it
    // to a new block, leaving only a jump (a statement-level construct) behind.  The
    // expression starts where its code now is.
    f[1] = Descriptor::make(block_title_of(c.code_base.a), FLAG_PTR, TYPE_CODE);
  } else {
    compile_statements();
  }
  RECOMZ();
  if (c.recompile_mode.i() != kCompiled) return EXIT_FAIL;
  *result = Descriptor::make(f[1].a, FLAG_PTR, mode == RECOMPILE_EXPRESSION ? TYPE_EXPRESSION : TYPE_CODE);
  return EXIT_VALUE;
}

// CODE(s).
int CODER(Descriptor* result) {
  StackFrame f(1);
  if (VARVAL(&f[0]) != EXIT_NAME) return EXIT_FAIL;
  return RECOMJ(f[0], RECOMPILE_CODE, result);
}

// EVAL(x): numbers and numeric strings as they are, other strings compiled and evaluated,
// EXPRESSION values evaluated.
int EVAL(Descriptor* result) {
  StackFrame f(1);
  if (ARGVAL(&f[0]) != EXIT_NAME) return EXIT_FAIL;
  switch (f[0].v()) {
    case TYPE_STRING: {
      if (is_null(f[0])) {
        *result = f[0];
        return EXIT_VALUE;
      }
      const StringSpec s = spec_of(f[0]);
      if (spcint(result, s) || spreal(result, s)) return EXIT_VALUE;
      if (RECOMJ(f[0], RECOMPILE_EXPRESSION, &f[0]) != EXIT_VALUE) return EXIT_FAIL;
      return evaluate(f[0], result);
    }
    case TYPE_INTEGER:
    case TYPE_REAL:
      *result = f[0];
      return EXIT_VALUE;
    case TYPE_EXPRESSION:
      return evaluate(f[0], result);
    default:
      return raise_error(ERR_ILLEGAL_TYPE);
  }
}

namespace {
const ProcRegistration kRegistration{{PROC_CODER, CODER}, {PROC_EVAL, EVAL}};
}  // namespace
