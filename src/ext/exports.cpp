// The string services of loaded modules (getstring, mgetstring, retstring) and the linked
// strings through which every external function hands back text.
// Tested by tests/unit/ext_test.cpp and tests/programs/ext/.
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/arena.h"
#include "core/resident.h"
#include "ext/ext.h"
#include "quillo/quillo.h"

static_assert(sizeof(quillo_descr) == sizeof(Descriptor));
static_assert(offsetof(quillo_descr, a) == offsetof(Descriptor, a));
static_assert(offsetof(quillo_descr, w) == offsetof(Descriptor, w));
static_assert(int{QUILLO_STRING} == int{TYPE_STRING} && int{QUILLO_INTEGER} == int{TYPE_INTEGER} &&
              int{QUILLO_REAL} == int{TYPE_REAL} &&
              int{QUILLO_LINKED_STRING} == int{TYPE_LINKED_STRING});

namespace {

// The return buffer: grown to the longest text asked for so far, never shrunk.
char* retbuf = nullptr;
size_t retbuflen = 0;
size_t retlen = 0;
uint32_t token = 0;

// The characters of the string block at `block`, or none when block is not a string block
// inside the arena: a module passing any other word reads the null string, never memory
// outside the machine's blocks.
std::string_view block_chars(uint32_t block) {
  if (block == 0 || g_arena == nullptr || g_cells == nullptr || (block & 7) != 0) return {};
  // Strings live in the allocated part of the dynamic region, and a string block's title
  // names the block itself.
  const uint32_t start = R().region_start.a, end = R().alloc_ptr.a;
  if (block < start || block >= end) return {};
  const Descriptor title = *D(block);
  if (title.a != block || !title.has(FLAG_TITLE) || !title.has(FLAG_STRING_TITLE)) return {};
  const uint32_t len = title.v();
  if (uint64_t{block} + SB_CHARS + len > end) return {};
  return {reinterpret_cast<const char*>(arena_bytes(block + SB_CHARS)), len};
}

}  // namespace

void retstring_internal(Descriptor* result, const char* text, size_t length) {
  if (length > retbuflen || retbuf == nullptr) {
    char* grown = static_cast<char*>(realloc(retbuf, length + 1));
    if (grown == nullptr) {
      perror("retstring malloc");
      exit(1);
    }
    retbuf = grown;
    retbuflen = length;
  }
  if (length > 0) memmove(retbuf, text, length);
  retlen = length;
  // Zero is never a token, so a result the function did not set is never taken for one.
  if (++token == 0) token = 1;
  *result = Descriptor::make(token, 0, TYPE_LINKED_STRING);
}

uint32_t linked_token() { return token; }
std::string_view linked_text() { return {retbuf, retlen}; }

extern "C" unsigned quillo_strlength(uint32_t block) {
  return static_cast<unsigned>(block_chars(block).size());
}

extern "C" int getstring(uint32_t block, char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  std::string_view s = block_chars(block);
  size_t n = s.size() < static_cast<size_t>(size) - 1 ? s.size() : static_cast<size_t>(size) - 1;
  if (n > 0) memcpy(buffer, s.data(), n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

extern "C" char* mgetstring(uint32_t block) {
  std::string_view s = block_chars(block);
  char* copy = static_cast<char*>(malloc(s.size() + 1));
  if (copy == nullptr) return nullptr;
  if (!s.empty()) memcpy(copy, s.data(), s.size());
  copy[s.size()] = '\0';
  return copy;
}

extern "C" void retstring(quillo_descr* result, const char* text, int length) {
  if (result == nullptr) return;
  if (text == nullptr || length < 0) length = 0;
  retstring_internal(reinterpret_cast<Descriptor*>(result), text, static_cast<size_t>(length));
}
