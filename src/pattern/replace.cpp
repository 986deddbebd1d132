// SJSR, the match statement with replacement, and EXPVJ2, the evaluation of an unevaluated
// expression at the moment its value (or name) is needed.
// Tested by tests/programs/pattern/.
#include <algorithm>
#include <cstring>

#include "core/resident.h"
#include "core/stack.h"
#include "core/storage.h"
#include "core/symtab.h"
#include "interp/argval.h"
#include "interp/interp.h"
#include "ops/ops.h"
#include "pattern/pattern.h"
#include "pattern/pattern_internal.h"

int EXPVJ2(Descriptor* result) {
  WorkCells& c = R();
  StackFrame f(4);  // the interrupted position (base, offset, call), the result
  f[0] = c.exec_base;
  f[1] = c.exec_offset;
  f[2] = c.current_call;
  const Descriptor expr = c.expvj2_operand;
  const bool want_value = c.expvj2_mode.i() != 0;
  // A match run by the expression stacks its history and naming entries above ours.
  NestedScan nest;
  // The EXPRESSION addresses the descriptor just before the expression's code (the STR call,
  // or the title of a code block compiled by EVAL): the next fetch reads the first item.
  c.exec_base = Descriptor::make(expr.a, expr.f(), TYPE_CODE);
  c.exec_offset = int_descr(0);
  // The first item is a call, whose exit decides, or a variable, which is a name.
  int rc = EXIT_NAME;
  const Descriptor item = code_next();
  if (item.has(FLAG_FUNC)) rc = call_function(item, &f[3]);
  else f[3] = item;
  switch (rc) {
    case EXIT_NAME:
      // Exit 2 carries the name, or in value mode its value (an input association reads).
      if (want_value) {
        const Descriptor name = f[3];
        rc = name_value(name, &f[3]);
      }
      break;
    case EXIT_VALUE:
      if (want_value) rc = EXIT_NAME;
      break;
    default:
      rc = EXIT_FAIL;
      break;
  }
  c.exec_base = f[0];
  c.exec_offset = f[1];
  c.current_call = f[2];
  if (rc != EXIT_FAIL) *result = f[3];
  return rc;
}

namespace {

// The subject with [start, end) replaced by the string *repl (all three in roots).  Error 15
// beyond &MAXLNGTH.  Exit 3 with the new string, or FTERST's exit.  May collect.
int splice_string(Descriptor* out, const Descriptor* subject, uint32_t start, uint32_t end,
                  const Descriptor* repl) {
  const uint32_t slen = string_length(*subject), rlen = string_length(*repl);
  const uint64_t total = uint64_t{start} + rlen + (slen - end);
  if (static_cast<int64_t>(total) > kwi(KW_MAXLNGTH) || total > V_MAX)
    return raise_error(ERR_STRING_OVERFLOW);
  const Descriptor r = convar(static_cast<uint32_t>(total));
  if (total != 0) {
    uint8_t* dst = arena_bytes(r.a + SB_CHARS);
    const uint8_t* src = arena_bytes(subject->a + SB_CHARS);
    memcpy(dst, src, start);
    if (rlen != 0) memcpy(dst + start, arena_bytes(repl->a + SB_CHARS), rlen);
    memcpy(dst + start + rlen, src + end, slen - end);
  }
  *out = commit_string(r);
  return EXIT_VALUE;
}

// The pattern: literal prefix, the pattern *repl, literal tail.  May collect.
Descriptor splice_pattern(const Descriptor* subject, uint32_t start, uint32_t end,
                          const Descriptor* repl) {
  StackFrame f(2);  // prefix, tail
  const uint32_t slen = string_length(*subject);
  f[0] = substring_var(subject, 0, start);
  f[1] = substring_var(subject, end, slen - end);
  const uint32_t size = pattern_body(repl->a);
  const Descriptor p = block_new(32 + size + 32, TYPE_PATTERN);
  const uint32_t least = lvalue(repl->a), plen = start, tlen = slen - end;
  auto* prefix = node_at(p.a, 0);
  prefix->proc = node_proc(P_LITERAL, true);
  prefix->links = Descriptor::make(0, 0, 32);
  prefix->lengths = Descriptor::make(std::min(plen + least, LENGTH_CAP), 0, std::min(least, V_MAX));
  prefix->arg = f[0];
  const uint32_t at = cpypat(p.a + 8 + 32, repl->a, tlen, 32, 32 + size, size);
  maknod(at, P_LITERAL, tlen, &f[1]);
  return p;
}

}  // namespace

int SJSR(Descriptor* result) {
  StackFrame f(5);  // subject name, subject value, pattern, replacement, new value
  if (arg_subject(&f[0]) != EXIT_NAME) return EXIT_FAIL;
  if (name_value(f[0], &f[1]) == EXIT_FAIL) return EXIT_FAIL;
  if (PATVAL(&f[2]) == EXIT_FAIL) return EXIT_FAIL;
  R().match_count.a++;
  if (f[1].v() != TYPE_STRING && !to_string(f[1], &f[1])) return raise_error(ERR_ILLEGAL_TYPE);

  uint32_t start, end;
  if (f[2].v() == TYPE_STRING) {
    if (!string_search(f[1], f[2], &start)) return EXIT_FAIL;
    end = start + string_length(f[2]);
  } else {
    MatchScope scope;
    if (SCNR(&f[2], &f[1], &start, &end) != EXIT_NAME) return EXIT_FAIL;
    if (NMD() == EXIT_FAIL) return EXIT_FAIL;
  }

  // The replacement is evaluated after NMD, so it sees what the pattern's "." assigned.
  if (ARGVAL(&f[3]) == EXIT_FAIL) return EXIT_FAIL;
  if (start == 0 && end == string_length(f[1])) {
    f[4] = f[3];
  } else {
    switch (f[3].v()) {
      case TYPE_STRING:
      case TYPE_INTEGER:
      case TYPE_REAL: {
        if (f[3].v() != TYPE_STRING) (void)to_string(f[3], &f[3]);
        const int e = splice_string(&f[4], &f[1], start, end, &f[3]);
        if (e != EXIT_VALUE) return e;
        break;
      }
      case TYPE_EXPRESSION:
        f[3] = expr_to_pattern(f[3]);
        [[fallthrough]];
      case TYPE_PATTERN:
        f[4] = splice_pattern(&f[1], start, end, &f[3]);
        break;
      default:
        return raise_error(ERR_ILLEGAL_TYPE);
    }
  }
  if (assign_through(&f[0], &f[4]) == EXIT_FAIL) return EXIT_FAIL;
  *result = f[4];
  return EXIT_VALUE;
}

namespace {
const ProcRegistration kRegistration{{PROC_SJSR, SJSR}};
}  // namespace
