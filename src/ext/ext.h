// External functions: the loaded-function table behind LOAD, UNLOAD and LNKFNC, the
// linked-in library and the helpers its functions share.  Not for use outside src/ext/.
//
// An external function is called with a result cell (preset to the declared result type), the
// number of argument descriptors and the address of the first.  It returns nonzero for
// success.  The arguments lie on the SystemStack and nothing in the arena is allocated while
// the function runs, so the function may read them freely; a string result is handed back as
// a linked string through retstring and copied into the arena by the caller.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/descriptor.h"

using ExternalFn = int (*)(Descriptor* result, unsigned nargs, Descriptor* args);

// ---- The loaded-function table (load.cpp).
// A handle names a LoadedFunction by its slot and the slot's generation; it fits a
// descriptor's a without being an arena pointer.  0 is never a valid handle.
// Makes a record for `name`: its linked-in entry, or the symbol of that name in the library
// chosen by the search rules.  1 and *handle set, or 0.
int load(uint32_t* handle, const char* name, const char* library);
// Forgets the newest record of exactly this name and closes its library.
void unload(const char* name);
// Calls the function behind the handle: its return value, or 0 when the handle is stale.
int callx(Descriptor* result, Descriptor* args, unsigned nargs, uint32_t handle);

// ---- The linked-in library (builtin.cpp).
// The entry of a linked-in function, or null.
ExternalFn pml_find(const char* name);
// The index-th start-up prototype (from 0): 1 and the text, or 0 past the end.
int getpmproto(std::string_view* proto, int index);
// LOAD2 for a prototype given as text: the LOAD exit.  May collect.
int load_prototype(std::string_view proto, std::string_view library);

// ---- Linked strings (exports.cpp).
// Copies text into the process-wide return buffer and stores a linked-string descriptor for
// it in *result.  Ends the process if the buffer cannot be grown.
void retstring_internal(Descriptor* result, const char* text, size_t length);
// The token of the latest linked string (0: none yet); a linked-string result is honoured
// only when its a equals the token issued during that call.
uint32_t linked_token();
std::string_view linked_text();

// ---- Argument helpers for the library functions (args.cpp).  None of them allocates.
// The i-th argument, or the null string when fewer were passed.
Descriptor ext_arg(const Descriptor* args, unsigned nargs, unsigned i);
// The characters of a STRING value (empty for the null string); false for other types.
bool ext_string(const Descriptor& d, std::string_view* out);
// The text of a STRING, INTEGER or REAL value.
bool ext_text(const Descriptor& d, std::string* out);
// A path or command for the system: a STRING (or number) of at most max characters with no
// NUL byte.  Anything else is refused rather than shortened, so program data can never make
// the system act on a different name than the one it holds.
bool ext_cstring(const Descriptor& d, size_t max, std::string* out);
// An INTEGER, a REAL truncated, or a STRING holding an integer.
bool ext_int(const Descriptor& d, int32_t* out);
// Stores a string result (the null string for an empty text).
int ext_return_string(Descriptor* result, std::string_view text);
inline int ext_return_int(Descriptor* result, int32_t n) {
  *result = int_descr(n);
  return 1;
}
inline int ext_return_real(Descriptor* result, float x) {
  *result = real_descr(x);
  return 1;
}
inline int ext_return_null(Descriptor* result) {
  *result = NULL_STRING;
  return 1;
}

// ---- The linked-in functions, in the order of the linked-in table.
namespace pml {
int HOST(Descriptor* result, unsigned nargs, Descriptor* args);
int EXIT(Descriptor* result, unsigned nargs, Descriptor* args);
int SQRT(Descriptor* result, unsigned nargs, Descriptor* args);
int EXP(Descriptor* result, unsigned nargs, Descriptor* args);
int LOG(Descriptor* result, unsigned nargs, Descriptor* args);
int CHOP(Descriptor* result, unsigned nargs, Descriptor* args);
int SIN(Descriptor* result, unsigned nargs, Descriptor* args);
int COS(Descriptor* result, unsigned nargs, Descriptor* args);
int TAN(Descriptor* result, unsigned nargs, Descriptor* args);
int FILE2(Descriptor* result, unsigned nargs, Descriptor* args);
int DELETE(Descriptor* result, unsigned nargs, Descriptor* args);
int RENAME(Descriptor* result, unsigned nargs, Descriptor* args);
int IO_FINDUNIT(Descriptor* result, unsigned nargs, Descriptor* args);
int SSET(Descriptor* result, unsigned nargs, Descriptor* args);
int SERV_LISTEN(Descriptor* result, unsigned nargs, Descriptor* args);
int ORD(Descriptor* result, unsigned nargs, Descriptor* args);
int LOGIC(Descriptor* result, unsigned nargs, Descriptor* args);
int DBM_OPEN(Descriptor* result, unsigned nargs, Descriptor* args);
int DBM_CLOSE(Descriptor* result, unsigned nargs, Descriptor* args);
int DBM_STORE(Descriptor* result, unsigned nargs, Descriptor* args);
int DBM_FETCH(Descriptor* result, unsigned nargs, Descriptor* args);
int DBM_FIRSTKEY(Descriptor* result, unsigned nargs, Descriptor* args);
int DBM_NEXTKEY(Descriptor* result, unsigned nargs, Descriptor* args);
int DBM_DELETE(Descriptor* result, unsigned nargs, Descriptor* args);
int DBM_ERROR(Descriptor* result, unsigned nargs, Descriptor* args);
int DBM_CLEARERR(Descriptor* result, unsigned nargs, Descriptor* args);
}  // namespace pml
