// The compiler's front end below the statement: reading source lines into the line buffer,
// INCLUDE files, classifying lines, control lines, continuation across lines, the listing
// and the compilation error report.  Tested by tests/programs/compiler/.
//
// The line buffer is resident: 8 bytes of prefix (the left number field), the 1024-byte text
// area with room for the blank the reader appends, and the right number field at 1033.
// text_spec always looks into the text area while source is compiled, and listing_line
// covers the prefix and the line.
#include <cstdio>
#include <cstring>

#include "compiler/compiler_internal.h"
#include "core/arena.h"
#include "core/storage.h"
#include "core/symtab.h"
#include "interp/errors.h"
#include "interp/numconv.h"
#include "io/io.h"

namespace {

constexpr uint32_t kTextArea = 8;       // offset of the text in the line buffer
constexpr uint32_t kRecordBytes = 1024; // longest record read
constexpr uint32_t kRightField = 1033;  // the right number field, far past any text
constexpr uint32_t kRightPad = 1040;    // listing_line is padded to here before the number

// The caret line of an error report; made at first use, as long as the line buffer.
uint32_t g_marker = 0;

// IncludeRecord: link to the enclosing record, the including file's &LINE and &FILE.
enum : uint32_t { IR_LINK = 8, IR_LINE = 16, IR_FILE = 24, INCLUDE_RECORD_BODY = 24 };

inline uint8_t* line_buffer() { return arena_bytes(g_res.line_buffer); }
inline bool listing() { return R().listing_flag.a != 0; }

void drop_first_char() {
  StringSpec& t = R().text_spec;
  t.set_off(t.off() + 1);
  t.len -= 1;
}

void blank_number_fields() {
  if (!listing()) return;
  memset(line_buffer(), ' ', 8);
  memset(line_buffer() + kRightField, ' ', 8);
}

void write_number_field(int32_t n) {
  if (!listing()) return;
  char digits[16];
  const int k = snprintf(digits, sizeof digits, "%d", n);
  const uint32_t len = k > 0 ? static_cast<uint32_t>(k) : 0;
  blank_number_fields();
  if (R().list_left_flag.a != 0) {
    memcpy(line_buffer(), digits, len < 8 ? len : 8);
    return;
  }
  StringSpec& line = R().listing_line;
  io_pad(&line, kRightPad);
  memcpy(line_buffer() + kRightField, digits, len);
  if (line.len < kRightField + len) line.len = kRightField + len;
}

// ---- Control lines.

enum class Arg { kNone, kOther, kBreak };

// Skips blanks before an argument: kNone when the line ends (or a ";" ends the control
// line), kOther when an argument starts, kBreak for any other break character.
Arg skip_to_argument() {
  if (scan(FRWDTB) != STREAM_STOPPED) return Arg::kNone;
  if (stream_kind() == BRK_OTHER) return Arg::kOther;
  return stream_kind() == BRK_EOS ? Arg::kNone : Arg::kBreak;
}

// The next word (up to a blank or ";"), upper-cased, or "" when it is too long to be one of
// the known words.
void read_word(char (&word)[16]) {
  (void)scan(LBLXTB);
  const StringSpec& t = R().token_spec;
  word[0] = '\0';
  if (t.len >= sizeof word) return;
  const char* p = spec_chars(t);
  for (uint32_t i = 0; i < t.len; i++)
    word[i] = p[i] >= 'a' && p[i] <= 'z' ? static_cast<char>(p[i] - 32) : p[i];
  word[t.len] = '\0';
}

// An integer argument scanned with `table`: true with the value when it is one.
bool integer_argument(SyntaxTable& table, uint32_t want_kind, Descriptor* value) {
  const int r = scan(table);
  if (r == STREAM_ERROR) return false;
  if (r == STREAM_STOPPED && stream_kind() != want_kind) return false;
  return spcint(value, R().token_spec) != 0;
}

// A quoted literal argument: true with token_spec narrowed to its text.
bool literal_argument() {
  if (scan(ELEMTB) != STREAM_STOPPED || stream_kind() != ELEM_LITERAL) return false;
  StringSpec& t = R().token_spec;
  t.set_off(t.off() + 1);
  t.len -= 2;
  return true;
}

void include_file() {
  WorkCells& c = R();
  if (skip_to_argument() != Arg::kOther || !literal_argument()) fatal_error(ERR_INCLUDE);
  StringSpec name = c.token_spec;  // in the resident line buffer: it never moves
  switch (io_include(5, &name)) {
    case 0:
      fatal_error(ERR_INCLUDE_OPEN);
    case 1:
      return;  // already included: the line is ignored
    default:
      break;
  }
  while (name.len > 0 && spec_chars(name)[name.len - 1] == ' ') name.len--;
  const Descriptor rec = block_new(INCLUDE_RECORD_BODY, TYPE_INTERNAL);
  *D(rec.a, IR_LINK) = c.include_stack;
  *D(rec.a, IR_LINE) = kw(KW_LINE);
  *D(rec.a, IR_FILE) = kw(KW_FILE);
  c.include_stack = rec;
  kw(KW_FILE) = make_var(name);
  kw(KW_LINE) = int_descr(0);
}

void line_directive() {
  if (skip_to_argument() != Arg::kOther) return;
  Descriptor n;
  if (!integer_argument(INTGTB, ELEM_INTEGER, &n)) fatal_error(ERR_LINE);
  kw(KW_LINE) = int_descr(static_cast<int32_t>(static_cast<uint32_t>(n.i()) - 1));
  if (skip_to_argument() != Arg::kOther) return;
  if (!literal_argument()) fatal_error(ERR_LINE);
  kw(KW_FILE) = make_var(R().token_spec);
}

// Carries out the control line after its "-".  Unknown words are ignored.
void control_line() {
  WorkCells& c = R();
  if (skip_to_argument() != Arg::kOther) return;
  char word[16];
  read_word(word);
  auto is = [&](const char* w) { return strcmp(word, w) == 0; };
  if (is("LIST")) {
    c.listing_flag = int_descr(1);
    if (skip_to_argument() == Arg::kOther) {
      read_word(word);
      c.list_left_flag = int_descr(is("LEFT") ? 1 : 0);
    }
  } else if (is("UNLIST")) {
    c.listing_flag = int_descr(0);
  } else if (is("EJECT")) {
    if (listing()) io_printf(6, "\f");
  } else if (is("ERRORS")) {
    c.stop_on_errors_flag = int_descr(0);
  } else if (is("NOERRORS")) {
    c.stop_on_errors_flag = int_descr(1);
  } else if (is("CASE") || is("PLUSOPS")) {
    const bool case_word = is("CASE");
    Descriptor n = int_descr(0);
    const Arg a = skip_to_argument();
    if (a == Arg::kBreak) return;
    if (a == Arg::kOther && !(case_word ? integer_argument(ELEMTB, ELEM_INTEGER, &n)
                                        : integer_argument(INTGTB, ELEM_INTEGER, &n)))
      return;
    if (case_word) kw(KW_CASE) = n;
    else c.plusops_flag = n;
  } else if (is("EXECUTE")) {
    c.execute_flag = int_descr(1);
  } else if (is("NOEXECUTE")) {
    c.execute_flag = int_descr(0);
  } else if (is("INCLUDE") || is("COPY")) {
    include_file();
  } else if (is("LINE")) {
    line_directive();
  }
}

// One step of FORRUN: true when a continuation line is ready for FORWRD, false when the
// statement has ended (break_type BRK_EOS).
bool forrun_step() {
  if (!has_source_unit()) {
    set_break_type(BRK_EOS);
    return false;
  }
  for (;;) {
    list_source_line();
    if (!read_source_line()) break;
    if (scan(CARDTB) == STREAM_RUNOUT) continue;
    const int k = NEWCRD();
    if (k == NEWCRD_CONTINUE) return true;
    if (k == NEWCRD_STATEMENT) break;  // the new statement stays in the buffer
  }
  set_break_type(BRK_EOS);
  return false;
}

}  // namespace

bool read_source_line() {
  WorkCells& c = R();
  for (;;) {
    c.text_spec.len = kRecordBytes;
    c.text_spec.w1 = 0;
    c.text_spec.set_off(kTextArea);
    c.text_spec.d = Descriptor::make(g_res.line_buffer, 0, 0);
    const int r = io_read(5, &c.text_spec);
    if (r == IO_RECORD) {
      kw(KW_LINE) = int_descr(kwi(KW_LINE) + 1);
      c.listing_line = spec_at(g_res.line_buffer, c.text_spec.len + kTextArea);
      return true;
    }
    if (r != IO_EOF) break;
    if (c.include_stack.a != 0) {
      const uint32_t rec = c.include_stack.a;
      kw(KW_LINE) = *D(rec, IR_LINE);
      kw(KW_FILE) = *D(rec, IR_FILE);
      c.include_stack = *D(rec, IR_LINK);
      continue;
    }
    StringSpec name;
    if (io_file(5, &name)) {
      kw(KW_FILE) = make_var(name);
      kw(KW_LINE) = int_descr(0);
    }
  }
  c.text_spec.len = 0;
  c.listing_line.len = 0;
  return false;
}

int NEWCRD() {
  // A comment or control line lists with blank number fields, but after ";" on a statement
  // line the fields hold that statement's number and stay.
  const bool whole_line = R().text_spec.off() == kTextArea;
  switch (stream_kind()) {
    case CARD_COMMENT:
      if (whole_line) blank_number_fields();
      return NEWCRD_CONSUMED;
    case CARD_CONTROL:
      drop_first_char();
      control_line();
      if (whole_line) blank_number_fields();
      return NEWCRD_CONSUMED;
    case CARD_CONTINUE:
      drop_first_char();
      write_number_field(R().statement_count.i());
      return NEWCRD_CONTINUE;
    case CARD_STATEMENT:
      write_number_field(R().statement_count.i() + 1);
      return NEWCRD_STATEMENT;
    default:
      return COMP3();
  }
}

int FORWRD() {
  // A loop, not a recursion through FORRUN: any number of blank continuation lines.
  for (;;) {
    const int r = scan(FRWDTB);
    if (r == STREAM_STOPPED) {
      set_break_type(stream_kind());
      return 2;
    }
    if (r != STREAM_RUNOUT) return 1;
    if (!forrun_step()) return 2;
  }
}

int FORRUN() { return forrun_step() ? FORWRD() : 2; }

void list_source_line() {
  WorkCells& c = R();
  if (!listing() || c.listing_line.len == 0) return;
  int ok;
  io_print(&ok, 6, &c.listing_line);
}

void compile_error_report(int m) {
  WorkCells& c = R();
  if (!c.compiling_flag.a) return;
  if (g_marker == 0) g_marker = resident_bytes(LINE_BUFFER_BYTES);

  int ok;
  if (c.listing_line.len != 0) {
    // The caret stands under the first character not consumed; tabs are copied so that it
    // lines up under the same tab stops.
    uint32_t pos = c.text_spec.d.a == g_res.line_buffer ? c.text_spec.off() : kTextArea;
    if (pos > c.listing_line.len) pos = c.listing_line.len;
    if (pos < kTextArea) pos = kTextArea;
    uint8_t* mark = arena_bytes(g_marker);
    const uint8_t* line = line_buffer();
    memset(mark, ' ', kTextArea);
    for (uint32_t i = kTextArea; i < pos; i++) mark[i] = line[i] == '\t' ? '\t' : ' ';
    mark[pos] = '^';
    const StringSpec marker = spec_at(g_marker, pos + 1);
    io_print(&ok, 7, &c.listing_line);
    io_print(&ok, 7, &marker);
    if (listing()) {
      io_print(&ok, 6, &c.listing_line);
      io_print(&ok, 6, &marker);
    }
  }
  int32_t line = kwi(KW_LINE);
  const char* text = compiler_msg_text(m);
  if (listing()) io_printf(6, "%v:%d: *** %s\n\n", &kw(KW_FILE), &line, text);
  io_printf(7, "%v:%d: *** %s\n\n", &kw(KW_FILE), &line, text);
}
