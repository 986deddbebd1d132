// Pattern construction: the node layouts and length fields the constructors build (which
// programs only see through the quick-scan heuristics), and getbal.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/arena.h"
#include "core/proctab.h"
#include "core/resident.h"
#include "core/stack.h"
#include "core/storage.h"
#include "core/symtab.h"
#include "machine.h"
#include "pattern/pattern.h"
#include "pattern/pattern_internal.h"

namespace {

// An operand as compiled code supplies it: a value behind a LIT call, or a name as itself.
struct Arg {
  const Descriptor* root;  // a root cell holding the operand
  bool name = false;
};

// Runs a constructor on operands written into a code block, as the interpreter would.
Descriptor construct(ProcFn proc, const Arg* args, uint32_t n) {
  WorkCells& c = R();
  StackFrame f(3);  // result, the interrupted position
  f[1] = c.exec_base;
  f[2] = c.exec_offset;
  c.exec_base = block_new(16 * n, TYPE_CODE);
  uint32_t at = 8;
  for (const Arg* a = args; a < args + n; a++) {
    if (!a->name) {
      *D(c.exec_base.a, at) = internal_call(IF_LIT, 1);
      at += 8;
    }
    *D(c.exec_base.a, at) = *a->root;
    at += 8;
  }
  c.exec_offset = int_descr(0);
  EXPECT_EQ(proc(&f[0]), EXIT_VALUE);
  c.exec_base = f[1];
  c.exec_offset = f[2];
  return f[0];
}
Descriptor construct(ProcFn proc, Arg a) { return construct(proc, &a, 1); }
Descriptor construct(ProcFn proc, Arg a, Arg b) {
  const Arg args[2] = {a, b};
  return construct(proc, args, 2);
}

Descriptor* cell(int i) { return &R().scratch[i]; }

TEST(PatternBuild, ConstructorLayouts) {
  ensure_machine();
  *cell(0) = make_string("AB");
  *cell(1) = make_string("C");
  *cell(2) = make_string("V");
  *cell(3) = int_descr(2);
  struct Case {
    const char* what;
    ProcFn proc;
    Arg args[2];
    uint32_t n;
    const char* dump;
  };
  const Case cases[] = {
      {"ANY", ANY, {{cell(0)}}, 1, "0:ANY(0,0) 1/0 'AB'"},
      {"BREAK", BREAK, {{cell(0)}}, 1, "0:BREAK(0,0) 0/0 'AB'"},
      {"LEN keeps n as its minimum", LEN, {{cell(3)}}, 1, "0:LEN(0,0) 2/0 2"},
      {"TAB", TAB, {{cell(3)}}, 1, "0:TAB(0,0) 0/0 2"},
      {"alternation of strings", OR, {{cell(0)}, {cell(1)}}, 2,
       "0:LITERAL(32,0) 2/0 'AB'; 32:LITERAL(0,0) 1/0 'C'"},
      {"conditional assignment", NAM, {{cell(0)}, {cell(2), true}}, 2,
       "0:MARK(0,24) 2/2; 24:LITERAL(0,56) 2/0 'AB'; 56:NAME(0,0) 0/0 'V'"},
      {"immediate assignment", DOL, {{cell(1)}, {cell(2), true}}, 2,
       "0:MARK(0,24) 1/1; 24:LITERAL(0,56) 1/0 'C'; 56:DOLLAR(0,0) 0/0 'V'"},
      {"cursor assignment", ATOP, {{cell(2), true}}, 1, "0:CURSOR(0,0) 0/0 'V'"},
      {"ARBNO", ARBNO, {{cell(0)}}, 1,
       "0:NULL(0,24) 0/0; 24:NULL(48,0) 0/0; 48:ARBNO_START(72,96) 0/0; "
       "72:ARBNO_UNSTART(0,0) 0/0; 96:LITERAL(0,128) 2/0 'AB'; 128:ARBNO_ITERATED(0,152) 0/0; "
       "152:NULL(176,0) 0/0; 176:ARBNO_AGAIN(200,48) 0/0; 200:ARBNO_UNITERATE(0,48) 0/0"},
  };
  for (const Case& k : cases)
    EXPECT_EQ(pattern_dump(construct(k.proc, k.args, k.n)), k.dump) << k.what;
  for (int i = 0; i < 4; i++) *cell(i) = NULL_STRING;
}

TEST(PatternBuild, ConcatenationAndAlternationLengths) {
  ensure_machine();
  WorkCells& c = R();
  *cell(0) = make_string("XYZ");
  *cell(1) = int_descr(2);
  *cell(2) = construct(LEN, {cell(1)});                // LEN(2)
  *cell(3) = construct(OR, {cell(0)}, {cell(2)});      // 'XYZ' | LEN(2)
  EXPECT_EQ(lvalue(cell(3)->a), 2u);           // the smaller alternative
  // (XYZ | LEN(2)) LEN(2): every node of the left side learns what the right needs.
  c.xarg = *cell(3);
  c.yarg = *cell(2);
  *cell(4) = pattern_concat();
  EXPECT_EQ(pattern_dump(*cell(4)),
            "0:LITERAL(32,64) 5/2 'XYZ'; 32:LEN(0,64) 4/2 2; 64:LEN(0,0) 2/0 2");
  EXPECT_EQ(lvalue(cell(4)->a), 4u);
  // A pattern concatenated with itself is copied twice; the operand is unchanged.
  c.xarg = c.yarg = *cell(2);
  EXPECT_EQ(pattern_dump(pattern_concat()), "0:LEN(0,32) 4/2 2; 32:LEN(0,0) 2/0 2");
  EXPECT_EQ(pattern_dump(*cell(2)), "0:LEN(0,0) 2/0 2");
  // The deferred template: a minimum of one character, and an empty slot for the value.
  *cell(5) = expr_to_pattern(Descriptor::make(c.first_code_block.a, FLAG_PTR, TYPE_EXPRESSION));
  EXPECT_EQ(pattern_dump(*cell(5)),
            "0:DEFER(0,32) 1/0 *expr; 32:NULL(56,0) 0/0; 56:DEFER_RESUME(0,32) 0/0 ''");
  c.xarg = c.yarg = NULL_STRING;
  for (int i = 0; i < 6; i++) *cell(i) = NULL_STRING;
}

TEST(PatternBuild, GetbalUnits) {
  struct Case {
    const char* subject;
    uint32_t start, avail;
    bool found;
    uint32_t end;
  };
  const Case cases[] = {
      {"A", 0, 1, true, 1},        {"(A)B", 0, 4, true, 3},    {"(A)B", 3, 1, true, 4},
      {")A", 0, 2, false, 0},      {"((A)", 0, 4, false, 0},   {"(A(B)C)", 0, 7, true, 7},
      {"(A(B)C)", 0, 6, false, 0}, {"()", 0, 2, true, 2},      {"X(", 1, 1, false, 1},
  };
  for (const Case& k : cases) {
    uint32_t cur = k.start;
    const bool found = getbal(reinterpret_cast<const uint8_t*>(k.subject), &cur, k.avail);
    EXPECT_EQ(found, k.found) << k.subject << " at " << k.start;
    if (found) EXPECT_EQ(cur, k.end) << k.subject << " at " << k.start;
  }
}

}  // namespace
