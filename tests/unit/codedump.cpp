/*
 * Turns compiled code, a prefix sequence of 8-byte descriptors, into one line of text that tests
 * compare. A block is walked item by item: statement headers and jumps have fixed sizes, while a
 * call is printed recursively, each level moving a shared cursor past what it consumed. A jump
 * into another block ends the walk and hands its target back, so the caller can go on there.
 * Addresses are arena offsets, and nothing is written to the arena.
 */
#include "codedump.h"

#include <cstdio>
#include <string_view>

#include "core/arena.h"
#include "core/resident.h"
#include "core/storage.h"
#include "core/symtab.h"

namespace {

constexpr const char* kInternalNames[INTERNAL_FN_COUNT] = {
    "BASE", "CMA",  "END",    "EROR", "GOTG", "GOTL",  "GOTO",  "INIT",   "ITEM", "LIT",
    "ASGN", "CONCAT", "SCAN", "SJSR", "VALTR", "LABTR", "FENTR", "FNEXTR", "KEYTR"};
constexpr const char* kOpNames[OPDEF_COUNT] = {
    "ADD", "SUB", "MPY", "DIV", "EXPOP", "NAM",    "DOL", "OR",  "CONCAT", "@",  "#",
    "%",   "&",   "~",   "?",   "SCAN",  "ASGN",   "SJSR", "PLS", "MNS",   "NAME", "IND",
    "STR", "ATOP", "KEYWRD", "NEG", "QUES", "u/",  "u%",  "u#",  "u!",    "u^"};

// Matches on the function block's address alone. Internal functions are tried first, then
// operators, then the named function list.
std::string call_name(const Descriptor& d) {
  for (uint32_t i = 0; i < INTERNAL_FN_COUNT; i++)
    if (g_res.internal_fn[i] == d.a) return kInternalNames[i];
  for (uint32_t i = 0; i < OPDEF_COUNT; i++)
    if (g_res.opdef[i] == d.a) return kOpNames[i];
  const uint32_t list = R().func_list.a;
  // Entries are 16-byte pairs after the title: the function descriptor at k, its name at k + 8.
  for (uint32_t k = 8; k + 8 <= D(list)->v(); k += 16)
    if (D(list, k)->a == d.a) return std::string(string_view_of(*D(list, k + 8)));
  return "?fn";
}

std::string operand(const Descriptor& d, bool literal) {
  char buf[48];
  switch (d.v()) {
    case TYPE_STRING: {
      std::string s(string_view_of(d));
      return literal ? "'" + s + "'" : s;
    }
    case TYPE_INTEGER:
      snprintf(buf, sizeof buf, "%d", d.i());
      return buf;
    case TYPE_REAL: {
      snprintf(buf, sizeof buf, "%g", static_cast<double>(d.r()));
      std::string s = buf;
      // Keeps a real distinct from an integer: 100.0 prints as "100" under %g and becomes "100.".
      if (s.find_first_of(".e") == std::string::npos) s += ".";
      return s;
    }
    case TYPE_CODE:
      return "CODE";
    default:
      snprintf(buf, sizeof buf, "?<%u,%u,%u>", d.a, d.f(), d.v());
      return buf;
  }
}

// One argument code at *p, advancing *p past it.
std::string tree(uint32_t* p, bool literal) {
  const Descriptor d = *D(*p);
  *p += 8;
  if (!d.has(FLAG_FUNC)) return operand(d, literal);
  const std::string name = call_name(d);
  if (d.v() == 0) return name;
  std::string out = name + "(";
  for (uint32_t i = 0; i < d.v(); i++) {
    if (i) out += ",";
    // Only direct arguments of LIT are quoted, which tells the string 'X' from the variable X.
    out += tree(p, name == "LIT");
  }
  return out + ")";
}

// Dumps first..last; stops early at a jump to another block and returns its target there.
std::string dump_block(uint32_t first, uint32_t last, uint32_t* jump) {
  std::string out;
  *jump = 0;
  char buf[64];
  for (uint32_t p = first; p <= last && *jump == 0;) {
    if (!out.empty()) out += " | ";
    const Descriptor d = *D(p);
    if (!d.has(FLAG_FUNC)) {
      out += operand(d, false);
      p += 8;
      continue;
    }
    const std::string name = call_name(d);
    if (name == "INIT" || name == "EROR") {
      const Descriptor stmt = *D(p + 8);
      // The failure offset is held in bytes, so 64 prints as fail=8.
      if (name == "INIT") snprintf(buf, sizeof buf, "INIT %u fail=%u", stmt.a, stmt.v() / 8);
      else snprintf(buf, sizeof buf, "EROR %u", stmt.a);
      out += buf;
      // Skips four descriptors: the call, statement, line and file.
      p += 32;
    } else if (name == "GOTO") {
      snprintf(buf, sizeof buf, "GOTO %u", D(p + 8)->a / 8);
      out += buf;
      p += 16;
    } else if (name == "BASE") {
      out += name;
      p += 8;
    } else {
      const uint32_t at = p;
      out += tree(&p, false);
      const Descriptor target = *D(at + 16);
      // The cursor is already past the call, so the target is read relative to its start. Jumps
      // within the same block are printed but not followed.
      if (name == "GOTG" && call_name(*D(at + 8)) == "LIT" && target.v() == TYPE_CODE &&
          block_title_of(target.a) != block_title_of(at))
        *jump = target.a;
    }
  }
  return out;
}

}  // namespace

// Output still ends at a jump out of the block, even before last; the target is dropped.
std::string dump_range(uint32_t first, uint32_t last) {
  uint32_t jump;
  return dump_block(first, last, &jump);
}

std::string dump_compiled(uint32_t block) {
  std::string out;
  for (;;) {
    const WorkCells& c = R();
    const bool current = block_title_of(c.code_base.a) == block;
    // The block under construction ends at the last descriptor written, as its title covers unused
    // room too. A finished block ends at block + v, since v excludes the 8-byte title.
    const uint32_t last = current ? c.code_base.a + c.code_offset.a : block + D(block)->v();
    uint32_t jump;
    out += dump_block(block + 8, last, &jump);
    if (jump == 0) return out;
    out += " => ";
    block = jump;
  }
}
