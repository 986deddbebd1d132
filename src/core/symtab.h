// Natural variables: every non-null string is one StringBlock entered once in the symbol
// table, so equal strings are the same block and string equality is descriptor identity.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/descriptor.h"

// hash: bin (8 * bin in result->a) and 19-bit order key (in v) of the characters of spec.
void hash(Descriptor* result, const StringSpec& spec);
// The same on plain bytes: returns c, the bin is c & 0x1FFF and the key c >> 13.
uint32_t hash_bytes(const uint8_t* k, uint32_t n);

// LOCA1: finds or creates the variable for R().var_spec (len > 0), adopting the block reserved
// by CONVAR when R().string_reserved is set.  May collect.
[[nodiscard]] int LOCA1(Descriptor* result);
// GENVRZ: pops a descriptor whose a is the offset of a StringSpec; exit 3 with the variable.
[[nodiscard]] int GENVRZ(Descriptor* result);

// The variable of the characters a StringSpec designates (the null string for length 0).
// The StringSpec may point into the region: it is copied into a root first.  May collect.
Descriptor make_var(const StringSpec& spec);
// The variable of characters outside the arena (or in a resident buffer).  May collect.
Descriptor make_string(const char* p, uint32_t n);
inline Descriptor make_string(std::string_view s) {
  return make_string(s.data(), static_cast<uint32_t>(s.size()));
}
// Commits a string reserved by convar() whose characters have been written.  May collect
// (only when the string is new and the reservation must be claimed).
Descriptor commit_string(const Descriptor& reserved);

// The StringSpec of a STRING value (len 0 for the null string).
StringSpec spec_of(const Descriptor& str);
// A StringSpec of n bytes at a resident (never moving) offset.
StringSpec spec_at(uint32_t off, uint32_t n);
// The characters of a STRING value; valid until the next allocation.
std::string_view string_view_of(const Descriptor& str);
// Length of a STRING value.
inline uint32_t string_length(const Descriptor& str);

// Walks every variable of the symbol table in bin order.
template <typename F>
void symtab_for_each(F&& f);

// Attribute lists (pair lists).  locapt/locapv: on success result->a = the address 8 bytes
// before the pair (first descriptor at a + 8, second at a + 16) and return true.
bool locapt(Descriptor* result, const Descriptor& list, const Descriptor& key);
bool locapv(Descriptor* result, const Descriptor& list, const Descriptor& key);
// AUGATL: pops the list, then the first and second descriptors of the new pair; result = the
// list that now holds the pair (maybe a new, larger block).  May collect.
[[nodiscard]] int AUGATL(Descriptor* result);
Descriptor augatl(const Descriptor& list, const Descriptor& first, const Descriptor& second);
// FINDEX: pops a name; result = its function descriptor, creating an undefined function.
// May collect.
[[nodiscard]] int FINDEX(Descriptor* result);
Descriptor findex(const Descriptor& name);
// The function descriptor of a name when it is in the function list (no creation).
bool find_function(const Descriptor& name, Descriptor* fn);

#include "core/symtab_inl.h"
