// Handle tables: small positive integers standing for objects outside the arena (open
// databases, and whatever a loaded module keeps), accepted only while registered.  A handle
// fits the 32-bit INTEGER a program holds; a closed handle's number is not handed out again
// until the counter wraps, so a stale copy is rejected instead of reaching another object.
// The functions have C linkage: loaded modules call them too.
// Tested by tests/unit/ext_test.cpp.
#pragma once

#include <cstdint>

extern "C" {
struct HandleTable;
// Registers value (non-null) in *table, creating the table on first use: the new handle, or
// 0 when the value is already registered or memory runs out.
int32_t new_handle(struct HandleTable** table, void* value);
// The object registered under handle, or null.
void* lookup_handle(struct HandleTable* table, int32_t handle);
// Unregisters handle; no effect when it is not registered.
void remove_handle(struct HandleTable* table, int32_t handle);
}
