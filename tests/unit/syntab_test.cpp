// The syntax tables and stream: tables of scans (table, text -> result, token, put), the
// placement of token and remainder, and the SPAN/BREAK table rebuilding.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>

#include "compiler/syntab.h"
#include "core/arena.h"
#include "core/resident.h"
#include "machine.h"

namespace {

constexpr uint32_t kBufferBytes = 256;
// Texts start a few bytes into their buffer, so a scan that sets offsets instead of
// advancing them is caught.
constexpr uint32_t kTextOffset = 5;

uint32_t g_buffer = 0;

// The machine comes up once per test binary; the texts live in a resident buffer of their own.
void ensure_resident() {
  ensure_machine();
  if (g_buffer == 0) g_buffer = resident_bytes(kBufferBytes);
}

StringSpec place(std::string_view s) {
  EXPECT_LE(s.size() + kTextOffset, kBufferBytes);
  std::memcpy(arena_bytes(g_buffer + kTextOffset), s.data(), s.size());
  StringSpec spec{};
  spec.len = static_cast<uint32_t>(s.size());
  spec.set_off(kTextOffset);
  spec.d = Descriptor{g_buffer, 0};
  return spec;
}

std::string text_of(const StringSpec& s) { return std::string(spec_chars(s), s.len); }

// Expected puts: a kind code, or an operator named by op() and resolved at run time.
constexpr uint32_t kOpTag = 0x80000000u;
constexpr uint32_t op(OpDef d) { return kOpTag | d; }
uint32_t resolve(uint32_t put) { return (put & kOpTag) != 0 ? g_res.opdef[put & ~kOpTag] : put; }

struct ScanCase {
  SyntaxTable* table;
  std::string_view text;
  int result;
  std::string_view token;  // STOPPED: the characters taken; RUNOUT: the whole text
  uint32_t put;
};

using namespace std::string_view_literals;

const ScanCase kScanCases[] = {
    // Any table on the empty text runs out with nothing put.
    {&VARTB, "", STREAM_RUNOUT, "", 0},
    {&ELEMTB, "", STREAM_RUNOUT, "", 0},

    // Statement structure.
    {&CARDTB, " X = 1", STREAM_STOPPED, "", CARD_STATEMENT},
    {&CARDTB, "LOOP X", STREAM_STOPPED, "", CARD_STATEMENT},
    {&CARDTB, "* note", STREAM_STOPPED, "", CARD_COMMENT},
    {&CARDTB, "|", STREAM_STOPPED, "", CARD_COMMENT},
    {&CARDTB, "#!", STREAM_STOPPED, "", CARD_COMMENT},
    {&CARDTB, "-LIST", STREAM_STOPPED, "", CARD_CONTROL},
    {&CARDTB, "+ X", STREAM_STOPPED, "", CARD_CONTINUE},
    {&CARDTB, ".", STREAM_STOPPED, "", CARD_CONTINUE},
    {&LBLTB, "LOOP X", STREAM_STOPPED, "LOOP", 0},
    {&LBLTB, "9L(x)\tY", STREAM_STOPPED, "9L(x)", 0},  // after its first character a label
                                                        // runs to a blank
    {&LBLTB, " X", STREAM_STOPPED, "", 0},
    {&LBLTB, ";", STREAM_STOPPED, "", 0},
    {&LBLTB, "END", STREAM_RUNOUT, "END", 0},
    {&LBLTB, "_L ", STREAM_ERROR, "", 0},
    {&LBLTB, "\xC3\xA9t\xC3\xA9 X", STREAM_STOPPED, "\xC3\xA9t\xC3\xA9", 0},
    {&IBLKTB, "  X", STREAM_STOPPED, "  ", BRK_OTHER},
    {&IBLKTB, ";X", STREAM_STOPPED, ";", BRK_EOS},
    {&IBLKTB, "  :(L)", STREAM_STOPPED, "  :", BRK_COLON},
    {&IBLKTB, "  ", STREAM_RUNOUT, "  ", 0},
    {&IBLKTB, ")", STREAM_ERROR, "", 0},
    {&FRWDTB, "   )", STREAM_STOPPED, "   )", BRK_RPAREN},
    {&FRWDTB, "   x", STREAM_STOPPED, "   ", BRK_OTHER},
    {&FRWDTB, "   ", STREAM_RUNOUT, "   ", 0},
    {&FRWDTB, "\t= 1", STREAM_STOPPED, "\t=", BRK_EQUALS},
    {&FRWDTB, "_", STREAM_STOPPED, "_", BRK_EQUALS},
    {&FRWDTB, " ]", STREAM_STOPPED, " ]", BRK_RBRACKET},
    {&FRWDTB, ">", STREAM_STOPPED, ">", BRK_RBRACKET},
    {&FRWDTB, ",x", STREAM_STOPPED, ",", BRK_COMMA},
    {&FRWDTB, " :", STREAM_STOPPED, " :", BRK_COLON},
    {&FRWDTB, ";", STREAM_STOPPED, ";", BRK_EOS},
    {&FRWDTB, "\x01", STREAM_STOPPED, "", BRK_OTHER},
    {&EOSTB, "X = 'a';Y", STREAM_STOPPED, "X = 'a';", 0},
    {&EOSTB, "X = 1", STREAM_RUNOUT, "X = 1", 0},
    {&GOTOTB, "(L)", STREAM_STOPPED, "(", GOTO_UNCOND},
    {&GOTOTB, "<L>", STREAM_STOPPED, "<", GOTO_UNCOND_DIRECT},
    {&GOTOTB, "[L]", STREAM_STOPPED, "[", GOTO_UNCOND_DIRECT},
    {&GOTOTB, "S(L)", STREAM_STOPPED, "S(", GOTO_SUCCESS},
    {&GOTOTB, "s<L>", STREAM_STOPPED, "s<", GOTO_SUCCESS_DIRECT},
    {&GOTOTB, "F(L)", STREAM_STOPPED, "F(", GOTO_FAILURE},
    {&GOTOTB, "f[L]", STREAM_STOPPED, "f[", GOTO_FAILURE_DIRECT},
    {&GOTOTB, "S (L)", STREAM_ERROR, "", 0},
    {&GOTOTB, "X(L)", STREAM_ERROR, "", 0},
    {&GOTOTB, "S", STREAM_RUNOUT, "S", 0},
    {&GOTSTB, "(X)", STREAM_STOPPED, "(", GOTO_SUCCESS},
    {&GOTSTB, " ", STREAM_ERROR, "", 0},

    // Elements.  The kind put by ELEMTB on the first character survives the run-out.
    {&VARTB, "abc", STREAM_RUNOUT, "abc", 0},
    {&ELEMTB, "abc", STREAM_RUNOUT, "abc", ELEM_NAME},
    {&ELEMTB, "X.Y_Z1 = 2", STREAM_STOPPED, "X.Y_Z1", ELEM_NAME},
    {&ELEMTB, "X)", STREAM_STOPPED, "X", ELEM_NAME},
    {&ELEMTB, "\xC3\xA9t\xC3\xA9,", STREAM_STOPPED, "\xC3\xA9t\xC3\xA9", ELEM_NAME},
    {&ELEMTB, "F(X)", STREAM_STOPPED, "F(", ELEM_CALL},
    {&ELEMTB, "A<1>", STREAM_STOPPED, "A<", ELEM_REFERENCE},
    {&ELEMTB, "A[1]", STREAM_STOPPED, "A[", ELEM_REFERENCE},
    {&ELEMTB, "X+Y", STREAM_ERROR, "", 0},
    {&ELEMTB, "X\x01", STREAM_ERROR, "", 0},
    {&ELEMTB, "12)", STREAM_STOPPED, "12", ELEM_INTEGER},
    {&ELEMTB, "12", STREAM_RUNOUT, "12", ELEM_INTEGER},
    {&ELEMTB, "12x", STREAM_ERROR, "", 0},
    {&ELEMTB, "12.5E-3)", STREAM_STOPPED, "12.5E-3", ELEM_REAL},
    {&ELEMTB, "1. ", STREAM_STOPPED, "1.", ELEM_REAL},
    {&ELEMTB, "1e5;", STREAM_STOPPED, "1e5", ELEM_REAL},
    {&ELEMTB, "1.5E+10]", STREAM_STOPPED, "1.5E+10", ELEM_REAL},
    {&ELEMTB, "1.5.", STREAM_ERROR, "", 0},
    {&ELEMTB, "1E", STREAM_RUNOUT, "1E", ELEM_REAL},
    {&ELEMTB, "1Ex", STREAM_ERROR, "", 0},
    {&ELEMTB, ".5", STREAM_ERROR, "", 0},
    {&ELEMTB, "_X", STREAM_ERROR, "", 0},
    {&ELEMTB, " X", STREAM_ERROR, "", 0},
    {&ELEMTB, "(A)", STREAM_STOPPED, "(", ELEM_PAREN},
    {&ELEMTB, "'it''s'", STREAM_STOPPED, "'it'", ELEM_LITERAL},
    {&ELEMTB, "\"a'b\" X", STREAM_STOPPED, "\"a'b\"", ELEM_LITERAL},
    {&ELEMTB, "'\x01\t;\"' X", STREAM_STOPPED, "'\x01\t;\"'", ELEM_LITERAL},
    {&ELEMTB, "'abc", STREAM_RUNOUT, "'abc", ELEM_LITERAL},
    {&ELEMTB, "''", STREAM_STOPPED, "''", ELEM_LITERAL},

    // Binary operators: a blank must follow; "**" is the one two-character operator.
    {&BIOPTB, "+ x", STREAM_STOPPED, "+ ", op(OP_ADD)},
    {&BIOPTB, "+\tx", STREAM_STOPPED, "+\t", op(OP_ADD)},
    {&BIOPTB, "+x", STREAM_ERROR, "", 0},
    {&BIOPTB, "+", STREAM_RUNOUT, "+", op(OP_ADD)},
    {&BIOPTB, "- x", STREAM_STOPPED, "- ", op(OP_SUB)},
    {&BIOPTB, "* x", STREAM_STOPPED, "* ", op(OP_MPY)},
    {&BIOPTB, "** x", STREAM_STOPPED, "** ", op(OP_EXPOP)},
    {&BIOPTB, "*x", STREAM_ERROR, "", 0},
    {&BIOPTB, "**x", STREAM_ERROR, "", 0},
    {&BIOPTB, "*** x", STREAM_ERROR, "", 0},
    {&BIOPTB, "/ x", STREAM_STOPPED, "/ ", op(OP_DIV)},
    {&BIOPTB, "^ x", STREAM_STOPPED, "^ ", op(OP_EXPOP)},
    {&BIOPTB, ". x", STREAM_STOPPED, ". ", op(OP_NAM)},
    {&BIOPTB, "$ x", STREAM_STOPPED, "$ ", op(OP_DOL)},
    {&BIOPTB, "! x", STREAM_STOPPED, "! ", op(OP_OR)},
    {&BIOPTB, "| x", STREAM_STOPPED, "| ", op(OP_OR)},
    {&BIOPTB, "@ x", STREAM_STOPPED, "@ ", op(OP_AT)},
    {&BIOPTB, "# x", STREAM_STOPPED, "# ", op(OP_POUND)},
    {&BIOPTB, "% x", STREAM_STOPPED, "% ", op(OP_PERCENT)},
    {&BIOPTB, "& x", STREAM_STOPPED, "& ", op(OP_AMP)},
    {&BIOPTB, "~ x", STREAM_STOPPED, "~ ", op(OP_TILDE)},
    {&BIOPTB, "\\ x", STREAM_STOPPED, "\\ ", op(OP_TILDE)},
    {&BIOPTB, "? x", STREAM_STOPPED, "? ", op(OP_QUES)},
    {&BIOPTB, "= x", STREAM_ERROR, "", 0},
    {&BIOPTB, "x", STREAM_ERROR, "", 0},
    {&SBIPTB, "? x", STREAM_STOPPED, "? ", op(OP_SCAN)},
    {&SBIPTB, "= x", STREAM_STOPPED, "= ", op(OP_ASGN)},
    {&SBIPTB, "_ x", STREAM_STOPPED, "_ ", op(OP_ASGN)},
    {&SBIPTB, "+ x", STREAM_STOPPED, "+ ", op(OP_ADD)},
    {&SBIPTB, "** x", STREAM_STOPPED, "** ", op(OP_EXPOP)},
    {&SBIPTB, "| x", STREAM_STOPPED, "| ", op(OP_OR)},
    {&SBIPTB, "=x", STREAM_ERROR, "", 0},

    // Unary operators: each must touch its operand, which is not consumed.
    {&UNOPTB, "-*X", STREAM_STOPPED, "-", op(OP_MNS)},
    {&UNOPTB, "*X", STREAM_STOPPED, "*", op(OP_STR)},
    {&UNOPTB, "+X", STREAM_STOPPED, "+", op(OP_PLS)},
    {&UNOPTB, ".X", STREAM_STOPPED, ".", op(OP_NAME)},
    {&UNOPTB, "$X", STREAM_STOPPED, "$", op(OP_IND)},
    {&UNOPTB, "@X", STREAM_STOPPED, "@", op(OP_ATOP)},
    {&UNOPTB, "&X", STREAM_STOPPED, "&", op(OP_KEYWRD)},
    {&UNOPTB, "~X", STREAM_STOPPED, "~", op(OP_NEG)},
    {&UNOPTB, "\\X", STREAM_STOPPED, "\\", op(OP_NEG)},
    {&UNOPTB, "?X", STREAM_STOPPED, "?", op(OP_QUESU)},
    {&UNOPTB, "/X", STREAM_STOPPED, "/", op(OP_SLASHU)},
    {&UNOPTB, "%X", STREAM_STOPPED, "%", op(OP_PERCENTU)},
    {&UNOPTB, "#X", STREAM_STOPPED, "#", op(OP_POUNDU)},
    {&UNOPTB, "!X", STREAM_STOPPED, "!", op(OP_BANGU)},
    {&UNOPTB, "|X", STREAM_STOPPED, "|", op(OP_BANGU)},
    {&UNOPTB, "^X", STREAM_STOPPED, "^", op(OP_CARETU)},
    {&UNOPTB, "-(", STREAM_STOPPED, "-", op(OP_MNS)},  // how OPSYN finds a unary operator
    {&UNOPTB, "- X", STREAM_ERROR, "", 0},
    {&UNOPTB, "-)", STREAM_ERROR, "", 0},
    {&UNOPTB, "-]", STREAM_ERROR, "", 0},
    {&UNOPTB, "X", STREAM_ERROR, "", 0},
    {&UNOPTB, "=X", STREAM_ERROR, "", 0},

    // Prototypes and array dimensions.
    {&VARATB, "F(A,B)L", STREAM_STOPPED, "F", PROTO_LPAREN},
    {&VARATB, ",B)", STREAM_STOPPED, "", PROTO_COMMA},
    {&VARATB, "A.1_b)", STREAM_STOPPED, "A.1_b", PROTO_RPAREN},
    {&VARATB, "A,B", STREAM_STOPPED, "A", PROTO_COMMA},
    {&VARATB, "LOCAL", STREAM_RUNOUT, "LOCAL", 0},
    {&VARATB, "1A)", STREAM_ERROR, "", 0},
    {&VARATB, "A B)", STREAM_ERROR, "", 0},
    {&VARATB, "(", STREAM_ERROR, "", 0},
    {&NUMBTB, "-3:5", STREAM_STOPPED, "-3", DIM_COLON},
    {&NUMBTB, "10,2", STREAM_STOPPED, "10", DIM_COMMA},
    {&NUMBTB, ":5", STREAM_STOPPED, "", DIM_COLON},
    {&NUMBTB, "+7", STREAM_RUNOUT, "+7", 0},
    {&NUMBTB, "--1", STREAM_ERROR, "", 0},
    {&NUMBTB, "1 ,2", STREAM_ERROR, "", 0},
    {&NUMBTB, "x", STREAM_ERROR, "", 0},
};

class Syntab : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ensure_resident(); }
};

TEST_F(Syntab, ScanTable) {
  for (const ScanCase& c : kScanCases) {
    SCOPED_TRACE(testing::Message() << c.table->name << " over \"" << c.text << "\"");
    StringSpec text = place(c.text);
    const StringSpec before = text;
    StringSpec token{};
    token.len = 0xDEAD;  // must stay untouched on an error
    R().stream_type.a = 0x5EED;
    const int result = stream(&token, &text, c.table);
    ASSERT_EQ(result, c.result);
    EXPECT_EQ(R().stream_type.a, resolve(c.put));
    switch (result) {
      case STREAM_STOPPED:
        EXPECT_EQ(text_of(token), c.token);
        EXPECT_EQ(text_of(text), c.text.substr(c.token.size()));
        break;
      case STREAM_RUNOUT:
        EXPECT_EQ(text_of(token), c.text);
        EXPECT_EQ(text.len, 0u);
        break;
      case STREAM_ERROR:
        EXPECT_EQ(token.len, 0xDEADu);
        EXPECT_EQ(text.len, before.len);
        EXPECT_EQ(text.off(), before.off());
        break;
    }
  }
}

// The token keeps the text's base and offset; the text advances past it.  On run-out the
// text keeps its offset.  The put goes to the value word only: the compiler relies on the
// flag byte staying FLAG_FUNC.
TEST_F(Syntab, TokenAndRemainderShareTheText) {
  R().stream_type.set_fv(FLAG_FUNC, 0);
  StringSpec text = place("X = 1");
  text.w1 |= 0x10;  // the specifier's own flag byte travels with it
  StringSpec token{};
  ASSERT_EQ(stream(&token, &text, &ELEMTB), STREAM_STOPPED);
  EXPECT_EQ(token.d.a, g_buffer);
  EXPECT_EQ(token.off(), kTextOffset);
  EXPECT_EQ(token.len, 1u);
  EXPECT_EQ(text.off(), kTextOffset + 1);
  EXPECT_EQ(text.len, 4u);
  EXPECT_EQ(text.w1 & 0xFFu, 0x10u);
  EXPECT_EQ(R().stream_type.f(), FLAG_FUNC);
  EXPECT_EQ(R().stream_type.v(), 0u);
  EXPECT_EQ(R().stream_type.a, ELEM_NAME);

  ASSERT_EQ(stream(&token, &text, &FRWDTB), STREAM_STOPPED);  // " ="
  ASSERT_EQ(stream(&token, &text, &ELEMTB), STREAM_ERROR);    // the blank before "1"
  ASSERT_EQ(stream(&token, &text, &FRWDTB), STREAM_STOPPED);  // "" before "1"
  ASSERT_EQ(stream(&token, &text, &ELEMTB), STREAM_RUNOUT);
  EXPECT_EQ(text_of(token), "1");
  EXPECT_EQ(token.off(), kTextOffset + 4);
  EXPECT_EQ(text.off(), kTextOffset + 4);
  EXPECT_EQ(text.len, 0u);
  EXPECT_EQ(R().stream_type.f(), FLAG_FUNC);
}

// Control bytes are never accepted by a table that can reject, and every class selects an
// existing action.
TEST_F(Syntab, TablesAreWellFormed) {
  SyntaxTable* const tables[] = {
      &CARDTB, &LBLTB,  &LBLXTB, &IBLKTB, &FRWDTB, &EOSTB,  &GOTOTB, &GOTSTB, &GOTFTB, &ELEMTB,
      &VARTB,  &INTGTB, &FLITB,  &EXPTB,  &EXPBTB, &SQLITB, &DQLITB, &BIOPTB, &SBIPTB, &STARTB,
      &TBLKTB, &UNOPTB, &NBLKTB, &VARATB, &VARBTB, &NUMBTB, &NUMCTB, &SPANTB, &BRKTB};
  for (const SyntaxTable* t : tables) {
    SCOPED_TRACE(t->name);
    bool can_reject = false;
    for (uint32_t k = 0; k < t->action_count; k++) {
      can_reject = can_reject || t->actions[k].act == ACT_ERROR;
      if (t->actions[k].act == ACT_GOTO) EXPECT_NE(t->actions[k].next, nullptr);
    }
    for (unsigned c = 0; c < 256; c++) {
      const uint8_t cls = t->classes[c];
      ASSERT_LE(cls, t->action_count) << "byte " << c;
      const bool control = c < 32 && c != 9;
      if (can_reject && (control || c == 127) && t != &SPANTB && t != &BRKTB) {
        ASSERT_NE(cls, 0) << "byte " << c;
        const uint32_t act = t->actions[cls - 1].act;
        EXPECT_TRUE(act == ACT_ERROR || act == ACT_STOP_SHORT) << "byte " << c;
      }
    }
  }
}

TEST_F(Syntab, BreakAndSpanTables) {
  auto scan = [](SyntaxTable* t, std::string_view s, std::string* token_text) {
    StringSpec text = place(s);
    StringSpec token{};
    const int r = stream(&token, &text, t);
    *token_text = r == STREAM_ERROR ? "<error>" : text_of(token);
    return r;
  };
  std::string tok;

  clertb(&BRKTB, ACT_CONTINUE);
  plugtb(&BRKTB, ACT_STOP_SHORT, place(",;"));
  EXPECT_EQ(scan(&BRKTB, "ab;c", &tok), STREAM_STOPPED);
  EXPECT_EQ(tok, "ab");
  EXPECT_EQ(scan(&BRKTB, ",x", &tok), STREAM_STOPPED);
  EXPECT_EQ(tok, "");
  EXPECT_EQ(scan(&BRKTB, "abc", &tok), STREAM_RUNOUT);

  // SPANTB is rebuilt independently: BRKTB keeps its set.
  clertb(&SPANTB, ACT_STOP_SHORT);
  plugtb(&SPANTB, ACT_CONTINUE, place("ab\xFF"));
  EXPECT_EQ(scan(&SPANTB, "ab\xFF" "ba c", &tok), STREAM_STOPPED);
  EXPECT_EQ(tok, "ab\xFF" "ba");
  EXPECT_EQ(scan(&SPANTB, "xab", &tok), STREAM_STOPPED);
  EXPECT_EQ(tok, "");
  EXPECT_EQ(scan(&SPANTB, "aab", &tok), STREAM_RUNOUT);
  EXPECT_EQ(scan(&BRKTB, "ab;c", &tok), STREAM_STOPPED);
  EXPECT_EQ(tok, "ab");

  // A rebuild forgets the previous set.
  clertb(&SPANTB, ACT_STOP_SHORT);
  plugtb(&SPANTB, ACT_CONTINUE, place("c"));
  EXPECT_EQ(scan(&SPANTB, "cca", &tok), STREAM_STOPPED);
  EXPECT_EQ(tok, "cc");
  EXPECT_EQ(scan(&SPANTB, "ab", &tok), STREAM_STOPPED);
  EXPECT_EQ(tok, "");

  // The error action is found by its code, wherever it sits in the list.
  clertb(&BRKTB, ACT_ERROR);
  EXPECT_EQ(scan(&BRKTB, "a", &tok), STREAM_ERROR);
}

TEST_F(Syntab, Any) {
  struct AnyCase {
    std::string_view subject, set;
    int want;
  };
  const AnyCase cases[] = {
      {"abc", "xa", 1}, {"abc", "xyz", 0}, {"abc", "", 0}, {"\xE9z", "a\xE9", 1},
      {"\0a"sv, "a\0"sv, 1},  // a NUL is an ordinary character of the set
  };
  for (const AnyCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "\"" << c.subject << "\" in \"" << c.set << "\"");
    // Subject and set share the buffer: the set follows the subject.
    StringSpec subject = place(std::string(c.subject) + std::string(c.set));
    subject.len = static_cast<uint32_t>(c.subject.size());
    StringSpec set = subject;
    set.set_off(subject.off() + subject.len);
    set.len = static_cast<uint32_t>(c.set.size());
    EXPECT_EQ(any(subject, set), c.want);
  }
  // Only the set's own length is searched, not the bytes after it.
  StringSpec subject = place("bab");
  subject.len = 1;
  StringSpec set = subject;
  set.set_off(subject.off() + 1);
  EXPECT_EQ(any(subject, set), 0);
}

}  // namespace
