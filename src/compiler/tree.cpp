// Code trees and the code block under construction: TreeNode linking, publishing a tree as
// prefix code (TREPUB) and moving the code of the current base to a new block when a block
// fills up.  Tested by tests/unit/compiler_test.cpp.
//
// Code positions are (base, offset) pairs and every offset the compiler keeps (stmt_start,
// stmt_slot, the goto offsets) is relative to code_base, so the code since the base may move
// to a new block at any append without invalidating anything.
#include "compiler/compiler.h"

#include <cstring>

#include "compiler/compiler_internal.h"
#include "core/arena.h"
#include "core/resident.h"
#include "core/stack.h"
#include "core/storage.h"

namespace {

inline Descriptor link_to(uint32_t node) { return node_ref(node); }
inline uint32_t field(uint32_t node, uint32_t f) { return D(node, f)->a; }
inline void bump_children(uint32_t node) {
  Descriptor* code = D(node, TN_CODE);
  code->set_v(code->v() + 1);
}

inline Descriptor code_descr(uint32_t block) { return Descriptor::make(block, FLAG_PTR, TYPE_CODE); }

// Code since code_base has passed the limit: it moves, with the label that owns the base, to
// a new block; the old position becomes a jump to it and the rest of the old block is given
// back.  May collect.
void move_code() {
  WorkCells& c = R();
  const uint32_t n = c.code_offset.a;
  const Descriptor block = block_new(n + CODE_BLOCK_GROWTH, TYPE_CODE);
  // After the allocation: code_base, code_limit and label_var have been relocated.
  const uint32_t old = c.code_base.a;
  if (c.label_var.a != 0) *D(c.label_var.a, SB_LABEL) = code_descr(block.a);
  memcpy(arena_bytes(block.a + 8), arena_bytes(old + 8), n);
  *D(old, 8) = internal_call(IF_GOTG, 1);
  *D(old, 16) = internal_call(IF_LIT, 1);
  *D(old, 24) = code_descr(block.a);
  block_split(old + 24);
  code_block_start(block, n + CODE_BLOCK_GROWTH, CODE_RESERVE);
  c.code_offset = int_descr(static_cast<int32_t>(n));
}

}  // namespace

Descriptor node_new(const Descriptor& code) {
  StackFrame f(1);
  f[0] = code;  // the code may be a variable that the allocation moves
  Descriptor node = block_new(TREE_NODE_BODY, TYPE_INTERNAL);
  *D(node.a, TN_CODE) = f[0];
  return node;
}

void addson(uint32_t father, uint32_t son) {
  *D(son, TN_FATHER) = link_to(father);
  *D(son, TN_SIB) = *D(father, TN_SON);
  *D(father, TN_SON) = link_to(son);
  bump_children(father);
}

void addsib(uint32_t node, uint32_t sib) {
  const uint32_t father = field(node, TN_FATHER);
  *D(sib, TN_SIB) = *D(node, TN_SIB);
  *D(sib, TN_FATHER) = link_to(father);
  *D(node, TN_SIB) = link_to(sib);
  if (father != 0) bump_children(father);
}

void insert(uint32_t node, uint32_t added) {
  const uint32_t father = field(node, TN_FATHER);
  if (father != 0) {
    if (field(father, TN_SON) == node) {
      *D(father, TN_SON) = link_to(added);
    } else {
      uint32_t left = field(father, TN_SON);
      while (field(left, TN_SIB) != node) left = field(left, TN_SIB);
      *D(left, TN_SIB) = link_to(added);
    }
  }
  *D(added, TN_SIB) = *D(node, TN_SIB);
  *D(node, TN_SIB) = ZERO_DESCR;
  *D(added, TN_FATHER) = link_to(father);
  *D(added, TN_SON) = link_to(node);
  bump_children(added);
  *D(node, TN_FATHER) = link_to(added);
}

uint32_t tree_root(uint32_t node) {
  while (field(node, TN_FATHER) != 0) node = field(node, TN_FATHER);
  return node;
}

void code_block_start(const Descriptor& block, uint32_t body, uint32_t reserve) {
  WorkCells& c = R();
  c.code_base = code_descr(block.a);
  c.code_offset = int_descr(0);
  c.code_limit = Descriptor::make(block.a + body - reserve, FLAG_PTR, 0);
}

void code_append(const Descriptor& d) {
  WorkCells& c = R();
  c.code_offset.a += 8;
  *D(c.code_base.a + c.code_offset.a) = d;
  if (c.code_base.a + c.code_offset.a > c.code_limit.a) move_code();
}

int TREPUB(const Descriptor& tree) {
  WorkCells& c = R();
  // The walk lives in root cells: a block move during an append may collect, and the nodes
  // move with it.  Preorder through the links, so no depth is too deep.
  c.tree_work = tree;
  c.tree_cursor = tree;
  while (c.tree_cursor.a != 0) {
    code_append(*D(c.tree_cursor.a, TN_CODE));
    uint32_t node = c.tree_cursor.a;
    if (field(node, TN_SON) != 0) {
      c.tree_cursor = *D(node, TN_SON);
      continue;
    }
    while (node != c.tree_work.a && field(node, TN_SIB) == 0) node = field(node, TN_FATHER);
    c.tree_cursor = node == c.tree_work.a ? ZERO_DESCR : *D(node, TN_SIB);
  }
  c.tree_work = NULL_STRING;
  c.tree_cursor = NULL_STRING;
  return 1;
}
