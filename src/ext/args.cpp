// Reading the arguments of the linked-in functions and storing their results.
// Tested by tests/unit/ext_test.cpp.
#include <cstring>

#include "core/symtab.h"
#include "ext/ext.h"
#include "interp/numconv.h"

// An index at or past nargs yields the null string, so callers see an omitted trailing argument
// exactly as an explicit null one.
Descriptor ext_arg(const Descriptor* args, unsigned nargs, unsigned i) {
  return i < nargs ? args[i] : NULL_STRING;
}

bool ext_string(const Descriptor& d, std::string_view* out) {
  // No conversion here: an INTEGER or REAL fails and leaves *out untouched.
  if (d.v() != TYPE_STRING) return false;
  *out = d.a == 0 ? std::string_view{} : string_view_of(d);
  return true;
}

bool ext_text(const Descriptor& d, std::string* out) {
  StringSpec s;
  switch (d.v()) {
    case TYPE_STRING: {
      std::string_view v;
      (void)ext_string(d, &v);
      // Copies the characters out of the arena, so *out stays valid after later allocations move
      // the block.
      out->assign(v);
      return true;
    }
    case TYPE_INTEGER:
      intspc(&s, d.i());
      out->assign(spec_chars(s), s.len);
      return true;
    case TYPE_REAL:
      realst(&s, d.r());
      out->assign(spec_chars(s), s.len);
      return true;
    default:
      return false;
  }
}

bool ext_cstring(const Descriptor& d, size_t max, std::string* out) {
  if (!ext_text(d, out)) return false;
  // max excludes the terminator. An embedded NUL is refused because C calls would stop there,
  // reading "a\0b" as "a"; *out is already overwritten by then.
  return out->size() <= max && memchr(out->data(), '\0', out->size()) == nullptr;
}

bool ext_int(const Descriptor& d, int32_t* out) {
  switch (d.v()) {
    case TYPE_INTEGER:
      *out = d.i();
      return true;
    case TYPE_REAL:
      *out = real_to_int(d.r());
      return true;
    case TYPE_STRING: {
      Descriptor n;
      if (!spcint(&n, spec_of(d))) return false;
      *out = n.i();
      return true;
    }
    default:
      return false;
  }
}

// The text goes into the shared return buffer and *result gets only its token, so the next
// returned string replaces it.
int ext_return_string(Descriptor* result, std::string_view text) {
  retstring_internal(result, text.data(), text.size());
  return 1;
}
