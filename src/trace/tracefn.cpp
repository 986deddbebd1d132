// TRACE and STOPTR, the trace handler TRPHND, and the built-in tracers VALTR, FNEXTR, FENTR,
// LABTR and KEYTR with the trace lines they print.
// Tested by tests/programs/trace/.
//
// A registered trace is a pair (key, trace block) in its type's trace list.  The trace block is
// a five-descriptor CODE block holding one call, tracer(key, tag), with both arguments as
// literals; TRPHND makes it the code being executed and lets the interpreter's own calling
// machinery run it, so a programmer's trace function is called exactly like any other.
#include <cstring>
#include <string_view>

#include "aggregates/dtrep.h"
#include "core/arena.h"
#include "core/proctab.h"
#include "core/stack.h"
#include "core/storage.h"
#include "core/symtab.h"
#include "interp/argval.h"
#include "interp/interp.h"
#include "interp/numconv.h"
#include "io/io.h"
#include "platform/platform.h"
#include "trace/trace.h"

namespace {

// ---- Trace lines.

// Variable text (names and shown values) that reaches this many characters is not printed.
constexpr uint32_t kTextLimit = 1960;
// Room for the longest printable variable text plus the prefix (whose file name is not
// limited) and the time; anything beyond the buffer is dropped, never written past it.
constexpr uint32_t kLineBytes = 8192;

// The line is assembled in a resident buffer: it never moves, so each piece is copied in
// straight after whatever produced it, and the pieces may come from allocating conversions.
uint32_t line_buffer() {
  static uint32_t buffer = 0;
  if (buffer == 0) buffer = resident_bytes(kLineBytes);
  return buffer;
}

class TraceLine {
 public:
  // Starts with the prefix "FILE:LINE stmt STNO: " of the statement being executed.
  TraceLine() {
    put_string(kw(KW_FILE));
    put(":");
    put_int(kwi(KW_LINE));
    put(" stmt ");
    put_int(kwi(KW_STNO));
    put(": ");
  }

  void put(std::string_view s) { append(s.data(), static_cast<uint32_t>(s.size())); }
  void put_int(int32_t n) {
    StringSpec s;
    intspc(&s, n);
    append(spec_chars(s), s.len);
  }
  // The characters of a STRING value (the null string adds nothing).
  void put_string(const Descriptor& s) {
    const std::string_view t = string_view_of(s);
    append(t.data(), static_cast<uint32_t>(t.size()));
  }
  // A name or label: counted against the limit.
  void put_name(const Descriptor& s) {
    counted_ += string_length(s);
    put_string(s);
  }
  // A value as traces show it: a STRING quoted, an INTEGER in decimal, anything else in its
  // printable form.  Every text but an integer's counts against the limit.  May collect.
  void put_value(const Descriptor& v) {
    switch (v.v()) {
      case TYPE_STRING:
        counted_ += string_length(v);
        put("'");
        put_string(v);
        put("'");
        return;
      case TYPE_INTEGER:
        put_int(v.i());
        return;
      default: {
        const Descriptor text = DTREP(v);
        counted_ += string_length(text);
        put_string(text);
        return;
      }
    }
  }

  // Ends the line with ", time = T" (CPU milliseconds since execution began) and writes it as
  // one record to the standard output unit, or the complaint when the text is too long.
  void finish() {
    const int unit = D(g_res.io_blocks, 8 + 32)->i();  // the standard OUTPUT IoBlock
    if (counted_ >= kTextLimit) {
      io_printf(unit, "***PRINT REQUEST TOO LONG***\n");
      return;
    }
    put(", time = ");
    StringSpec t;
    realst(&t, mstime() - R().exec_start.r());
    append(spec_chars(t), t.len);
    const StringSpec line = spec_at(line_buffer(), len_);
    int ok = 0;
    io_print(&ok, unit, &line);
  }

 private:
  void append(const char* p, uint32_t n) {
    // Text past the limit is never printed, so it need not be kept either.
    if (counted_ >= kTextLimit) return;
    if (n > kLineBytes - len_) n = kLineBytes - len_;
    if (n == 0) return;  // the null string's text is no pointer at all
    memcpy(arena_bytes(line_buffer() + len_), p, n);
    len_ += n;
  }

  uint32_t len_ = 0;
  uint32_t counted_ = 0;
};

// VALTR1: "N = value", N the variable's name, or the tag when the key is not a natural
// variable (an element or a keyword); the value is the name's current content.  name and tag
// are roots.  May collect.
void VALTR1(const Descriptor& name, const Descriptor& tag) {
  TraceLine line;
  line.put_name(name.v() == TYPE_STRING ? name : tag);
  line.put(" = ");
  StackFrame f(1);
  f[0] = *D(name.a, 8);
  line.put_value(f[0]);
  line.finish();
}

// ---- Registration.

// The trace-type record of type t: its trace list at +8, its built-in tracer call at +16.
uint32_t type_record(TraceType t) { return D(R().trace_type_list.a, 8 + 16 * t)->a; }

// The records a type name stands for: one, or CALL and RETURN for FUNCTION.  False for an
// unknown name.  A null type means VALUE.
bool records_of(const Descriptor& type, uint32_t records[2], int* count) {
  *count = 1;
  if (is_null(type)) {
    records[0] = type_record(TT_VALUE);
    return true;
  }
  if (same(type, R().str_function)) {
    records[0] = type_record(TT_CALL);
    records[1] = type_record(TT_RETURN);
    *count = 2;
    return true;
  }
  Descriptor at;
  if (!locapv(&at, R().trace_type_list, type)) return false;
  records[0] = D(at.a, 8)->a;
  return true;
}

// TRACEP: registers (key, trace block) in the record's list, replacing the block of an
// existing pair for the key.  key, tag and fn (the function name, or null for the type's
// built-in tracer) are roots.  May collect.
void TRACEP(uint32_t record, const Descriptor& key, const Descriptor& tag, const Descriptor& fn) {
  StackFrame f(2);  // tracer call, trace block
  if (is_null(fn)) {
    f[0] = *D(record, 16);
  } else {
    f[0] = findex(fn);
    f[0].set_v(2);
  }
  f[1] = block_new(40, TYPE_CODE);
  const Descriptor lit = internal_call(IF_LIT, 1);
  Descriptor* code = D(f[1].a, 8);
  code[0] = f[0];
  code[1] = lit;
  code[2] = key;
  code[3] = lit;
  code[4] = tag;
  Descriptor pair;
  if (locapt(&pair, *D(record, 8), key)) {
    *D(pair.a, 16) = f[1];
    return;
  }
  const Descriptor grown = augatl(*D(record, 8), key, f[1]);
  *D(record, 8) = grown;
}

// Empties the pair of key in the record's list: false when there is none.
bool clear_trace(uint32_t record, const Descriptor& key) {
  Descriptor pair;
  if (!locapt(&pair, *D(record, 8), key)) return false;
  *D(pair.a, 8) = ZERO_DESCR;
  *D(pair.a, 16) = ZERO_DESCR;
  return true;
}

// The name and type arguments shared by TRACE and STOPTR.  Exit 2, or 1 when one failed.
int name_and_type(Descriptor* name, Descriptor* type) {
  if (IND(name) != EXIT_NAME) return EXIT_FAIL;
  if (VARVUP(type) != EXIT_NAME) return EXIT_FAIL;
  return EXIT_NAME;
}

// VALTR2: the shared body of VALTR (value lines) and FNEXTR (return lines): the key as a name
// and the tag as a string.
int VALTR2(Descriptor* result, bool return_line) {
  StackFrame f(2);
  if (IND(&f[0]) != EXIT_NAME) return EXIT_FAIL;
  if (VARVAL(&f[1]) != EXIT_NAME) return EXIT_FAIL;
  if (return_line)
    FNEXT1(f[0], kw(KW_RTNTYPE));
  else
    VALTR1(f[0], f[1]);
  *result = NULL_STRING;
  return EXIT_VALUE;
}

}  // namespace

// ---- The procedures.

int TRACE(Descriptor* result) {
  StackFrame f(4);  // name, type, tag, function
  if (name_and_type(&f[0], &f[1]) == EXIT_FAIL) return EXIT_FAIL;
  if (ARGVAL(&f[2]) != EXIT_NAME) return EXIT_FAIL;
  if (VARVUP(&f[3]) != EXIT_NAME) return EXIT_FAIL;
  uint32_t records[2];
  int count;
  if (!records_of(f[1], records, &count)) return raise_error(ERR_ILLEGAL_ARG);
  for (int i = 0; i < count; i++) TRACEP(records[i], f[0], f[2], f[3]);
  *result = NULL_STRING;
  return EXIT_VALUE;
}

int STOPTR(Descriptor* result) {
  StackFrame f(2);  // name, type
  if (name_and_type(&f[0], &f[1]) == EXIT_FAIL) return EXIT_FAIL;
  uint32_t records[2];
  int count;
  if (!records_of(f[1], records, &count)) return raise_error(ERR_ILLEGAL_ARG);
  // For FUNCTION a missing CALL trace leaves everything in place; a missing RETURN trace
  // fails after the CALL trace is gone.
  for (int i = 0; i < count; i++)
    if (!clear_trace(records[i], f[0])) return EXIT_FAIL;
  *result = NULL_STRING;
  return EXIT_VALUE;
}

void TRPHND() {
  WorkCells& c = R();
  kw(KW_TRACE) = int_descr(kwi(KW_TRACE) - 1);
  {
    // Everything a tracer could disturb that the traced statement still needs: the statement
    // keywords, the execution position, the interpreter's registers and the general scratch
    // cells.  &TRACE is saved after the decrement, so the firing counts.
    Descriptor* const cells[] = {
        &kw(KW_FILE),     &kw(KW_LINE),    &kw(KW_LASTNO),    &kw(KW_STNO),
        &kw(KW_LASTLINE), &kw(KW_LASTFILE), &kw(KW_RTNTYPE),  &kw(KW_TRACE),
        &kw(KW_FTRACE),   &c.fail_offset,  &c.exec_base,      &c.exec_offset,
        &c.current_call,  &c.interp_result, &c.xarg,          &c.yarg,
        &c.error_action,  &c.scratch[0],   &c.scratch[1],     &c.scratch[2],
        &c.scratch[3],    &c.scratch[4],   &c.scratch[5],     &c.scratch[6],
        &c.scratch[7],
    };
    constexpr uint32_t n = sizeof cells / sizeof cells[0];
    StackFrame saved(n + 1);  // the cells, then the tracer's result
    for (uint32_t i = 0; i < n; i++) saved[i] = *cells[i];
    kw(KW_TRACE) = int_descr(0);
    kw(KW_FTRACE) = int_descr(0);
    c.exec_base = *D(stack_at(n + 1).a, 16);  // the pair's trace block
    c.exec_offset = int_descr(0);
    // The tracer's exit does not matter: failure or success, the traced statement goes on.
    (void)call_function(code_next(), &saved[n]);
    for (uint32_t i = 0; i < n; i++) *cells[i] = saved[i];
  }
  (void)pop();
}

void FENTR3(const Descriptor& fname) {
  StackFrame f(3);  // function name, definition block, argument value
  f[0] = fname;
  TraceLine line;
  line.put("level ");
  line.put_int(kwi(KW_FNCLEVEL));
  line.put(" call of ");
  line.put_name(f[0]);
  line.put("(");
  // The formal arguments are the names after the entry label and the function name in the
  // definition block; the procedure descriptor's v counts them.
  Descriptor fn;
  uint32_t formals = 0;
  if (find_function(f[0], &fn) && D(fn.a)->a == PROC_DEFFNC) {
    formals = D(fn.a)->v();
    f[1] = *D(fn.a, 8);
  }
  for (uint32_t i = 0; i < formals; i++) {
    if (i > 0) line.put(",");
    f[2] = *D(D(f[1].a, 8 + 8 * (2 + i))->a, SB_VALUE);
    line.put_value(f[2]);
  }
  line.put(")");
  line.finish();
}

void FNEXT1(const Descriptor& fname, const Descriptor& rtntype) {
  StackFrame f(3);  // function name, return type, result value
  f[0] = fname;
  f[1] = rtntype;
  TraceLine line;
  line.put("level ");
  line.put_int(kwi(KW_FNCLEVEL) - 1);
  line.put(" ");
  line.put_string(f[1]);
  line.put(" of ");
  line.put_name(f[0]);
  if (!same(f[1], R().str_freturn)) {
    line.put(" = ");
    f[2] = *D(f[0].a, SB_VALUE);
    line.put_value(f[2]);
  }
  line.finish();
}

int VALTR(Descriptor* result) { return VALTR2(result, false); }
int FNEXTR(Descriptor* result) { return VALTR2(result, true); }

int FENTR(Descriptor* result) {
  StackFrame f(2);  // function name, tag
  if (VARVAL(&f[0]) != EXIT_NAME) return EXIT_FAIL;
  if (ARGVAL(&f[1]) != EXIT_NAME) return EXIT_FAIL;
  FENTR3(f[0]);
  *result = NULL_STRING;
  return EXIT_VALUE;
}

int LABTR(Descriptor* result) {
  StackFrame f(2);  // label, tag
  if (VARVAL(&f[0]) != EXIT_NAME) return EXIT_FAIL;
  if (ARGVAL(&f[1]) != EXIT_NAME) return EXIT_FAIL;
  TraceLine line;
  line.put("transfer to ");
  line.put_name(f[0]);
  line.finish();
  *result = NULL_STRING;
  return EXIT_VALUE;
}

// "&K = value" for a keyword of either list (the name is a string, as the trace key is).
int KEYTR(Descriptor* result) {
  StackFrame f(3);  // keyword name, tag, value
  if (VARVAL(&f[0]) != EXIT_NAME) return EXIT_FAIL;
  if (ARGVAL(&f[1]) != EXIT_NAME) return EXIT_FAIL;
  Descriptor at;
  if (!locapv(&at, R().unprot_kw_list, f[0]) && !locapv(&at, R().prot_kw_list, f[0]))
    return raise_error(ERR_UNKNOWN_KEYWORD);
  f[2] = *D(at.a, 8);
  TraceLine line;
  line.put("&");
  line.put_name(f[0]);
  line.put(" = ");
  line.put_value(f[2]);
  line.finish();
  *result = NULL_STRING;
  return EXIT_VALUE;
}

namespace {
const ProcRegistration kRegistration{
    {PROC_TRACE, TRACE}, {PROC_STOPTR, STOPTR}, {PROC_VALTR, VALTR}, {PROC_FNEXTR, FNEXTR},
    {PROC_FENTR, FENTR}, {PROC_LABTR, LABTR},   {PROC_KEYTR, KEYTR}};
}  // namespace
