// PUTIN and PUTOUT: the transfers of input- and output-associated names.
// Tested by tests/programs/io/.
#include "io/assoc.h"

#include <cstring>

#include "aggregates/dtrep.h"
#include "core/stack.h"
#include "core/storage.h"
#include "core/symtab.h"
#include "interp/errors.h"
#include "interp/numconv.h"
#include "interp/interp.h"
#include "io/io.h"
#include "platform/platform.h"

uint64_t g_input_filter[4], g_output_filter[4];

namespace {
void fill_filter(uint64_t* filter, const Descriptor& list) {
  for (int i = 0; i < 4; i++) filter[i] = 0;
  const uint32_t body = D(list.a)->v();
  for (uint32_t k = 16; k <= body; k += 16) {
    const uint32_t h = (D(list.a, k)->a >> 3) & 255;
    filter[h >> 6] |= uint64_t{1} << (h & 63);
  }
}
}  // namespace

void assoc_filters_rebuild() {
  fill_filter(g_input_filter, R().input_assoc);
  fill_filter(g_output_filter, R().output_assoc);
}

int PUTIN(Descriptor* result) {
  WorkCells& c = R();
  const int unit = D(stack_at(0).a, 8)->i();
  const int32_t reclen = D(stack_at(0).a, 16)->i();
  const uint32_t n = reclen > 0 ? static_cast<uint32_t>(reclen) : 1;
  // The record is read straight into a reserved string block; nothing allocates between the
  // reservation and its commit, so the operands may be taken off the stack now.
  const Descriptor area = convar(n);
  const Descriptor name = stack_at(1);
  g_sp -= 16;
  StringSpec buf = spec_at(area.a + SB_CHARS, n);
  c.read_count.a++;
  const int r = io_read(unit, &buf);
  if (r != IO_RECORD) {
    c.string_reserved = int_descr(0);
    // A read broken by an interrupt ends the run as the interrupt, not as a reading error.
    if (g_pending_signal) SYSCUT();
    return r == IO_EOF ? EXIT_FAIL : raise_error(ERR_READING);
  }
  uint32_t len = buf.len;
  const char* p = reinterpret_cast<const char*>(arena_bytes(area.a + SB_CHARS));
  if (kwi(KW_TRIM) != 0)
    while (len > 0 && p[len - 1] != '\0' && strchr(" \t\n\v\f\r", p[len - 1]) != nullptr) len--;
  if (static_cast<int64_t>(len) > kwi(KW_MAXLNGTH)) {
    c.string_reserved = int_descr(0);
    return raise_error(ERR_STRING_OVERFLOW);
  }
  Descriptor value;
  if (name.v() == TYPE_KEYWORD_NAME) {
    const bool ok = spcint(&value, spec_at(area.a + SB_CHARS, len));
    c.string_reserved = int_descr(0);
    if (!ok) return raise_error(ERR_ILLEGAL_TYPE);
  } else if (len == 0) {
    c.string_reserved = int_descr(0);
    value = NULL_STRING;
  } else {
    D(area.a)->set_v(len);
    value = commit_string(area);
  }
  // The store itself triggers no output association and no value trace.
  *D(name.a, 8) = value;
  *result = value;
  return EXIT_NAME;
}

int PUTOUT(Descriptor* result) {
  const Descriptor iob = stack_at(0);
  const Descriptor value = stack_at(1);
  StringSpec text{};
  switch (value.v()) {
    case TYPE_STRING:
      text = spec_of(value);
      break;
    case TYPE_INTEGER:
      intspc(&text, value.i());
      break;
    default:
      text = dtrep_spec(value);  // may collect: re-read the operands afterwards
      break;
  }
  int ok = 0;
  io_print(&ok, D(stack_at(0).a, 8)->i(), &text);
  (void)iob;
  g_sp -= 16;
  if (!ok) {
    // A write that failed because of a fatal signal (broken pipe, file-size limit) ends the
    // run as that signal.
    if (g_pending_signal) SYSCUT();
    return raise_error(ERR_OUTPUT);
  }
  R().write_count.a++;
  *result = NULL_STRING;
  return EXIT_NAME;
}
