// SCAN (the match statement), SCNR (the set-up of one match), NMD (the conditional
// assignments of a successful match), and the scanner state shared by nesting levels: the
// top of the PatternStack, the pending part of the NamingList and the cached character tables.
// The engine itself is SCIN1 (engine.cpp).
// Tested by tests/programs/pattern/ and tests/unit/pattern_test.cpp.
#include <cstring>
#include <string_view>

#include "core/resident.h"
#include "core/stack.h"
#include "core/storage.h"
#include "core/symtab.h"
#include "interp/argval.h"
#include "interp/interp.h"
#include "interp/numconv.h"
#include "ops/ops.h"
#include "pattern/pattern.h"
#include "pattern/pattern_internal.h"

uint32_t g_hist_last = 0;
uint32_t g_name_base = 0, g_name_end = 0;
Descriptor* g_set_cache = nullptr;

void scan_prepare() {
  if (g_set_cache) return;
  g_hist_last = g_res.pstack_start;
  gc_add_stack_root(g_res.pstack_start, &g_hist_last);
  const uint32_t cells = resident_block(16);
  gc_add_root(cells);
  g_set_cache = D(cells, 8);
}

NestedScan::NestedScan() {
  scan_prepare();
  hist_ = g_hist_last;
  base_ = g_name_base;
  end_ = g_name_end;
  g_name_base = g_name_end;
}

NestedScan::~NestedScan() {
  g_hist_last = hist_;
  g_name_base = base_;
  g_name_end = end_;
}

Descriptor substring_var(const Descriptor* subject, uint32_t start, uint32_t len) {
  if (len == 0) return NULL_STRING;
  if (start == 0 && len == string_length(*subject)) return *subject;
  if (SB_CHARS + start <= V_MAX) {
    StringSpec s{};
    s.len = len;
    s.set_off(SB_CHARS + start);
    s.d = Descriptor::make(subject->a, FLAG_PTR, TYPE_STRING);
    return make_var(s);
  }
  // The offset field cannot reach this far into a huge subject: copy instead.
  const Descriptor r = convar(len);
  memcpy(arena_bytes(r.a + SB_CHARS), arena_bytes(subject->a + SB_CHARS + start), len);
  return commit_string(r);
}

StringSpec transient_spec(const Descriptor& subject, uint32_t start, uint32_t len) {
  StringSpec s{};
  s.len = len;
  s.d = Descriptor::make(subject.a + SB_CHARS + start, 0, 0);
  return s;
}

bool string_search(const Descriptor& subject, const Descriptor& pattern, uint32_t* at) {
  const std::string_view s = string_view_of(subject), p = string_view_of(pattern);
  if (kwi(KW_ANCHOR) != 0) {
    if (s.size() < p.size() || s.compare(0, p.size(), p) != 0) return false;
    *at = 0;
    return true;
  }
  const size_t pos = s.find(p);
  if (pos == std::string_view::npos) return false;
  *at = static_cast<uint32_t>(pos);
  return true;
}

int SCNR(Descriptor* pattern, const Descriptor* subject, uint32_t* start, uint32_t* cursor) {
  scan_prepare();
  const uint32_t slen = string_length(*subject);
  // The mode is fixed for the whole match, nested sub-patterns included, so that the length
  // fields every node relies on are judged by one rule from the first node to the last.
  const bool fullscan = kwi(KW_FULLSCAN) != 0;
  const uint32_t least = lvalue(pattern->a);
  if (!fullscan && slen < least) return EXIT_FAIL;
  g_name_end = g_name_base;
  ScanRun run{pattern, subject, 0, slen, 0, 0, 1, fullscan, false};
  const uint32_t at = g_hist_last + 8;
  if (at > g_res.pstack_limit) return raise_error_action(ERR_PATTERN_OVERFLOW, 3);
  HistoryEntry* e = history_at(at);
  if (kwi(KW_ANCHOR) != 0) {
    e->resume = Descriptor::make(P_BARRIER, FLAG_FUNC, 0);
  } else {
    run.retries = fullscan ? slen + 1 : slen - least + 1;
    e->resume = Descriptor::make(P_RETRY, FLAG_FUNC, 0);
  }
  e->saved = ZERO_DESCR;
  e->lenfail = Descriptor::make(1, 0, 0);
  g_hist_last = at + 16;
  const int exit = SCIN(run);
  *start = run.start;
  *cursor = run.cursor;
  return exit;
}

int NMD() {
  StackFrame f(3);  // name, subject, value
  for (uint32_t pos = g_name_base; pos < g_name_end; pos += NAMING_ENTRY) {
    const Descriptor* e = D(R().scan_block.a, 8 + pos);
    const uint32_t start = e[0].a, len = e[0].v();
    f[1] = e[1];
    f[0] = e[2];
    // A match run by the evaluation, by a trace function or by an error's trace function
    // stacks its entries above ours.
    NestedScan nest;
    if (static_cast<int64_t>(len) > kwi(KW_MAXLNGTH)) return raise_error(ERR_STRING_OVERFLOW);
    if ((f[0].v() == TYPE_EXPRESSION || f[0].a == 0) && !resolve_name(&f[0])) return EXIT_FAIL;
    if (f[0].v() == TYPE_KEYWORD_NAME) {
      if (!spcint(&f[2], transient_spec(f[1], start, len))) return raise_error(ERR_ILLEGAL_TYPE);
    } else {
      f[2] = substring_var(&f[1], start, len);
    }
    if (assign_through(&f[0], &f[2]) == EXIT_FAIL) return EXIT_FAIL;
  }
  return EXIT_NAME;
}

MatchScope::MatchScope() {
  scan_prepare();
  hist_ = g_hist_last;
}

MatchScope::~MatchScope() {
  // Entries of a finished match are dead; clearing them lets the collector free the subjects
  // they name.
  if (g_name_end > g_name_base)
    memset(arena_bytes(R().scan_block.a + 8 + g_name_base), 0, g_name_end - g_name_base);
  g_name_end = g_name_base;
  g_hist_last = hist_;
}

int SCAN(Descriptor* result) {
  StackFrame f(2);  // subject, pattern
  if (ARGVAL(&f[0]) == EXIT_FAIL) return EXIT_FAIL;
  if (PATVAL(&f[1]) == EXIT_FAIL) return EXIT_FAIL;
  R().match_count.a++;
  if (f[0].v() != TYPE_STRING && !to_string(f[0], &f[0])) return raise_error(ERR_ILLEGAL_TYPE);
  if (f[1].v() == TYPE_STRING) {
    uint32_t at;
    if (!string_search(f[0], f[1], &at)) return EXIT_FAIL;
    *result = f[1];
    return EXIT_VALUE;
  }
  MatchScope scope;
  uint32_t start, cursor;
  if (SCNR(&f[1], &f[0], &start, &cursor) != EXIT_NAME) return EXIT_FAIL;
  if (NMD() == EXIT_FAIL) return EXIT_FAIL;
  *result = substring_var(&f[0], start, cursor - start);
  return EXIT_VALUE;
}

namespace {
const ProcRegistration kRegistration{{PROC_SCAN, SCAN}};
}  // namespace
