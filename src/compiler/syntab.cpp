// The 29 syntax tables.  Each table is written as a short list of entries, a character set
// and what the table does with it; its class map and its action list are derived from that
// list at compile time, so the tables are constant data that read like the grammar they
// encode.  Only the operator puts wait for start-up: they are offsets of resident records.
// Tested by tests/unit/syntab_test.cpp.
#include "compiler/syntab.h"

#include <cstddef>
#include <string_view>

#include "core/resident.h"

namespace {

// A set of byte values.  `others` marks the entry that covers every byte that no other
// entry of its table names.
struct CharSet {
  uint64_t bits[4] = {};
  bool others = false;

  constexpr bool has(unsigned c) const { return ((bits[c >> 6] >> (c & 63)) & 1) != 0; }
  constexpr void add(unsigned c) { bits[c >> 6] |= uint64_t{1} << (c & 63); }
};

constexpr CharSet operator|(CharSet x, const CharSet& y) {
  for (int i = 0; i < 4; i++) x.bits[i] |= y.bits[i];
  return x;
}
constexpr CharSet chars(std::string_view s) {
  CharSet set;
  for (char c : s) set.add(static_cast<unsigned char>(c));
  return set;
}
constexpr CharSet range(unsigned lo, unsigned hi) {
  CharSet set;
  for (unsigned c = lo; c <= hi; c++) set.add(c);
  return set;
}

constexpr CharSet kBlank = chars(" \t");
constexpr CharSet kLetter = range('A', 'Z') | range('a', 'z');
constexpr CharSet kDigit = range('0', '9');
constexpr CharSet kHigh = range(128, 255);
constexpr CharSet kIdent = kLetter | kDigit | kHigh | chars("._");
constexpr CharSet kTerminator = kBlank | chars("),;>]");
constexpr CharSet kOthers = {{}, true};

constexpr int kNoOp = -1;

// One line of a table.  Every entry but a plain continue becomes one action, numbered in
// the order of the entries.
struct Entry {
  CharSet set;
  uint32_t act;
  uint32_t put = 0;
  SyntaxTable* next = nullptr;
  int op = kNoOp;  // an OpDef whose record's offset init_syntab puts
};

constexpr Entry cont(CharSet s) { return {s, ACT_CONTINUE}; }
constexpr Entry stop(CharSet s, uint32_t put = 0) { return {s, ACT_STOP, put}; }
constexpr Entry stop_short(CharSet s, uint32_t put = 0) { return {s, ACT_STOP_SHORT, put}; }
constexpr Entry reject(CharSet s) { return {s, ACT_ERROR}; }
// Targets are references: a goto always has a table to go to.
constexpr Entry go_to(CharSet s, SyntaxTable& t, uint32_t put = 0) {
  return {s, ACT_GOTO, put, &t};
}
// An operator character: goes on in `t`, putting the operator's definition.
constexpr Entry op_to(std::string_view s, OpDef op, SyntaxTable& t) {
  return {chars(s), ACT_GOTO, 0, &t, static_cast<int>(op)};
}

constexpr bool has_action(const Entry& e) {
  return e.act != ACT_CONTINUE || e.put != 0 || e.op != kNoOp;
}

template <size_t N>
constexpr uint32_t count_actions(const Entry (&entries)[N]) {
  uint32_t n = 0;
  for (const Entry& e : entries) n += has_action(e) ? 1 : 0;
  return n;
}

// A table is well formed when its named sets are disjoint (so the order of entries never
// decides a class), at most one entry covers the others, and the action numbers fit a class
// byte.
template <size_t N>
constexpr bool well_formed(const Entry (&entries)[N]) {
  int others = 0;
  for (size_t i = 0; i < N; i++) {
    if (entries[i].set.others) others++;
    for (size_t j = i + 1; j < N; j++)
      for (int w = 0; w < 4; w++)
        if ((entries[i].set.bits[w] & entries[j].set.bits[w]) != 0) return false;
  }
  return others <= 1 && count_actions(entries) <= 255;
}

template <size_t N>
constexpr std::array<uint8_t, 256> build_classes(const Entry (&entries)[N]) {
  std::array<uint8_t, 256> classes{};
  uint8_t k = 0;
  for (const Entry& e : entries) {
    uint8_t cls = has_action(e) ? ++k : 0;
    if (e.set.others) {
      for (unsigned c = 0; c < 256; c++) {
        bool named = false;
        for (const Entry& other : entries) named = named || other.set.has(c);
        if (!named) classes[c] = cls;
      }
    } else {
      for (unsigned c = 0; c < 256; c++)
        if (e.set.has(c)) classes[c] = cls;
    }
  }
  return classes;
}

template <const auto& E>
constexpr std::array<SyntaxAction, count_actions(E)> build_actions() {
  std::array<SyntaxAction, count_actions(E)> actions{};
  size_t k = 0;
  for (const Entry& e : E)
    if (has_action(e)) actions[k++] = SyntaxAction{e.put, e.act, e.next};
  return actions;
}

// The action list of the table described by E.  Mutable only so that init_syntab can
// store the operator puts.
template <const auto& E>
constinit std::array<SyntaxAction, count_actions(E)> g_actions = build_actions<E>();

template <const auto& E>
constexpr SyntaxTable make_table(const char* name) {
  static_assert(well_formed(E));
  return SyntaxTable{name, build_classes(E), g_actions<E>.data(), count_actions(E)};
}

template <const auto&... E>
void fill_operator_puts() {
  auto fill = [](const auto& entries, auto& actions) {
    size_t k = 0;
    for (const Entry& e : entries) {
      if (!has_action(e)) continue;
      if (e.op != kNoOp) actions[k].put = g_res.opdef[e.op];
      k++;
    }
  };
  (fill(E, g_actions<E>), ...);
}

// ---- Statement structure ----

constexpr Entry kCardtb[] = {
    stop_short(chars("*!#;|"), CARD_COMMENT),
    stop_short(chars("-"), CARD_CONTROL),
    stop_short(chars("+."), CARD_CONTINUE),
    stop_short(kOthers, CARD_STATEMENT),
};
constexpr Entry kLbltb[] = {
    go_to(kLetter | kDigit | kHigh, LBLXTB),
    stop_short(kBlank | chars(";")),  // no label
    reject(kOthers),
};
constexpr Entry kLblxtb[] = {
    stop_short(kBlank | chars(";")),
};
constexpr Entry kIblktb[] = {
    go_to(kBlank, FRWDTB),
    stop(chars(";"), BRK_EOS),
    reject(kOthers),
};
constexpr Entry kFrwdtb[] = {
    cont(kBlank),
    stop(chars("=_"), BRK_EQUALS),
    stop(chars(")"), BRK_RPAREN),
    stop(chars(">]"), BRK_RBRACKET),
    stop(chars(","), BRK_COMMA),
    stop(chars(":"), BRK_COLON),
    stop(chars(";"), BRK_EOS),
    stop_short(kOthers, BRK_OTHER),
};
constexpr Entry kEostb[] = {
    stop(chars(";")),
};
constexpr Entry kGototb[] = {
    go_to(chars("Ss"), GOTSTB),
    go_to(chars("Ff"), GOTFTB),
    stop(chars("("), GOTO_UNCOND),
    stop(chars("<["), GOTO_UNCOND_DIRECT),
    reject(kOthers),
};
constexpr Entry kGotstb[] = {
    stop(chars("("), GOTO_SUCCESS),
    stop(chars("<["), GOTO_SUCCESS_DIRECT),
    reject(kOthers),
};
constexpr Entry kGotftb[] = {
    stop(chars("("), GOTO_FAILURE),
    stop(chars("<["), GOTO_FAILURE_DIRECT),
    reject(kOthers),
};

// ---- Elements ----
// The kind is put on the first character, so a run-out at the end of the text still tells
// the compiler what it was reading.  A real needs a digit before its point.

constexpr Entry kElemtb[] = {
    go_to(kDigit, INTGTB, ELEM_INTEGER),
    go_to(kLetter | kHigh, VARTB, ELEM_NAME),
    go_to(chars("'"), SQLITB, ELEM_LITERAL),
    go_to(chars("\""), DQLITB, ELEM_LITERAL),
    stop(chars("("), ELEM_PAREN),
    reject(kOthers),
};
constexpr Entry kVartb[] = {
    cont(kIdent),
    stop_short(kTerminator, ELEM_NAME),
    stop(chars("("), ELEM_CALL),
    stop(chars("<["), ELEM_REFERENCE),
    reject(kOthers),
};
constexpr Entry kIntgtb[] = {
    cont(kDigit),
    stop_short(kTerminator, ELEM_INTEGER),
    go_to(chars("."), FLITB, ELEM_REAL),
    go_to(chars("Ee"), EXPTB, ELEM_REAL),
    reject(kOthers),
};
constexpr Entry kFlitb[] = {
    cont(kDigit),
    stop_short(kTerminator),
    go_to(chars("Ee"), EXPTB),
    reject(kOthers),
};
constexpr Entry kExptb[] = {
    go_to(chars("+-") | kDigit, EXPBTB),
    reject(kOthers),
};
constexpr Entry kExpbtb[] = {
    cont(kDigit),
    stop_short(kTerminator),
    reject(kOthers),
};
// A literal runs to the next quote of its own kind; anything, control bytes included, may
// stand between.
constexpr Entry kSqlitb[] = {
    stop(chars("'")),
};
constexpr Entry kDqlitb[] = {
    stop(chars("\"")),
};

// ---- Operators ----
// A binary operator must be followed by a blank (TBLKTB); "**" is the one two-character
// operator (STARTB).  A unary operator must touch its operand (NBLKTB).

constexpr Entry kBioptb[] = {
    op_to("+", OP_ADD, TBLKTB),       op_to("-", OP_SUB, TBLKTB),
    op_to(".", OP_NAM, TBLKTB),       op_to("$", OP_DOL, TBLKTB),
    op_to("/", OP_DIV, TBLKTB),       op_to("@", OP_AT, TBLKTB),
    op_to("#", OP_POUND, TBLKTB),     op_to("%", OP_PERCENT, TBLKTB),
    op_to("^", OP_EXPOP, TBLKTB),     op_to("!|", OP_OR, TBLKTB),
    op_to("&", OP_AMP, TBLKTB),       op_to("\\~", OP_TILDE, TBLKTB),
    op_to("?", OP_QUES, TBLKTB),      op_to("*", OP_MPY, STARTB),
    reject(kOthers),
};
// With PLUSOPS: assignment is an operator and "?" is the pattern match.
constexpr Entry kSbiptb[] = {
    op_to("+", OP_ADD, TBLKTB),       op_to("-", OP_SUB, TBLKTB),
    op_to(".", OP_NAM, TBLKTB),       op_to("$", OP_DOL, TBLKTB),
    op_to("/", OP_DIV, TBLKTB),       op_to("@", OP_AT, TBLKTB),
    op_to("#", OP_POUND, TBLKTB),     op_to("%", OP_PERCENT, TBLKTB),
    op_to("^", OP_EXPOP, TBLKTB),     op_to("!|", OP_OR, TBLKTB),
    op_to("&", OP_AMP, TBLKTB),       op_to("\\~", OP_TILDE, TBLKTB),
    op_to("?", OP_SCAN, TBLKTB),      op_to("*", OP_MPY, STARTB),
    op_to("=_", OP_ASGN, TBLKTB),
    reject(kOthers),
};
constexpr Entry kStartb[] = {
    stop(kBlank),  // multiplication, put by BIOPTB, stays in force
    op_to("*", OP_EXPOP, TBLKTB),
    reject(kOthers),
};
constexpr Entry kTblktb[] = {
    stop(kBlank),
    reject(kOthers),
};
constexpr Entry kUnoptb[] = {
    op_to("+", OP_PLS, NBLKTB),       op_to("-", OP_MNS, NBLKTB),
    op_to(".", OP_NAME, NBLKTB),      op_to("$", OP_IND, NBLKTB),
    op_to("*", OP_STR, NBLKTB),       op_to("/", OP_SLASHU, NBLKTB),
    op_to("%", OP_PERCENTU, NBLKTB),  op_to("@", OP_ATOP, NBLKTB),
    op_to("#", OP_POUNDU, NBLKTB),    op_to("&", OP_KEYWRD, NBLKTB),
    op_to("\\~", OP_NEG, NBLKTB),     op_to("!|", OP_BANGU, NBLKTB),
    op_to("?", OP_QUESU, NBLKTB),     op_to("^", OP_CARETU, NBLKTB),
    reject(kOthers),
};
constexpr Entry kNblktb[] = {
    reject(kTerminator),
    stop_short(kOthers),
};

// ---- Run-time parsers ----

constexpr Entry kVaratb[] = {
    go_to(kLetter | kHigh, VARBTB),
    stop_short(chars(","), PROTO_COMMA),
    stop_short(chars(")"), PROTO_RPAREN),
    reject(kOthers),
};
constexpr Entry kVarbtb[] = {
    cont(kIdent),
    stop_short(chars("("), PROTO_LPAREN),
    stop_short(chars(","), PROTO_COMMA),
    stop_short(chars(")"), PROTO_RPAREN),
    reject(kOthers),
};
constexpr Entry kNumbtb[] = {
    go_to(chars("+-") | kDigit, NUMCTB),
    stop_short(chars(","), DIM_COMMA),
    stop_short(chars(":"), DIM_COLON),
    reject(kOthers),
};
constexpr Entry kNumctb[] = {
    cont(kDigit),
    stop_short(chars(","), DIM_COMMA),
    stop_short(chars(":"), DIM_COLON),
    reject(kOthers),
};
// The class map is rewritten by clertb/plugtb before every use; only the action list,
// (1) stop (2) stop short (3) error, matters.
constexpr Entry kSpantb[] = {
    stop(chars("Ff")),
    stop_short(chars("Ss")),
    reject(kOthers),
    cont(chars(",")),
};

}  // namespace

constinit SyntaxTable CARDTB = make_table<kCardtb>("CARDTB");
constinit SyntaxTable LBLTB = make_table<kLbltb>("LBLTB");
constinit SyntaxTable LBLXTB = make_table<kLblxtb>("LBLXTB");
constinit SyntaxTable IBLKTB = make_table<kIblktb>("IBLKTB");
constinit SyntaxTable FRWDTB = make_table<kFrwdtb>("FRWDTB");
constinit SyntaxTable EOSTB = make_table<kEostb>("EOSTB");
constinit SyntaxTable GOTOTB = make_table<kGototb>("GOTOTB");
constinit SyntaxTable GOTSTB = make_table<kGotstb>("GOTSTB");
constinit SyntaxTable GOTFTB = make_table<kGotftb>("GOTFTB");

constinit SyntaxTable ELEMTB = make_table<kElemtb>("ELEMTB");
constinit SyntaxTable VARTB = make_table<kVartb>("VARTB");
constinit SyntaxTable INTGTB = make_table<kIntgtb>("INTGTB");
constinit SyntaxTable FLITB = make_table<kFlitb>("FLITB");
constinit SyntaxTable EXPTB = make_table<kExptb>("EXPTB");
constinit SyntaxTable EXPBTB = make_table<kExpbtb>("EXPBTB");
constinit SyntaxTable SQLITB = make_table<kSqlitb>("SQLITB");
constinit SyntaxTable DQLITB = make_table<kDqlitb>("DQLITB");

constinit SyntaxTable BIOPTB = make_table<kBioptb>("BIOPTB");
constinit SyntaxTable SBIPTB = make_table<kSbiptb>("SBIPTB");
constinit SyntaxTable STARTB = make_table<kStartb>("STARTB");
constinit SyntaxTable TBLKTB = make_table<kTblktb>("TBLKTB");
constinit SyntaxTable UNOPTB = make_table<kUnoptb>("UNOPTB");
constinit SyntaxTable NBLKTB = make_table<kNblktb>("NBLKTB");

constinit SyntaxTable VARATB = make_table<kVaratb>("VARATB");
constinit SyntaxTable VARBTB = make_table<kVarbtb>("VARBTB");
constinit SyntaxTable NUMBTB = make_table<kNumbtb>("NUMBTB");
constinit SyntaxTable NUMCTB = make_table<kNumctb>("NUMCTB");
// SPANTB and BRKTB share one action list, which nothing modifies, but each has its own class
// map: the pattern scanner keeps each built for its own character set.
constinit SyntaxTable SPANTB = make_table<kSpantb>("SPANTB");
constinit SyntaxTable BRKTB = make_table<kSpantb>("BRKTB");

void init_syntab() { fill_operator_puts<kBioptb, kSbiptb, kStartb, kUnoptb>(); }
