// The statement and expression compilers: source text -> code layout (as dumped by
// codedump), the diagnostics, labels, and code moving to new blocks.  Statements are
// compiled without a source unit (as CODE compiles them), from text placed in the line
// buffer with the blank the source reader appends.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>

#include "codedump.h"
#include "compiler/compiler.h"
#include "core/arena.h"
#include "core/resident.h"
#include "core/storage.h"
#include "core/symtab.h"
#include "interp/errors.h"
#include "machine.h"

namespace {

class Compiler : public ::testing::Test {
 protected:
  void SetUp() override {
    ensure_machine();
    WorkCells& c = R();
    c.compiling_flag = int_descr(0);
    c.running_flag = int_descr(0);
    c.plusops_flag = int_descr(0);
    c.listing_flag = int_descr(0);
    c.statement_count = int_descr(0);
    c.compile_error_count = int_descr(0);
    c.label_var = ZERO_DESCR;
    kw(KW_CASE) = int_descr(1);
    kw(KW_LINE) = int_descr(1);
    // Labels from an earlier test in the same process would read as previously defined.
    symtab_for_each([](uint32_t v) { *D(v, SB_LABEL) = ZERO_DESCR; });
    new_block(4000);
  }

  // A fresh code block under construction, kept in a root so collections relocate it.
  void new_block(uint32_t body) {
    R().scratch[0] = block_new(body, TYPE_CODE);
    code_block_start(R().scratch[0], body, 56);
  }
  uint32_t block() const { return R().scratch[0].a; }

  // The text as a source record: in the line buffer's text area, with the trailing blank.
  static void set_line(std::string_view s) {
    ASSERT_LT(s.size(), 1024u);
    uint8_t* buf = arena_bytes(g_res.line_buffer);
    std::memcpy(buf + 8, s.data(), s.size());
    buf[8 + s.size()] = ' ';
    StringSpec& t = R().text_spec;
    t = spec_at(g_res.line_buffer, static_cast<uint32_t>(s.size() + 1));
    t.set_off(8);
  }
  // Longer texts live in a string block of the dynamic region (as a CODE argument does).
  static void set_string(const std::string& s) {
    R().scratch[1] = make_string(s);
    R().text_spec = spec_of(R().scratch[1]);
  }

  // CMPILE until the text is used up or an exit other than 3; returns the last exit.
  static int compile_all() {
    int r = CMPILE_DONE;
    Descriptor unused;
    while (r == CMPILE_DONE && R().text_spec.len > 0) r = CMPILE(&unused);
    return r;
  }

  std::string compile(std::string_view s, bool plusops = false) {
    R().plusops_flag = int_descr(plusops ? 1 : 0);
    set_line(s);
    last_exit_ = compile_all();
    return dump_compiled(block());
  }

  static std::string errtext() { return std::string(string_view_of(kw(KW_ERRTEXT))); }

  int last_exit_ = 0;
};

struct LayoutCase {
  const char* source;
  const char* code;
};

// Statement forms, the goto forms and the failure offsets (counted in descriptors from the
// base: the block title, or the last BASE).
constexpr LayoutCase kStatements[] = {
    {"LOOP X = X + 1 :S(LOOP)", "BASE | INIT 1 fail=12 | ASGN(X,ADD(X,LIT(1))) | GOTL(LOOP)"},
    {" OUTPUT = 'HELLO'", "INIT 1 fail=8 | ASGN(OUTPUT,LIT('HELLO'))"},
    {" X", "INIT 1 fail=5 | X"},
    {" X Y", "INIT 1 fail=7 | SCAN(X,Y)"},
    {" X Y = Z", "INIT 1 fail=8 | SJSR(X,Y,Z)"},
    {" X Y =", "INIT 1 fail=9 | SJSR(X,Y,LIT(''))"},
    {" X =", "INIT 1 fail=8 | ASGN(X,LIT(''))"},
    {" X Y Z", "INIT 1 fail=9 | SCAN(X,CONCAT(Y,Z))"},   // the subject is one element
    {" (X Y) Z", "INIT 1 fail=9 | SCAN(CONCAT(X,Y),Z)"},
    {" :F(ERR)", "INIT 1 fail=6 | GOTO 8 | GOTL(ERR)"},
    {" :(A)", "INIT 1 fail=4 | GOTL(A)"},
    {" X :(A)", "INIT 1 fail=5 | X | GOTL(A)"},
    {" X :S(A)", "INIT 1 fail=7 | X | GOTL(A)"},
    {" X :S(A)F(B)", "INIT 1 fail=7 | X | GOTL(A) | GOTL(B)"},
    {" X :F(B)S(A)", "INIT 1 fail=7 | X | GOTL(A) | GOTL(B)"},
    {" X :<C>", "INIT 1 fail=5 | X | GOTG(C)"},
    {" X :<C]", "INIT 1 fail=5 | X | GOTG(C)"},
    {" X :S<C>F(L)", "INIT 1 fail=7 | X | GOTG(C) | GOTL(L)"},
    {" X :F<C>", "INIT 1 fail=7 | X | GOTO 9 | GOTG(C)"},
    {" :($X)", "INIT 1 fail=4 | GOTL(IND(X))"},
    {" X :", "INIT 1 fail=5 | X"},
    {" X = 1; Y = 2", "INIT 1 fail=8 | ASGN(X,LIT(1)) | INIT 2 fail=16 | ASGN(Y,LIT(2))"},
    {"L", "BASE"},
    {"L;M X = 1", "BASE | BASE | INIT 2 fail=8 | ASGN(X,LIT(1))"},
    {" ", ""},
};

TEST_F(Compiler, StatementLayouts) {
  for (const LayoutCase& k : kStatements) {
    SCOPED_TRACE(k.source);
    SetUp();
    EXPECT_EQ(compile(k.source), k.code);
    EXPECT_EQ(last_exit_, CMPILE_DONE);
  }
}

// Expressions, as the object of "X = ...": precedence, grouping, prefix operators,
// elements and subscripts.
constexpr LayoutCase kExpressions[] = {
    {"X + 1", "ADD(X,LIT(1))"},
    {"A - B - C", "SUB(SUB(A,B),C)"},
    {"A ** B ** C", "EXPOP(A,EXPOP(B,C))"},
    {"A ^ B", "EXPOP(A,B)"},
    {"A * B / C", "DIV(MPY(A,B),C)"},
    {"A / B * C", "DIV(A,MPY(B,C))"},
    {"A + B * C", "ADD(A,MPY(B,C))"},
    {"A * B + C", "ADD(MPY(A,B),C)"},
    {"A B | C D", "OR(CONCAT(A,B),CONCAT(C,D))"},
    {"A B C", "CONCAT(CONCAT(A,B),C)"},
    {"X . Y Z", "CONCAT(NAM(X,Y),Z)"},
    {"A $ B . C", "NAM(DOL(A,B),C)"},
    {"A | B C + D", "OR(A,CONCAT(B,ADD(C,D)))"},
    {"(A | B) C", "CONCAT(OR(A,B),C)"},
    {"A @ B", "@(A,B)"},
    {"A ? B", "?(A,B)"},
    {"X +Y", "CONCAT(X,PLS(Y))"},
    {"X + Y", "ADD(X,Y)"},
    {"-*X", "MNS(STR(X))"},
    {"--X", "MNS(MNS(X))"},
    {"&STNO", "KEYWRD(STNO)"},
    {"\\X ~Y", "CONCAT(NEG(X),NEG(Y))"},
    {"-A<1>", "MNS(ITEM(A,LIT(1)))"},
    {"-A<1><2>", "ITEM(MNS(ITEM(A,LIT(1))),LIT(2))"},
    {"A<1,2>", "ITEM(A,LIT(1),LIT(2))"},
    {"A[1,2]", "ITEM(A,LIT(1),LIT(2))"},
    {"A<1]", "ITEM(A,LIT(1))"},
    {"A<>", "ITEM(A,LIT(''))"},
    {"(X)<1>", "ITEM(X,LIT(1))"},
    {"F()", "F(LIT(''))"},
    {"F(,)", "F(LIT(''),LIT(''))"},
    {"F(1,2,3,4)", "F(LIT(1),LIT(2),LIT(3),LIT(4))"},
    {"F(A B, C)", "F(CONCAT(A,B),C)"},
    {"F( A , B )", "F(A,B)"},
    {"SUBSTR()", "SUBSTR(LIT(''),LIT(''),LIT(''))"},  // padded to its declared count
    {"SUBSTR(S,1,2,3)", "SUBSTR(S,LIT(1),LIT(2),LIT(3))"},
    {"-F(X)", "MNS(F(X))"},
    {"'a b'", "LIT('a b')"},
    {"\"it's\"", "LIT('it's')"},
    {"''", "LIT('')"},
    {"12", "LIT(12)"},
    {"1.5", "LIT(1.5)"},
    {"1.", "LIT(1.)"},
    {"1E2", "LIT(100.)"},
    {"15E-1", "LIT(1.5)"},
    {"x.y_Z", "X.Y_Z"},
    {"()", "LIT('')"},
    {"((((X))))", "X"},
};

TEST_F(Compiler, ExpressionTrees) {
  for (const LayoutCase& k : kExpressions) {
    SCOPED_TRACE(k.source);
    SetUp();
    const std::string code = compile(std::string(" Z = ") + k.source);
    EXPECT_EQ(last_exit_, CMPILE_DONE) << errtext();
    const std::string head = "INIT 1 fail=";
    ASSERT_EQ(code.compare(0, head.size(), head), 0) << code;
    const size_t at = code.find(" | ASGN(Z,");
    ASSERT_NE(at, std::string::npos) << code;
    EXPECT_EQ(code.substr(at + 10, code.size() - at - 11), k.code);
  }
}

// With PLUSOPS: "=" and "?" are operators, a match with "=" is a replacement, "(A,B)" is a
// selection, and an empty right side of "=" is the null string.
constexpr LayoutCase kPlusops[] = {
    {" X ? P = R", "INIT 1 fail=8 | SJSR(X,P,R)"},
    {" X P = R", "INIT 1 fail=8 | SJSR(X,P,R)"},
    {" X ? P1 P2 = R", "INIT 1 fail=10 | SJSR(X,CONCAT(P1,P2),R)"},
    {" X ? Y ? Z = R", "INIT 1 fail=10 | SJSR(SCAN(X,Y),Z,R)"},
    {" X ? P = Y Z", "INIT 1 fail=10 | SJSR(X,P,CONCAT(Y,Z))"},
    {" X ? P =", "INIT 1 fail=9 | SJSR(X,P,LIT(''))"},
    {" X ? P", "INIT 1 fail=7 | SCAN(X,P)"},
    {" X P Q", "INIT 1 fail=9 | SCAN(X,CONCAT(P,Q))"},
    {" X ?P", "INIT 1 fail=8 | SCAN(X,QUES(P))"},
    {" X = Y = Z", "INIT 1 fail=9 | ASGN(X,ASGN(Y,Z))"},
    {" Z = (X = )", "INIT 1 fail=10 | ASGN(Z,ASGN(X,LIT('')))"},
    {" Z = (A,B)", "INIT 1 fail=9 | ASGN(Z,CMA(A,B))"},
    {" Z = (A,B,C)", "INIT 1 fail=10 | ASGN(Z,CMA(A,B,C))"},
    {" Z = (A = X ? Y = W)", "INIT 1 fail=12 | ASGN(Z,ASGN(A,SJSR(X,Y,W)))"},
    {" Z = (A = X ? Y = W V)", "INIT 1 fail=14 | ASGN(Z,ASGN(A,SJSR(X,Y,CONCAT(W,V))))"},
    {" Z = (A B = C)", "INIT 1 fail=11 | ASGN(Z,ASGN(CONCAT(A,B),C))"},
};

TEST_F(Compiler, PlusopsTrees) {
  for (const LayoutCase& k : kPlusops) {
    SCOPED_TRACE(k.source);
    SetUp();
    EXPECT_EQ(compile(k.source, true), k.code) << errtext();
    EXPECT_EQ(last_exit_, CMPILE_DONE);
  }
}

struct ErrorCase {
  const char* source;
  bool plusops;
  int message;
};

constexpr ErrorCase kErrors[] = {
    {"+X = 1", false, CM_LABEL},
    {"(X)", false, CM_LABEL},
    {"LABEL = X", false, CM_SUBJECT},
    {" = X", false, CM_SUBJECT},
    {" X 'Y':(L)", false, CM_BINARY_OP},
    {" X = F(X)Y", false, CM_BINARY_OP},
    {" F(X):(L)", false, CM_BREAK_CHAR},
    {" X:(L)", false, CM_ILLEGAL_CHAR},
    {" X = X+Y", false, CM_ILLEGAL_CHAR},
    {" X = - Y", false, CM_ILLEGAL_CHAR},
    {" X = 12ab", false, CM_ILLEGAL_CHAR},
    {" X = 1.5.3", false, CM_ILLEGAL_CHAR},
    {" X = 'abc", false, CM_UNCLOSED},
    {" X = \"abc", false, CM_UNCLOSED},
    {" X = (A,B)", false, CM_BREAK_CHAR},
    {" X = (X)(Y)", false, CM_BREAK_CHAR},
    {" X = F(X)(Y)", false, CM_BREAK_CHAR},
    {" X = (A", false, CM_BREAK_CHAR},
    {" X = F(A", false, CM_BREAK_CHAR},
    {" X = A<1)", false, CM_BREAK_CHAR},
    {" X = (A,B]", true, CM_BREAK_CHAR},
    {" X = 1 +", false, CM_TERMINATION},
    {" X ?", true, CM_TERMINATION},
    {" X = 99999999999", false, CM_INTEGER},
    {" X = 1.00000000000000000000000000000000000000000000000000000000000000000000000", false,
     CM_REAL},
    {" :S(A)S(B)", false, CM_GOTO},
    {" :(A)F(B)", false, CM_GOTO},
    {" :(A", false, CM_GOTO},
    {" :<A)", false, CM_GOTO},
    {" :X(A)", false, CM_GOTO},
    {" :S(A) X", false, CM_GOTO},
    {" :S(A)F(B)S(C)", false, CM_GOTO},
    {" : X", false, CM_GOTO},
    {" :)(A)", false, CM_GOTO},
    {" X Y)", false, CM_BREAK_CHAR},
    {" X)", false, CM_BREAK_CHAR},
    {" X = Y)", false, CM_BREAK_CHAR},
};

TEST_F(Compiler, Diagnostics) {
  for (const ErrorCase& k : kErrors) {
    SCOPED_TRACE(k.source);
    SetUp();
    const std::string code = compile(k.source, k.plusops);
    EXPECT_EQ(last_exit_, CMPILE_ERROR);
    EXPECT_EQ(R().error_message.i(), k.message);
    EXPECT_EQ(errtext(), compiler_msg_text(k.message));
    // The statement, whatever was emitted for it, becomes a stub (after a label's BASE).
    const bool labelled = k.source[0] >= 'A' && k.source[0] <= 'Z';
    EXPECT_EQ(code, labelled ? "BASE | EROR 1" : "EROR 1");
    EXPECT_EQ(R().compile_error_count.i(), 8);
  }
}

TEST_F(Compiler, GotoRunningOutAtEndOfText) {
  // Without the reader's trailing blank (a CODE string), "S" ends the text.
  set_string(" X :S");
  EXPECT_EQ(compile_all(), CMPILE_ERROR);
  EXPECT_EQ(R().error_message.i(), CM_TERMINATION);
  SetUp();
  set_string(" X = Y +");  // an operator at the very end of the text is still read
  EXPECT_EQ(compile_all(), CMPILE_ERROR);
  EXPECT_EQ(R().error_message.i(), CM_TERMINATION);
  SetUp();
  set_string(" X = Y");
  EXPECT_EQ(compile_all(), CMPILE_DONE);
  EXPECT_EQ(dump_compiled(block()), "INIT 1 fail=7 | ASGN(X,Y)");
}

TEST_F(Compiler, ErrorStubKeepsTheLabelBase) {
  EXPECT_EQ(compile("L X = 1;L Y = )"), "BASE | INIT 1 fail=8 | ASGN(X,LIT(1)) | BASE | EROR 2");
  EXPECT_EQ(last_exit_, CMPILE_ERROR);
  EXPECT_EQ(R().error_message.i(), CM_PREVIOUS_LABEL);
  // The first definition stands.
  const Descriptor l = find_var("L");
  EXPECT_EQ(D(l.a, SB_LABEL)->a, block() + 8);
}

TEST_F(Compiler, LabelsAtRunTimeReplace) {
  R().running_flag = int_descr(1);
  EXPECT_EQ(compile("L X = 1;L Y = 2"),
            "BASE | INIT 1 fail=8 | ASGN(X,LIT(1)) | BASE | INIT 2 fail=8 | ASGN(Y,LIT(2))");
  const Descriptor l = find_var("L");
  EXPECT_EQ(D(l.a, SB_LABEL)->a, block() + 8 + 9 * 8);
  EXPECT_EQ(D(l.a, SB_LABEL)->v(), TYPE_CODE);
  EXPECT_TRUE(D(l.a, SB_LABEL)->has(FLAG_PTR));
}

TEST_F(Compiler, EndLabel) {
  EXPECT_EQ(compile("END"), "BASE");
  EXPECT_EQ(last_exit_, CMPILE_END);
  EXPECT_EQ(D(R().str_end.a, SB_LABEL)->a, block() + 8);

  // Folded only when &CASE is set: "end" is then END; otherwise an ordinary label.
  SetUp();
  kw(KW_CASE) = int_descr(0);
  EXPECT_EQ(compile("end"), "BASE");
  EXPECT_EQ(last_exit_, CMPILE_DONE);
  EXPECT_EQ(D(R().str_end.a, SB_LABEL)->a, 0u);
  SetUp();
  EXPECT_EQ(compile("end"), "BASE");
  EXPECT_EQ(last_exit_, CMPILE_END);
}

TEST_F(Compiler, CaseFolding) {
  EXPECT_EQ(compile(" x = f(y) 'lit'"), "INIT 1 fail=11 | ASGN(X,CONCAT(F(Y),LIT('lit')))");
  SetUp();
  kw(KW_CASE) = int_descr(0);
  EXPECT_EQ(compile(" x = f(y)"), "INIT 1 fail=8 | ASGN(x,f(y))");
  // The source text itself is never folded (it is listed and reported as written).
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(arena_bytes(g_res.line_buffer + 8)), 9),
            " x = f(y)");
}

TEST_F(Compiler, StatementNumbers) {
  // Every CMPILE call counts, the empty statement after a final ";" included.
  compile(" X = 1;");
  EXPECT_EQ(R().statement_count.i(), 2);
  compile(" Y = 2");
  EXPECT_EQ(dump_compiled(block()),
            "INIT 1 fail=8 | ASGN(X,LIT(1)) | INIT 3 fail=16 | ASGN(Y,LIT(2))");
}

TEST_F(Compiler, LineAndFileInHeader) {
  kw(KW_LINE) = int_descr(42);
  kw(KW_FILE) = make_string("prog.sno");
  compile(" X = 1");
  const uint32_t at = block() + 8;  // INIT
  EXPECT_EQ(D(at, 16)->i(), 42);
  EXPECT_EQ(D(at, 16)->v(), TYPE_INTEGER);
  EXPECT_EQ(string_view_of(*D(at, 24)), "prog.sno");
  kw(KW_FILE) = NULL_STRING;
}

TEST_F(Compiler, CallsCarryTheirFunctionBlock) {
  compile(" X = SIZE(Y) NEWFN(Z)");
  // "SIZE" is resident; "NEWFN" is created by FINDEX in the region (FLAG_PTR).
  const uint32_t concat = block() + 8 + 6 * 8;  // after INIT stmt line file ASGN X
  const Descriptor size = *D(concat + 8);
  EXPECT_TRUE(size.has(FLAG_FUNC));
  EXPECT_FALSE(size.has(FLAG_PTR));
  EXPECT_EQ(size.v(), 1u);
  const Descriptor newfn = *D(concat + 24);
  EXPECT_TRUE(newfn.has(FLAG_FUNC));
  EXPECT_TRUE(newfn.has(FLAG_PTR));
  EXPECT_EQ(newfn.v(), 1u);
  // A bare variable operand is its STRING descriptor.
  const Descriptor y = *D(concat + 16);
  EXPECT_EQ(y.f(), FLAG_PTR);
  EXPECT_EQ(y.v(), TYPE_STRING);
}

TEST_F(Compiler, CodeMovesWithItsLabel) {
  // 192 bytes leave room for 17 descriptors before the limit: two statements of eight, and
  // the third statement's BASE lands on the limit.
  new_block(192);
  compile(" X = 1; X = 1;L Y = 2");
  const uint32_t first = block();  // after compiling: collections move blocks
  EXPECT_EQ(dump_compiled(first),
            "INIT 1 fail=8 | ASGN(X,LIT(1)) | INIT 2 fail=16 | ASGN(X,LIT(1)) | GOTG(LIT(CODE))"
            " => BASE | INIT 3 fail=8 | ASGN(Y,LIT(2))");
  const Descriptor l = find_var("L");
  const uint32_t moved = block_title_of(R().code_base.a);
  EXPECT_NE(moved, first);
  EXPECT_EQ(D(l.a, SB_LABEL)->a, moved + 8);
  // The rest of the old block was given back behind the jump.
  EXPECT_EQ(D(first)->v(), 19u * 8);
}

TEST_F(Compiler, OverflowMovesCodeSinceTheBase) {
  new_block(192);
  compile(" X = 1; X = 1; X = 1");
  EXPECT_EQ(dump_compiled(block()),
            "GOTG(LIT(CODE)) => INIT 1 fail=8 | ASGN(X,LIT(1)) | INIT 2 fail=16 | "
            "ASGN(X,LIT(1)) | INIT 3 fail=24 | ASGN(X,LIT(1))");

  // With a label owning the base, the label follows its code.
  SetUp();
  new_block(192);
  compile("L X = 1; X = 1; X = 1");
  const uint32_t moved = block_title_of(R().code_base.a);
  EXPECT_EQ(D(find_var("L").a, SB_LABEL)->a, moved);
  EXPECT_EQ(dump_range(moved + 8, R().code_base.a + R().code_offset.a),
            "INIT 1 fail=8 | ASGN(X,LIT(1)) | INIT 2 fail=16 | ASGN(X,LIT(1)) | INIT 3 "
            "fail=24 | ASGN(X,LIT(1))");
}

TEST_F(Compiler, LongExpressionsPublishIteratively) {
  // A right-deep tree hundreds of levels deep whose code fills several blocks.  (Deeper
  // trees are fine for the compiler; the collector's marking bounds them by -S.)
  constexpr int kOperands = 300;
  std::string s = " X = A";
  for (int i = 1; i < kOperands; i++) s += " ** A";
  new_block(800);
  set_string(s);
  ASSERT_EQ(compile_all(), CMPILE_DONE) << errtext();
  // INIT, stmt, line, file, ASGN, X, then 2n - 1 descriptors of EXPOP and A.
  EXPECT_EQ(R().code_offset.a, 8u * (6 + 2 * kOperands - 1));
  const uint32_t base = R().code_base.a;
  EXPECT_EQ(D(base, 16)->v(), 8u * (6 + 2 * kOperands - 1));  // the failure offset: the end
  // Prefix order: EXPOP A EXPOP A ... EXPOP A A.
  const Descriptor a = find_var("A"), expop = opdef_call(OP_EXPOP, 2);
  int bad = 0;
  for (int i = 0; i < kOperands - 1; i++) {
    bad += !same(*D(base, 56 + 16 * i), expop);
    bad += !same(*D(base, 64 + 16 * i), a);
  }
  bad += !same(*D(base, 56 + 16 * (kOperands - 1)), a);
  EXPECT_EQ(bad, 0);
}

TEST_F(Compiler, NestingBeyondTheStackIsError21) {
  std::string s = " X = ";
  s.append(20000, '(');
  s += "1";
  s.append(20000, ')');
  set_string(s);
  EXPECT_EXIT(compile_all(), testing::ExitedWithCode(1), "");
}

TEST_F(Compiler, ModerateNestingCompiles) {
  std::string s = " X = ";
  s.append(100, '(');
  s += "1";
  s.append(100, ')');
  set_string(s);
  EXPECT_EQ(compile_all(), CMPILE_DONE);
  EXPECT_EQ(dump_compiled(block()), "INIT 1 fail=8 | ASGN(X,LIT(1))");
}

}  // namespace
