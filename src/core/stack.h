// The SystemStack: the interpreter stack of descriptors.  It is a root of the collector and
// never moves, so a Descriptor* to a live slot stays valid across allocations: this is the
// place to keep values a procedure needs after it allocates.
#pragma once

#include <cstdint>

#include "core/arena.h"
#include "core/resident.h"

// Offset of the top descriptor; equal to the stack's title when the stack is empty.
extern uint32_t g_sp;

// Ends the run with error 21.  Every push checks the limit first, so no push ever writes past
// the stack block.
[[noreturn]] void OVER();

inline void push(const Descriptor& d) {
  uint32_t n = g_sp + 8;
  if (n >= g_res.stack_limit) OVER();
  g_sp = n;
  *D(n) = d;
}
inline Descriptor pop() {
  Descriptor d = *D(g_sp);
  g_sp -= 8;
  return d;
}
// The k-th descriptor from the top (0 = top).
inline Descriptor& stack_at(uint32_t k) { return *D(g_sp - 8 * k); }
inline void stack_reset() { g_sp = g_res.stack_start; }

// A frame of n slots on the SystemStack, initialised to the null string, popped (with
// anything pushed above it) when the frame goes out of scope.  Slots survive collections and
// are relocated by them.
class StackFrame {
 public:
  explicit StackFrame(uint32_t n) : base_(g_sp) {
    const uint32_t top = base_ + 8 * n;
    if (top >= g_res.stack_limit) {
      for (uint32_t i = 0; i < n; i++) push(NULL_STRING);  // overflows where single pushes do
      return;
    }
    for (uint32_t i = 0; i < n; i++) *D(base_ + 8 + 8 * i) = NULL_STRING;
    g_sp = top;
  }
  ~StackFrame() { g_sp = base_; }
  StackFrame(const StackFrame&) = delete;
  StackFrame& operator=(const StackFrame&) = delete;
  Descriptor& operator[](uint32_t i) const { return *D(base_ + 8 + 8 * i); }

 private:
  uint32_t base_;
};
