// The message table, the recoverable-error procedure FTERST and the fatal report.
#include "interp/errors.h"

#include "core/arena.h"
#include "core/proctab.h"
#include "core/resident.h"
#include "core/symtab.h"
#include "io/io.h"
#include "startup/startup.h"
#include "trace/trace.h"

namespace {
// Indexed by error number, so the order must follow ErrorNo. Slot 0 is the empty text for numbers
// out of range. A missing entry would leave a null pointer, which messages_init would hand to
// strlen.
constexpr const char* kErrorText[ERROR_COUNT + 1] = {
    "",
    "Illegal data type",
    "Error in arithmetic operation",
    "Erroneous array or table reference",
    "Null string in illegal context",
    "Undefined function or operation",
    "Erroneous prototype",
    "Unknown keyword",
    "Variable not present where required",
    "Entry point of function not label",
    "Illegal argument to primitive function",
    "Reading error",
    "Illegal i/o unit",
    "Limit on defined data types exceeded",
    "Negative number in illegal context",
    "String overflow",
    "Overflow during pattern matching",
    "Error in SNOBOL4 system",
    "Return from level zero",
    "Failure during goto evaluation",
    "Insufficient storage to continue",
    "Stack overflow",
    "Limit on statement execution exceeded",
    "Object exceeds size limit",
    "Undefined or erroneous goto",
    "Incorrect number of arguments",
    "Limit on compilation errors exceeded",
    "Erroneous END statement",
    "Execution of statement with compilation error",
    "Erroneous INCLUDE statement",
    "Cannot open INCLUDE file",
    "Erroneous LINE statement",
    "Missing END statement",
    "Output error",
};
// Indexed by CompilerMsg in the same way. Slot 0 is not copied to the resident table, because
// error slot 0 already serves there as the empty text.
constexpr const char* kCompilerText[COMPILER_MSG_COUNT + 1] = {
    "",
    "Erroneous label",
    "Previously defined label",
    "Erroneous subject",
    "Error in goto",
    "Illegal character in element",
    "Binary operator missing or in error",
    "Erroneous or missing break character",
    "Erroneous real number",
    "Improperly terminated statement",
    "Erroneous integer",
    "Unclosed literal",
};

uint32_t g_messages = 0;  // resident table of StringSpecs: errors 0..33, then diagnostics 1..11

StringSpec table_spec(uint32_t index) {
  return *reinterpret_cast<const StringSpec*>(arena_bytes(g_messages + 16 * index));
}

// Leaves the call's arguments unread in the code: INTERP resumes at the fail offset after a
// failure, so nothing has to step over them.
int UNDF(Descriptor*) { return raise_error(ERR_UNDEFINED); }
const ProcRegistration kRegistration{{PROC_UNDF, UNDF}};
}  // namespace

void messages_init() {
  const uint32_t n = ERROR_COUNT + 1 + COMPILER_MSG_COUNT;
  g_messages = resident_bytes(16 * (n + 1));
  g_res.messages = g_messages;
  for (uint32_t i = 0; i < n; i++) {
    // With 33 errors, i = 33 is still "Output error" and i = 34 takes kCompilerText[1], "Erroneous
    // label"; compiler_msg_spec(1) reads that same slot, 33 + 1.
    const char* t = i <= ERROR_COUNT ? kErrorText[i] : kCompilerText[i - ERROR_COUNT];
    uint32_t len = static_cast<uint32_t>(__builtin_strlen(t));
    uint32_t text = resident_bytes(len + 1);
    __builtin_memcpy(arena_bytes(text), t, len);
    auto* s = reinterpret_cast<StringSpec*>(arena_bytes(g_messages + 16 * i));
    *s = spec_at(text, len);
  }
}

const char* error_text(int n) { return n >= 1 && n <= ERROR_COUNT ? kErrorText[n] : ""; }
const char* compiler_msg_text(int m) {
  return m >= 1 && m <= COMPILER_MSG_COUNT ? kCompilerText[m] : "";
}
// A number out of range falls back to slot 0, which keeps the index inside the table.
// messages_init must have run first.
StringSpec error_spec(int n) { return table_spec(n >= 1 && n <= ERROR_COUNT ? n : 0); }
StringSpec compiler_msg_spec(int m) {
  return table_spec(m >= 1 && m <= COMPILER_MSG_COUNT ? ERROR_COUNT + m : 0);
}

void fatal_report() {
  io_flushall();
  int32_t type = kwi(KW_ERRTYPE), line = kwi(KW_LINE), stno = kwi(KW_STNO),
          level = kwi(KW_FNCLEVEL);
  io_printf(7, "%v:%d: Error %d in statement %d at level %d\n", &kw(KW_FILE), &line, &type,
            &stno, &level);
  // Set before the paths part, so both ways of ending the run have &CODE at 1.
  kw(KW_CODE) = int_descr(1);
  if (!R().storage_ready_flag.a) {
    io_printf(7, "Insufficient storage for initialization\n");
    endex(kwi(KW_ABEND));
  }
  io_printf(7, "%s\n", error_text(type));
  FTLEN2();
}

void fatal_error(int n) {
  // fatal_report takes the number from &ERRTYPE, not from an argument, so this store has to come
  // first.
  kw(KW_ERRTYPE) = int_descr(n);
  fatal_report();
}

int FTERST(Descriptor*) {
  // The limit is tested before it is lowered: with &ERRLIMIT at 1 this error is tolerated and
  // leaves 0, and the next one ends the run here.
  if (kwi(KW_ERRLIMIT) <= 0) fatal_report();
  kw(KW_ERRLIMIT) = int_descr(kwi(KW_ERRLIMIT) - 1);
  StringSpec s = error_spec(kwi(KW_ERRTYPE));
  kw(KW_ERRTEXT) = make_var(s);
  // The trace handler restores error_action, so a trace function cannot change the exit.
  if (kwi(KW_TRACE) > 0) trace_keyword_event(KW_ERRTYPE);
  int action = R().error_action.i();
  // Action 2, which raise_error sets, becomes exit 1, so the raiser fails; action 3 passes through
  // unchanged as exit 3.
  if (action == 1 || action == 2) return 1;
  return action;
}

int raise_error_action(int n, int action) {
  kw(KW_ERRTYPE) = int_descr(n);
  R().error_action = int_descr(action);
  // FTERST ignores its result argument, so r only fills the parameter.
  Descriptor r;
  return FTERST(&r);
}

int raise_error(int n) { return raise_error_action(n, 2); }

int COMP3() { fatal_error(ERR_SYSTEM); }
int ARGNER() { fatal_error(ERR_ARG_COUNT); }
void OVER() { fatal_error(ERR_STACK_OVERFLOW); }
