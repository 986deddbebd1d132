// The statement compiler CMPILE: label, body (subject, pattern, object), goto field, the
// statement header and the error stub.  Tested by tests/unit/compiler_test.cpp and
// tests/programs/compiler/.
//
// Layout of a statement: [BASE] INIT (number, v = failure offset) &LINE &FILE body gotos.
// Offsets (stmt_start, stmt_slot, the failure offset, a GOTO's target) are relative to
// code_base, so they stay valid when the code since the base moves to a new block.
#include "compiler/compiler_internal.h"
#include "core/arena.h"
#include "core/stack.h"
#include "core/storage.h"
#include "core/symtab.h"
#include "interp/errors.h"

namespace {

constexpr int32_t kErrorWeight = 8;   // compile_error_count grows by this per error
constexpr int32_t kErrorLimit = 400;  // so the 51st erroneous statement is fatal

inline Descriptor code_descr(uint32_t at) { return Descriptor::make(at, FLAG_PTR, TYPE_CODE); }

// A labelled statement starts a new base.  When the base itself lies past the limit, the
// statement goes to a new block and the old position jumps there.  May collect.
void labelled_base() {
  WorkCells& c = R();
  c.code_offset.a += 8;
  uint32_t at = c.code_base.a + c.code_offset.a;
  *D(at) = internal_call(IF_BASE, 0);
  if (at >= c.code_limit.a) {
    const Descriptor block = block_new(CODE_BLOCK_GROWTH, TYPE_CODE);
    at = c.code_base.a + c.code_offset.a;  // relocated by a collection
    *D(at) = internal_call(IF_GOTG, 1);
    *D(at + 8) = internal_call(IF_LIT, 1);
    *D(at + 16) = code_descr(block.a);
    block_split(at + 16);
    code_block_start(block, CODE_BLOCK_GROWTH, CODE_RESERVE);
    at = block.a + 8;
    *D(at) = internal_call(IF_BASE, 0);
  }
  c.code_base = code_descr(at);
  c.code_offset = int_descr(0);
  c.stmt_start = int_descr(0);
}

// A call node over the given statement parts (root cells), published.  May collect.
void publish_call(const Descriptor& call, std::initializer_list<Descriptor*> parts) {
  StackFrame f(1);
  f[0] = node_new(call);
  uint32_t last = 0;
  for (Descriptor* part : parts) {
    if (last == 0) addson(f[0].a, part->a);
    else addsib(last, part->a);
    last = part->a;
  }
  (void)TREPUB(f[0]);
}

// One goto of the goto field, from its S/F letter on; `after` is the condition of the goto
// before it (-1 for the first).  Returns its condition (0 always, GOTO_SUCCESS or
// GOTO_FAILURE) with the tree (goto call over the target) in *cell, or -1 after an error.
// May collect.
int one_goto(int after, Descriptor** cell) {
  WorkCells& c = R();
  const int r = scan(GOTOTB);
  if (r == STREAM_RUNOUT) return -compile_fail(CM_TERMINATION);
  if (r == STREAM_ERROR) return -compile_fail(CM_GOTO);
  const uint32_t kind = stream_kind();
  const bool direct = kind >= GOTO_UNCOND_DIRECT;
  const uint32_t cond = direct ? kind - (GOTO_UNCOND_DIRECT - GOTO_UNCOND) : kind;
  // A second goto only after a conditional one, and of the other condition.  Checked before
  // its target is read, so that the report shows this line and not the next one.
  if (after >= 0 && (after == 0 || cond == GOTO_UNCOND || static_cast<int>(cond) == after))
    return -compile_fail(CM_GOTO);
  c.goto_call = internal_call(direct ? IF_GOTG : IF_GOTL, 0);
  c.goto_closer = int_descr(direct ? BRK_RBRACKET : BRK_RPAREN);
  *cell = cond == GOTO_SUCCESS ? &c.tree_sgoto : cond == GOTO_FAILURE ? &c.tree_fgoto : &c.tree_ugoto;
  Descriptor target;
  if (EXPR(&target) == 1) return -1;
  **cell = target;
  if (break_type() != c.goto_closer.a) return -compile_fail(CM_GOTO);
  const Descriptor node = node_new(c.goto_call);
  addson(node.a, (*cell)->a);
  **cell = node;
  if (FORWRD() != 2) return COMP3();
  return cond == GOTO_UNCOND ? 0 : static_cast<int>(cond);
}

// The goto field after its ":"; emits the goto code and returns the failure offset, or -1
// after an error.  May collect.
int64_t goto_field() {
  WorkCells& c = R();
  const uint32_t body_end = c.code_offset.a;
  if (FORWRD() != 2) return COMP3();
  if (break_type() != BRK_EOS) {
    Descriptor* cell;
    if (break_type() != BRK_OTHER) return -compile_fail(CM_GOTO);
    const int first = one_goto(-1, &cell);
    if (first < 0) return -1;
    if (break_type() != BRK_EOS) {
      if (first == 0 || break_type() != BRK_OTHER) return -compile_fail(CM_GOTO);
      if (one_goto(first, &cell) < 0) return -1;
      if (break_type() != BRK_EOS) return -compile_fail(CM_GOTO);
    }
  }

  if (c.tree_ugoto.a != 0) {
    (void)TREPUB(c.tree_ugoto);
    return body_end;
  }
  if (c.tree_sgoto.a != 0) {
    (void)TREPUB(c.tree_sgoto);
    const uint32_t fail = c.code_offset.a;
    if (c.tree_fgoto.a != 0) (void)TREPUB(c.tree_fgoto);
    return c.tree_fgoto.a != 0 ? fail : c.code_offset.a;
  }
  if (c.tree_fgoto.a != 0) {
    // Success jumps over the failure goto to the end of the statement.
    code_append(internal_call(IF_GOTO, 1));
    code_append(ZERO_DESCR);
    const uint32_t slot = c.code_offset.a;
    (void)TREPUB(c.tree_fgoto);
    *D(c.code_base.a + slot) = Descriptor::make(c.code_offset.a, 0, 0);
    return slot;
  }
  return c.code_offset.a;
}

// Steps 2-9 of a statement.  Returns CMPILE_END, CMPILE_DONE, or 1 with error_message set.
int statement() {
  WorkCells& c = R();

  if (scan(LBLTB) == STREAM_ERROR) return compile_fail(CM_LABEL);
  if (c.token_spec.len != 0) {
    labelled_base();
    const Descriptor v = token_variable();
    Descriptor& label = *D(v.a, SB_LABEL);
    if (label.a != 0 && c.running_flag.a == 0) {
      // The base stays unowned, so a later block move cannot retarget the first definition.
      c.label_var = ZERO_DESCR;
      return compile_fail(CM_PREVIOUS_LABEL);
    }
    c.label_var = v;
    label = code_descr(c.code_base.a);
    if (v.a == c.str_end.a) return CMPILE_END;
  }

  int r = scan(IBLKTB);
  if (r == STREAM_RUNOUT) (void)FORRUN();
  else if (r == STREAM_ERROR) return COMP3();
  else set_break_type(stream_kind());
  if (break_type() == BRK_EOS) return CMPILE_DONE;

  code_append(internal_call(IF_INIT, 1));
  code_append(ZERO_DESCR);
  c.stmt_slot = c.code_offset;
  code_append(kw(KW_LINE));
  code_append(kw(KW_FILE));

  if (break_type() == BRK_OTHER) {
    // The subject is one element: "X Y" matches Y against X.
    Descriptor subject;
    r = read_element(&subject);
    if (r == 1) return 1;
    if (r == 2) return COMP3();
    c.tree_subject = subject;
    r = scan(IBLKTB);
    if (r == STREAM_ERROR) return compile_fail(CM_BREAK_CHAR);
    if (r == STREAM_RUNOUT) (void)FORRUN();
    else set_break_type(stream_kind());

    if (break_type() == BRK_OTHER && !plusops()) {
      Descriptor pattern;
      if (EXPR(&pattern) == 1) return 1;
      c.tree_pattern = pattern;
      if (break_type() == BRK_EQUALS) {
        Descriptor object;
        if (EXPR(&object) == 1) return 1;
        c.tree_object = object;
        publish_call(internal_call(IF_SJSR, 0), {&c.tree_subject, &c.tree_pattern, &c.tree_object});
      } else {
        publish_call(internal_call(IF_SCAN, 0), {&c.tree_subject, &c.tree_pattern});
      }
    } else if (break_type() == BRK_OTHER) {
      // With PLUSOPS the rest is one expression continued from the subject under a SCAN
      // node; an "=" in it turns the SCAN into a replacement.
      const StringSpec& t = c.text_spec;
      const char* p = spec_chars(t);
      if (t.len > 0 && p[0] == '?' && (t.len == 1 || p[1] == ' ' || p[1] == '\t')) {
        c.text_spec.set_off(t.off() + 1);
        c.text_spec.len -= 1;
      }
      const Descriptor scan_node = node_new(opdef_call(OP_SCAN, 0));
      addson(scan_node.a, c.tree_subject.a);
      c.tree_operand = c.tree_subject;
      Descriptor tree;
      if (EXPR1(&tree) == 1) return 1;
      c.tree_pattern = tree;
      (void)TREPUB(c.tree_pattern);
    } else if (break_type() == BRK_EQUALS) {
      Descriptor object;
      if (EXPR(&object) == 1) return 1;
      c.tree_object = object;
      publish_call(internal_call(IF_ASGN, 0), {&c.tree_subject, &c.tree_object});
    } else {
      (void)TREPUB(c.tree_subject);
    }
    if (break_type() != BRK_EOS && break_type() != BRK_COLON) return compile_fail(CM_BREAK_CHAR);
  } else if (break_type() != BRK_COLON) {
    return compile_fail(CM_SUBJECT);
  }

  int64_t fail = c.code_offset.a;
  if (break_type() == BRK_COLON) {
    fail = goto_field();
    if (fail < 0) return 1;
  }
  *D(c.code_base.a + c.stmt_slot.a) =
      Descriptor::make(c.statement_count.a, 0, static_cast<uint32_t>(fail));
  return CMPILE_DONE;
}

// The rest of an erroneous statement is skipped: to a ";" on the line, else up to the next
// statement line (continuation lines go whole, control lines are carried out).
void skip_statement() {
  if (break_type() == BRK_EOS) return;
  if (scan(EOSTB) == STREAM_STOPPED) return;
  for (;;) {
    list_source_line();
    if (!read_source_line()) return;
    if (scan(CARDTB) == STREAM_RUNOUT) continue;
    if (NEWCRD() == NEWCRD_STATEMENT) return;
  }
}

void clear_statement_trees() {
  WorkCells& c = R();
  for (Descriptor* t : {&c.tree_subject, &c.tree_pattern, &c.tree_object, &c.tree_sgoto,
                        &c.tree_fgoto, &c.tree_ugoto, &c.tree_prefix, &c.tree_element,
                        &c.tree_operand})
    *t = NULL_STRING;
}

// The statement becomes an error stub that ends the run if it is ever executed.
int statement_error() {
  WorkCells& c = R();
  const int m = c.error_message.i();
  clear_statement_trees();
  c.code_offset = c.stmt_start;
  code_append(internal_call(IF_EROR, 1));
  code_append(Descriptor::make(c.statement_count.a, 0, 0));
  code_append(kw(KW_LINE));
  code_append(kw(KW_FILE));
  c.compile_error_count = int_descr(c.compile_error_count.i() + kErrorWeight);
  if (c.compile_error_count.i() > kErrorLimit) fatal_error(ERR_COMPILE_LIMIT);
  compile_error_report(m);
  kw(KW_ERRTEXT) = make_var(compiler_msg_spec(m));
  if (!has_source_unit()) return CMPILE_ERROR;
  skip_statement();
  return CMPILE_DONE;
}

}  // namespace

int CMPILE(Descriptor*) {
  WorkCells& c = R();
  c.statement_count = int_descr(c.statement_count.i() + 1);
  set_break_type(0);
  c.stmt_start = c.code_offset;
  clear_statement_trees();
  const int r = statement();
  if (r == 1) return statement_error();
  clear_statement_trees();
  return r;
}
