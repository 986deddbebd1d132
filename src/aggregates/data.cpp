// Programmer-defined data types: DATA (DATDEF), the constructors (DEFDAT), the field
// accessors and VALUE (FIELD), and COPY.
// Tested by tests/programs/aggregates/.
//
// DATA checks its whole prototype before it changes anything, so an erroneous prototype
// leaves no half definition behind: no type code is used and no function is redefined.
#include <cstring>
#include <vector>

#include "aggregates/aggregates.h"
#include "compiler/syntab.h"
#include "core/proctab.h"
#include "core/resident.h"
#include "core/stack.h"
#include "core/storage.h"
#include "core/symtab.h"
#include "interp/argval.h"
#include "interp/errors.h"
#include "interp/numconv.h"

namespace {

// A name inside the prototype string: its position among the characters and its length
// (offsets, because the string may move once anything is allocated).
struct Token {
  uint32_t at, len;
};

// Scans one identifier at the start of *text (a specifier of a string's characters) with
// VARATB, and VARBTB after its first character.  Returns the stream result; the token is the
// identifier, possibly empty.
int scan_name(StringSpec* text, Token* token) {
  StringSpec t;
  const int r = stream(&t, text, &VARATB);
  if (r == STREAM_ERROR) return r;
  token->at = t.off() - SB_CHARS;
  token->len = t.len;
  return r;
}

// Parses "NAME(F1,...,Fn)" completely: the type name and the non-empty field names.
// False when the prototype is erroneous.  Never allocates.
bool parse_prototype(const Descriptor& proto, Token* type, std::vector<Token>* fields) {
  StringSpec text = spec_of(proto);
  if (scan_name(&text, type) != STREAM_STOPPED) return false;
  if (R().stream_type.a != PROTO_LPAREN || type->len == 0) return false;
  text.set_off(text.off() + 1);  // the "("
  text.len--;
  for (;;) {
    Token field;
    if (scan_name(&text, &field) != STREAM_STOPPED) return false;
    if (R().stream_type.a == PROTO_LPAREN) return false;
    if (field.len != 0) fields->push_back(field);
    const bool closed = R().stream_type.a == PROTO_RPAREN;
    text.set_off(text.off() + 1);  // the "," or ")"
    text.len--;
    if (closed) break;
  }
  return text.len == 0 && !fields->empty();
}

// The variable of a name in the prototype, folded to upper case when &CASE is non-zero.  The
// folding works on a new block, never on the prototype, which other values share.
// May collect.
Descriptor name_variable(Descriptor* proto, const Token& t) {
  const Descriptor r = convar(t.len);
  const char* src = reinterpret_cast<const char*>(arena_bytes(proto->a + SB_CHARS + t.at));
  char* dst = reinterpret_cast<char*>(arena_bytes(r.a + SB_CHARS));
  const bool fold = kwi(KW_CASE) != 0;
  for (uint32_t i = 0; i < t.len; i++) {
    const char ch = src[i];
    dst[i] = fold && ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch;
  }
  return commit_string(r);
}

inline Descriptor type_key(uint32_t type) { return Descriptor::make(0, 0, type); }

// Makes the function of the name (a root) an accessor of field `index` of `type`, adding to
// its field list when it is one already.  May collect.
void define_field(Descriptor* name, uint32_t type, uint32_t index) {
  StackFrame f(2);
  f[0] = findex(*name);
  const Descriptor offset = Descriptor::make(8 * index, 0, 0);
  if (is_field_function(f[0])) {
    f[1] = augatl(*D(f[0].a, 8), type_key(type), offset);
    *D(f[0].a, 8) = f[1];
    return;
  }
  f[1] = block_new(16, TYPE_INTERNAL);
  *D(f[1].a, 8) = type_key(type);
  *D(f[1].a, 16) = offset;
  *D(f[0].a) = Descriptor::make(PROC_FIELD, 0, 1);
  *D(f[0].a, 8) = f[1];
}

}  // namespace

bool is_field_function(const Descriptor& fn) { return D(fn.a)->a == PROC_FIELD; }

bool field_offset(const Descriptor& fields, uint32_t type, uint32_t* offset) {
  Descriptor at;
  if (!locapt(&at, fields, type_key(type))) return false;
  *offset = D(at.a, 16)->a;
  return true;
}

// DATA(prototype): a new type code, its name in the type list, a constructor and accessors.
int DATDEF(Descriptor* result) {
  StackFrame f(4);  // prototype, type name, definition block, scratch
  if (VARVAL(&f[0]) != EXIT_NAME) return EXIT_FAIL;
  Token type;
  std::vector<Token> fields;
  {
    // The type name is checked before the type limit, the fields after it.
    StringSpec text = spec_of(f[0]);
    if (scan_name(&text, &type) != STREAM_STOPPED ||
        R().stream_type.a != PROTO_LPAREN || type.len == 0)
      return raise_error(ERR_PROTOTYPE);
  }
  if (R().data_type_counter.i() + 1 > static_cast<int32_t>(TYPE_LAST_DATA))
    return raise_error(ERR_DATA_LIMIT);
  if (!parse_prototype(f[0], &type, &fields)) return raise_error(ERR_PROTOTYPE);

  // The prototype is sound: from here on the definition is made whole.
  f[1] = name_variable(&f[0], type);
  const uint32_t code = static_cast<uint32_t>(++R().data_type_counter.a);
  R().type_list = augatl(R().type_list, type_key(code), f[1]);
  const uint32_t n = static_cast<uint32_t>(fields.size());
  f[2] = block_new(8 * (2 + n), TYPE_INTERNAL);
  *D(f[2].a, 8) = type_key(code);
  *D(f[2].a, 16) = f[1];
  for (uint32_t i = 0; i < n; i++) {
    f[3] = name_variable(&f[0], fields[i]);
    *D(f[2].a, 24 + 8 * i) = f[3];
    define_field(&f[3], code, i);
  }
  f[3] = findex(f[1]);
  *D(f[3].a) = Descriptor::make(PROC_DEFDAT, FLAG_FUNC, n);
  *D(f[3].a, 8) = Descriptor::make(f[2].a, FLAG_PTR, code);
  *result = NULL_STRING;
  return EXIT_VALUE;
}

// The constructor of a DATA type: one value per field, missing ones null, extra ones
// evaluated and dropped.  The object is made first and filled as the arguments come, so a
// type of many fields needs no stack.
int DEFDAT(Descriptor* result) {
  StackFrame f(3);  // the call, the object, an argument
  f[0] = R().current_call;
  const uint32_t given = f[0].v();
  const uint32_t n = D(f[0].a)->v();
  const uint32_t code = D(f[0].a, 8)->v();
  f[1] = block_new(8 * n, code);
  for (uint32_t i = 0; i < n; i++) *D(f[1].a, 8 + 8 * i) = NULL_STRING;
  for (uint32_t i = 0; i < given; i++) {
    if (ARGVAL(&f[2]) != EXIT_NAME) return EXIT_FAIL;
    if (i < n) *D(f[1].a, 8 + 8 * i) = f[2];
  }
  *result = f[1];
  return EXIT_VALUE;
}

// A field accessor (and VALUE): the NAME of the object's field cell.
int FIELD(Descriptor* result) {
  StackFrame f(1);
  // The field list of the function called: evaluating the argument may redefine the name.
  f[0] = *D(R().current_call.a, 8);
  if (ARGVAL(result) != EXIT_NAME) return EXIT_FAIL;
  Descriptor x = *result;
  switch (x.v()) {
    case TYPE_STRING:
      if (is_null(x)) return raise_error(ERR_NULL_STRING);
      if (kwi(KW_CASE) != 0) x = vpxptr(x);
      break;
    case TYPE_INTEGER: {
      StringSpec s;
      intspc(&s, x.i());
      x = make_var(s);
      break;
    }
    default:
      break;
  }
  uint32_t offset;
  if (!field_offset(f[0], x.v(), &offset)) return raise_error(ERR_ILLEGAL_TYPE);
  // Names of variables and of cells stay what they are: the same descriptor keeps finding
  // the cell's associations and traces.
  if (x.v() == TYPE_STRING || x.v() == TYPE_NAME || x.v() == TYPE_KEYWORD_NAME)
    *result = x;
  else
    *result = Descriptor::make(x.a + offset, x.f(), TYPE_NAME);
  return EXIT_NAME;
}

// COPY(x): a shallow copy of an array, pattern, code block or object.
int COPY(Descriptor* result) {
  StackFrame f(1);
  if (ARGVAL(&f[0]) != EXIT_NAME) return EXIT_FAIL;
  const uint32_t type = f[0].v();
  const bool copyable = (type == TYPE_ARRAY || type == TYPE_PATTERN || type == TYPE_CODE ||
                         type >= TYPE_FIRST_DATA) &&
                        f[0].has(FLAG_PTR) && f[0].a != 0;
  if (!copyable) return raise_error(ERR_ILLEGAL_TYPE);
  const uint32_t body = D(block_title_of(f[0].a))->v();
  const Descriptor copy = block_new(body, type);
  const uint32_t title = block_title_of(f[0].a);
  memcpy(arena_bytes(copy.a + 8), arena_bytes(title + 8), body);
  *result = Descriptor::make(copy.a + (f[0].a - title), FLAG_PTR, type);
  return EXIT_VALUE;
}

namespace {
const ProcRegistration kRegistration{{PROC_DATDEF, DATDEF}, {PROC_DEFDAT, DEFDAT},
                                     {PROC_FIELD, FIELD},   {PROC_COPY, COPY}};
}  // namespace
