// Helpers shared by the compiler's files.  Not for use outside src/compiler/.
#pragma once

#include <cstdint>

#include "compiler/compiler.h"
#include "compiler/syntab.h"
#include "core/resident.h"

// Every scan of the compiler consumes from text_spec and leaves its token in token_spec.
inline int scan(SyntaxTable& table) { return stream(&R().token_spec, &R().text_spec, &table); }
inline uint32_t stream_kind() { return R().stream_type.a; }

inline uint32_t break_type() { return R().break_type.a; }
inline void set_break_type(uint32_t kind) { R().break_type = int_descr(static_cast<int32_t>(kind)); }

inline bool plusops() { return R().plusops_flag.a != 0; }
// Source lines exist only while the program itself is compiled; CODE and EVAL compile a
// string and must neither read nor print.
inline bool has_source_unit() { return R().compiling_flag.a != 0; }

// Records diagnostic m (CM_...) and returns the error exit 1.
inline int compile_fail(int m) {
  R().error_message = int_descr(m);
  return 1;
}

// Prefix operators and one element.  Exits: 1 error, 2 no element follows, 3 the element's
// root in *result.  May collect.
[[nodiscard]] int read_element(Descriptor* result);
// The variable of the characters of token_spec, upper-cased when &CASE is non-zero (the
// text itself is never changed: it is the listed source line or a CODE string).  May collect.
Descriptor token_variable();
// The two-node tree of a literal: LIT call and the value.  May collect.
Descriptor literal_tree(const Descriptor& value);

// A tree node's links and code.
inline uint32_t tn_father(uint32_t node) { return D(node, TN_FATHER)->a; }
inline Descriptor& tn_code(uint32_t node) { return *D(node, TN_CODE); }
inline Descriptor node_ref(uint32_t node) {
  return node ? Descriptor::make(node, FLAG_PTR, TYPE_INTERNAL) : ZERO_DESCR;
}

// Bytes kept free behind the limit of a block of source code: a statement's fixed parts.
constexpr uint32_t CODE_RESERVE = 56;
