// The stream scanner and the rebuilding of the SPAN and BREAK tables.  `stream` is the inner
// loop of compilation and of SPAN/BREAK matching: one class lookup per character, no
// allocation, and the token is a specifier into the text itself.
// Tested by tests/unit/syntab_test.cpp.
#include "compiler/syntab.h"

#include <cstring>

#include "core/arena.h"
#include "core/resident.h"

int stream(StringSpec* token, StringSpec* text, SyntaxTable* table) {
  const auto* p = reinterpret_cast<const uint8_t*>(spec_chars(*text));
  const uint32_t n = text->len;
  const SyntaxTable* t = table;
  uint32_t put = 0;  // the last non-zero put: a kind put on entry survives later tables
  uint32_t i = 0;    // characters taken so far

  while (i < n) {
    const uint8_t cls = t->classes[p[i]];
    if (cls == 0) {
      i++;
      continue;
    }
    const SyntaxAction& a = t->actions[cls - 1];
    if (a.put != 0) put = a.put;
    switch (a.act) {
      case ACT_STOP:
        i++;
        [[fallthrough]];
      case ACT_STOP_SHORT: {
        R().stream_type.a = put;
        const StringSpec rest = *text;
        *token = rest;
        token->len = i;
        text->set_off(rest.off() + i);
        text->len = n - i;
        return STREAM_STOPPED;
      }
      case ACT_ERROR:
        R().stream_type.a = 0;
        return STREAM_ERROR;
      case ACT_GOTO:
        t = a.next;
        i++;
        break;
      default:
        i++;
        break;
    }
  }

  // Run-out keeps the text's offset: callers only look at its (zero) length.
  R().stream_type.a = put;
  *token = *text;
  text->len = 0;
  return STREAM_RUNOUT;
}

namespace {

// The class that selects the first action with code `act`; 0 (continue) for ACT_CONTINUE
// or when the table has none.
uint8_t class_for(const SyntaxTable* table, uint32_t act) {
  if (act == ACT_CONTINUE) return 0;
  for (uint32_t k = 0; k < table->action_count; k++)
    if (table->actions[k].act == act) return static_cast<uint8_t>(k + 1);
  return 0;
}

}  // namespace

void clertb(SyntaxTable* table, uint32_t act) {
  table->classes.fill(class_for(table, act));
}

void plugtb(SyntaxTable* table, uint32_t act, const StringSpec& set) {
  const uint8_t cls = class_for(table, act);
  const auto* p = reinterpret_cast<const uint8_t*>(spec_chars(set));
  for (uint32_t k = 0; k < set.len; k++) table->classes[p[k]] = cls;
}

int any(const StringSpec& subject, const StringSpec& set) {
  const char c = *spec_chars(subject);
  return set.len != 0 && std::memchr(spec_chars(set), c, set.len) != nullptr ? 1 : 0;
}
