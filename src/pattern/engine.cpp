// SCIN1, the scanner engine: one loop that enters nodes, pushes a history entry for each, and
// backtracks through the entries; a switch on the node kind does each kind's work.
//
// The hot state (cursor, length limit, current node, links and lengths, length-failure flag,
// top of the PatternStack) lives in locals.  The pattern block and the subject are reached
// through root slots; the raw pointers derived from them are re-derived after anything that
// may allocate (RELOAD), and the PatternStack top is published in g_hist_last before it
// (SYNC), so that a collection sees the live entries and a nested match stacks its own above.
//
// Invariants a level relies on:
// - the bottom entry of every level is a P_RETRY (top level, unanchored) or a P_BARRIER, so
//   backtracking ends the level before it could reach the entries of another;
// - the SystemStack pushes of a level (start cursors of "." and "$" operands and of ARBNO
//   iterations) are balanced on every path that leaves the level with exit 1 or 2.
// Tested by tests/programs/pattern/ and tests/unit/pattern_test.cpp.
#include <cstring>
#include <string_view>

#include "compiler/syntab.h"
#include "core/resident.h"
#include "core/stack.h"
#include "core/symtab.h"
#include "interp/argval.h"
#include "interp/errors.h"
#include "pattern/pattern_internal.h"
#include "platform/platform.h"

namespace {

inline Descriptor history_kind(uint32_t kind) { return Descriptor::make(kind, FLAG_FUNC, 0); }
inline Descriptor flag_descr(uint32_t flag) { return Descriptor::make(flag, 0, 0); }
// saved = (cursor, the tailmin held in the v of `lengths`).
inline Descriptor saved_descr(uint32_t cursor, const Descriptor& lengths) {
  return Descriptor{cursor, lengths.w & ~0xFFu};
}

// The class map of `table` built for `set`, rebuilt only when the set changes.  Class 0 means
// "go on": the characters of the set for SPANTB, the others for BRKTB.
inline const uint8_t* set_table(SyntaxTable* table, Descriptor* cache, const Descriptor& set,
                                uint32_t fill, uint32_t plug) {
  if (cache->a != set.a) {
    clertb(table, fill);
    plugtb(table, plug, spec_of(set));
    *cache = set;
  }
  return table->classes.data();
}

inline const uint8_t* string_chars(const Descriptor& s) { return arena_bytes(s.a + SB_CHARS); }

// The node after a deferred expression's P_DEFER (its subsequent, the P_NULL) has the
// template's P_DEFER_RESUME as its alternative; that node's argument keeps the value.
void store_deferred_value(uint32_t block, uint32_t null_node, const Descriptor& value) {
  const PatternNode* n = node_at(block, null_node);
  if (n->proc.a != P_NULL) return;
  PatternNode* r = node_at(block, n->links.a);
  if (r->proc.a == P_DEFER_RESUME && r->proc.v() == 3) r->arg = value;
}

constexpr uint32_t NO_TEST = UINT32_MAX;

// The node that decides, by the character at the cursor alone, whether an unanchored attempt
// can get anywhere: the first node, or the node after a leading P_MARK or P_NULL, when that
// is a literal or a character-set test with a plain argument and no node on the way has an
// alternative.  NO_TEST when there is none.
uint32_t leading_test(const uint8_t* pb) {
  uint32_t off = 0;
  for (int steps = 0; steps < 4; steps++) {
    const auto& n = *reinterpret_cast<const PatternNode*>(pb + off);
    if (n.links.a != 0) return NO_TEST;
    switch (n.proc.a) {
      case P_MARK:
      case P_NULL:
        off = n.links.v();
        if (off == 0) return NO_TEST;
        continue;
      case P_LITERAL:
        return n.arg.v() == TYPE_STRING && string_length(n.arg) != 0 ? off : NO_TEST;
      case P_ANY:
      case P_NOTANY:
      case P_SPAN:
        return n.arg.v() == TYPE_STRING ? off : NO_TEST;
      default:
        return NO_TEST;
    }
  }
  return NO_TEST;
}

// The first start in [from, last] at which the leading test can succeed, or last + 1.  Every
// start skipped would have failed at that node (an ordinary failure, with nothing done on the
// way and nothing left behind), so skipping it changes nothing but the time taken.
uint32_t next_start(const uint8_t* pb, uint32_t test, const uint8_t* s, uint32_t slen,
                    uint32_t from, uint32_t last) {
  const auto& n = *reinterpret_cast<const PatternNode*>(pb + test);
  const uint32_t end = last < slen ? last + 1 : slen;  // starts that have a character
  if (from >= end) return last + 1;
  if (n.proc.a == P_LITERAL) {
    const std::string_view text(reinterpret_cast<const char*>(s), slen);
    const std::string_view lit(reinterpret_cast<const char*>(string_chars(n.arg)),
                               string_length(n.arg));
    const size_t at = text.find(lit, from);
    return at != std::string_view::npos && at < end ? static_cast<uint32_t>(at) : last + 1;
  }
  // ANY and SPAN need a character of the set, NOTANY one outside it: the table of BREAK or
  // of SPAN for the set stops exactly there.
  const uint8_t* cls = n.proc.a == P_NOTANY
                           ? set_table(&SPANTB, &g_set_cache[0], n.arg, ACT_STOP_SHORT, ACT_CONTINUE)
                           : set_table(&BRKTB, &g_set_cache[1], n.arg, ACT_CONTINUE, ACT_STOP_SHORT);
  uint32_t i = from;
  while (i < end && cls[s[i]] == 0) i++;
  return i < end ? i : last + 1;
}

}  // namespace

int SCIN(ScanRun& run) {
  run.resume = false;
  return SCIN1(run);
}

// Publishes the PatternStack top before anything that may allocate or run program code.
#define SYNC() (g_hist_last = arena_offset(hp) - 8)
// Re-derives the raw pointers afterwards.
#define RELOAD() (pb = arena_bytes(run.pattern->a + 8), s = arena_bytes(run.subject->a + SB_CHARS))

int SCIN1(ScanRun& run) {
  if (c_stack_low()) fatal_error(ERR_STACK_OVERFLOW);
  StackFrame roots(1);  // an argument while a kind resolves it, or a deferred sub-pattern
  Descriptor* const tmp = &roots[0];

  HistoryEntry* hp = history_at(g_hist_last + 8);  // next free entry
  HistoryEntry* const hlimit = history_at(g_res.pstack_limit);
  HistoryEntry* const hbottom = history_at(g_res.pstack_start + 8);
  const bool fs = run.fullscan;
  const uint32_t slen = string_length(*run.subject);
  const uint32_t lim = run.limit;
  uint32_t cur = run.cursor, flag = run.flag;
  uint32_t node = 0, kind = 0, test = NO_TEST;
  Descriptor links{0, 0}, lengths{0, 0}, arg{0, 0};
  uint8_t* pb;
  const uint8_t* s;
  const PatternNode* n;
  bool ok;
  int rc;
  RELOAD();

  if (run.resume) goto fail_F;
  // An unanchored top level: the starts its leading test rules out are skipped outright.
  test = run.retries > 0 ? leading_test(pb) : NO_TEST;
  if (test != NO_TEST) {
    const uint32_t last = cur + run.retries - 1;
    const uint32_t at = next_start(pb, test, s, slen, cur, last);
    if (at > last) {
      --hp;  // the P_RETRY entry
      rc = 1;
      goto finish;
    }
    run.retries -= at - cur;
    run.start = cur = at;
    (hp - 1)->saved.a = at;
  }
  flag = 1;

// Entering a node: push its entry, then the quick-scan test, then its kind.
enter:
  n = reinterpret_cast<const PatternNode*>(pb + node);
  links = n->links;
  lengths = n->lengths;
  kind = n->proc.a;
  if (hp > hlimit) goto overflow;
  hp->resume = links;
  hp->saved = saved_descr(cur, lengths);
  hp->lenfail = flag_descr(flag);
  hp++;
  if (!fs && uint64_t{lengths.a} + cur > lim) goto fail_L;

  switch (kind) {
    case P_LITERAL: {
      arg = n->arg;
      const uint32_t k = string_length(arg);
      if (slen - cur < k) goto fail_L;
      if (k != 0 && (s[cur] != *string_chars(arg) || memcmp(s + cur, string_chars(arg), k) != 0))
        goto fail_N;
      cur += k;
      goto succeed;
    }

    case P_ANY:
    case P_NOTANY: {
      arg = n->arg;
      if (arg.v() != TYPE_STRING) {
        *tmp = arg;
        SYNC();
        ok = resolve_charset(tmp);
        SYNC();
        RELOAD();
        if (!ok) goto fail_N;
        arg = *tmp;
      }
      uint32_t end = slen;
      if (!fs) {
        if (lim < cur) goto fail_L;
        end = lim == slen ? lim : lim + 1;
      }
      if (cur >= end) goto fail_L;
      const bool in = memchr(string_chars(arg), s[cur], string_length(arg)) != nullptr;
      if (in != (kind == P_ANY)) goto fail_N;
      cur++;
      goto succeed;
    }

    case P_SPAN: {
      arg = n->arg;
      if (arg.v() != TYPE_STRING) {
        *tmp = arg;
        SYNC();
        ok = resolve_charset(tmp);
        SYNC();
        RELOAD();
        if (!ok) goto fail_N;
        arg = *tmp;
      }
      const uint8_t* cls = set_table(&SPANTB, &g_set_cache[0], arg, ACT_STOP_SHORT, ACT_CONTINUE);
      if (cur >= slen) goto fail_L;
      uint32_t i = cur;
      while (i < slen && cls[s[i]] == 0) i++;
      if (i == cur) goto fail_N;
      if (!fs && i > lim) goto fail_L;
      cur = i;
      goto succeed;
    }

    case P_BREAK:
    case P_BREAKX:
      goto break_scan;

    case P_LEN:
    case P_POS:
    case P_RPOS:
    case P_TAB:
    case P_RTAB: {
      arg = n->arg;
      int32_t v = arg.i();
      if (arg.v() != TYPE_INTEGER) {
        *tmp = arg;
        SYNC();
        ok = resolve_integer(tmp, &v);
        SYNC();
        RELOAD();
        if (!ok) goto fail_N;
      }
      const int64_t x = v, c = cur;
      switch (kind) {
        case P_LEN:
          if (c + x > lim) goto fail_L;
          cur += static_cast<uint32_t>(x);
          goto succeed;
        case P_POS:
          if (x > lim) goto fail_L;
          if (c == x) goto succeed;
          if (c < x) goto fail_N;
          goto fail_L;
        case P_RPOS: {
          const int64_t t = int64_t{slen} - x;
          if (c < t) goto fail_N;
          if (c == t) goto succeed;
          goto fail_L;
        }
        case P_TAB:
          if (c <= x && x <= lim) {
            cur = static_cast<uint32_t>(x);
            goto succeed;
          }
          goto fail_L;
        default: {  // P_RTAB
          const int64_t t = int64_t{slen} - x;
          if (t < c) goto fail_L;
          if (!fs && int64_t{lim} - lengths.v() < t) goto fail_L;
          cur = static_cast<uint32_t>(t);
          goto succeed;
        }
      }
    }

    case P_NULL:
      goto succeed;
    case P_FAIL:
      goto fail_N;
    case P_ABORT:
      goto abandon;

    case P_FENCE:
      if (hp > hlimit) goto overflow;
      *hp++ = {history_kind(P_ABORT), saved_descr(cur, lengths), flag_descr(flag)};
      goto succeed;

    case P_SUCCEED:
      if (hp > hlimit) goto overflow;
      *hp++ = {history_kind(P_SUCCEED), saved_descr(cur, lengths), flag_descr(flag)};
      goto succeed;

    case P_ARB_EXTEND:
      // The node is its own alternative: each backtrack comes back here one character on.
      if (!fs && flag) {
        --hp;
        goto fail_L;
      }
      if (uint64_t{cur} + (fs ? 0 : lengths.v()) < lim) {
        (hp - 1)->saved.a = ++cur;
        goto succeed;
      }
      --hp;
      goto fail_L;

    case P_BAL:
    case P_BAL_EXTEND: {
      if (kind == P_BAL_EXTEND && !fs && flag) {
        --hp;
        goto fail_N;
      }
      const uint32_t reserve = fs ? 0 : lengths.v();
      uint32_t c = cur;
      if (uint64_t{cur} + reserve < lim && getbal(s, &c, lim - cur - reserve)) {
        cur = c;
        (hp - 1)->saved.a = cur;
        goto succeed;
      }
      --hp;
      goto fail_N;
    }

    case P_MARK:
      if (hp > hlimit) goto overflow;
      *hp++ = {history_kind(P_MARK_UNDO), saved_descr(cur, lengths), flag_descr(flag)};
      push(int_descr(static_cast<int32_t>(cur)));
      goto succeed;

    case P_NAME: {
      const uint32_t st = pop().a;
      if (st > cur) COMP3();
      const uint32_t list = R().scan_block.a, body = D(list)->v();
      if (g_name_end + NAMING_ENTRY > body) COMP3();
      Descriptor* e = D(list, 8 + g_name_end);
      e[0] = Descriptor::make(st, 0, cur - st);
      e[1] = *run.subject;
      e[2] = n->arg;
      g_name_end += NAMING_ENTRY;
      if (g_name_end == body) {
        SYNC();
        naming_grow();
        RELOAD();
      }
      if (hp > hlimit) goto overflow;
      *hp++ = {history_kind(P_NAME_UNDO), Descriptor::make(cur, 0, st), flag_descr(flag)};
      goto succeed;
    }

    case P_DOLLAR: {
      const uint32_t st = pop().a;
      if (st > cur) COMP3();
      *tmp = n->arg;
      SYNC();
      ok = dollar_assign(tmp, run.subject, st, cur);
      SYNC();
      RELOAD();
      if (!ok) {
        // The node fails as if it had never been entered: its operand's start goes back.
        push(int_descr(static_cast<int32_t>(st)));
        goto fail_N;
      }
      if (hp > hlimit) goto overflow;
      *hp++ = {history_kind(P_DOLLAR_UNDO), Descriptor::make(cur, 0, st), flag_descr(flag)};
      goto succeed;
    }

    case P_CURSOR:
      *tmp = n->arg;
      SYNC();
      ok = cursor_assign(tmp, cur);
      SYNC();
      RELOAD();
      if (!ok) goto fail_N;
      goto succeed;

    case P_ARBNO_START:
      push(int_descr(static_cast<int32_t>(cur)));
      goto succeed;

    case P_ARBNO_UNSTART:
      (void)pop();
      goto fail_F;

    case P_ARBNO_ITERATED: {
      // The iteration's start cursor moves into this node's own entry.  It is kept in the
      // entry's v with no alternative in a, so the entry can never be taken for a resume
      // point: P_ARBNO_AGAIN and P_ARBNO_UNITERATE pop it explicitly.
      const uint32_t st = pop().a;
      HistoryEntry* own = hp - 1;
      own->resume = Descriptor::make(0, 0, st);
      own->saved = Descriptor::make(cur, 0, 0);
      own->lenfail = flag_descr(0);
      goto succeed;
    }

    case P_ARBNO_AGAIN: {
      if (fs) goto succeed;
      const uint32_t st = (hp - 2)->resume.v();
      if (cur != st) goto succeed;
      // The iteration matched the null string: refuse it.
      push(int_descr(static_cast<int32_t>(st)));
      hp -= 2;
      goto fail_F;
    }

    case P_ARBNO_UNITERATE:
      push(int_descr(static_cast<int32_t>((hp - 2)->resume.v())));
      hp -= 2;
      goto fail_F;

    case P_DEFER: {
      *tmp = n->arg;
      SYNC();
      ok = resolve_value(tmp);
      if (ok && tmp->v() == TYPE_INTEGER) (void)to_string(*tmp, tmp);
      SYNC();
      RELOAD();
      if (!ok) goto fail_N;
      store_deferred_value(run.pattern->a, links.v(), *tmp);
      switch (tmp->v()) {
        case TYPE_STRING: {
          const uint32_t k = string_length(*tmp);
          if (slen - cur < k) goto fail_L;
          if (k != 0 && memcmp(s + cur, string_chars(*tmp), k) != 0) goto fail_N;
          cur += k;
          if (hp > hlimit) goto overflow;
          *hp++ = {ZERO_DESCR, ZERO_DESCR, flag_descr(flag)};  // no sub-scan to resume
          goto succeed;
        }
        case TYPE_PATTERN: {
          const int64_t sublim = int64_t{lim} - (fs ? 0 : lengths.v());
          if (sublim < 0) goto fail_L;
          if (!fs && sublim < lvalue(tmp->a)) goto fail_L;
          if (hp > hlimit) goto overflow;
          *hp++ = {history_kind(P_BARRIER), saved_descr(cur, lengths), flag_descr(flag)};
          SYNC();
          ScanRun sub{tmp, run.subject, cur, static_cast<uint32_t>(sublim), cur, 0, 1, fs, false};
          rc = SCIN1(sub);
          hp = history_at(g_hist_last + 8);
          RELOAD();
          flag = sub.flag;
          if (rc == 3) goto abandon;
          if (rc == 1) goto fail_F;
          cur = sub.cursor;
          // On top of the sub-scan's entries: what P_DEFER_RESUME needs to resume it.
          if (hp > hlimit) goto overflow;
          *hp++ = {ZERO_DESCR, *tmp, flag_descr(flag)};
          goto succeed;
        }
        default:
          SYNC();
          match_error(ERR_ILLEGAL_TYPE);
          RELOAD();
          goto fail_N;
      }
    }

    case P_DEFER_RESUME: {
      // Reached as the alternative of the P_NULL after P_DEFER: the entry below the own one
      // is the one P_DEFER left on top of its sub-scan's entries.
      const HistoryEntry* below = hp - 2;
      if (below < hbottom || below->resume.a != 0 || below->resume.w != 0 ||
          !below->saved.has(FLAG_PTR) || below->saved.v() != TYPE_PATTERN)
        goto fail_F;  // a string: nothing to resume
      *tmp = below->saved;
      hp -= 2;
      const int64_t sublim = int64_t{lim} - (fs ? 0 : lengths.v());
      SYNC();
      ScanRun sub{tmp,  run.subject, cur, sublim < 0 ? 0 : static_cast<uint32_t>(sublim),
                  cur,  0,           flag, fs, true};
      rc = SCIN1(sub);
      hp = history_at(g_hist_last + 8);
      RELOAD();
      flag = sub.flag;
      if (rc == 3) goto abandon;
      if (rc == 1) goto fail_F;
      cur = sub.cursor;
      if (hp > hlimit) goto overflow;
      *hp++ = {ZERO_DESCR, *tmp, flag_descr(flag)};
      goto succeed;
    }

    default:
      COMP3();
  }

// BREAK and BREAKX at `node`, from the cursor; also the continuation of P_BREAKX_EXTEND.
break_scan: {
  n = reinterpret_cast<const PatternNode*>(pb + node);
  kind = n->proc.a;
  arg = n->arg;
  if (arg.v() != TYPE_STRING) {
    *tmp = arg;
    SYNC();
    ok = resolve_charset(tmp);
    SYNC();
    RELOAD();
    if (!ok) goto fail_N;
    arg = *tmp;
  }
  const uint8_t* cls = set_table(&BRKTB, &g_set_cache[1], arg, ACT_CONTINUE, ACT_STOP_SHORT);
  uint32_t end = slen;
  if (!fs) {
    if (lim < cur) goto fail_L;
    end = lim == slen ? lim : lim + 1;
  }
  uint32_t i = cur;
  while (i < end && cls[s[i]] == 0) i++;
  if (i == end) goto fail_L;  // no break character in reach
  cur = i;
  if (kind == P_BREAKX) {
    if (hp + 1 > hlimit) goto overflow;
    *hp++ = {ZERO_DESCR, Descriptor::make(node, 0, 0), flag_descr(flag)};
    *hp++ = {history_kind(P_BREAKX_EXTEND), saved_descr(cur, lengths), flag_descr(flag)};
  }
  goto succeed;
}

succeed:
  node = links.v();
  if (node == 0) {
    rc = 2;
    goto finish;
  }
  flag = 1;
  goto enter;

// Backtracking.  L: a length failure keeps the flag of the entry it pops; N: any other
// failure clears it; F: continue failing the way the failure began.
fail_F:
  if (!flag) goto fail_N;
fail_L:
  if (hp <= hbottom) COMP3();
  flag = (hp - 1)->lenfail.a;
  goto pop;
fail_N:
  flag = 0;
pop:
  if (g_pending_signal) SYSCUT();
  if (hp <= hbottom) COMP3();
  --hp;
  links = hp->resume;
  lengths = hp->saved;
  node = links.a;
  if (node == 0) goto fail_F;
  cur = lengths.a;
  if (!links.has(FLAG_FUNC)) goto enter;  // the alternative, the flag kept

  switch (node) {
    case P_BARRIER:
      rc = 1;
      goto finish;

    case P_RETRY:
      if (!fs && flag) {
        // Every failure at this start was for want of characters: later starts have fewer.
        rc = 1;
        goto finish;
      }
      if (run.retries == 0) COMP3();
      if (run.retries == 1) {
        rc = 1;
        goto finish;
      }
      run.retries--;
      ++cur;
      if (test != NO_TEST) {
        const uint32_t last = cur + run.retries - 1;
        const uint32_t at = next_start(pb, test, s, slen, cur, last);
        if (at > last) {
          rc = 1;
          goto finish;
        }
        run.retries -= at - cur;
        cur = at;
      }
      run.start = cur;
      *hp++ = {history_kind(P_RETRY), Descriptor::make(cur, 0, 0), flag_descr(1)};
      flag = 1;
      node = 0;
      goto enter;

    case P_ABORT:
      goto abandon;

    case P_SUCCEED:
      // Succeeds again at the restored cursor, with the links of its own entry below.
      links = (hp - 1)->resume;
      lengths = (hp - 1)->saved;
      *hp++ = {history_kind(P_SUCCEED), saved_descr(cur, lengths), flag_descr(flag)};
      goto succeed;

    case P_MARK_UNDO:
      (void)pop();
      goto fail_F;

    case P_NAME_UNDO:
      if (g_name_end < g_name_base + NAMING_ENTRY) COMP3();
      g_name_end -= NAMING_ENTRY;
      push(int_descr(static_cast<int32_t>(lengths.v())));
      goto fail_F;

    case P_DOLLAR_UNDO:
      push(int_descr(static_cast<int32_t>(lengths.v())));
      goto fail_F;

    case P_BREAKX_EXTEND:
      // Below: the inert entry naming the BREAKX node, then the node's own entry.
      --hp;
      if (hp->resume.a != 0 || hp <= hbottom) COMP3();
      node = hp->saved.a;
      if (!fs) {
        if (flag || uint64_t{cur} + lengths.v() >= lim) goto fail_L;
      } else if (cur >= lim) {
        goto fail_L;
      }
      links = (hp - 1)->resume;
      cur++;
      goto break_scan;

    default:
      COMP3();
  }

overflow:
  SYNC();
  {
    // The disposition abandons the whole match, through every level.
    NestedScan nest;
    (void)raise_error_action(ERR_PATTERN_OVERFLOW, 3);
  }
  rc = 3;
  goto finish;

abandon:
  rc = 3;

finish:
  run.cursor = cur;
  run.flag = flag;
  SYNC();
  return rc;
}
