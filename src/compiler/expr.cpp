// Expression analysis: prefix operators, elements (literals, names, calls, references,
// parenthesised expressions, subscripts) and the operator-precedence loop that combines
// them into a tree of TreeNodes.  Tested by tests/unit/compiler_test.cpp.
//
// Nesting recurses (EXPR -> ELEMN9 -> EXPR ...).  Every level keeps its nodes in its own
// StackFrame, so the SystemStack bounds the depth (error 21 when it is full) and the
// collector sees and relocates every node of a tree under construction; the machine's own
// stack is checked at EXPR, the one entry every level passes.
#include "compiler/compiler_internal.h"
#include "core/arena.h"
#include "core/stack.h"
#include "core/storage.h"
#include "core/symtab.h"
#include "interp/errors.h"
#include "interp/numconv.h"
#include "platform/platform.h"

namespace {

inline void shorten_token(uint32_t front, uint32_t back) {
  StringSpec& t = R().token_spec;
  t.set_off(t.off() + front);
  t.len -= front + back;
}

inline bool is_opdef(const Descriptor& code, OpDef op) { return code.a == g_res.opdef[op]; }

// Precedences of a binary operator's definition: left in a, right in v of its third word.
inline int32_t left_prec(uint32_t opdef) { return D(opdef, 16)->i(); }
inline int32_t right_prec(uint32_t opdef) { return static_cast<int32_t>(D(opdef, 16)->v()); }

// Appends `child` as the last child of `node`, whose previous last child is `last` (0: none).
inline void append_child(uint32_t node, uint32_t last, uint32_t child) {
  if (last == 0) addson(node, child);
  else addsib(last, child);
}

// Frame slots of one expression level.
enum : uint32_t { X_ELEMENT, X_OPERAND, X_LASTOP, X_NEW, X_SLOTS };

// The operator loop shared by EXPR and EXPR1: the element just read is in f[X_ELEMENT], the
// current operand (0 before the first operator) in f[X_OPERAND].  Exits as EXPR.
int EXPR2(StackFrame& f, Descriptor* result) {
  for (;;) {
    Descriptor op;
    const int b = BINOP(&op);
    if (b == 1) return 1;
    if (b == 2) {
      if (f[X_OPERAND].a == 0) {
        *result = f[X_ELEMENT];
      } else {
        addsib(f[X_OPERAND].a, f[X_ELEMENT].a);
        *result = node_ref(tree_root(f[X_OPERAND].a));
      }
      return 2;
    }

    // An assignment after a pattern match makes the match a replacement: the SCAN node above
    // becomes SJSR, the element completes its pattern and the value read next becomes its
    // third operand.  The operand moves to the SJSR node's child on the element's path, so
    // that a match below an assignment still takes its replacement: (A = X ? Y = Z) is
    // ASGN(A, SJSR(X, Y, Z)).
    uint32_t scan_node = 0;
    if (plusops() && is_opdef(op, OP_ASGN) && f[X_OPERAND].a != 0) {
      for (uint32_t n = tn_father(f[X_OPERAND].a); n != 0; n = tn_father(n))
        if (is_opdef(tn_code(n), OP_SCAN)) {
          scan_node = n;
          break;
        }
    }
    if (scan_node != 0) {
      tn_code(scan_node).a = g_res.opdef[OP_SJSR];
      addsib(f[X_OPERAND].a, f[X_ELEMENT].a);
      uint32_t k = f[X_ELEMENT].a;
      while (tn_father(k) != scan_node) k = tn_father(k);
      f[X_OPERAND] = node_ref(k);
      f[X_LASTOP] = node_ref(scan_node);
    } else {
      f[X_NEW] = node_new(op);
      const uint32_t n = f[X_NEW].a;
      const int32_t rp = right_prec(op.a);
      if (f[X_OPERAND].a == 0) {
        addson(n, f[X_ELEMENT].a);
        f[X_OPERAND] = f[X_ELEMENT];
      } else if (rp >= left_prec(tn_code(tn_father(f[X_OPERAND].a)).a)) {
        addsib(f[X_OPERAND].a, n);
        addson(n, f[X_ELEMENT].a);
        f[X_OPERAND] = f[X_ELEMENT];
      } else {
        // The new operator binds less tightly: the element closes the previous operator, and
        // the climb finds the subtree that becomes the new operator's left operand.
        addsib(f[X_OPERAND].a, f[X_ELEMENT].a);
        uint32_t cur = tn_father(f[X_OPERAND].a);
        for (;;) {
          const uint32_t up = tn_father(cur);
          if (up == 0) {
            addson(n, cur);
            break;
          }
          if (rp < left_prec(tn_code(up).a)) {
            cur = up;
            continue;
          }
          insert(cur, n);
          break;
        }
        f[X_OPERAND] = node_ref(cur);
      }
      f[X_LASTOP] = f[X_NEW];
    }

    Descriptor e;
    const int r = read_element(&e);
    if (r == 1) return 1;
    if (r == 2) {
      // A missing right operand of "=" (and of a replacement) is the null string.
      const Descriptor& last = tn_code(f[X_LASTOP].a);
      if (!plusops() || !(is_opdef(last, OP_SJSR) || is_opdef(last, OP_ASGN)))
        return compile_fail(CM_TERMINATION);
      (void)NULNOD(&e);
      addsib(f[X_OPERAND].a, e.a);
      *result = node_ref(tree_root(f[X_OPERAND].a));
      return 2;
    }
    f[X_ELEMENT] = e;
  }
}

}  // namespace

Descriptor literal_tree(const Descriptor& value) {
  StackFrame f(2);
  f[0] = value;
  f[1] = node_new(internal_call(IF_LIT, 0));
  const Descriptor leaf = node_new(f[0]);
  addson(f[1].a, leaf.a);
  return f[1];
}

Descriptor token_variable() {
  WorkCells& c = R();
  const uint32_t n = c.token_spec.len;
  if (n == 0) return NULL_STRING;
  bool lower = false;
  if (kwi(KW_CASE) != 0) {
    const char* p = spec_chars(c.token_spec);
    for (uint32_t i = 0; i < n && !lower; i++) lower = p[i] >= 'a' && p[i] <= 'z';
  }
  if (!lower) return make_var(c.token_spec);
  const Descriptor s = convar(n);  // token_spec is a root: relocated if the text moves
  const char* p = spec_chars(c.token_spec);
  char* q = reinterpret_cast<char*>(arena_bytes(s.a + SB_CHARS));
  for (uint32_t i = 0; i < n; i++) q[i] = p[i] >= 'a' && p[i] <= 'z' ? static_cast<char>(p[i] - 32) : p[i];
  return commit_string(s);
}

int NULNOD(Descriptor* result) {
  *result = literal_tree(NULL_STRING);
  return 2;
}

int UNOP(Descriptor* result) {
  if (FORWRD() != 2) return COMP3();
  if (break_type() != BRK_OTHER) return 1;
  StackFrame f(1);
  f[0] = ZERO_DESCR;
  // Each operator character directly followed by a non-terminator; the chain grows inward.
  while (scan(UNOPTB) == STREAM_STOPPED) {
    const Descriptor node = node_new(Descriptor::make(stream_kind(), FLAG_FUNC, 0));
    if (f[0].a != 0) addson(f[0].a, node.a);
    f[0] = node;
  }
  *result = f[0];
  return 2;
}

int read_element(Descriptor* result) {
  WorkCells& c = R();
  Descriptor prefix;
  if (UNOP(&prefix) == 1) return 2;
  c.tree_prefix = prefix;
  const int r = scan(ELEMTB);
  if (r == STREAM_ERROR || (r == STREAM_RUNOUT && stream_kind() == 0)) {
    c.tree_prefix = NULL_STRING;
    return compile_fail(CM_ILLEGAL_CHAR);
  }
  if (r == STREAM_RUNOUT && stream_kind() == ELEM_LITERAL) {
    c.tree_prefix = NULL_STRING;
    return compile_fail(CM_UNCLOSED);
  }
  return ELEMN9(result) == 3 ? 3 : 1;
}

int ELEMN9(Descriptor* result) {
  WorkCells& c = R();
  enum : uint32_t { PREFIX, ELEMENT, LAST, SLOTS };
  StackFrame f(SLOTS);
  f[PREFIX] = c.tree_prefix;
  c.tree_prefix = NULL_STRING;
  f[ELEMENT] = ZERO_DESCR;

  switch (stream_kind()) {
    case ELEM_LITERAL: {
      shorten_token(1, 1);
      const Descriptor s = make_var(c.token_spec);
      f[ELEMENT] = literal_tree(s);
      break;
    }
    case ELEM_INTEGER: {
      Descriptor n;
      if (!spcint(&n, c.token_spec)) return compile_fail(CM_INTEGER);
      f[ELEMENT] = literal_tree(n);
      break;
    }
    case ELEM_REAL: {
      Descriptor x;
      if (!spreal(&x, c.token_spec)) return compile_fail(CM_REAL);
      f[ELEMENT] = literal_tree(x);
      break;
    }
    case ELEM_NAME: {
      const Descriptor v = token_variable();
      f[ELEMENT] = node_new(v);
      break;
    }
    case ELEM_CALL: {
      shorten_token(0, 1);
      f[LAST] = token_variable();
      const Descriptor fn = findex(f[LAST]);
      f[ELEMENT] = node_new(fn);
      f[LAST] = ZERO_DESCR;
      do {
        Descriptor arg;
        if (EXPR(&arg) == 1) return 1;
        append_child(f[ELEMENT].a, f[LAST].a, arg.a);
        f[LAST] = arg;
      } while (break_type() == BRK_COMMA);
      if (break_type() != BRK_RPAREN) return compile_fail(CM_BREAK_CHAR);
      // A function whose argument count is checked gets null strings for the missing
      // arguments, by the count it has now; later redefinitions are the interpreter's affair.
      for (;;) {
        const Descriptor proc = *D(tn_code(f[ELEMENT].a).a);
        if (proc.has(FLAG_FUNC) || tn_code(f[ELEMENT].a).v() >= proc.v()) break;
        Descriptor nul;
        (void)NULNOD(&nul);
        addsib(f[LAST].a, nul.a);
        f[LAST] = nul;
      }
      break;
    }
    case ELEM_REFERENCE: {
      shorten_token(0, 1);
      const Descriptor v = token_variable();
      c.tree_element = node_new(v);
      c.tree_prefix = f[PREFIX];
      f[PREFIX] = ZERO_DESCR;  // the prefix operators stay above the ITEM node
      Descriptor item;
      if (ELEARG(&item, internal_call(IF_ITEM, 0)) == 1) return 1;
      f[ELEMENT] = item;
      if (break_type() != BRK_RBRACKET) return compile_fail(CM_BREAK_CHAR);
      break;
    }
    case ELEM_PAREN: {
      Descriptor inner;
      if (EXPR(&inner) == 1) return 1;
      f[ELEMENT] = inner;
      if (break_type() == BRK_RPAREN) break;
      if (break_type() != BRK_COMMA || !plusops()) return compile_fail(CM_BREAK_CHAR);
      c.tree_element = f[ELEMENT];
      c.tree_prefix = ZERO_DESCR;
      Descriptor sel;
      if (ELEARG(&sel, internal_call(IF_CMA, 0)) == 1) return 1;
      f[ELEMENT] = sel;
      if (break_type() != BRK_RPAREN) return compile_fail(CM_BREAK_CHAR);
      break;
    }
    default:
      return COMP3();
  }

  if (f[PREFIX].a != 0) {
    addson(f[PREFIX].a, f[ELEMENT].a);
    f[ELEMENT] = node_ref(tree_root(f[PREFIX].a));
  }

  // Directly after an element: "(" is an error (only a name can be called), "<" or "[" a
  // subscript list applying to the whole element so far.
  while (scan(GOTSTB) == STREAM_STOPPED) {
    if (stream_kind() == GOTO_SUCCESS) return compile_fail(CM_BREAK_CHAR);
    c.tree_element = f[ELEMENT];
    c.tree_prefix = ZERO_DESCR;
    Descriptor item;
    if (ELEARG(&item, internal_call(IF_ITEM, 0)) == 1) return 1;
    f[ELEMENT] = item;
    if (break_type() != BRK_RBRACKET) return compile_fail(CM_BREAK_CHAR);
  }
  *result = f[ELEMENT];
  return 3;
}

int ELEARG(Descriptor* result, const Descriptor& call) {
  WorkCells& c = R();
  enum : uint32_t { NODE, LAST, PREFIX, SLOTS };
  StackFrame f(SLOTS);
  f[LAST] = c.tree_element;
  f[PREFIX] = c.tree_prefix;
  c.tree_element = NULL_STRING;
  c.tree_prefix = NULL_STRING;
  f[NODE] = node_new(call);
  addson(f[NODE].a, f[LAST].a);
  if (f[PREFIX].a != 0) addson(f[PREFIX].a, f[NODE].a);
  do {
    Descriptor arg;
    if (EXPR(&arg) == 1) return 1;
    addsib(f[LAST].a, arg.a);
    f[LAST] = arg;
  } while (break_type() == BRK_COMMA);
  *result = node_ref(tree_root(f[NODE].a));
  return 2;
}

int BINOP(Descriptor* result) {
  const int r = scan(IBLKTB);
  if (r == STREAM_RUNOUT) {
    (void)FORRUN();
  } else if (r == STREAM_ERROR) {
    // The operand is followed directly by a non-blank: only a closing character may end it.
    if (FORWRD() != 2) return COMP3();
    const uint32_t k = break_type();
    if (k == BRK_COMMA || k == BRK_RPAREN || k == BRK_EOS || k == BRK_RBRACKET) return 2;
    return compile_fail(CM_BINARY_OP);
  } else {
    set_break_type(stream_kind());
  }
  if (break_type() == BRK_EQUALS && plusops()) {
    *result = opdef_call(OP_ASGN, 0);
    return 3;
  }
  if (break_type() != BRK_OTHER) return 2;
  // Not an operator character, or one not followed by a blank: nothing is consumed and the
  // blank was concatenation, so in "X +Y" the "+" belongs to the second operand.
  if (scan(plusops() ? SBIPTB : BIOPTB) == STREAM_ERROR) *result = opdef_call(OP_CONCAT, 0);
  else *result = Descriptor::make(stream_kind(), FLAG_FUNC, 0);
  return 3;
}

int EXPR(Descriptor* result) {
  if (c_stack_low()) fatal_error(ERR_STACK_OVERFLOW);
  StackFrame f(X_SLOTS);
  Descriptor e;
  const int r = read_element(&e);
  if (r == 1) return 1;
  if (r == 2) return NULNOD(result);
  f[X_ELEMENT] = e;
  f[X_OPERAND] = ZERO_DESCR;
  f[X_LASTOP] = ZERO_DESCR;
  return EXPR2(f, result);
}

int EXPR1(Descriptor* result) {
  WorkCells& c = R();
  StackFrame f(X_SLOTS);
  f[X_OPERAND] = c.tree_operand;
  c.tree_operand = NULL_STRING;
  f[X_LASTOP] = node_ref(tn_father(f[X_OPERAND].a));
  Descriptor e;
  const int r = read_element(&e);
  if (r == 1) return 1;
  if (r == 2) return compile_fail(CM_TERMINATION);
  f[X_ELEMENT] = e;
  return EXPR2(f, result);
}
