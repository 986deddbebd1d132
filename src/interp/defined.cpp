// Programmer-defined functions (DEFINE and the call procedure DEFFNC), OPSYN, APPLY and the
// introspection built-ins ARG, LOCAL, FIELD (procedure FIELDS), LABEL and FUNCTION.
//
// A call binds by exchange: the formals, the locals and the variable named like the function
// keep their callers' values on the SystemStack while the body runs, and get them back on
// return (dynamic scoping over the ordinary natural variables).  The frame of one call, from
// the bottom: the saved value of the function-name variable, of each formal, of each local;
// then &FILE, &LINE, fail_offset, &STNO, exec_offset, exec_base and the DefinitionBlock twice.
// Tested by tests/programs/functions/.
#include <cstring>

#include "compiler/syntab.h"
#include "core/stack.h"
#include "core/storage.h"
#include "core/symtab.h"
#include "interp/argval.h"
#include "interp/interp.h"
#include "interp/numconv.h"
#include "strings/strings.h"
#include "trace/trace.h"

namespace {

// DefinitionBlock layout: descriptor k of the body is at 8 + 8k.
enum : uint32_t { DEF_ENTRY = 8, DEF_NAME = 16 };

// Reads a prototype held in a root slot.  Positions are offsets into its text, so a reader
// survives the collections that making each name may cause.
struct PrototypeReader {
  const Descriptor* proto;  // the slot holding the prototype string
  uint32_t pos = 0;         // first unread character
  uint32_t token_at = 0, token_len = 0;

  StringSpec spec_from(uint32_t at, uint32_t len) const {
    StringSpec s = spec_of(*proto);
    s.set_off(s.off() + at);
    s.len = len;
    return s;
  }
  // One stream call from pos; the token is the characters consumed (none on an error).
  int scan(SyntaxTable* table) {
    StringSpec text = spec_from(pos, string_length(*proto) - pos);
    StringSpec token;
    const int r = stream(&token, &text, table);
    if (r == STREAM_ERROR) return r;
    token_at = pos;
    token_len = token.len;
    pos += token.len;
    return r;
  }
  static uint32_t put() { return R().stream_type.a; }
  void skip_separator() { pos++; }
  // The variable of the last token, folded as a copy when fold is set: the prototype string
  // itself may be shared and is never changed.  May collect.
  Descriptor name(bool fold) const {
    if (!fold) return make_var(spec_from(token_at, token_len));
    const Descriptor r = convar(token_len);
    memcpy(arena_bytes(r.a + SB_CHARS), spec_chars(spec_from(token_at, token_len)), token_len);
    raise1(spec_of(r));
    return commit_string(r);
  }
};

}  // namespace

// Names are pushed above the frame as they are read: entry label, function name, formals,
// locals; the DefinitionBlock is a copy of them.
int DEFINE(Descriptor* result) {
  StackFrame f(2);  // prototype, entry label; later the function descriptor and the block
  if (VARVAL(&f[0]) == EXIT_FAIL || VARVUP(&f[1]) == EXIT_FAIL) return EXIT_FAIL;
  const bool fold = kwi(KW_CASE) != 0;
  const uint32_t names = g_sp + 8;
  push(f[1]);
  PrototypeReader rd{&f[0]};
  if (rd.scan(&VARATB) != STREAM_STOPPED || rd.put() != PROTO_LPAREN)
    return raise_error(ERR_PROTOTYPE);
  push(rd.name(fold));
  rd.skip_separator();

  uint32_t formals = 0;
  for (;;) {
    if (rd.scan(&VARATB) != STREAM_STOPPED) return raise_error(ERR_PROTOTYPE);
    const uint32_t sep = rd.put();
    if (sep != PROTO_COMMA && sep != PROTO_RPAREN) return raise_error(ERR_PROTOTYPE);
    if (rd.token_len > 0) {
      push(rd.name(fold));
      formals++;
    }
    rd.skip_separator();
    if (sep == PROTO_RPAREN) break;
  }
  // Locals: comma-separated up to the end of the text; empty names are skipped as for formals.
  for (;;) {
    const int r = rd.scan(&VARATB);
    if (r == STREAM_ERROR || (r == STREAM_STOPPED && rd.put() != PROTO_COMMA))
      return raise_error(ERR_PROTOTYPE);
    if (rd.token_len > 0) push(rd.name(fold));
    if (r == STREAM_RUNOUT) break;
    rd.skip_separator();
  }

  if (is_null(*D(names))) *D(names) = *D(names + 8);
  const uint32_t body = g_sp + 8 - names;
  f[0] = findex(*D(names + 8));
  f[1] = block_new(body, TYPE_INTERNAL);
  memcpy(arena_bytes(f[1].a + 8), arena_bytes(names), body);
  Descriptor* fn = D(f[0].a);
  fn[0] = Descriptor::make(PROC_DEFFNC, FLAG_FUNC, formals);
  fn[1] = f[1];
  *result = NULL_STRING;
  return EXIT_VALUE;
}

int DEFFNC(Descriptor* result) {
  WorkCells& c = R();
  // The machine recurses here for every call; below the floor the run ends in error 21
  // before the thread's own stack does.
  if (c_stack_low()) fatal_error(ERR_STACK_OVERFLOW);
  const uint32_t nargs = c.current_call.v();
  const Descriptor* fb = D(c.current_call.a);
  const uint32_t formals = fb[0].v();
  // The call uses the definition it was made with: the block waits in the function-name
  // slot while the arguments run (they may redefine the function, or collect).
  const uint32_t base = g_sp;
  push(fb[1]);
  for (uint32_t i = 0; i < nargs; i++) {
    push(NULL_STRING);
    if (ARGVAL(&stack_at(0)) == EXIT_FAIL) {
      g_sp = base;
      return EXIT_FAIL;
    }
  }
  if (nargs > formals) g_sp -= 8 * (nargs - formals);
  for (uint32_t i = nargs; i < formals; i++) push(NULL_STRING);

  // Checked before anything is bound, so a tolerated error leaves the caller's variables and
  // the stack as they were.
  const Descriptor def = *D(base + 8);
  const Descriptor entry = *D(def.a, DEF_ENTRY);
  const Descriptor label = *D(entry.a, SB_LABEL);
  if (label.a == 0) {
    g_sp = base;
    return raise_error(ERR_ENTRY_NOT_LABEL);
  }
  *D(base + 8) = NULL_STRING;
  const uint32_t names = D(def.a)->v() / 8 - 1;  // function name, formals, locals
  for (uint32_t k = 0; k <= formals; k++) {
    Descriptor* cell = D(D(def.a, DEF_NAME + 8 * k)->a, SB_VALUE);
    Descriptor* saved = D(base + 8 + 8 * k);
    const Descriptor old = *cell;
    *cell = *saved;
    *saved = old;
  }
  for (uint32_t k = formals + 1; k < names; k++) {
    Descriptor* cell = D(D(def.a, DEF_NAME + 8 * k)->a, SB_VALUE);
    push(*cell);
    *cell = NULL_STRING;
  }
  push(kw(KW_FILE));
  push(kw(KW_LINE));
  push(c.fail_offset);
  push(kw(KW_STNO));
  push(c.exec_offset);
  push(c.exec_base);
  push(def);
  push(def);
  const uint32_t top = g_sp;
  c.exec_base = label;

  // The trace points may collect: the block is re-read from the frame after each.  They
  // print the &FTRACE line (counting &FTRACE down) and run the CALL or RETURN trace.
  if (kwi(KW_FTRACE) > 0 || kwi(KW_TRACE) > 0) trace_call_event(*D(D(top)->a, DEF_NAME));
  kw(KW_FNCLEVEL).a++;
  if (kwi(KW_TRACE) > 0) trace_keyword_event(KW_FNCLEVEL);

  c.exec_offset.a = 0;
  const int how = INTERP();
  g_sp = top;
  kw(KW_RTNTYPE) = how == 3 ? c.str_return : how == 2 ? c.str_nreturn : c.str_freturn;
  if (kwi(KW_FTRACE) > 0 || kwi(KW_TRACE) > 0)
    trace_return_event(*D(D(top)->a, DEF_NAME), kw(KW_RTNTYPE));
  kw(KW_FNCLEVEL).a--;
  if (kwi(KW_TRACE) > 0) trace_keyword_event(KW_FNCLEVEL);

  c.exec_base = *D(top - 16);
  c.exec_offset = *D(top - 24);
  kw(KW_STNO) = *D(top - 32);
  c.fail_offset = *D(top - 40);
  kw(KW_LINE) = *D(top - 48);
  kw(KW_FILE) = *D(top - 56);
  const Descriptor block = *D(top);
  const Descriptor value = *D(D(block.a, DEF_NAME)->a, SB_VALUE);
  for (uint32_t k = names; k-- > 0;)
    *D(D(block.a, DEF_NAME + 8 * k)->a, SB_VALUE) = *D(base + 8 + 8 * k);
  g_sp = base;

  switch (how) {
    case 3:
      *result = value;
      return EXIT_VALUE;
    case 2:
      switch (value.v()) {
        case TYPE_STRING:
          if (is_null(value)) return raise_error(ERR_NULL_STRING);
          *result = value;
          return EXIT_NAME;
        case TYPE_INTEGER: {
          StringSpec s;
          intspc(&s, value.i());
          *result = make_var(s);
          return EXIT_NAME;
        }
        case TYPE_NAME:
        case TYPE_KEYWORD_NAME:
          *result = value;
          return EXIT_NAME;
        default:
          return raise_error(ERR_NULL_STRING);
      }
    default:
      return EXIT_FAIL;
  }
}

int APPLY(Descriptor* result) {
  const uint32_t written = R().current_call.v();
  if (written < 2) ARGNER();
  StackFrame f(1);
  if (VARVUP(&f[0]) == EXIT_FAIL) return EXIT_FAIL;
  Descriptor fn;
  if (!find_function(f[0], &fn)) return raise_error(ERR_UNDEFINED);
  // The remaining argument codes are still unread: the function takes them as its own.
  fn.set_v(written - 1);
  return call_function(fn, result);
}

namespace {

// The OperatorDefinition an operator table puts for the text name + suffix, or 0.  A binary
// operator must consume the whole text; a unary one stops before its operand.  The text is
// assembled in the integer conversion buffer, which holds nothing between conversions.
uint32_t operator_put(const Descriptor& name, char suffix, SyntaxTable* table, bool whole) {
  const uint32_t len = string_length(name);
  char* buf = reinterpret_cast<char*>(arena_bytes(g_res.int_buffer));
  memcpy(buf, arena_bytes(name.a + SB_CHARS), len);
  buf[len] = suffix;
  StringSpec text = spec_at(g_res.int_buffer, len + 1);
  StringSpec token;
  if (stream(&token, &text, table) != STREAM_STOPPED || (whole && text.len != 0)) return 0;
  return R().stream_type.a;
}

// The record whose procedure and data descriptors OPSYN reads or replaces: an
// OperatorDefinition for an operator of the kind, else the name's function block (created
// when new).  May collect.
Descriptor opsyn_target(const Descriptor& name, int32_t kind) {
  const uint32_t len = string_length(name);
  uint32_t op = 0;
  if (kind == 1 && len == 1) op = operator_put(name, '(', &UNOPTB, false);
  if (kind == 2 && len >= 1 && len <= 2) {
    op = operator_put(name, ' ', R().plusops_flag.i() != 0 ? &SBIPTB : &BIOPTB, true);
    if (op == 0 && len == 1 && *arena_bytes(name.a + SB_CHARS) == ' ')
      op = g_res.opdef[OP_CONCAT];
  }
  if (op != 0) return Descriptor::make(op, 0, 0);
  return findex(name);
}

}  // namespace

// An operator keeps its own precedence whatever it is made to do: only the procedure and
// data descriptors are copied.
int OPSYN(Descriptor* result) {
  StackFrame f(3);  // new, old, kind; then the new name's record
  if (VARVUP(&f[0]) == EXIT_FAIL || VARVUP(&f[1]) == EXIT_FAIL || INTVAL(&f[2]) == EXIT_FAIL)
    return EXIT_FAIL;
  if (is_null(f[0])) return raise_error(ERR_NULL_STRING);
  const int32_t kind = f[2].i();
  if (kind < 0 || kind > 2) return raise_error(ERR_ILLEGAL_ARG);
  f[2] = opsyn_target(f[0], kind);
  const Descriptor old = opsyn_target(f[1], kind);
  Descriptor* to = D(f[2].a);
  const Descriptor* from = D(old.a);
  to[0] = from[0];
  to[1] = from[1];
  *result = NULL_STRING;
  return EXIT_VALUE;
}

namespace {

enum class Entry { FORMAL, LOCAL, FIELD };

// ARG, LOCAL and FIELD: the n-th name of a definition block, as a STRING.
int definition_entry(Entry which, Descriptor* result) {
  StackFrame f(2);
  if (VARVUP(&f[0]) == EXIT_FAIL || INTVAL(&f[1]) == EXIT_FAIL) return EXIT_FAIL;
  const int32_t n = f[1].i();
  if (n < 1) return EXIT_FAIL;
  Descriptor fn;
  if (!find_function(f[0], &fn)) return raise_error(ERR_ILLEGAL_ARG);
  const Descriptor proc = *D(fn.a);
  if (proc.a != (which == Entry::FIELD ? PROC_DEFDAT : PROC_DEFFNC))
    return raise_error(ERR_ILLEGAL_ARG);
  const Descriptor def = *D(fn.a, 8);
  // Both blocks start with two descriptors (entry label and name, or type code and type
  // name) before the names counted from 1.
  uint64_t k = 1 + static_cast<uint64_t>(n);
  if (which == Entry::FORMAL && static_cast<uint32_t>(n) > proc.v()) return EXIT_FAIL;
  if (which == Entry::LOCAL) k += proc.v();
  if (k >= D(def.a)->v() / 8) return EXIT_FAIL;
  *result = *D(def.a, 8 + 8 * static_cast<uint32_t>(k));
  return EXIT_VALUE;
}

}  // namespace

int ARG(Descriptor* result) { return definition_entry(Entry::FORMAL, result); }
int LOCAL(Descriptor* result) { return definition_entry(Entry::LOCAL, result); }
int FIELDS(Descriptor* result) { return definition_entry(Entry::FIELD, result); }

int LABEL(Descriptor* result) {
  StackFrame f(1);
  if (VARVUP(&f[0]) == EXIT_FAIL) return EXIT_FAIL;
  if (is_null(f[0]) || D(f[0].a, SB_LABEL)->a == 0) return EXIT_FAIL;
  *result = NULL_STRING;
  return EXIT_VALUE;
}

int FUNCTN(Descriptor* result) {
  StackFrame f(1);
  if (VARVUP(&f[0]) == EXIT_FAIL) return EXIT_FAIL;
  Descriptor fn;
  if (!find_function(f[0], &fn)) return EXIT_FAIL;
  *result = NULL_STRING;
  return EXIT_VALUE;
}

namespace {
const ProcRegistration kRegistration{
    {PROC_DEFINE, DEFINE}, {PROC_DEFFNC, DEFFNC}, {PROC_APPLY, APPLY},   {PROC_OPSYN, OPSYN},
    {PROC_ARG, ARG},       {PROC_LOCAL, LOCAL},   {PROC_FIELDS, FIELDS}, {PROC_LABEL, LABEL},
    {PROC_FUNCTN, FUNCTN},
};
}  // namespace
