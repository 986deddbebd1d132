// Keyword references and the small built-ins TIME, DATE and CLEAR.
// Tested by tests/programs/interp/.
#include <ctime>
#include <cstdio>

#include "core/stack.h"
#include "core/symtab.h"
#include "interp/argval.h"
#include "interp/interp.h"

namespace {
// KEYN: an unprotected keyword yields its name, a protected one its value.
int KEYN(const Descriptor& name, Descriptor* result) {
  WorkCells& c = R();
  Descriptor at;
  // The name returned points at the list entry, whose value lies 8 bytes on; PUTIN stores through
  // a name at that same offset. The protected branch below copies the value instead, so its caller
  // gets no cell to assign to.
  if (locapv(&at, c.unprot_kw_list, name)) {
    *result = Descriptor::make(at.a, 0, TYPE_KEYWORD_NAME);
    return EXIT_NAME;
  }
  if (locapv(&at, c.prot_kw_list, name)) {
    *result = *D(at.a, 8);
    return EXIT_VALUE;
  }
  return raise_error(ERR_UNKNOWN_KEYWORD);
}

// KEYC: a keyword whose name is computed.
int KEYC(const Descriptor& call, Descriptor* result) {
  // INVOKE takes the function descriptor from the stack, not as an argument.
  push(call);
  switch (INVOKE(result)) {
    case EXIT_FAIL:
      return EXIT_FAIL;
    case EXIT_NAME: {
      // Copied because KEYN takes the name by reference and writes to *result.
      const Descriptor name = *result;
      return KEYN(name, result);
    }
    case EXIT_VALUE:
      return raise_error(ERR_NOT_VARIABLE);
    default:
      return EXIT_FAIL;
  }
}
}  // namespace

int KEYWRD(Descriptor* result) {
  const Descriptor d = code_next();
  return d.has(FLAG_FUNC) ? KEYC(d, result) : KEYN(d, result);
}

int TIME(Descriptor* result) {
  // The argument's value is overwritten below, but its failure still makes TIME fail.
  if (ARGVAL(result) == EXIT_FAIL) return EXIT_FAIL;
  *result = real_descr(mstime() - R().exec_start.r());
  return EXIT_VALUE;
}

// date: formats the local time by selector: 0 two-digit year, 2 ISO-like, else four-digit year.
uint32_t date(StringSpec* spec, const Descriptor& arg) {
  // An argument that is not an INTEGER counts as 1, even the string "2". For 5 March 2024,
  // selector 0 gives 03/05/24, 2 gives 2024-03-05 and 1 gives 03/05/2024, each followed by the
  // time.
  int32_t selector = arg.v() == TYPE_INTEGER ? arg.i() : 1;
  time_t now = time(nullptr);
  struct tm t;
  localtime_r(&now, &t);
  char* buf = reinterpret_cast<char*>(arena_bytes(g_res.date_buffer));
  int n;
  if (selector == 0)
    n = snprintf(buf, 64, "%02d/%02d/%02d %02d:%02d:%02d", t.tm_mon + 1, t.tm_mday,
                 t.tm_year % 100, t.tm_hour, t.tm_min, t.tm_sec);
  else if (selector == 2)
    n = snprintf(buf, 64, "%d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1,
                 t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  else
    n = snprintf(buf, 64, "%02d/%02d/%d %02d:%02d:%02d", t.tm_mon + 1, t.tm_mday,
                 t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
  *spec = spec_at(g_res.date_buffer, n < 0 ? 0 : static_cast<uint32_t>(n));
  return spec->len;
}

int DATE(Descriptor* result) {
  if (ARGVAL(result) == EXIT_FAIL) return EXIT_FAIL;
  StringSpec s;
  // *result still holds the argument here and is replaced only afterwards. The text sits in a
  // shared buffer that the next call of date overwrites.
  date(&s, *result);
  *result = make_var(s);
  return EXIT_VALUE;
}

int CLEAR(Descriptor* result) {
  if (ARGVAL(result) == EXIT_FAIL) return EXIT_FAIL;
  // Runs after the argument is evaluated, so that evaluation still sees the old values.
  symtab_for_each([](uint32_t v) { *D(v, SB_VALUE) = NULL_STRING; });
  *result = NULL_STRING;
  return EXIT_VALUE;
}

namespace {
const ProcRegistration kRegistration{
    {PROC_KEYWRD, KEYWRD}, {PROC_TIME, TIME}, {PROC_DATE, DATE}, {PROC_CLEAR, CLEAR}};
}  // namespace
