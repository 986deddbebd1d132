// Patterns: construction (pattern blocks of nodes), the scanner and replacement.
//
// Machine procedures defined here and registered in the procedure table:
//   ANY NOTANY SPAN BREAK BREAKX   character-set primitives (one node each)
//   LEN POS RPOS TAB RTAB          integer primitives (one node each)
//   ATOP                           unary @: cursor assignment
//   NAM DOL                        binary . and $: conditional and immediate assignment
//   OR                             binary | (and !): alternation
//   ARBNO                          iteration
//   SCAN                           the match statement (and ? in plusops mode)
//   SJSR                           the match statement with replacement
#pragma once

#include <string>

#include "core/descriptor.h"

// The deferred-evaluation pattern *X of an EXPRESSION value.  May collect.
Descriptor expr_to_pattern(const Descriptor& expr);
// The concatenation of two operands that are STRING or PATTERN, at least one a PATTERN
// (strings become literal nodes).  The operands are read from R().xarg and R().yarg, which the
// collector relocates.  May collect.
Descriptor pattern_concat();

// PATVAL: evaluates the next code item and makes it a STRING or a PATTERN (numbers become
// their strings, an EXPRESSION its deferred pattern).  Exits: 1 failure, 2 success; error 1
// for any other type.  May collect.
[[nodiscard]] int PATVAL(Descriptor* result);

// EXPVJ2: evaluates the EXPRESSION in R().expvj2_operand with R().expvj2_mode (0: a name is
// wanted, else a value), preserving the whole interpreter and scanner position.  Exits: 1 the
// expression failed; 2 the value (value mode) or the name (name mode); 3 in name mode only, a
// value instead of a name.  May collect.
[[nodiscard]] int EXPVJ2(Descriptor* result);

// A readable form of a pattern's nodes, one "offset:KIND(alt,subseq) minlen/tailmin arg" per
// node separated by "; ", for tests and debugging.
std::string pattern_dump(const Descriptor& pattern);
