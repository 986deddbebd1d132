// The DBM functions: key/value database files through the ndbm interface (GNU dbm's
// compatibility library), each open database known to the program by a small integer handle.
// Tested by tests/unit/ext_test.cpp and tests/programs/ext/.
#include "ext/ext.h"

#include <fcntl.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "ext/handles.h"

#ifdef QUILLO_HAVE_NDBM
extern "C" {  // the library's header declares C functions without saying so
#include <ndbm.h>
}
#endif

namespace {

#ifdef QUILLO_HAVE_NDBM

HandleTable* dbm_files = nullptr;

DBM* database(unsigned nargs, const Descriptor* args) {
  int32_t handle;
  if (!ext_int(ext_arg(args, nargs, 0), &handle)) return nullptr;
  return static_cast<DBM*>(lookup_handle(dbm_files, handle));
}

// A key or value: the characters of the argument (the null string as no pointer).  The
// datum points into the arena and is valid until the next allocation, which none of these
// functions makes.
bool datum_of(const Descriptor& d, datum* out, std::string* scratch) {
  std::string_view s;
  if (ext_string(d, &s)) {
    out->dptr = s.empty() ? nullptr : const_cast<char*>(s.data());
    out->dsize = static_cast<int>(s.size());
    return true;
  }
  if (!ext_text(d, scratch)) return false;
  out->dptr = scratch->data();
  out->dsize = static_cast<int>(scratch->size());
  return true;
}

int return_datum(Descriptor* result, const datum& d) {
  if (d.dptr == nullptr) return 0;
  return ext_return_string(result, std::string_view(d.dptr, static_cast<size_t>(d.dsize)));
}

// "R", "W", "C" in either case: read-only unless W; creation only with W.
bool open_flags(const std::string& flags, int* oflags) {
  bool write = false, create = false;
  for (char c : flags) {
    switch (c) {
      case 'r': case 'R': break;
      case 'w': case 'W': write = true; break;
      case 'c': case 'C': create = true; break;
      default: return false;
    }
  }
  *oflags = !write ? O_RDONLY : create ? O_RDWR | O_CREAT : O_RDWR;
  return true;
}

// An integer literal (decimal, octal with a leading 0, hexadecimal with 0x); 0 means 0660.
bool open_mode(const Descriptor& d, mode_t* mode) {
  long v;
  if (d.v() == TYPE_INTEGER) {
    v = d.i();
  } else {
    std::string text;
    if (!ext_cstring(d, 64, &text)) return false;
    char* end = nullptr;
    v = strtol(text.c_str(), &end, 0);
    if (v == 0 && *end != '\0') return false;
  }
  if (v < 0) return false;
  *mode = v == 0 ? 0660 : static_cast<mode_t>(v);
  return true;
}

#endif  // QUILLO_HAVE_NDBM

}  // namespace

namespace pml {

#ifdef QUILLO_HAVE_NDBM

int DBM_OPEN(Descriptor* result, unsigned nargs, Descriptor* args) {
  std::string file, flags;
  int oflags;
  mode_t mode;
  if (!ext_cstring(ext_arg(args, nargs, 0), 1023, &file) || file.empty() ||
      !ext_cstring(ext_arg(args, nargs, 1), 64, &flags) || !open_flags(flags, &oflags) ||
      !open_mode(ext_arg(args, nargs, 2), &mode))
    return 0;
  DBM* db = dbm_open(file.data(), oflags, mode);  // the library declares a char*
  if (db == nullptr) return 0;
  const int32_t handle = new_handle(&dbm_files, db);
  if (handle == 0) {
    dbm_close(db);
    return 0;
  }
  return ext_return_int(result, handle);
}

int DBM_CLOSE(Descriptor* result, unsigned nargs, Descriptor* args) {
  int32_t handle;
  if (!ext_int(ext_arg(args, nargs, 0), &handle)) return 0;
  DBM* db = static_cast<DBM*>(lookup_handle(dbm_files, handle));
  if (db == nullptr) return 0;
  remove_handle(dbm_files, handle);
  dbm_close(db);
  return ext_return_null(result);
}

int DBM_STORE(Descriptor* result, unsigned nargs, Descriptor* args) {
  DBM* db = database(nargs, args);
  datum key, value;
  std::string k, v;
  int32_t replace = 0;
  if (db == nullptr || !datum_of(ext_arg(args, nargs, 1), &key, &k) ||
      !datum_of(ext_arg(args, nargs, 2), &value, &v) ||
      (nargs > 3 && !is_null(args[3]) && !ext_int(args[3], &replace)))
    return 0;
  const int rc = dbm_store(db, key, value, replace != 0 ? DBM_REPLACE : DBM_INSERT);
  return rc < 0 ? 0 : ext_return_int(result, rc);
}

int DBM_FETCH(Descriptor* result, unsigned nargs, Descriptor* args) {
  DBM* db = database(nargs, args);
  datum key;
  std::string k;
  if (db == nullptr || !datum_of(ext_arg(args, nargs, 1), &key, &k)) return 0;
  return return_datum(result, dbm_fetch(db, key));
}

int DBM_FIRSTKEY(Descriptor* result, unsigned nargs, Descriptor* args) {
  DBM* db = database(nargs, args);
  return db != nullptr ? return_datum(result, dbm_firstkey(db)) : 0;
}

int DBM_NEXTKEY(Descriptor* result, unsigned nargs, Descriptor* args) {
  DBM* db = database(nargs, args);
  return db != nullptr ? return_datum(result, dbm_nextkey(db)) : 0;
}

int DBM_DELETE(Descriptor* result, unsigned nargs, Descriptor* args) {
  DBM* db = database(nargs, args);
  datum key;
  std::string k;
  if (db == nullptr || !datum_of(ext_arg(args, nargs, 1), &key, &k)) return 0;
  return dbm_delete(db, key) == 0 ? ext_return_int(result, 0) : 0;
}

int DBM_ERROR(Descriptor* result, unsigned nargs, Descriptor* args) {
  (void)result, (void)nargs, (void)args;
  return 0;
}

int DBM_CLEARERR(Descriptor* result, unsigned nargs, Descriptor* args) {
  return database(nargs, args) != nullptr ? ext_return_null(result) : 0;
}

#else  // Built without an ndbm library: every database call fails.

int DBM_OPEN(Descriptor*, unsigned, Descriptor*) { return 0; }
int DBM_CLOSE(Descriptor*, unsigned, Descriptor*) { return 0; }
int DBM_STORE(Descriptor*, unsigned, Descriptor*) { return 0; }
int DBM_FETCH(Descriptor*, unsigned, Descriptor*) { return 0; }
int DBM_FIRSTKEY(Descriptor*, unsigned, Descriptor*) { return 0; }
int DBM_NEXTKEY(Descriptor*, unsigned, Descriptor*) { return 0; }
int DBM_DELETE(Descriptor*, unsigned, Descriptor*) { return 0; }
int DBM_ERROR(Descriptor*, unsigned, Descriptor*) { return 0; }
int DBM_CLEARERR(Descriptor*, unsigned, Descriptor*) { return 0; }

#endif

}  // namespace pml
