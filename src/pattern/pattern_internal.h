// Internals shared by the pattern files: the node layout and the node kinds, the support
// operations of construction, and the scanner's state and entry points.
#pragma once

#include <cstdint>

#include "core/arena.h"
#include "core/descriptor.h"

// ---- Nodes.
//
// A pattern block's body is a run of nodes.  A node is addressed by its offset: the byte
// offset from the block's title to the 8 bytes before the node's first descriptor, so the
// first node has offset 0 and a node at offset k starts at block + k + 8.  As a link, offset
// 0 means "none" (alternative) or "the end of the pattern" (subsequent).

enum NodeKind : uint32_t {
  P_ANY = 1, P_ARBNO_UNSTART, P_ARBNO_START, P_CURSOR, P_LITERAL, P_BAL, P_BAL_EXTEND, P_BREAK,
  P_BREAKX, P_BREAKX_EXTEND, P_NAME_UNDO, P_DOLLAR_UNDO, P_ARBNO_ITERATED, P_DEFER_RESUME,
  P_NAME, P_DOLLAR, P_ARB_EXTEND, P_MARK_UNDO, P_LEN, P_MARK, P_NOTANY, P_ARBNO_AGAIN,
  P_ARBNO_UNITERATE, P_POS, P_RPOS, P_RTAB, P_BARRIER, P_FAIL, P_NULL, P_RETRY, P_SPAN,
  P_DEFER, P_TAB, P_ABORT, P_FENCE, P_SUCCEED,
};
static_assert(P_SUCCEED == 36);

// proc: a = kind, f = FLAG_FUNC, v = descriptors after it (2, or 3 with an argument).
// links: a = alternative, v = subsequent.  lengths: a = minlen, v = tailmin.  The flag bytes
// of links and lengths are 0, so the collector never looks at them.
struct PatternNode {
  Descriptor proc, links, lengths, arg;  // arg exists only when proc.v() == 3
};
static_assert(sizeof(PatternNode) == 32);

inline PatternNode* node_at(uint32_t block, uint32_t off) {
  return reinterpret_cast<PatternNode*>(arena_bytes(block + off + 8));
}
inline uint32_t node_bytes(const PatternNode& n) { return (n.proc.v() + 1) * 8; }
inline uint32_t pattern_body(uint32_t block) { return D(block)->v(); }
inline Descriptor node_proc(uint32_t kind, bool has_arg) {
  return Descriptor::make(kind, FLAG_FUNC, has_arg ? 3 : 2);
}
inline Descriptor pattern_value(uint32_t block) {
  return Descriptor::make(block, FLAG_PTR, TYPE_PATTERN);
}

// ---- Construction support (build.cpp).  None of these allocates.

// Copies `bytes` bytes of nodes from the start of the pattern block `src` to `dest` (the
// offset of the first destination byte), node by node: alternatives and subsequents are moved
// by `reloc`, a subsequent of 0 becomes `end_link`, both length fields grow by `inc`.  Returns
// the offset just after the last node copied.
uint32_t cpypat(uint32_t dest, uint32_t src, uint32_t inc, uint32_t reloc, uint32_t end_link,
                uint32_t bytes);
// The least minlen among the first node and the nodes of its chain of alternatives.
uint32_t lvalue(uint32_t block);
// Makes `off` the alternative of the last node of the first node's chain of alternatives.
void linkor(uint32_t block, uint32_t off);
// Fills the node at `at` (an arena offset) with no links and tailmin 0.
void maknod(uint32_t at, uint32_t kind, uint32_t minlen, const Descriptor* arg);
// One balanced unit of subject[*cursor ...] within `avail` (>= 1) characters: a character
// other than a parenthesis, or a parenthesised string balanced inside.  Advances *cursor.
bool getbal(const uint8_t* subject, uint32_t* cursor, uint32_t avail);
// Lengths saturate well above any subject length, so sums of huge LEN arguments cannot wrap.
constexpr uint32_t LENGTH_CAP = 0x40000000;

// ---- The scanner's state (scan.cpp).
//
// Everything a match needs lives in its own C++ frame and in root slots of the SystemStack,
// except what nested activity must see: the top of the PatternStack (a nested match starts
// above it), and the pending part of the NamingList.

struct HistoryEntry {
  Descriptor resume;   // a node's links (backtrack to its alternative), or FLAG_FUNC and a
                       // history kind in a (run that kind)
  Descriptor saved;    // a: the cursor to restore; v: the node's tailmin or a kind's value
  Descriptor lenfail;  // a: the length-failure flag at the time of the push
};
static_assert(sizeof(HistoryEntry) == 24);

// Offset of the last live descriptor of the PatternStack (its title when empty).  The live
// part is a root of the collector: entries may hold patterns.  An engine keeps its own top
// in a local and writes it here before anything that may allocate or run program code.
extern uint32_t g_hist_last;
// The NamingList (the block in R().scan_block): pending entries of the current match lie
// between these byte offsets of its body.  An entry is 24 bytes: (a = start, v = length) of
// the substring, the subject STRING, the name.
extern uint32_t g_name_base, g_name_end;
constexpr uint32_t NAMING_ENTRY = 24;

inline HistoryEntry* history_at(uint32_t off) {
  return reinterpret_cast<HistoryEntry*>(arena_bytes(off));
}

// Registers the PatternStack as a root and creates the scanner's own root cells, once.
void scan_prepare();

// Around activity that may run program code in the middle of a match (expression
// evaluation, output, traces, errors): a match started there stacks its history and its
// naming entries above the interrupted ones, and everything is put back afterwards.
class NestedScan {
 public:
  NestedScan();
  ~NestedScan();
  NestedScan(const NestedScan&) = delete;
  NestedScan& operator=(const NestedScan&) = delete;

 private:
  uint32_t hist_, base_, end_;
};

// Around one whole match (SCAN, SJSR): the PatternStack top is put back and the match's
// naming entries are cleared when it is over.
class MatchScope {
 public:
  MatchScope();
  ~MatchScope();
  MatchScope(const MatchScope&) = delete;
  MatchScope& operator=(const MatchScope&) = delete;

 private:
  uint32_t hist_;
};

// The cached character tables: [0] the set SPANTB was last built for (SPAN), [1] the set
// BRKTB was last built for (BREAK, BREAKX).  Root cells, so a set that moves keeps its entry;
// strings are unique, so comparing the blocks compares the sets.  Set by scan_prepare.
extern Descriptor* g_set_cache;

// The unique string of subject[start, start + len).  *subject is a root.  May collect.
Descriptor substring_var(const Descriptor* subject, uint32_t start, uint32_t len);
// A specifier of subject[start, start + len) for reading only, before the next allocation
// (it points into the characters, so it must never be stored where the collector looks).
StringSpec transient_spec(const Descriptor& subject, uint32_t start, uint32_t len);

// ---- The engine (engine.cpp).

// One walk of a pattern.  The pattern and the subject are held in root slots; the other
// fields are plain numbers, in and out.
struct ScanRun {
  Descriptor* pattern;        // root: the pattern block walked
  const Descriptor* subject;  // root: the subject STRING
  uint32_t cursor;            // in: where to start; out: where the pattern ended
  uint32_t limit;             // the length limit
  uint32_t start;             // match start (moved by each unanchored retry)
  uint32_t retries;           // start positions left to try (unanchored top level)
  uint32_t flag;              // the length-failure flag
  bool fullscan;              // &FULLSCAN as the match began: no quick-scan heuristics
  bool resume;                // start by failing into the entries on top of the stack
};

// SCIN1: walks run.pattern from node 0 (or, with run.resume, starts by backtracking), with
// its entries above g_hist_last, where it leaves the top on return.  Exits: 1 failure (a
// barrier or the last retry reached), 2 the end of the pattern reached, 3 abandoned.
// May collect.
[[nodiscard]] int SCIN1(ScanRun& run);
// SCIN: SCIN1 without resuming.
[[nodiscard]] int SCIN(ScanRun& run);

// ---- Node kinds with program-visible effects (nodes.cpp).  Each returns false when the
// node must fail as an ordinary failure (an error has been reported, or an expression
// failed).  All may collect; *slot is a root.

// Raises recoverable error n in the middle of a match.  The error's trace function may run
// program code and matches of its own; they stack their naming entries above this match's
// pending ones, as nested evaluations do.  May collect.
void match_error(int n);
// A character set: a non-null STRING (an EXPRESSION is evaluated, an INTEGER converted).
bool resolve_charset(Descriptor* slot);
// A non-negative integer.
bool resolve_integer(Descriptor* slot, int32_t* n);
// A name (an EXPRESSION is evaluated for one).
bool resolve_name(Descriptor* slot);
// The value of an evaluated deferred pattern (repeated while it is an EXPRESSION).
bool resolve_value(Descriptor* slot);
// $: assigns subject[s, cursor) through the name or expression *slot.
bool dollar_assign(Descriptor* slot, const Descriptor* subject, uint32_t s, uint32_t cursor);
// @: assigns the cursor through the name or expression *slot.
bool cursor_assign(Descriptor* slot, uint32_t cursor);
// Replaces the NamingList, which its last entry filled, by a block 480 bytes larger holding
// the entries of every level.  May collect.
void naming_grow();

// ---- Matching (scan.cpp).

// SCNR: one match of *pattern against *subject (both roots).  Exits 1 failure, 2 success
// with *start and *cursor bounding the match, 3 abandoned.  May collect.
[[nodiscard]] int SCNR(Descriptor* pattern, const Descriptor* subject, uint32_t* start,
                       uint32_t* cursor);
// NMD: performs the pending conditional assignments of the match just completed.  Exits 1
// failure, 2 done.  May collect.
[[nodiscard]] int NMD();
// The plain substring search of a STRING pattern: true with *at the window start.
bool string_search(const Descriptor& subject, const Descriptor& pattern, uint32_t* at);
