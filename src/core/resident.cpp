// init_data: lays out and fills the resident data.  The tables here are data; the code only
// places them in the arena.  Names are stored as StringSpecs of constant text until
// resident_make_variables turns them into natural variables at start-up.
#include "core/resident.h"

#include <cstring>
#include <vector>

#include "core/proctab.h"
#include "core/stack.h"
#include "core/symtab.h"

// Builds the fixed tables of the machine in the arena once at start-up, and keeps the list of
// roots the collector starts from. init_data fills the working cells first, then the symbol table,
// patterns and lists, and the steps leave offsets in g_res for later ones to read. Names cannot
// become variables yet, so name_slot stores their text and notes the slot in g_name_slots;
// resident_make_variables later walks that vector and puts a variable in each slot. Blocks made
// with root_block are registered as roots, while resident_set_stacks places the two stacks and
// registers the SystemStack with a moving top.
ResidentMap g_res;
WorkCells* g_cells = nullptr;
RunGlobals g_run;
// Offset of the top descriptor of the SystemStack. On an empty stack it equals the offset of the
// title.
uint32_t g_sp = 0;

// The collector's root list (core/gc.cpp reads it).
uint32_t g_gc_roots[64];
// Entries of g_gc_roots in use; gc_add_root stops the run rather than go past the 64th.
uint32_t g_gc_root_count = 0;

namespace {

// Resident slots that hold a name until start-up makes it a variable.
struct NameSlot {
  uint32_t slot;  // offset of the descriptor to receive the variable
  uint32_t spec;  // offset of the StringSpec of its text
};
// Filled by name_slot while the tables are built, then emptied by resident_make_variables.
std::vector<NameSlot> g_name_slots;

// Returns an arena offset, not a pointer. One byte more than the text is reserved, but the length
// travels in the StringSpec, so no terminator is copied.
uint32_t resident_text(const char* s, uint32_t n) {
  uint32_t at = resident_bytes(n + 1);
  memcpy(arena_bytes(at), s, n);
  return at;
}

uint32_t resident_spec(const char* s) {
  uint32_t n = static_cast<uint32_t>(strlen(s));
  uint32_t text = resident_text(s, n);
  uint32_t at = resident_bytes(sizeof(StringSpec));
  auto* spec = reinterpret_cast<StringSpec*>(arena_bytes(at));
  spec->len = n;
  spec->w1 = 0;
  // Flags of 0 make this a plain offset that the collector does not trace; the text is resident
  // and stays where it is.
  spec->d = Descriptor::make(text, 0, 0);
  return at;
}

// Stores the name (as a StringSpec reference) in a slot; start-up replaces it by the variable.
void name_slot(uint32_t slot, const char* text) {
  uint32_t spec = resident_spec(text);
  *D(slot) = Descriptor::make(spec, 0, 0);
  // The slot is kept as an offset and written again later, so it must lie in resident data, which
  // does not move.
  g_name_slots.push_back({slot, spec});
}

// The body size leaves out the 8-byte title. Each call uses up one of the 64 root entries; the
// cells, patterns and lists built here take 30.
uint32_t root_block(uint32_t body) {
  uint32_t b = resident_block(body);
  gc_add_root(b);
  return b;
}

// FLAG_PTR is what makes the collector follow the block and relocate the descriptor; the type goes
// in v.
Descriptor ptr_to(uint32_t block, uint32_t type) { return Descriptor::make(block, FLAG_PTR, type); }

// ---- Built-in function list, in list order.
struct BuiltinFn {
  const char* name;
  ProcId proc;
  uint8_t args;
  // Becomes FLAG_FUNC on the procedure descriptor in the function block.
  bool unchecked;
};
// The array size is fixed, so BUILTIN_FN_COUNT must change with the rows: an extra row does not
// compile, and a missing one leaves a null name that resident_spec would pass to strlen.
constexpr BuiltinFn kBuiltins[BUILTIN_FN_COUNT] = {
    {"ANY", PROC_ANY, 1, false},         {"APPLY", PROC_APPLY, 1, true},
    {"ARBNO", PROC_ARBNO, 1, false},     {"ARG", PROC_ARG, 2, false},
    {"ARRAY", PROC_ARRAY, 2, false},     {"BACKSPACE", PROC_BKSPCE, 1, false},
    {"BREAK", PROC_BREAK, 1, false},     {"BREAKX", PROC_BREAKX, 1, false},
    {"CHAR", PROC_CHAR, 1, false},       {"CLEAR", PROC_CLEAR, 1, false},
    {"CODE", PROC_CODER, 1, false},      {"COLLECT", PROC_COLECT, 1, false},
    {"CONVERT", PROC_CNVRT, 2, false},   {"COPY", PROC_COPY, 1, false},
    {"DATA", PROC_DATDEF, 1, false},     {"DATE", PROC_DATE, 1, false},
    {"DEFINE", PROC_DEFINE, 2, false},   {"DIFFER", PROC_DIFFER, 2, false},
    {"DETACH", PROC_DETACH, 1, false},   {"DATATYPE", PROC_DT, 1, false},
    {"DUMP", PROC_DMP, 1, false},        {"DUPL", PROC_DUPL, 2, false},
    {"ENDFILE", PROC_ENDFIL, 1, false},  {"EQ", PROC_EQ, 2, false},
    {"EVAL", PROC_EVAL, 1, false},       {"FIELD", PROC_FIELDS, 2, false},
    {"FREEZE", PROC_FREEZE, 1, false},   {"FUNCTION", PROC_FUNCTN, 1, false},
    {"GE", PROC_GE, 2, false},           {"GT", PROC_GT, 2, false},
    {"IDENT", PROC_IDENT, 2, false},     {"INPUT", PROC_READ, 4, false},
    {"INTEGER", PROC_INTGER, 1, false},  {"ITEM", PROC_ITEM, 1, true},
    {"LABEL", PROC_LABEL, 1, false},     {"LEN", PROC_LEN, 1, false},
    {"LE", PROC_LE, 2, false},           {"LEQ", PROC_LEQ, 2, false},
    {"LGE", PROC_LGE, 2, false},         {"LGT", PROC_LGT, 2, false},
    {"LLE", PROC_LLE, 2, false},         {"LLT", PROC_LLT, 2, false},
    {"LNE", PROC_LNE, 2, false},         {"LOAD", PROC_LOAD, 2, false},
    {"LOCAL", PROC_LOCAL, 2, false},     {"LPAD", PROC_LPAD, 3, false},
    {"LT", PROC_LT, 2, false},           {"NE", PROC_NE, 2, false},
    {"NOTANY", PROC_NOTANY, 1, false},   {"OPSYN", PROC_OPSYN, 3, false},
    {"OUTPUT", PROC_PRINT, 4, false},    {"POS", PROC_POS, 1, false},
    {"PROTOTYPE", PROC_PROTO, 1, false}, {"REMDR", PROC_REMDR, 2, false},
    {"REVERSE", PROC_REVERS, 1, false},  {"REWIND", PROC_REWIND, 1, false},
    {"REPLACE", PROC_RPLACE, 3, false},  {"RPOS", PROC_RPOS, 1, false},
    {"RPAD", PROC_RPAD, 3, false},       {"RSORT", PROC_RSORT, 1, true},
    {"RTAB", PROC_RTAB, 1, false},       {"SET", PROC_SET, 3, false},
    {"SIZE", PROC_SIZE, 1, false},       {"SORT", PROC_SORT, 1, true},
    {"SPAN", PROC_SPAN, 1, false},       {"STOPTR", PROC_STOPTR, 2, false},
    {"SUBSTR", PROC_SUBSTR, 3, false},   {"TAB", PROC_TAB, 1, false},
    {"TABLE", PROC_ASSOC, 2, false},     {"THAW", PROC_THAW, 1, false},
    {"TIME", PROC_TIME, 1, false},       {"TRACE", PROC_TRACE, 4, false},
    {"TRIM", PROC_TRIM, 1, false},       {"UNLOAD", PROC_UNLOAD, 1, false},
    {"VALUE", PROC_FIELD, 1, false},     {"VDIFFER", PROC_VDIFFR, 2, false},
};

// ---- Operators.
struct OperatorEntry {
  OpDef op;
  ProcId proc;  // PROC_UNDF for an undefined operator
  // Precedences, stored in a and v of the definition's third descriptor: 30 and 29 for OP_ADD.
  int32_t left, right;
};
// Rows may stand in any order, since opdef is filled through op, but every binary operator needs
// one or its opdef entry stays unset.
constexpr OperatorEntry kBinaryOps[] = {
    {OP_ADD, PROC_ADD, 30, 29},    {OP_SUB, PROC_SUB, 30, 29},      {OP_MPY, PROC_MPY, 42, 41},
    {OP_DIV, PROC_DIV, 40, 39},    {OP_EXPOP, PROC_EXPOP, 50, 50},  {OP_NAM, PROC_NAM, 60, 59},
    {OP_DOL, PROC_DOL, 60, 59},    {OP_OR, PROC_OR, 10, 9},         {OP_CONCAT, PROC_CONCAT, 20, 19},
    {OP_AT, PROC_UNDF, 25, 24},    {OP_POUND, PROC_UNDF, 35, 34},   {OP_PERCENT, PROC_UNDF, 45, 44},
    {OP_AMP, PROC_UNDF, 5, 4},     {OP_TILDE, PROC_UNDF, 70, 70},   {OP_QUES, PROC_UNDF, 70, 69},
    {OP_SCAN, PROC_SCAN, 3, 2},    {OP_ASGN, PROC_ASGN, 1, 1},      {OP_SJSR, PROC_SJSR, 3, 2},
};
// The two zeros are fillers: a unary definition has no precedence descriptor.
constexpr OperatorEntry kUnaryOps[] = {
    {OP_PLS, PROC_PLS, 0, 0},      {OP_MNS, PROC_MNS, 0, 0},        {OP_NAME, PROC_NAME, 0, 0},
    {OP_IND, PROC_IND, 0, 0},      {OP_STR, PROC_STR, 0, 0},        {OP_ATOP, PROC_ATOP, 0, 0},
    {OP_KEYWRD, PROC_KEYWRD, 0, 0}, {OP_NEG, PROC_NEG, 0, 0},       {OP_QUESU, PROC_QUES, 0, 0},
    {OP_SLASHU, PROC_UNDF, 0, 0},  {OP_PERCENTU, PROC_UNDF, 0, 0},  {OP_POUNDU, PROC_UNDF, 0, 0},
    {OP_BANGU, PROC_UNDF, 0, 0},   {OP_CARETU, PROC_UNDF, 0, 0},
};

// ---- Internal function blocks: procedure, expected arguments, count unchecked.
struct InternalEntry {
  InternalFn fn;
  ProcId proc;
  uint8_t args;
  bool unchecked;
};
// Each row is placed by its fn, not by its position, so the order here need not follow the enum.
constexpr InternalEntry kInternals[INTERNAL_FN_COUNT] = {
    {IF_BASE, PROC_BASE, 0, false},   {IF_CMA, PROC_CMA, 0, true},
    {IF_END, PROC_END, 0, false},     {IF_EROR, PROC_EROR, 1, false},
    {IF_GOTG, PROC_GOTG, 1, false},   {IF_GOTL, PROC_GOTL, 1, false},
    {IF_GOTO, PROC_GOTO, 1, false},   {IF_INIT, PROC_INIT, 1, false},
    {IF_ITEM, PROC_ITEM, 0, true},    {IF_LIT, PROC_LIT, 1, false},
    {IF_ASGN, PROC_ASGN, 2, false},   {IF_CONCAT, PROC_CONCAT, 2, false},
    {IF_SCAN, PROC_SCAN, 2, false},   {IF_SJSR, PROC_SJSR, 3, false},
    {IF_VALTR, PROC_VALTR, 2, false}, {IF_LABTR, PROC_LABTR, 2, false},
    {IF_FENTR, PROC_FENTR, 2, false}, {IF_FNEXTR, PROC_FNEXTR, 2, false},
    {IF_KEYTR, PROC_KEYTR, 2, false},
};

// Must run in the order of UnprotKw, because kw() finds a value by index while a search finds it
// by name.
constexpr const char* kUnprotNames[UNPROT_KW_COUNT] = {
    "TRIM", "TRACE", "STLIMIT", "OUTPUT", "MAXLNGTH", "INPUT", "GTRACE", "FULLSCAN",
    "FTRACE", "ERRLIMIT", "DUMP", "CODE", "CASE", "ANCHOR", "ABEND"};
// Parallel to kUnprotNames: index 2 gives STLIMIT the value -1, and index 12 gives CASE the value
// 1.
constexpr int32_t kUnprotInit[UNPROT_KW_COUNT] = {0, 0, -1, 1, static_cast<int32_t>(V_MAX), 1, 0,
                                                  0, 0, 0, 0, 0, 1, 0, 0};
// Must run in the order of ProtKw, for the same reason as the unprotected names.
constexpr const char* kProtNames[PROT_KW_COUNT] = {
    "ERRTYPE", "ERRTEXT", "ARB", "BAL", "FENCE", "ABORT", "FAIL", "REM", "SUCCEED", "FILE",
    "LINE", "LASTFILE", "LASTLINE", "STFCOUNT", "LASTNO", "RTNTYPE", "STNO", "ALPHABET",
    "STCOUNT", "FNCLEVEL", "LCASE", "UCASE", "PARM"};

struct TypeEntry {
  uint32_t code;
  const char* name;
};
// NAME stands for both codes 9 and 10. A search by name stops at the first pair, so it yields 9.
constexpr TypeEntry kTypes[] = {{1, "STRING"}, {6, "INTEGER"},  {3, "PATTERN"},   {4, "ARRAY"},
                                {7, "REAL"},   {8, "CODE"},     {9, "NAME"},      {10, "NAME"},
                                {11, "EXPRESSION"}, {5, "TABLE"}};

// ---- Resident patterns: nodes as (kind, alt, subseq, minlen, has_arg).
struct NodeSpec {
  // alt and subseq are byte offsets counted from the first node. Where no node has an argument, 24
  // is the second node and 48 the third; an argument lengthens its node from 24 to 32 bytes and
  // shifts those after it.
  uint32_t kind, alt, subseq, minlen;
  bool has_arg;
};
enum : uint32_t {
  K_ARBNO_UNSTART = 2, K_ARBNO_START = 3, K_BAL = 6, K_BAL_EXTEND = 7, K_ARBNO_ITERATED = 13,
  K_DEFER_RESUME = 14, K_ARB_EXTEND = 17, K_ARBNO_AGAIN = 22, K_ARBNO_UNITERATE = 23,
  K_RTAB = 26, K_FAIL = 28, K_NULL = 29, K_DEFER = 32, K_ABORT = 34, K_FENCE = 35, K_SUCCEED = 36
};
// Node kinds that carry an argument (the v of their procedure descriptor is 3).
constexpr bool kind_has_arg(uint32_t k) {
  // Must agree with has_arg in the NodeSpecs below, since that sets the size of a node and this
  // sets the v of the kind's function block.
  switch (k) {
    case 1: case 4: case 5: case 8: case 9: case 14: case 15: case 16: case 19: case 21:
    case 24: case 25: case 26: case 31: case 32: case 33:
      return true;
    default:
      return false;
  }
}

// Makes two passes over the nodes: one to size the block, one to write them back to back from
// offset 8. The alt and subseq offsets are stored as given, so the caller must work them out from
// the node sizes.
uint32_t build_pattern(std::initializer_list<NodeSpec> nodes) {
  uint32_t body = 0;
  for (const auto& n : nodes) body += n.has_arg ? 32 : 24;
  uint32_t b = root_block(body);
  uint32_t at = b + 8;
  for (const auto& n : nodes) {
    *D(at) = Descriptor::make(n.kind, FLAG_FUNC, n.has_arg ? 3 : 2);
    *D(at + 8) = Descriptor::make(n.alt, 0, n.subseq);
    *D(at + 16) = Descriptor::make(n.minlen, 0, 0);
    // A default that the caller may replace, as RP_REM does.
    if (n.has_arg) *D(at + 24) = NULL_STRING;
    at += n.has_arg ? 32 : 24;
  }
  return b;
}

void init_patterns() {
  // The first node leads on to offset 24, the second; that one has the third, at 48, as its
  // alternative, and the third names itself as alternative.
  g_res.pattern[RP_ARB] = build_pattern(
      {{K_NULL, 0, 24, 0, false}, {K_NULL, 48, 0, 0, false}, {K_ARB_EXTEND, 48, 0, 0, false}});
  g_res.pattern[RP_BAL] = build_pattern(
      {{K_NULL, 0, 24, 0, false}, {K_BAL, 48, 0, 0, false}, {K_BAL_EXTEND, 48, 0, 0, false}});
  g_res.pattern[RP_FAIL] = build_pattern({{K_FAIL, 0, 0, 0, false}});
  g_res.pattern[RP_FENCE] = build_pattern({{K_FENCE, 0, 0, 0, false}});
  g_res.pattern[RP_ABORT] = build_pattern({{K_ABORT, 0, 0, 0, false}});
  // The argument is the fourth descriptor of the node, 8 + 24 bytes into the block, and is set to
  // the integer 0 in place of the null string.
  g_res.pattern[RP_REM] = build_pattern({{K_RTAB, 0, 0, 0, true}});
  *D(g_res.pattern[RP_REM], 8 + 24) = int_descr(0);
  g_res.pattern[RP_SUCCEED] = build_pattern({{K_SUCCEED, 0, 0, 0, false}});
  // The first node has an argument and takes 32 bytes, so the second lies at 32 and the third at
  // 32 + 24 = 56.
  g_res.pattern[RP_DEFER_TEMPLATE] = build_pattern(
      {{K_DEFER, 0, 32, 1, true}, {K_NULL, 56, 0, 0, false}, {K_DEFER_RESUME, 0, 32, 0, true}});
  // Four nodes of 24 bytes fill 96, so the subseq of 96 in the third points just past this block,
  // to whatever is joined on behind it.
  g_res.pattern[RP_ARBNO_HEAD] = build_pattern({{K_NULL, 0, 24, 0, false},
                                                {K_NULL, 48, 0, 0, false},
                                                {K_ARBNO_START, 72, 96, 0, false},
                                                {K_ARBNO_UNSTART, 0, 0, 0, false}});
  // Here too an offset, the alt of 48, points just past the two nodes.
  g_res.pattern[RP_ARBNO_TAIL] =
      build_pattern({{K_ARBNO_ITERATED, 0, 24, 0, false}, {K_NULL, 48, 0, 0, false}});
  g_res.pattern[RP_ARBNO_LAST] =
      build_pattern({{K_ARBNO_AGAIN, 24, 0, 0, false}, {K_ARBNO_UNITERATE, 0, 0, 0, false}});

  // Kinds count from 1, so slot 0 is left unused and the kind serves directly as index. The block
  // holds no pointers and is not made a root.
  uint32_t kinds = resident_block(37 * 16);
  for (uint32_t k = 1; k <= 36; k++) {
    uint32_t fb = kinds + 8 + 16 * k;
    *D(fb) = Descriptor::make(k, FLAG_FUNC, kind_has_arg(k) ? 3 : 2);
    g_res.pattern_kind_fn[k] = fb;
  }
}

// Must run before the other init steps that use R(), because it sets g_cells and overwrites every
// cell after the title.
void init_cells() {
  // The struct includes its title, which resident_block does not count in the body, hence the 8
  // bytes less.
  g_res.cells = root_block(sizeof(WorkCells) - 8);
  g_cells = reinterpret_cast<WorkCells*>(arena_bytes(g_res.cells));
  WorkCells& c = *g_cells;
  // Every cell starts as the integer 0 unless it is a string or a real.
  for (Descriptor* d = &c.banner_flag; d < reinterpret_cast<Descriptor*>(&c + 1); d++)
    *d = int_descr(0);
  c.banner_flag = int_descr(1);
  c.execute_flag = int_descr(1);
  c.stop_on_errors_flag = int_descr(1);
  c.plusops_flag = int_descr(1);
  c.compiling_flag = int_descr(1);
  // A real zero differs from the integer 0 in its type, so these cells need their own value.
  for (Descriptor* r : {&c.compile_start, &c.compile_time, &c.exec_start, &c.exec_time,
                        &c.gc_time_total, &c.gc_time_last})
    *r = real_descr(0.0f);
  c.block_size_limit = int_descr(static_cast<int32_t>(V_MAX));
  // The loop above ran across the StringSpecs as if they were descriptors and left integer type
  // codes in them; clearing makes them empty specs.
  memset(&c.var_spec, 0, sizeof c.var_spec);
  memset(&c.text_spec, 0, sizeof c.text_spec);
  memset(&c.listing_line, 0, sizeof c.listing_line);
  memset(&c.token_spec, 0, sizeof c.token_spec);
  // These cells hold pointers or nothing, and start with no type at all rather than as an integer.
  for (Descriptor* z : {&c.loca_pred, &c.loca_next, &c.loca_key, &c.carrier, &c.exec_base,
                        &c.current_call, &c.first_code_block, &c.code_base, &c.label_var,
                        &c.include_stack, &c.scan_block, &c.error_message, &c.goto_call})
    *z = ZERO_DESCR;
  // These hold language values or syntax tree parts, for which the null string is the empty state.
  for (Descriptor* s : {&c.interp_result, &c.xarg, &c.yarg, &c.tree_subject, &c.tree_pattern,
                        &c.tree_object, &c.tree_sgoto, &c.tree_fgoto, &c.tree_ugoto, &c.tree_prefix,
                        &c.tree_element, &c.tree_operand, &c.tree_operator, &c.tree_newnode,
                        &c.tree_cursor, &c.tree_work})
    *s = NULL_STRING;
  for (auto& s : c.scratch) s = NULL_STRING;
  c.stream_type = Descriptor::make(0, FLAG_FUNC, 0);
  c.data_type_counter = int_descr(100);
  // Marks the carrier as full: 80 + 16 is above 88, so the first new function name makes FINDEX
  // allocate one before it touches the zero carrier cell.
  c.carrier_offset = int_descr(static_cast<int32_t>(CARRIER_BYTES));
}

// A pair list of n pairs; returns the block.
uint32_t pair_list(uint32_t pairs) { return root_block(16 * pairs); }

// Needs the cells and the patterns to exist. Inside, the internal function blocks must come before
// the trace records, because internal_call reads their offsets from g_res.
void init_lists() {
  WorkCells& c = R();

  uint32_t types = pair_list(sizeof kTypes / sizeof kTypes[0]);
  for (uint32_t i = 0; i < sizeof kTypes / sizeof kTypes[0]; i++) {
    *D(types, 8 + 16 * i) = Descriptor::make(0, 0, kTypes[i].code);
    // In these lists the value or block is the first descriptor of a pair and the name the second,
    // so locapv searches by name.
    name_slot(types + 16 + 16 * i, kTypes[i].name);
  }
  g_res.type_list = types;
  c.type_list = ptr_to(types, TYPE_INTERNAL);

  g_res.func_blocks = root_block(16 * BUILTIN_FN_COUNT);
  // Room for 116 pairs with 76 written here; the other 40 are left for AUGATL to fill before it
  // has to make a larger block.
  g_res.func_list = pair_list(FUNC_LIST_PAIRS);
  for (uint32_t i = 0; i < BUILTIN_FN_COUNT; i++) {
    const BuiltinFn& b = kBuiltins[i];
    // A function block is two descriptors, the procedure and its data. Entry 1 starts at 8 + 16 =
    // 24 from the block's title.
    uint32_t fb = g_res.func_blocks + 8 + 16 * i;
    *D(fb) = Descriptor::make(b.proc, b.unchecked ? FLAG_FUNC : 0, b.args);
    *D(fb + 8) = ZERO_DESCR;
    *D(g_res.func_list, 8 + 16 * i) = Descriptor::make(fb, FLAG_FUNC, 0);
    name_slot(g_res.func_list + 16 + 16 * i, b.name);
  }
  // Searches must start from this cell: once the list has grown, g_res.func_list still gives the
  // resident block.
  c.func_list = ptr_to(g_res.func_list, TYPE_INTERNAL);

  // VALUE names the value cell of a string or of a name: field offset 0 for those types.
  g_res.value_field_def = pair_list(3);
  const uint32_t value_types[] = {TYPE_STRING, TYPE_NAME, TYPE_KEYWORD_NAME};
  for (uint32_t i = 0; i < 3; i++) {
    *D(g_res.value_field_def, 8 + 16 * i) = Descriptor::make(0, 0, value_types[i]);
    *D(g_res.value_field_def, 16 + 16 * i) = Descriptor::make(0, 0, 0);
  }
  // Finds the entry for VALUE by its procedure, so the table can be reordered. 16 + 16 * i is the
  // data descriptor of function block i.
  for (uint32_t i = 0; i < BUILTIN_FN_COUNT; i++)
    if (kBuiltins[i].proc == PROC_FIELD)
      *D(g_res.func_blocks, 16 + 16 * i) = ptr_to(g_res.value_field_def, TYPE_INTERNAL);

  g_res.unprot_kw = pair_list(UNPROT_KW_COUNT);
  // The value goes at 8 + 16 * i, where kw() looks for it: KW_STLIMIT is 2, so its value is at 40
  // and its name at 48.
  for (uint32_t i = 0; i < UNPROT_KW_COUNT; i++) {
    *D(g_res.unprot_kw, 8 + 16 * i) = int_descr(kUnprotInit[i]);
    name_slot(g_res.unprot_kw + 16 + 16 * i, kUnprotNames[i]);
  }
  c.unprot_kw_list = ptr_to(g_res.unprot_kw, TYPE_INTERNAL);
  g_res.prot_kw = pair_list(PROT_KW_COUNT);
  for (uint32_t i = 0; i < PROT_KW_COUNT; i++) {
    *D(g_res.prot_kw, 8 + 16 * i) = int_descr(0);
    name_slot(g_res.prot_kw + 16 + 16 * i, kProtNames[i]);
  }
  c.prot_kw_list = ptr_to(g_res.prot_kw, TYPE_INTERNAL);
  // String keywords must not stay the integer 0. LCASE, UCASE and ALPHABET get their text in
  // resident_make_variables.
  for (ProtKw k : {KW_ERRTEXT, KW_FILE, KW_LASTFILE, KW_RTNTYPE, KW_ALPHABET, KW_LCASE,
                   KW_UCASE, KW_PARM})
    kw(k) = NULL_STRING;
  const std::pair<ProtKw, ResidentPattern> pattern_kws[] = {
      {KW_ARB, RP_ARB},     {KW_BAL, RP_BAL}, {KW_FENCE, RP_FENCE},    {KW_ABORT, RP_ABORT},
      {KW_FAIL, RP_FAIL},   {KW_REM, RP_REM}, {KW_SUCCEED, RP_SUCCEED}};
  // Copies block offsets that init_patterns has set, which is why that step comes first.
  for (const auto& [k, p] : pattern_kws) kw(k) = ptr_to(g_res.pattern[p], TYPE_PATTERN);

  // Operators: one block of OperatorDefinitions; binary entries 24 bytes, unary 16.
  uint32_t size = 0;
  // 18 binary entries of 24 bytes and 14 unary ones of 16 make 432 + 224 = 656 bytes.
  for (const auto& e : kBinaryOps) { (void)e; size += 24; }
  for (const auto& e : kUnaryOps) { (void)e; size += 16; }
  g_res.operators = root_block(size);
  uint32_t at = g_res.operators + 8;
  for (const auto& e : kBinaryOps) {
    // Records where the entry lies, so that opdef_call can build a call without knowing the entry
    // sizes.
    g_res.opdef[e.op] = at;
    *D(at) = Descriptor::make(e.proc, e.proc == PROC_UNDF ? FLAG_FUNC : 0, 2);
    *D(at + 8) = ZERO_DESCR;
    *D(at + 16) = Descriptor::make(static_cast<uint32_t>(e.left), 0, static_cast<uint32_t>(e.right));
    at += 24;
  }
  for (const auto& e : kUnaryOps) {
    g_res.opdef[e.op] = at;
    *D(at) = Descriptor::make(e.proc, e.proc == PROC_UNDF ? FLAG_FUNC : 0, 1);
    *D(at + 8) = ZERO_DESCR;
    at += 16;
  }
  // SJSR's operator entry takes three operands.
  D(g_res.opdef[OP_SJSR])->set_v(3);

  g_res.internal_fns = root_block(16 * INTERNAL_FN_COUNT);
  for (const auto& e : kInternals) {
    // The block's place follows from the enum value, so the rows of kInternals fill the whole
    // range without gaps only while each InternalFn has one.
    uint32_t fb = g_res.internal_fns + 8 + 16 * e.fn;
    *D(fb) = Descriptor::make(e.proc, e.unchecked ? FLAG_FUNC : 0, e.args);
    g_res.internal_fn[e.fn] = fb;
  }

  // I/O association lists: pairs (IoBlock, variable).  An IoBlock is (unit, record length or
  // format); the standard ones are resident pair lists addressed like blocks.
  g_res.io_blocks = root_block(16 * 4);
  // The order matters: the first two units go to the input list and the last two to the output
  // list, so INPUT is 5, OUTPUT is 6, and TERMINAL is 8 for reading and 7 for writing.
  const int32_t units[] = {5, 8, 6, 7};
  for (uint32_t i = 0; i < 4; i++) {
    *D(g_res.io_blocks, 8 + 16 * i) = int_descr(units[i]);
    *D(g_res.io_blocks, 16 + 16 * i) = int_descr(1024);
  }
  // The output blocks, at 32 and 48, have their 1024 replaced by a format; the input blocks keep
  // it as record length.
  name_slot(g_res.io_blocks + 16 + 32, "(1X,132A1)");
  name_slot(g_res.io_blocks + 16 + 48, "(80A1)");
  g_res.input_assoc = pair_list(2);
  g_res.output_assoc = pair_list(2);
  for (uint32_t i = 0; i < 2; i++) {
    *D(g_res.input_assoc, 8 + 16 * i) = ptr_to(g_res.io_blocks + 16 * i, TYPE_INTERNAL);
    *D(g_res.output_assoc, 8 + 16 * i) = ptr_to(g_res.io_blocks + 32 + 16 * i, TYPE_INTERNAL);
  }
  name_slot(g_res.input_assoc + 16, "INPUT");
  name_slot(g_res.input_assoc + 32, "TERMINAL");
  name_slot(g_res.output_assoc + 16, "OUTPUT");
  name_slot(g_res.output_assoc + 32, "TERMINAL");
  c.input_assoc = ptr_to(g_res.input_assoc, TYPE_INTERNAL);
  c.output_assoc = ptr_to(g_res.output_assoc, TYPE_INTERNAL);

  // Trace types: records of (trace list, trace procedure call), each list one empty pair.
  const char* trace_names[TRACE_TYPE_COUNT] = {"VALUE", "LABEL", "CALL", "RETURN", "KEYWORD"};
  // Parallel to trace_names, and both follow TraceType.
  const InternalFn trace_procs[TRACE_TYPE_COUNT] = {IF_VALTR, IF_LABTR, IF_FENTR, IF_FNEXTR,
                                                    IF_KEYTR};
  g_res.trace_types = pair_list(TRACE_TYPE_COUNT);
  uint32_t records = root_block(16 * TRACE_TYPE_COUNT);
  for (uint32_t i = 0; i < TRACE_TYPE_COUNT; i++) {
    // Each type has a list of its own, so tracing one kind of event does not lengthen the search
    // for another.
    g_res.trace_lists[i] = pair_list(1);
    uint32_t rec = records + 16 * i;  // addressed like a block: fields at +8 and +16
    *D(rec + 8) = ptr_to(g_res.trace_lists[i], TYPE_INTERNAL);
    *D(rec + 16) = internal_call(trace_procs[i], 2);
    *D(g_res.trace_types, 8 + 16 * i) = ptr_to(rec, TYPE_INTERNAL);
    name_slot(g_res.trace_types + 16 + 16 * i, trace_names[i]);
  }
  c.trace_type_list = ptr_to(g_res.trace_types, TYPE_INTERNAL);

  // String constants used by other subsystems.
  name_slot(arena_offset(&c.str_external), "EXTERNAL");
  // The slot is a working cell here; since WorkCells is a root, the variable stays alive without
  // any other reference.
  name_slot(arena_offset(&c.str_end), "END");
  name_slot(arena_offset(&c.str_return), "RETURN");
  name_slot(arena_offset(&c.str_freturn), "FRETURN");
  name_slot(arena_offset(&c.str_nreturn), "NRETURN");
  name_slot(arena_offset(&c.str_function), "FUNCTION");
  name_slot(arena_offset(&c.str_80a1), "(80A1)");
}

// The body is 24 + 8 * 8192 = 65560 bytes. It comes from resident_block, so the table is not
// registered as a root here.
void init_symtab() {
  // Three leading descriptors, then the chain heads: the head of bin i lies where the link of
  // an imaginary variable at bin_base + 8 i would be.
  g_res.symtab = resident_block(24 + 8 * SYMTAB_BINS);
  R().bin_base = Descriptor::make(g_res.symtab + 8, FLAG_PTR, 1);
}

}  // namespace

namespace {
struct StackRoot {
  uint32_t block;
  // Read afresh at each use, so the variable it points to must outlive the registration.
  const uint32_t* top;
};
StackRoot g_stack_roots[8];
uint32_t g_stack_root_count = 0;
}  // namespace

// The block goes into both lists: g_gc_roots to be scanned, and g_stack_roots to have its extent
// looked up. A ninth stack stops the run.
void gc_add_stack_root(uint32_t block, const uint32_t* top) {
  if (g_stack_root_count >= 8) __builtin_trap();
  g_stack_roots[g_stack_root_count++] = {block, top};
  gc_add_root(block);
}

void gc_size_stack_roots() {
  // The title's v is informational (a v holds at most 16,777,215): the collector takes a stack
  // root's extent from gc_root_last.
  for (uint32_t i = 0; i < g_stack_root_count; i++) {
    // With a title at 1000 and the top at 1024, 24 bytes are in use: the descriptors at 1008, 1016
    // and 1024.
    const uint32_t used = *g_stack_roots[i].top - g_stack_roots[i].block;
    // The clamp is rounded down to a multiple of 8, giving 16,777,208, so that v remains a whole
    // number of descriptors.
    D(g_stack_roots[i].block)->set_v(used > V_MAX ? V_MAX & ~7u : used);
  }
}

// For an ordinary block, offset plus body size is the last descriptor, not the end: a 24-byte body
// at 1000 ends with the one at 1024. For a stack the top is read directly, since v may be clamped.
uint32_t gc_root_last(uint32_t block) {
  for (uint32_t i = 0; i < g_stack_root_count; i++)
    if (g_stack_roots[i].block == block) return *g_stack_roots[i].top;
  return block + D(block)->v();
}

// Does not look for duplicates, so each block should be registered once.
void gc_add_root(uint32_t block) {
  if (g_gc_root_count >= sizeof g_gc_roots / sizeof g_gc_roots[0]) __builtin_trap();
  g_gc_roots[g_gc_root_count++] = block;
}

void io_layer_init();
void messages_init();

// The order is fixed by what the steps read: the arena before any resident block, the cells before
// init_symtab and init_lists, which store into them, and the patterns before the keywords that
// point to them.
void init_data() {
  static bool done = false;  // test binaries may ask more than once
  if (done) return;
  done = true;
  arena_reserve();
  proctab_init();
  init_cells();
  init_symtab();
  init_patterns();
  init_lists();
  messages_init();
  // These buffers are raw bytes without a title, so they must not be handed to code that expects a
  // block.
  g_res.line_buffer = resident_bytes(LINE_BUFFER_BYTES);
  g_res.int_buffer = resident_bytes(64);
  g_res.real_buffer = resident_bytes(64);
  g_res.date_buffer = resident_bytes(64);
  io_layer_init();
}

void resident_set_stacks(uint32_t stack_at, uint32_t stack_bytes, uint32_t pstack_at,
                         uint32_t pstack_bytes) {
  *D(stack_at) = Descriptor::make(stack_at, FLAG_TITLE | FLAG_MARK, stack_bytes - 8);
  g_res.stack_start = stack_at;
  // The limit is the exact end of the stack area, whereas the PatternStack's limit is set 24 bytes
  // short of its end.
  g_res.stack_limit = stack_at + stack_bytes;
  g_sp = stack_at;
  // Passing the address of g_sp lets the collector see the current top without being told of each
  // push and pop.
  gc_add_stack_root(stack_at, &g_sp);
  *D(pstack_at) = Descriptor::make(pstack_at, FLAG_TITLE | FLAG_MARK, pstack_bytes - 8);
  g_res.pstack_start = pstack_at;
  g_res.pstack_limit = pstack_at + pstack_bytes - 24;
}

// Needs init_data to have run. make_var may collect in the middle of the loop: slots already done
// lie in root blocks and are relocated, and those still waiting hold plain offsets, which the
// collector leaves alone.
void resident_make_variables() {
  for (const NameSlot& s : g_name_slots) {
    const auto* spec = reinterpret_cast<const StringSpec*>(arena_bytes(s.spec));
    *D(s.slot) = make_var(*spec);
  }
  // Emptied because the slots now hold variables; the shrink that follows asks for the memory
  // back, as the vector has no further use.
  g_name_slots.clear();
  g_name_slots.shrink_to_fit();

  std::string_view lc = "abcdefghijklmnopqrstuvwxyz", uc = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  kw(KW_LCASE) = make_string(lc);
  kw(KW_UCASE) = make_string(uc);
  char all[256];
  for (int i = 0; i < 256; i++) all[i] = static_cast<char>(i);
  // The length is given explicitly because the first character is a zero byte, which would end a C
  // string at once.
  kw(KW_ALPHABET) = make_string(all, 256);
}
