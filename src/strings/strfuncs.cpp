// The string built-ins and the lexical and identity predicates.  Every string result is
// built in a block reserved with convar and committed through the symbol table (or is a
// substring made unique with make_var), so results are unique like every string.  Operands
// are held in StackFrame slots: any evaluation or allocation may move them.
// Tested by tests/programs/strings/.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/proctab.h"
#include "core/stack.h"
#include "core/storage.h"
#include "core/symtab.h"
#include "interp/argval.h"
#include "interp/errors.h"
#include "strings/strings.h"

namespace {
char* chars_of(const Descriptor& str) {
  return reinterpret_cast<char*>(arena_bytes(str.a + SB_CHARS));
}
}  // namespace

int SIZE(Descriptor* result) {
  StackFrame f(1);
  if (VARVAL(&f[0]) == EXIT_FAIL) return EXIT_FAIL;
  *result = int_descr(static_cast<int32_t>(string_length(f[0])));
  return EXIT_VALUE;
}

int DUPL(Descriptor* result) {
  StackFrame f(2);  // string, count
  if (VARVAL(&f[0]) == EXIT_FAIL || INTVAL(&f[1]) == EXIT_FAIL) return EXIT_FAIL;
  const int32_t count = f[1].i();
  if (count < 0) return EXIT_FAIL;
  const int64_t total = int64_t{count} * string_length(f[0]);
  if (total > INT32_MAX) return raise_error(ERR_ARITH);
  if (total > kwi(KW_MAXLNGTH)) return raise_error(ERR_STRING_OVERFLOW);
  if (total == 0) {
    *result = NULL_STRING;
    return EXIT_VALUE;
  }
  const Descriptor r = convar(static_cast<uint32_t>(total));
  StringSpec dst = spec_of(r);
  dst.len = 0;
  apdsp(&dst, spec_of(f[0]));
  // Each further append copies everything written so far: log2(count) copies in all.
  while (dst.len < total) {
    StringSpec done = dst;
    done.len = std::min(dst.len, static_cast<uint32_t>(total) - dst.len);
    apdsp(&dst, done);
  }
  *result = commit_string(r);
  return EXIT_VALUE;
}

int RPLACE(Descriptor* result) {
  StackFrame f(3);  // subject, from, to
  for (uint32_t i = 0; i < 3; i++)
    if (VARVAL(&f[i]) == EXIT_FAIL) return EXIT_FAIL;
  const uint32_t len = string_length(f[0]);
  if (len == 0) {
    *result = NULL_STRING;
    return EXIT_VALUE;
  }
  const uint32_t from = string_length(f[1]);
  if (from == 0 || from != string_length(f[2])) return EXIT_FAIL;
  const Descriptor r = convar(len);
  memcpy(chars_of(r), chars_of(f[0]), len);
  rplace(spec_of(r), spec_of(f[1]), spec_of(f[2]));
  *result = commit_string(r);
  return EXIT_VALUE;
}

int TRIM(Descriptor* result) {
  StackFrame f(1);
  if (VARVAL(&f[0]) == EXIT_FAIL) return EXIT_FAIL;
  const StringSpec s = spec_of(f[0]);
  StringSpec t;
  trimsp(&t, s);
  *result = t.len == s.len ? f[0] : make_var(t);
  return EXIT_VALUE;
}

int SUBSTR(Descriptor* result) {
  StackFrame f(3);  // string, position, length
  if (VARVAL(&f[0]) == EXIT_FAIL || INTVAL(&f[1]) == EXIT_FAIL || INTVAL(&f[2]) == EXIT_FAIL)
    return EXIT_FAIL;
  const int64_t len = string_length(f[0]);
  const int64_t i = f[1].i();
  int64_t n = f[2].i();
  if (i < 1) return EXIT_FAIL;
  const int64_t rest = len - (i - 1);
  if (n < 0 || rest < n) return EXIT_FAIL;
  if (n == 0) n = rest;
  if (n == len) {
    *result = f[0];
  } else if (n == 0) {
    *result = NULL_STRING;
  } else {
    StringSpec s = spec_of(f[0]);
    s.set_off(s.off() + static_cast<uint32_t>(i - 1));
    s.len = static_cast<uint32_t>(n);
    *result = make_var(s);
  }
  return EXIT_VALUE;
}

int REVERS(Descriptor* result) {
  StackFrame f(1);
  if (VARVAL(&f[0]) == EXIT_FAIL) return EXIT_FAIL;
  const uint32_t len = string_length(f[0]);
  if (len <= 1) {
    *result = f[0];
    return EXIT_VALUE;
  }
  const Descriptor r = convar(len);
  const char* src = chars_of(f[0]);
  char* dst = chars_of(r);
  for (uint32_t k = 0; k < len; k++) dst[k] = src[len - 1 - k];
  *result = commit_string(r);
  return EXIT_VALUE;
}

namespace {
// LPAD and RPAD: one procedure with the side of the padding as its mode.
int RPAD0(PadMode mode, Descriptor* result) {
  StackFrame f(3);  // string, width, pad character
  if (VARVAL(&f[0]) == EXIT_FAIL || INTVAL(&f[1]) == EXIT_FAIL || VARVAL(&f[2]) == EXIT_FAIL)
    return EXIT_FAIL;
  const int32_t width = f[1].i();
  if (width > kwi(KW_MAXLNGTH)) return raise_error(ERR_STRING_OVERFLOW);
  if (width < 0) return raise_error(ERR_NEGATIVE);
  if (string_length(f[0]) >= static_cast<uint32_t>(width)) {
    *result = f[0];
    return EXIT_VALUE;
  }
  const Descriptor r = convar(static_cast<uint32_t>(width));
  pad(mode, spec_of(r), spec_of(f[0]), spec_of(f[2]));
  *result = commit_string(r);
  return EXIT_VALUE;
}

}  // namespace

int LPAD(Descriptor* result) { return RPAD0(PAD_LEFT, result); }
int RPAD(Descriptor* result) { return RPAD0(PAD_RIGHT, result); }

int CHAR(Descriptor* result) {
  StackFrame f(1);
  if (INTVAL(&f[0]) == EXIT_FAIL) return EXIT_FAIL;
  const int32_t code = f[0].i();
  if (code < 0) return raise_error(ERR_NEGATIVE);
  if (code >= 256) return raise_error(ERR_ILLEGAL_ARG);
  const char ch = static_cast<char>(code);
  *result = make_string(&ch, 1);
  return EXIT_VALUE;
}

namespace {
// The lexical predicates differ only in the relation tested on the comparison's sign.
enum class Relation { LT, LE, GT, GE, EQ, NE };

int lexical(Relation rel, Descriptor* result) {
  StackFrame f(2);
  if (VARVAL(&f[0]) == EXIT_FAIL || VARVAL(&f[1]) == EXIT_FAIL) return EXIT_FAIL;
  // Strings are unique: identity decides equality, and only unequal texts need lexcmp.
  int c = 0;
  if (!same(f[0], f[1])) {
    if (is_null(f[0])) c = -1;
    else if (is_null(f[1])) c = 1;
    else c = lexcmp(spec_of(f[0]), spec_of(f[1]));
  }
  bool holds = false;
  switch (rel) {
    case Relation::LT: holds = c < 0; break;
    case Relation::LE: holds = c <= 0; break;
    case Relation::GT: holds = c > 0; break;
    case Relation::GE: holds = c >= 0; break;
    case Relation::EQ: holds = c == 0; break;
    case Relation::NE: holds = c != 0; break;
  }
  if (!holds) return EXIT_FAIL;
  *result = NULL_STRING;
  return EXIT_VALUE;
}

}  // namespace

int LLT(Descriptor* result) { return lexical(Relation::LT, result); }
int LLE(Descriptor* result) { return lexical(Relation::LE, result); }
int LGT(Descriptor* result) { return lexical(Relation::GT, result); }
int LGE(Descriptor* result) { return lexical(Relation::GE, result); }
int LEQ(Descriptor* result) { return lexical(Relation::EQ, result); }
int LNE(Descriptor* result) { return lexical(Relation::NE, result); }

// Identity is both words of the descriptors, without conversion: the integer 1 and the
// string 1 differ, two equal strings are one variable.
int IDENT(Descriptor* result) {
  if (XYARGS() == EXIT_FAIL) return EXIT_FAIL;
  if (!same(R().xarg, R().yarg)) return EXIT_FAIL;
  *result = NULL_STRING;
  return EXIT_VALUE;
}

int DIFFER(Descriptor* result) {
  if (XYARGS() == EXIT_FAIL) return EXIT_FAIL;
  if (same(R().xarg, R().yarg)) return EXIT_FAIL;
  *result = NULL_STRING;
  return EXIT_VALUE;
}

int VDIFFR(Descriptor* result) {
  if (XYARGS() == EXIT_FAIL) return EXIT_FAIL;
  if (same(R().xarg, R().yarg)) return EXIT_FAIL;
  *result = R().xarg;
  return EXIT_VALUE;
}

namespace {
const ProcRegistration kRegistration{
    {PROC_SIZE, SIZE},     {PROC_DUPL, DUPL},     {PROC_RPLACE, RPLACE}, {PROC_TRIM, TRIM},
    {PROC_SUBSTR, SUBSTR}, {PROC_REVERS, REVERS}, {PROC_LPAD, LPAD},     {PROC_RPAD, RPAD},
    {PROC_CHAR, CHAR},     {PROC_LLT, LLT},       {PROC_LLE, LLE},       {PROC_LGT, LGT},
    {PROC_LGE, LGE},       {PROC_LEQ, LEQ},       {PROC_LNE, LNE},       {PROC_IDENT, IDENT},
    {PROC_DIFFER, DIFFER}, {PROC_VDIFFR, VDIFFR},
};

}  // namespace
