// The compiler: source lines and control lines, statements, expressions and code trees, and
// run-time compilation.  Procedures keep their state in the working cells (R().code_base,
// R().text_spec, the tree cells ...) and in frames on the SystemStack, both roots of the
// collector; no tree node or code address survives an allocation in a C++ local.
//
// Without a source unit (run-time compilation: compiling_flag clear) nothing is read or
// printed: a statement ends at ";" or at the end of text_spec, and CMPILE takes exit 1 on the
// first error with &ERRTEXT set.
// Tested by tests/unit/compiler_test.cpp and tests/programs/compiler/.
#pragma once

#include <cstdint>

#include "core/descriptor.h"

// ---- Driver.

// The driver's compilation loop: reads unit 5 line by line, classifies and compiles every
// statement until the END statement, appends the END call and reads END's operand.  Leaves
// R().exec_base / R().exec_offset at the position where execution starts (the first code
// block, or END's label target).  Raises errors 17, 26, 27, 29-32 as fatal.  May collect.
void compile_source();

// ---- Source input and listing (source.cpp).

// Reads the next source record into the line buffer, popping finished INCLUDE files and
// moving to the next source file as they end.  Returns false at the end of all input, with
// text_spec and listing_line emptied (an empty listing_line is never listed).  May collect.
bool read_source_line();
// Classifies the line whose kind a CARDTB scan just put in stream_type.
// Exits: 1 consumed (comment or control line), 2 continuation (text_spec continues the
// statement), 3 a statement line.  May collect (control lines).
enum : int { NEWCRD_CONSUMED = 1, NEWCRD_CONTINUE = 2, NEWCRD_STATEMENT = 3 };
[[nodiscard]] int NEWCRD();
// Skips blanks, across continuation lines; exit 2 with break_type set (BRK_EOS at the end of
// the statement).  Exit 1 is impossible.  May collect.
[[nodiscard]] int FORWRD();
// The current line is used up where the statement may continue: reads on to a continuation
// line (then as FORWRD), else ends the statement (break_type BRK_EOS).  Exit 2.  May collect.
[[nodiscard]] int FORRUN();
// Prints the listing line on unit 6 when listing is on (and a line is in the buffer).
void list_source_line();
// The report of compiler diagnostic `m` for the current line and scan position: on unit 7
// and, when listing, on unit 6.  Prints only while compiling.
void compile_error_report(int m);

// ---- Statements (cmpile.cpp).

// Compiles one statement from text_spec into the code block under construction.
// Exits: 1 an error without a source unit (&ERRTEXT holds it), 2 the label is END (nothing
// else compiled), 3 a statement compiled (possibly as an error stub, or empty).  May collect.
enum : int { CMPILE_ERROR = 1, CMPILE_END = 2, CMPILE_DONE = 3 };
[[nodiscard]] int CMPILE(Descriptor* result);

// ---- Expressions (expr.cpp).  Results are tree roots: store them in a root before the next
// allocation.  On exit 1 error_message holds the diagnostic (CM_...).

// Reads prefix operators: exit 1 when no element follows, exit 2 with the innermost operator
// node (ZERO_DESCR if none).  May collect.
[[nodiscard]] int UNOP(Descriptor* result);
// Reads one element whose kind an ELEMTB scan just put in stream_type (token in token_spec),
// below the prefix chain in R().tree_prefix.  Exit 1 error, 3 the element's root.  May collect.
[[nodiscard]] int ELEMN9(Descriptor* result);
// A node for `call` whose first argument is R().tree_element, below the prefix chain in
// R().tree_prefix, followed by a comma-separated list of expressions.  Exit 1 error, exit 2
// with break_type the terminator (checked by the caller).  May collect.
[[nodiscard]] int ELEARG(Descriptor* result, const Descriptor& call);
// What follows an operand.  Exits: 1 error, 2 the expression ends (break_type holds the
// terminator), 3 a binary operator (result = its call descriptor, v 0).  May collect.
[[nodiscard]] int BINOP(Descriptor* result);
// A whole expression; an empty one is the null string.  Exits: 1 error, 2 the root, with
// break_type the character that ended it.  May collect.
[[nodiscard]] int EXPR(Descriptor* result);
// Continues an expression whose current operand R().tree_operand already sits below its
// operator (the statement compiler's SCAN node).  Exits as EXPR.  May collect.
[[nodiscard]] int EXPR1(Descriptor* result);
// The null-string tree (LIT call and the null string).  Exit 2.  May collect.
[[nodiscard]] int NULNOD(Descriptor* result);

// ---- Trees and code blocks (tree.cpp).

// TreeNode: a 32-byte block of four descriptors.  Links are (node, FLAG_PTR, TYPE_INTERNAL),
// or all zero for none; a call node's code.v equals its number of children.
enum : uint32_t { TN_FATHER = 8, TN_SON = 16, TN_SIB = 24, TN_CODE = 32, TREE_NODE_BODY = 32 };

// A new unlinked node contributing `code`.  May collect.
Descriptor node_new(const Descriptor& code);
// son becomes father's leftmost child.
void addson(uint32_t father, uint32_t son);
// sib follows node among node's father's children.
void addsib(uint32_t node, uint32_t sib);
// added takes node's place among its father's children; node becomes added's first child.
void insert(uint32_t node, uint32_t added);
// The root of the tree holding node.
uint32_t tree_root(uint32_t node);

// Appends the tree's code in preorder to the code block under construction, moving to a new
// block when the limit is passed.  Iterative: any depth.  Exit 1.  May collect.
[[nodiscard]] int TREPUB(const Descriptor& tree);
// Appends one descriptor with the same limit check.  May collect.
void code_append(const Descriptor& d);
// Makes a CODE block with a body of `body` bytes the block under construction, keeping
// `reserve` bytes behind the limit for the fixed parts of a statement.  The limit is kept
// as a pointer into the block, so it follows the block when a collection moves it.
void code_block_start(const Descriptor& block, uint32_t body, uint32_t reserve);
