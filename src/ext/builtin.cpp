// The linked-in library: the table of functions LOAD finds without opening a library, and the
// start-up prototypes loaded before the first source line is compiled.
// Tested by tests/unit/ext_test.cpp and tests/programs/ext/.
//
// The COM automation functions exist only where COM does.  On POSIX they are neither in the
// table nor among the start-up prototypes, so COM_LOAD and its kin are undefined functions
// (error 5 when called) unless a program loads functions of those names from a library.
#include <cstring>

#include "core/resident.h"
#include "ext/ext.h"

namespace {

struct LinkedIn {
  const char* name;
  ExternalFn entry;
};

constexpr LinkedIn kLinkedIn[] = {
    {"HOST", pml::HOST},
    {"EXIT", pml::EXIT},
    {"SQRT", pml::SQRT},
    {"EXP", pml::EXP},
    {"LOG", pml::LOG},
    {"CHOP", pml::CHOP},
    {"SIN", pml::SIN},
    {"COS", pml::COS},
    {"TAN", pml::TAN},
    {"FILE", pml::FILE2},
    {"DELETE", pml::DELETE},
    {"RENAME", pml::RENAME},
    {"IO_FINDUNIT", pml::IO_FINDUNIT},
    {"SSET", pml::SSET},
    {"SERV_LISTEN", pml::SERV_LISTEN},
    {"ORD", pml::ORD},
    {"LOGIC", pml::LOGIC},
    {"DBM_OPEN", pml::DBM_OPEN},
    {"DBM_CLOSE", pml::DBM_CLOSE},
    {"DBM_STORE", pml::DBM_STORE},
    {"DBM_FETCH", pml::DBM_FETCH},
    {"DBM_FIRSTKEY", pml::DBM_FIRSTKEY},
    {"DBM_NEXTKEY", pml::DBM_NEXTKEY},
    {"DBM_DELETE", pml::DBM_DELETE},
    {"DBM_ERROR", pml::DBM_ERROR},
    {"DBM_CLEARERR", pml::DBM_CLEARERR},
};

// LOGIC and the DBM functions are linked in but left for programs to LOAD.
constexpr const char* pm_prototypes[] = {
    "HOST()",
    "EXIT()",
    "SQRT(REAL)REAL",
    "EXP(REAL)REAL",
    "LOG(REAL)REAL",
    "CHOP(REAL)REAL",
    "SIN(REAL)REAL",
    "COS(REAL)REAL",
    "TAN(REAL)REAL",
    "FILE(STRING)STRING",
    "DELETE(STRING)STRING",
    "RENAME(STRING)STRING",
    "IO_FINDUNIT()INTEGER",
    "SSET(INTEGER,INTEGER,INTEGER,INTEGER)INTEGER",
    "SERV_LISTEN(STRING,STRING,STRING)INTEGER",
    "ORD(STRING)INTEGER",
};

}  // namespace

ExternalFn pml_find(const char* name) {
  for (const LinkedIn& l : kLinkedIn)
    if (strcmp(l.name, name) == 0) return l.entry;
  return nullptr;
}

int getpmproto(std::string_view* proto, int index) {
  constexpr int n = sizeof pm_prototypes / sizeof pm_prototypes[0];
  if (index < 0 || index >= n) return 0;
  *proto = pm_prototypes[index];
  return 1;
}

// Each load is allowed one recoverable error, which fails that load only (leaving &ERRTYPE
// and &ERRTEXT set) and lets start-up go on.  May collect.
void load_builtin_externals() {
  std::string_view proto;
  for (int i = 0; getpmproto(&proto, i); i++) {
    kw(KW_ERRLIMIT) = int_descr(kwi(KW_ERRLIMIT) + 1);
    (void)load_prototype(proto, {});
    kw(KW_ERRLIMIT) = int_descr(0);
  }
}
