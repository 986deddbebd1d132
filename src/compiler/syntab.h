// The syntax tables and the stream scanner: every lexical scan of the system (source lines,
// labels, elements, operators, gotos, prototypes, SPAN and BREAK) is one `stream` call driven
// by one of the 29 tables below.
// Tested by tests/unit/syntab_test.cpp.
#pragma once

#include <array>
#include <cstdint>

#include "core/descriptor.h"

struct SyntaxTable;

// What a table does with a character.  An unknown code behaves like ACT_CONTINUE.
enum : uint32_t {
  ACT_CONTINUE = 0,    // take the character and go on
  ACT_STOP = 1,        // take the character and stop
  ACT_STOP_SHORT = 2,  // stop before the character
  ACT_ERROR = 3,       // reject the text: nothing is consumed
  ACT_GOTO = 4,        // take the character and go on in `next`
};

struct SyntaxAction {
  uint32_t put;        // 0: put nothing; else a kind code or an OperatorDefinition's offset
  uint32_t act;        // ACT_*
  SyntaxTable* next;   // for ACT_GOTO only
};

struct SyntaxTable {
  const char* name;                   // for diagnostics only
  std::array<uint8_t, 256> classes;   // by byte value: 0 continue, k >= 1 the k-th action
  SyntaxAction* actions;
  uint32_t action_count;
};

// Results of `stream`.
enum : int { STREAM_STOPPED = 0, STREAM_RUNOUT = 1, STREAM_ERROR = 2 };

// Kinds put by the tables; the compiler tests stream_type against them.
enum : uint32_t {
  // ELEMTB family
  ELEM_LITERAL = 1, ELEM_INTEGER = 2, ELEM_NAME = 3, ELEM_PAREN = 4, ELEM_CALL = 5,
  ELEM_REAL = 6, ELEM_REFERENCE = 7,
};
enum : uint32_t {
  // FRWDTB, IBLKTB
  BRK_OTHER = 1, BRK_COMMA = 2, BRK_RPAREN = 3, BRK_EQUALS = 4, BRK_COLON = 5, BRK_EOS = 6,
  BRK_RBRACKET = 7,
};
enum : uint32_t {
  // CARDTB
  CARD_STATEMENT = 1, CARD_COMMENT = 2, CARD_CONTROL = 3, CARD_CONTINUE = 4,
};
enum : uint32_t {
  // GOTOTB family ("[" counts as "<")
  GOTO_UNCOND = 1, GOTO_SUCCESS = 2, GOTO_FAILURE = 3, GOTO_UNCOND_DIRECT = 4,
  GOTO_SUCCESS_DIRECT = 5, GOTO_FAILURE_DIRECT = 6,
};
enum : uint32_t {
  // VARATB, VARBTB
  PROTO_LPAREN = 1, PROTO_COMMA = 2, PROTO_RPAREN = 3,
};
enum : uint32_t {
  // NUMBTB, NUMCTB
  DIM_COLON = 1, DIM_COMMA = 2,
};

// Statement structure.
extern SyntaxTable CARDTB, LBLTB, LBLXTB, IBLKTB, FRWDTB, EOSTB, GOTOTB, GOTSTB, GOTFTB;
// Elements.
extern SyntaxTable ELEMTB, VARTB, INTGTB, FLITB, EXPTB, EXPBTB, SQLITB, DQLITB;
// Operators.  Their puts are OperatorDefinition offsets, valid once init_syntab has run.
extern SyntaxTable BIOPTB, SBIPTB, STARTB, TBLKTB, UNOPTB, NBLKTB;
// Run-time parsers.  SPANTB and BRKTB are rebuilt by clertb/plugtb before each use.
extern SyntaxTable VARATB, VARBTB, NUMBTB, NUMCTB, SPANTB, BRKTB;

// Fills the operator puts of the action lists from the resident operator table.  Called
// once at start-up, after init_data and before anything is scanned.
void init_syntab();

// Splits `text` under `table`: on STREAM_STOPPED the token is the characters consumed and
// `text` the rest; on STREAM_RUNOUT the token is the whole text and `text` is left empty; on
// STREAM_ERROR neither is touched.  R().stream_type.a receives the last non-zero put seen
// (0 on STREAM_ERROR); its flag byte is never written.  Never allocates.
int stream(StringSpec* token, StringSpec* text, SyntaxTable* table);

// Sets every class of `table` to the first action whose code is `act` (class 0 for
// ACT_CONTINUE, or when the table has no such action).
void clertb(SyntaxTable* table, uint32_t act);
// The same for the characters of `set` only.
void plugtb(SyntaxTable* table, uint32_t act, const StringSpec& set);
// 1 when the first character of `subject` (which must not be empty) occurs in `set`.
int any(const StringSpec& subject, const StringSpec& set);
