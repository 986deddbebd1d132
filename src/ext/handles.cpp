// Handle tables: 256 buckets of (handle, object) chains, the bucket chosen by the handle.
// Tested by tests/unit/ext_test.cpp.
#include "ext/handles.h"

#include <cstdlib>

struct HandleTable {
  struct Node {
    Node* next;
    int32_t handle;
    void* value;
  };
  static constexpr int kBuckets = 256;
  int32_t count;
  int32_t last;  // the handle given out most recently
  Node* bucket[kBuckets];

  // Handles 1 and 257 share bucket 1, so chains are searched by the full handle.
  Node** slot(int32_t handle) { return &bucket[static_cast<uint32_t>(handle) % kBuckets]; }
};

namespace {
HandleTable::Node* find(HandleTable* table, int32_t handle) {
  if (table == nullptr || handle <= 0) return nullptr;
  for (HandleTable::Node* n = *table->slot(handle); n != nullptr; n = n->next)
    if (n->handle == handle) return n;
  return nullptr;
}
}  // namespace

extern "C" int32_t new_handle(HandleTable** table, void* value) {
  if (value == nullptr) return 0;
  // The zeroed block is already a valid empty table: null chains, and last at 0 makes the first
  // handle 1.
  if (*table == nullptr) {
    *table = static_cast<HandleTable*>(calloc(1, sizeof(HandleTable)));
    if (*table == nullptr) return 0;
  }
  HandleTable* t = *table;
  // With every positive number taken, the search for a free one below would never end.
  if (t->count == INT32_MAX) return 0;
  // Buckets are chosen by handle, not value, so finding a duplicate means walking every chain.
  for (auto* head : t->bucket)
    for (HandleTable::Node* n = head; n != nullptr; n = n->next)
      if (n->value == value) return 0;
  auto* node = static_cast<HandleTable::Node*>(malloc(sizeof(HandleTable::Node)));
  if (node == nullptr) return 0;
  // The next number not in use, counting upward and wrapping past the largest INTEGER.
  int32_t h = t->last;
  // INT32_MAX is followed by 1, which keeps handles positive.
  do h = h == INT32_MAX ? 1 : h + 1; while (find(t, h) != nullptr);
  t->last = h;
  *node = HandleTable::Node{*t->slot(h), h, value};
  *t->slot(h) = node;
  t->count++;
  return h;
}

extern "C" void* lookup_handle(HandleTable* table, int32_t handle) {
  HandleTable::Node* n = find(table, handle);
  return n != nullptr ? n->value : nullptr;
}

// Frees only the node, not the registered object, and leaves last alone so the number is not
// reissued at once.
extern "C" void remove_handle(HandleTable* table, int32_t handle) {
  if (table == nullptr || handle <= 0) return;
  // Holding the address of the incoming pointer lets a bucket's head and its later nodes be
  // unlinked alike.
  for (HandleTable::Node** link = table->slot(handle); *link != nullptr; link = &(*link)->next) {
    if ((*link)->handle != handle) continue;
    HandleTable::Node* n = *link;
    *link = n->next;
    free(n);
    table->count--;
    return;
  }
}
