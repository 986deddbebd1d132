// Test support: compiled code as short text, so tests compare layouts as strings.
//
// Top-level items are joined by " | ".  A call prints as NAME(args...) following its v, an
// operand as a variable name, a quoted string inside LIT ('abc'), a number, or CODE.  The
// statement header prints as "INIT n fail=k" and a stub as "EROR n", with k the failure
// offset in descriptors from the current base (a block title or the last BASE); "GOTO k"
// likewise.  A jump to another block, GOTG(LIT(CODE)), is followed: " => " then that block.
#pragma once

#include <cstdint>
#include <string>

// The code from the first descriptor after `block` (a code block's title) to the last one
// written (code_base + code_offset), following jumps to moved code.
std::string dump_compiled(uint32_t block);
// The descriptors at addresses first..last (inclusive) of one block.
std::string dump_range(uint32_t first, uint32_t last);
