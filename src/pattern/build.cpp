// Pattern construction: the primitive functions, the pattern operators, PATVAL and the support
// operations on pattern blocks.  Every constructor allocates a new block and copies its
// operands into it, so a pattern is never changed once built (the one exception is the value
// slot of a deferred expression, filled while matching).  A STRING operand stands for one
// literal node and is written straight into the new block.
// Tested by tests/unit/pattern_test.cpp and tests/programs/pattern/.
#include "pattern/pattern.h"

#include <algorithm>
#include <cstdio>

#include "core/resident.h"
#include "core/stack.h"
#include "core/storage.h"
#include "core/symtab.h"
#include "interp/argval.h"
#include "interp/interp.h"
#include "interp/numconv.h"
#include "pattern/pattern_internal.h"

// ---- Support operations.

namespace {

inline uint32_t add_len(uint32_t x, uint32_t inc) { return std::min(x + inc, LENGTH_CAP); }

}  // namespace

uint32_t cpypat(uint32_t dest, uint32_t src, uint32_t inc, uint32_t reloc, uint32_t end_link,
                uint32_t bytes) {
  uint32_t off = 0;
  while (off < bytes) {
    const PatternNode& n = *node_at(src, off);
    auto* out = reinterpret_cast<PatternNode*>(arena_bytes(dest));
    const uint32_t size = node_bytes(n);
    const uint32_t alt = n.links.a, subseq = n.links.v();
    out->proc = n.proc;
    out->links = Descriptor::make(alt ? alt + reloc : 0, 0, subseq ? subseq + reloc : end_link);
    out->lengths = Descriptor::make(add_len(n.lengths.a, inc), 0,
                                    std::min(add_len(n.lengths.v(), inc), V_MAX));
    if (size == 32) out->arg = n.arg;
    dest += size;
    off += size;
  }
  return dest;
}

uint32_t lvalue(uint32_t block) {
  // A chain of alternatives joins first nodes of different alternands, so it is acyclic and
  // shorter than the block; the bound only guards against a damaged block.
  uint32_t off = 0, least = node_at(block, 0)->lengths.a;
  for (uint32_t steps = pattern_body(block) / 24; steps > 0; steps--) {
    off = node_at(block, off)->links.a;
    if (off == 0) break;
    least = std::min(least, node_at(block, off)->lengths.a);
  }
  return least;
}

void linkor(uint32_t block, uint32_t off) {
  uint32_t at = 0;
  for (uint32_t steps = pattern_body(block) / 24; steps > 0; steps--) {
    const uint32_t next = node_at(block, at)->links.a;
    if (next == 0) break;
    at = next;
  }
  node_at(block, at)->links.a = off;
}

void maknod(uint32_t at, uint32_t kind, uint32_t minlen, const Descriptor* arg) {
  auto* n = reinterpret_cast<PatternNode*>(arena_bytes(at));
  n->proc = node_proc(kind, arg != nullptr);
  n->links = ZERO_DESCR;
  n->lengths = Descriptor::make(minlen, 0, 0);
  if (arg) n->arg = *arg;
}

bool getbal(const uint8_t* subject, uint32_t* cursor, uint32_t avail) {
  int64_t depth = 0;
  for (uint32_t k = 0; k < avail; k++) {
    const uint8_t c = subject[*cursor + k];
    if (c == ')') {
      if (--depth < 0) return false;
    } else if (c == '(') {
      depth++;
    }
    if (depth == 0) {
      *cursor += k + 1;
      return true;
    }
  }
  return false;
}

// ---- Operands: a PATTERN, or a STRING standing for its literal node.

namespace {

inline uint32_t operand_size(const Descriptor& op) {
  return op.v() == TYPE_PATTERN ? pattern_body(op.a) : 32;
}
inline uint32_t operand_lvalue(const Descriptor& op) {
  return op.v() == TYPE_PATTERN ? lvalue(op.a) : std::min(string_length(op), LENGTH_CAP);
}

// Copies an operand to `dest` as cpypat does; returns the offset after it.
uint32_t copy_operand(uint32_t dest, const Descriptor& op, uint32_t inc, uint32_t reloc,
                      uint32_t end_link) {
  if (op.v() == TYPE_PATTERN) return cpypat(dest, op.a, inc, reloc, end_link, pattern_body(op.a));
  auto* n = reinterpret_cast<PatternNode*>(arena_bytes(dest));
  n->proc = node_proc(P_LITERAL, true);
  n->links = Descriptor::make(0, 0, end_link);
  n->lengths = Descriptor::make(add_len(std::min(string_length(op), LENGTH_CAP), inc), 0,
                                std::min(inc, V_MAX));
  n->arg = op;
  return dest + 32;
}

// A pattern of one node with an argument held in the root *arg.  May collect.
Descriptor one_node(uint32_t kind, uint32_t minlen, const Descriptor* arg) {
  const Descriptor p = block_new(32, TYPE_PATTERN);
  maknod(p.a + 8, kind, minlen, arg);
  return p;
}

// Converts a PATVAL result to STRING or PATTERN.  False for any other type.  May collect.
bool make_pattern_operand(Descriptor* d) {
  switch (d->v()) {
    case TYPE_STRING:
    case TYPE_PATTERN:
      return true;
    case TYPE_INTEGER:
    case TYPE_REAL:
      return to_string(*d, d);
    case TYPE_EXPRESSION:
      *d = expr_to_pattern(*d);
      return true;
    default:
      return false;
  }
}

}  // namespace

int PATVAL(Descriptor* result) {
  if (ARGVAL(result) == EXIT_FAIL) return EXIT_FAIL;
  if (!make_pattern_operand(result)) return raise_error(ERR_ILLEGAL_TYPE);
  return EXIT_NAME;
}

Descriptor expr_to_pattern(const Descriptor& expr) {
  StackFrame f(1);
  f[0] = expr;
  const uint32_t tmpl = g_res.pattern[RP_DEFER_TEMPLATE];
  const Descriptor p = block_new(pattern_body(tmpl), TYPE_PATTERN);
  cpypat(p.a + 8, tmpl, 0, 0, 0, pattern_body(tmpl));
  node_at(p.a, 0)->arg = f[0];
  return p;
}

Descriptor pattern_concat() {
  WorkCells& c = R();
  const uint32_t sx = operand_size(c.xarg), sy = operand_size(c.yarg);
  const Descriptor p = block_new(sx + sy, TYPE_PATTERN);
  const uint32_t ly = operand_lvalue(c.yarg);
  const uint32_t at = copy_operand(p.a + 8, c.xarg, ly, 0, sx);
  copy_operand(at, c.yarg, 0, sx, 0);
  return p;
}

// ---- Character-set primitives.

namespace {

// ABNSND: the common part of ANY, NOTANY, SPAN, BREAK and BREAKX.
int ABNSND(Descriptor* result, uint32_t kind, uint32_t minlen) {
  StackFrame f(1);
  if (ARGVAL(&f[0]) == EXIT_FAIL) return EXIT_FAIL;
  switch (f[0].v()) {
    case TYPE_STRING:
      if (is_null(f[0])) return raise_error(ERR_NULL_STRING);
      break;
    case TYPE_EXPRESSION:
      break;
    case TYPE_INTEGER:
      (void)to_string(f[0], &f[0]);
      break;
    default:
      return raise_error(ERR_ILLEGAL_TYPE);
  }
  *result = one_node(kind, minlen, &f[0]);
  return EXIT_VALUE;
}

// LPRTND: the common part of LEN, POS, RPOS, TAB and RTAB.
int LPRTND(Descriptor* result, uint32_t kind) {
  StackFrame f(1);
  if (ARGVAL(&f[0]) == EXIT_FAIL) return EXIT_FAIL;
  uint32_t minlen = 0;
  switch (f[0].v()) {
    case TYPE_STRING:
      if (!spcint(&f[0], spec_of(f[0]))) return raise_error(ERR_ILLEGAL_TYPE);
      [[fallthrough]];
    case TYPE_INTEGER:
      if (f[0].i() < 0) return raise_error(ERR_NEGATIVE);
      if (kind == P_LEN) minlen = f[0].a;
      break;
    case TYPE_EXPRESSION:
      break;
    default:
      return raise_error(ERR_ILLEGAL_TYPE);
  }
  *result = one_node(kind, minlen, &f[0]);
  return EXIT_VALUE;
}

// NAM5: P . V and P $ V.  The result is P_MARK, P, then the end node naming V: everything
// that ended P continues at the end node.
int NAM5(Descriptor* result, uint32_t kind) {
  StackFrame f(2);
  if (PATVAL(&f[0]) == EXIT_FAIL) return EXIT_FAIL;
  switch (arg_raw(&f[1])) {
    case EXIT_FAIL:
      return EXIT_FAIL;
    case EXIT_VALUE:
      if (f[1].v() != TYPE_EXPRESSION) return raise_error(ERR_NOT_VARIABLE);
      break;
    default:
      break;
  }
  const uint32_t size = operand_size(f[0]);
  const Descriptor p = block_new(24 + size + 32, TYPE_PATTERN);
  const uint32_t least = operand_lvalue(f[0]);
  auto* mark = node_at(p.a, 0);
  mark->proc = node_proc(P_MARK, false);
  mark->links = Descriptor::make(0, 0, 24);
  mark->lengths = Descriptor::make(least, 0, std::min(least, V_MAX));
  const uint32_t end = copy_operand(p.a + 8 + 24, f[0], 0, 24, 24 + size);
  maknod(end, kind, 0, &f[1]);
  *result = p;
  return EXIT_VALUE;
}

}  // namespace

int ANY(Descriptor* result) { return ABNSND(result, P_ANY, 1); }
int NOTANY(Descriptor* result) { return ABNSND(result, P_NOTANY, 1); }
int SPAN(Descriptor* result) { return ABNSND(result, P_SPAN, 1); }
int BREAK(Descriptor* result) { return ABNSND(result, P_BREAK, 0); }
int BREAKX(Descriptor* result) { return ABNSND(result, P_BREAKX, 0); }

int LEN(Descriptor* result) { return LPRTND(result, P_LEN); }
int POS(Descriptor* result) { return LPRTND(result, P_POS); }
int RPOS(Descriptor* result) { return LPRTND(result, P_RPOS); }
int TAB(Descriptor* result) { return LPRTND(result, P_TAB); }
int RTAB(Descriptor* result) { return LPRTND(result, P_RTAB); }

int NAM(Descriptor* result) { return NAM5(result, P_NAME); }
int DOL(Descriptor* result) { return NAM5(result, P_DOLLAR); }

int ATOP(Descriptor* result) {
  StackFrame f(1);
  switch (arg_raw(&f[0])) {
    case EXIT_FAIL:
      return EXIT_FAIL;
    case EXIT_VALUE:
      if (f[0].v() != TYPE_EXPRESSION) return raise_error(ERR_NOT_VARIABLE);
      break;
    default:
      break;
  }
  *result = one_node(P_CURSOR, 0, &f[0]);
  return EXIT_VALUE;
}

int OR(Descriptor* result) {
  StackFrame f(2);
  if (PATVAL(&f[0]) == EXIT_FAIL) return EXIT_FAIL;
  if (PATVAL(&f[1]) == EXIT_FAIL) return EXIT_FAIL;
  const uint32_t sx = operand_size(f[0]), sy = operand_size(f[1]);
  const Descriptor p = block_new(sx + sy, TYPE_PATTERN);
  const uint32_t at = copy_operand(p.a + 8, f[0], 0, 0, 0);
  copy_operand(at, f[1], 0, sx, 0);
  linkor(p.a, sx);
  *result = p;
  return EXIT_VALUE;
}

int ARBNO(Descriptor* result) {
  StackFrame f(1);
  if (PATVAL(&f[0]) == EXIT_FAIL) return EXIT_FAIL;
  const uint32_t head = g_res.pattern[RP_ARBNO_HEAD], tail = g_res.pattern[RP_ARBNO_TAIL],
                 last = g_res.pattern[RP_ARBNO_LAST];
  const uint32_t h = pattern_body(head), t = pattern_body(tail);
  const uint32_t size = operand_size(f[0]);
  const Descriptor p = block_new(h + size + t + pattern_body(last), TYPE_PATTERN);
  // Head: zero iterations end the pattern; P_ARBNO_START (at 48) begins an iteration.  The
  // body's ends lead to the tail, whose alternative is the last part, which loops back to 48.
  uint32_t at = cpypat(p.a + 8, head, 0, 0, 0, h);
  at = copy_operand(at, f[0], 0, h, h + size);
  at = cpypat(at, tail, 0, h + size, 0, t);
  cpypat(at, last, 0, h + size + t, 48, pattern_body(last));
  *result = p;
  return EXIT_VALUE;
}

// ---- Dump.

namespace {
constexpr const char* kKindNames[37] = {
    "?",         "ANY",       "ARBNO_UNSTART", "ARBNO_START", "CURSOR",   "LITERAL",
    "BAL",       "BAL_EXTEND", "BREAK",        "BREAKX",      "BREAKX_EXTEND", "NAME_UNDO",
    "DOLLAR_UNDO", "ARBNO_ITERATED", "DEFER_RESUME", "NAME",   "DOLLAR",   "ARB_EXTEND",
    "MARK_UNDO", "LEN",       "MARK",        "NOTANY",      "ARBNO_AGAIN", "ARBNO_UNITERATE",
    "POS",       "RPOS",      "RTAB",        "BARRIER",     "FAIL",     "NULL",
    "RETRY",     "SPAN",      "DEFER",       "TAB",         "ABORT",    "FENCE",
    "SUCCEED"};

std::string describe_arg(const Descriptor& a) {
  switch (a.v()) {
    case TYPE_STRING:
      return "'" + std::string(string_view_of(a)) + "'";
    case TYPE_INTEGER:
      return std::to_string(a.i());
    case TYPE_EXPRESSION:
      return "*expr";
    case TYPE_PATTERN:
      return "pattern";
    default:
      return "type" + std::to_string(a.v());
  }
}
}  // namespace

std::string pattern_dump(const Descriptor& pattern) {
  if (pattern.v() != TYPE_PATTERN) return "not a pattern";
  std::string out;
  const uint32_t body = pattern_body(pattern.a);
  for (uint32_t off = 0; off < body;) {
    const PatternNode& n = *node_at(pattern.a, off);
    const uint32_t kind = n.proc.a <= 36 ? n.proc.a : 0;
    char buf[96];
    snprintf(buf, sizeof buf, "%u:%s(%u,%u) %u/%u", off, kKindNames[kind], n.links.a,
             n.links.v(), n.lengths.a, n.lengths.v());
    if (!out.empty()) out += "; ";
    out += buf;
    if (n.proc.v() == 3) out += " " + describe_arg(n.arg);
    off += node_bytes(n);
  }
  return out;
}

namespace {
const ProcRegistration kRegistration{
    {PROC_ANY, ANY},   {PROC_NOTANY, NOTANY}, {PROC_SPAN, SPAN}, {PROC_BREAK, BREAK},
    {PROC_BREAKX, BREAKX}, {PROC_LEN, LEN},   {PROC_POS, POS},   {PROC_RPOS, RPOS},
    {PROC_TAB, TAB},   {PROC_RTAB, RTAB},     {PROC_NAM, NAM},   {PROC_DOL, DOL},
    {PROC_ATOP, ATOP}, {PROC_OR, OR},         {PROC_ARBNO, ARBNO}};
}  // namespace
