// LOAD, UNLOAD and LNKFNC: external functions from the linked-in library or from shared
// libraries opened at run time, and the table of loaded functions behind their handles.
// Tested by tests/unit/ext_test.cpp and tests/programs/ext/.
//
// A loaded function's block holds an ExternalDefinition: the handle, one type descriptor per
// declared argument and the result type.  The handle is a slot number with the slot's
// generation, never an address: OPSYN may have copied the definition to other names, and a
// copy that outlives UNLOAD must fail cleanly instead of reaching a freed record.
#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "compiler/syntab.h"
#include "core/arena.h"
#include "core/proctab.h"
#include "core/resident.h"
#include "core/stack.h"
#include "core/storage.h"
#include "core/symtab.h"
#include "ext/ext.h"
#include "interp/argval.h"
#include "interp/errors.h"
#include "interp/numconv.h"

namespace {

// A loaded function, on the process heap.  `handle` is the one its slot gave out.
struct LoadedFunction {
  LoadedFunction* next;
  uint32_t handle;
  ExternalFn entry;
  void* library;  // from dlopen; null for linked-in functions
  char name[1];   // allocated with the record
};

LoadedFunction* loaded_functions = nullptr;  // newest first

// Slots of the handle space.  A slot's generation moves on each time its record is freed; a
// slot whose generation has used up its 16 bits is retired, so no (slot, generation) pair is
// ever given out twice.
struct Slot {
  LoadedFunction* record;
  uint16_t generation;
  bool retired;
};
constexpr uint32_t kMaxSlots = 0xFFFF;
Slot* slots = nullptr;
uint32_t slot_count = 0, slot_capacity = 0;

uint32_t handle_of(uint32_t index, uint16_t generation) {
  return (uint32_t{generation} << 16) | (index + 1);
}

Slot* slot_of(uint32_t handle) {
  const uint32_t index = (handle & 0xFFFF) - 1;
  if ((handle & 0xFFFF) == 0 || index >= slot_count) return nullptr;
  Slot* s = &slots[index];
  return s->record != nullptr && s->generation == (handle >> 16) ? s : nullptr;
}

// A free slot for the record: its handle, or 0 when the handle space is exhausted.
uint32_t take_slot(LoadedFunction* record) {
  for (uint32_t i = 0; i < slot_count; i++)
    if (slots[i].record == nullptr && !slots[i].retired) {
      slots[i].record = record;
      return handle_of(i, slots[i].generation);
    }
  if (slot_count == kMaxSlots) return 0;
  if (slot_count == slot_capacity) {
    uint32_t grown = slot_capacity == 0 ? 16 : slot_capacity * 2;
    if (grown > kMaxSlots) grown = kMaxSlots;
    auto* p = static_cast<Slot*>(realloc(slots, grown * sizeof(Slot)));
    if (p == nullptr) return 0;
    slots = p;
    slot_capacity = grown;
  }
  slots[slot_count] = Slot{record, 0, false};
  return handle_of(slot_count++, 0);
}

void release_slot(uint32_t handle) {
  Slot* s = slot_of(handle);
  if (s == nullptr) return;
  s->record = nullptr;
  if (s->generation == 0xFFFF) s->retired = true;
  else s->generation++;
}

// The library file for LOAD's second argument.  dlopen searches its own path for a bare
// name, so a file found in the current directory is named with "./".
std::string library_path(const char* library) {
  const char* env = getenv("SNOLIB");
  const std::string dir = env != nullptr ? env : "/usr/local/lib/quillo";
  if (library == nullptr || *library == '\0') return dir + "/snolib.so";
  if (library[0] == '/') return library;
  struct stat st;
  if (stat(library, &st) == 0) return strchr(library, '/') ? library : std::string("./") + library;
  return dir + "/" + library;
}

}  // namespace

int load(uint32_t* handle, const char* name, const char* library) {
  ExternalFn entry = pml_find(name);
  void* lib = nullptr;
  if (entry == nullptr) {
    // Every symbol the module needs is bound now, so a module with an unresolved reference
    // makes LOAD fail instead of ending the process at its first call.
    lib = dlopen(library_path(library).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) return 0;
    void* sym = dlsym(lib, name);
    if (sym == nullptr) {
      dlclose(lib);
      return 0;
    }
    entry = reinterpret_cast<ExternalFn>(sym);
  }
  const size_t n = strlen(name);
  auto* rec = static_cast<LoadedFunction*>(malloc(sizeof(LoadedFunction) + n));
  uint32_t h = rec != nullptr ? take_slot(rec) : 0;
  if (h == 0) {
    free(rec);
    if (lib != nullptr) dlclose(lib);
    return 0;
  }
  rec->next = loaded_functions;
  rec->handle = h;
  rec->entry = entry;
  rec->library = lib;
  memcpy(rec->name, name, n + 1);
  loaded_functions = rec;
  *handle = h;
  return 1;
}

void unload(const char* name) {
  for (LoadedFunction** link = &loaded_functions; *link != nullptr; link = &(*link)->next) {
    LoadedFunction* rec = *link;
    if (strcmp(rec->name, name) != 0) continue;
    *link = rec->next;
    release_slot(rec->handle);
    if (rec->library != nullptr) dlclose(rec->library);
    free(rec);
    return;
  }
}

int callx(Descriptor* result, Descriptor* args, unsigned nargs, uint32_t handle) {
  Slot* s = slot_of(handle);
  if (s == nullptr) return 0;
  return s->record->entry(result, nargs, args);
}

namespace {

struct Prototype {
  std::string name;
  std::vector<std::string> types;  // one per declared argument; empty: no type
  std::string result;
};

std::string chars_of(const StringSpec& s) {
  return s.len == 0 ? std::string() : std::string(spec_chars(s), s.len);
}

void advance(StringSpec* text, uint32_t n) {
  text->len -= n;
  text->set_off(text->off() + n);
}

// NAME(TYPE,...)RESULT.  Reads the prototype without allocating in the arena, so the
// StringSpecs into the prototype string stay valid throughout.  False: erroneous.
bool parse_prototype(const Descriptor& proto, Prototype* p) {
  StringSpec text = spec_of(proto), token{};
  if (text.len == 0) return false;
  if (stream(&token, &text, &VARATB) != STREAM_STOPPED || R().stream_type.a != PROTO_LPAREN)
    return false;
  p->name = chars_of(token);
  advance(&text, 1);
  for (;;) {
    const int r = stream(&token, &text, &VARATB);
    if (r == STREAM_RUNOUT) return false;
    if (r == STREAM_STOPPED) {
      const uint32_t stop = R().stream_type.a;
      if (stop == PROTO_LPAREN) return false;
      p->types.push_back(chars_of(token));
      advance(&text, 1);
      if (stop == PROTO_RPAREN) break;
      continue;
    }
    // Text that is not a type name up to the next separator is an argument of no type.
    const char* s = spec_chars(text);
    uint32_t i = 0;
    while (i < text.len && s[i] != ',' && s[i] != ')') {
      if (s[i] == '(') return false;
      i++;
    }
    if (i == text.len) return false;
    const char sep = s[i];
    p->types.emplace_back();
    advance(&text, i + 1);
    if (sep == ')') break;
  }
  p->result = chars_of(text);
  return true;
}

void fold(std::string* s) {
  for (char& c : *s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
}

// The type-code descriptor of a data-type name, or zero.  May collect.
Descriptor type_code(const std::string& name) {
  if (name.empty()) return ZERO_DESCR;
  Descriptor var = make_string(name);
  Descriptor at;
  if (!locapv(&at, R().type_list, var)) return ZERO_DESCR;
  return *D(at.a, 8);
}

// LOAD from step 2 on: f[0] the prototype, f[1] the library (both strings).  May collect.
int load_from(StackFrame& f) {
  Prototype p;
  if (!parse_prototype(f[0], &p)) return raise_error(ERR_PROTOTYPE);
  if (kwi(KW_CASE) != 0) {
    fold(&p.name);
    for (std::string& t : p.types) fold(&t);
    fold(&p.result);
  }
  std::string library;
  const bool library_ok = ext_cstring(f[1], 4095, &library);

  // Type descriptors carry no pointers, so plain locals may hold them across allocations.
  std::vector<Descriptor> types;
  for (const std::string& t : p.types) types.push_back(type_code(t));
  const Descriptor result_type = type_code(p.result);
  const uint32_t m = static_cast<uint32_t>(types.size());

  f[2] = findex(make_string(p.name));
  f[3] = block_new(8 * (m + 2), TYPE_INTERNAL);
  const uint32_t def = f[3].a;
  *D(def, 8) = ZERO_DESCR;  // no valid handle until the function is found
  for (uint32_t i = 0; i < m; i++) *D(def, 16 + 8 * i) = types[i];
  *D(def, 16 + 8 * m) = result_type;
  // The old definition, whatever it was, is replaced in place: every call site compiled for
  // the name sees the new function.
  *D(f[2].a) = Descriptor::make(PROC_LNKFNC, FLAG_FUNC, m);
  *D(f[2].a, 8) = f[3];

  uint32_t handle = 0;
  if (!library_ok || !load(&handle, p.name.c_str(), library.c_str())) return EXIT_FAIL;
  D(f[3].a, 8)->a = handle;
  return EXIT_VALUE;
}

// Converts an argument in place to the declared type: false when it has no such form.
// May collect.
bool convert_arg(Descriptor* d, uint32_t want) {
  const Descriptor v = *d;
  Descriptor n;
  switch (want) {
    case TYPE_INTEGER:
      if (v.v() == TYPE_REAL) {
        *d = int_descr(real_to_int(v.r()));
        return true;
      }
      if (v.v() != TYPE_STRING) return false;
      if (spcint(&n, spec_of(v))) {
        *d = n;
        return true;
      }
      if (!spreal(&n, spec_of(v))) return false;
      *d = int_descr(real_to_int(n.r()));
      return true;
    case TYPE_REAL:
      if (v.v() == TYPE_INTEGER) {
        *d = real_descr(static_cast<float>(v.i()));
        return true;
      }
      if (v.v() != TYPE_STRING) return false;
      if (spcint(&n, spec_of(v))) {
        *d = real_descr(static_cast<float>(n.i()));
        return true;
      }
      if (!spreal(&n, spec_of(v))) return false;
      *d = n;
      return true;
    case TYPE_STRING:
      if (v.v() != TYPE_INTEGER && v.v() != TYPE_REAL) return false;
      return to_string(v, d);
    default:
      return false;
  }
}

// The value an external function handed back, checked: integers, reals, the null string, a
// linked string issued during this call, or one of the arguments unchanged.  Anything else
// (a pointer the function made up) fails the call rather than reaching the collector.
// May collect.
int deliver(const Descriptor& res, const Descriptor& preset, uint32_t token_before,
            const Descriptor* originals, uint32_t count, Descriptor* result) {
  switch (res.v()) {
    case TYPE_INTEGER:
    case TYPE_REAL:
      *result = Descriptor::make(res.a, 0, res.v());
      return EXIT_VALUE;
    case TYPE_LINKED_STRING: {
      if (res.a == 0 || res.a != linked_token() || linked_token() == token_before)
        return EXIT_FAIL;
      const std::string_view text = linked_text();
      if (text.size() > static_cast<uint32_t>(kwi(KW_MAXLNGTH)))
        return raise_error(ERR_STRING_OVERFLOW);
      *result = make_string(text.data(), static_cast<uint32_t>(text.size()));
      return EXIT_VALUE;
    }
    case TYPE_STRING:
      if (res.a == 0) {
        *result = NULL_STRING;
        return EXIT_VALUE;
      }
      break;
    default:
      break;
  }
  // A result left as preset for a type with no zero value reads as the null string.
  if (same(res, preset)) {
    *result = NULL_STRING;
    return EXIT_VALUE;
  }
  for (uint32_t i = 0; i < count; i++)
    if (same(res, originals[i])) {
      *result = res;
      return EXIT_VALUE;
    }
  return EXIT_FAIL;
}

}  // namespace

int LOAD(Descriptor* result) {
  StackFrame f(4);
  if (VARVAL(&f[0]) == EXIT_FAIL) return EXIT_FAIL;
  if (VARVAL(&f[1]) == EXIT_FAIL) return EXIT_FAIL;
  const int rc = load_from(f);
  if (rc == EXIT_VALUE) *result = NULL_STRING;
  return rc;
}

int load_prototype(std::string_view proto, std::string_view library) {
  StackFrame f(4);
  f[0] = make_string(proto);
  f[1] = make_string(library);
  return load_from(f);
}

int UNLOAD(Descriptor* result) {
  StackFrame f(2);
  if (VARVUP(&f[0]) == EXIT_FAIL) return EXIT_FAIL;
  const std::string name(string_view_of(f[0]));
  if (!name.empty()) {
    f[1] = findex(f[0]);
    *D(f[1].a) = Descriptor::make(PROC_UNDF, FLAG_FUNC, 0);
    *D(f[1].a, 8) = f[0];
    unload(name.c_str());
  }
  *result = NULL_STRING;
  return EXIT_VALUE;
}

int LNKFNC(Descriptor* result) {
  const Descriptor call = R().current_call;
  const uint32_t written = call.v();
  const Descriptor def = *D(call.a, 8);
  if (!def.has(FLAG_PTR) || def.v() != TYPE_INTERNAL) return EXIT_FAIL;
  const uint32_t declared = D(def.a)->v() / 8 - 2;
  const uint32_t count = written > declared ? written : declared;
  // [0] the definition; [1 .. count] the arguments; [count + 1 .. 2 count] the copies the
  // function receives, so that it cannot disturb the values the result is checked against.
  StackFrame f(1 + 2 * count);
  f[0] = def;
  for (uint32_t i = 0; i < written; i++) {
    if (ARGVAL(&f[1 + i]) == EXIT_FAIL) return EXIT_FAIL;
    if (i >= declared) continue;
    const uint32_t want = D(f[0].a, 16 + 8 * i)->v();
    if (want != 0 && want != f[1 + i].v() && !convert_arg(&f[1 + i], want))
      return raise_error(ERR_ILLEGAL_TYPE);
  }
  for (uint32_t i = 0; i < count; i++) f[1 + count + i] = f[1 + i];
  const Descriptor preset = *D(f[0].a, 16 + 8 * declared);
  Descriptor res = preset;
  Descriptor none = NULL_STRING;
  const uint32_t token_before = linked_token();
  const int ok = callx(&res, count != 0 ? &f[1 + count] : &none, count, D(f[0].a, 8)->a);
  // Whatever the function wrote into its copies is dropped before anything can collect.
  for (uint32_t i = 0; i < count; i++) f[1 + count + i] = NULL_STRING;
  if (!ok) return EXIT_FAIL;
  return deliver(res, preset, token_before, &f[1], count, result);
}

namespace {
const ProcRegistration kRegistration{
    {PROC_LOAD, LOAD}, {PROC_UNLOAD, UNLOAD}, {PROC_LNKFNC, LNKFNC}};
}  // namespace
