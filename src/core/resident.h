// The resident data: every keyword, run setting and working cell of the machine, and the
// resident blocks (pair lists, function blocks, the operator table, primitive patterns, the
// message table).  All of it lives in the arena and never moves.
//
// The working cells are one resident block (WorkCells) that is a root of the collector: any
// descriptor with FLAG_PTR held in one keeps its target alive and is relocated by a
// collection.  This is where procedures keep values across an allocation.
#pragma once

#include <cstdint>

#include "core/arena.h"
#include "core/descriptor.h"

struct WorkCells {
  Descriptor title;

  // Run settings (integers), changed by options, control lines and the driver.
  Descriptor banner_flag, execute_flag, stop_on_errors_flag, listing_flag, list_left_flag,
      plusops_flag, statistics_flag, compiling_flag, storage_ready_flag, running_flag;

  // Timing and counters.  Times are REAL milliseconds of CPU time.
  Descriptor compile_start, compile_time, exec_start, exec_time;
  Descriptor stmt_exec_count, arith_count, match_count, read_count, write_count;
  Descriptor gc_count, gc_time_total, gc_time_last, gc_free_last;
  Descriptor signal_number, terminating_flag;

  // Region: plain offsets (no FLAG_PTR: the collector must not trace them).
  Descriptor region_start, alloc_ptr, region_end, block_size_limit, gc_in_progress;
  Descriptor string_reserved;

  // Symbol table walk and variable creation.  The predecessor and successor of an unfinished
  // walk are FLAG_PTR descriptors so that a collection during creation relocates them.
  StringSpec var_spec;
  Descriptor bin_base, loca_pred, loca_next, loca_key;

  // Lists that AUGATL may replace by a larger block: every user reads them from here.
  Descriptor type_list, func_list, unprot_kw_list, prot_kw_list, input_assoc, output_assoc,
      trace_type_list;
  Descriptor data_type_counter;               // last type code given to DATA (starts at 100)
  Descriptor carrier, carrier_offset;          // FINDEX: current 80-byte carrier, next slot

  // Execution position and the interpreter's registers.
  Descriptor exec_base, exec_offset, fail_offset, current_call, interp_result;
  Descriptor xarg, yarg;                       // XYARGS operands
  Descriptor error_action;
  Descriptor first_code_block;                 // where execution starts

  // Compiler.
  StringSpec text_spec, listing_line, token_spec;
  Descriptor stream_type, break_type;
  Descriptor code_base, code_offset, code_limit, stmt_start, stmt_slot, label_var,
      statement_count, goto_closer, goto_call, compile_error_count, error_message;
  Descriptor include_stack, recompile_mode;
  Descriptor tree_subject, tree_pattern, tree_object, tree_sgoto, tree_fgoto, tree_ugoto;
  Descriptor tree_prefix, tree_element, tree_operand, tree_operator, tree_newnode,
      tree_cursor, tree_work;

  // String constants made variables at start-up (roots, so they are never collected).
  Descriptor str_external, str_end, str_return, str_freturn, str_nreturn, str_function,
      str_80a1, str_tab_lit;

  // The pattern scanner's internal block (480 bytes).
  Descriptor scan_block;

  // Deferred evaluation: the EXPRESSION being evaluated and the mode (0 name, else value).
  Descriptor expvj2_operand, expvj2_mode;

  // General scratch cells for procedures that need a few roots without a stack frame.
  Descriptor scratch[8];
};

// Keywords.  The ORDER of each enum is the order of its resident list.
enum UnprotKw : uint32_t {
  KW_TRIM, KW_TRACE, KW_STLIMIT, KW_OUTPUT, KW_MAXLNGTH, KW_INPUT, KW_GTRACE, KW_FULLSCAN,
  KW_FTRACE, KW_ERRLIMIT, KW_DUMP, KW_CODE, KW_CASE, KW_ANCHOR, KW_ABEND, UNPROT_KW_COUNT
};
enum ProtKw : uint32_t {
  KW_ERRTYPE, KW_ERRTEXT, KW_ARB, KW_BAL, KW_FENCE, KW_ABORT, KW_FAIL, KW_REM, KW_SUCCEED,
  KW_FILE, KW_LINE, KW_LASTFILE, KW_LASTLINE, KW_STFCOUNT, KW_LASTNO, KW_RTNTYPE, KW_STNO,
  KW_ALPHABET, KW_STCOUNT, KW_FNCLEVEL, KW_LCASE, KW_UCASE, KW_PARM, PROT_KW_COUNT
};

// Operator definitions: binary entries are three descriptors (procedure, data, precedence
// with left in a and right in v), unary entries two.  The syntax tables put their offsets.
enum OpDef : uint32_t {
  // binary
  OP_ADD, OP_SUB, OP_MPY, OP_DIV, OP_EXPOP, OP_NAM, OP_DOL, OP_OR, OP_CONCAT, OP_AT, OP_POUND,
  OP_PERCENT, OP_AMP, OP_TILDE, OP_QUES, OP_SCAN, OP_ASGN, OP_SJSR,
  // unary
  OP_PLS, OP_MNS, OP_NAME, OP_IND, OP_STR, OP_ATOP, OP_KEYWRD, OP_NEG, OP_QUESU, OP_SLASHU,
  OP_PERCENTU, OP_POUNDU, OP_BANGU, OP_CARETU, OPDEF_COUNT
};
constexpr uint32_t FIRST_UNARY_OP = OP_PLS;

// Internal function blocks for compiled code.
enum InternalFn : uint32_t {
  IF_BASE, IF_CMA, IF_END, IF_EROR, IF_GOTG, IF_GOTL, IF_GOTO, IF_INIT, IF_ITEM, IF_LIT,
  IF_ASGN, IF_CONCAT, IF_SCAN, IF_SJSR, IF_VALTR, IF_LABTR, IF_FENTR, IF_FNEXTR, IF_KEYTR,
  INTERNAL_FN_COUNT
};

// Trace types, in the order of the trace-type list.
enum TraceType : uint32_t { TT_VALUE, TT_LABEL, TT_CALL, TT_RETURN, TT_KEYWORD, TRACE_TYPE_COUNT };

// Resident primitive patterns and templates.
enum ResidentPattern : uint32_t {
  RP_ARB, RP_BAL, RP_FAIL, RP_FENCE, RP_ABORT, RP_REM, RP_SUCCEED,
  RP_DEFER_TEMPLATE, RP_ARBNO_HEAD, RP_ARBNO_TAIL, RP_ARBNO_LAST, RESIDENT_PATTERN_COUNT
};

constexpr uint32_t BUILTIN_FN_COUNT = 76;
constexpr uint32_t FUNC_LIST_PAIRS = 116;
constexpr uint32_t FIRST_CODE_BLOCK_BYTES = 12000;
constexpr uint32_t CODE_BLOCK_GROWTH = 1600;
constexpr uint32_t SCAN_BLOCK_BYTES = 480;
constexpr uint32_t CARRIER_BYTES = 80;
constexpr uint32_t SYMTAB_BINS = 8192;
constexpr uint32_t LINE_BUFFER_BYTES = 1048;  // 8 prefix + 1024 text + right number field

// Offsets of the resident blocks and tables, fixed by init_data.
struct ResidentMap {
  uint32_t cells;                        // WorkCells block
  uint32_t type_list, func_list, func_blocks, unprot_kw, prot_kw, operators, internal_fns;
  uint32_t input_assoc, output_assoc, io_blocks, trace_types, trace_lists[TRACE_TYPE_COUNT];
  uint32_t symtab;                       // symbol table block
  uint32_t messages;                     // message table (StringSpecs)
  uint32_t line_buffer;                  // 1048 bytes of characters (not a block)
  uint32_t int_buffer, real_buffer, date_buffer;  // static conversion buffers (64 bytes each)
  uint32_t value_field_def;              // VALUE's field-definition block
  uint32_t opdef[OPDEF_COUNT];           // offset of each OperatorDefinition
  uint32_t internal_fn[INTERNAL_FN_COUNT];  // offset of each internal function block
  uint32_t pattern[RESIDENT_PATTERN_COUNT]; // offset of each resident pattern block
  uint32_t pattern_kind_fn[37];          // function block of each node kind (1..36)
  uint32_t stack_start, stack_limit;     // SystemStack: title offset and limit
  uint32_t pstack_start, pstack_limit;   // PatternStack: title offset and limit
};

extern ResidentMap g_res;
extern WorkCells* g_cells;

inline WorkCells& R() { return *g_cells; }

inline Descriptor& kw(UnprotKw k) { return *D(g_res.unprot_kw, 8 + 16 * k); }
inline Descriptor& kw(ProtKw k) { return *D(g_res.prot_kw, 8 + 16 * k); }
// The TYPE_KEYWORD_NAME of an unprotected keyword: a = the pair's address - 8 + 8... that is,
// the cell at a + 8 is the keyword's value cell.
inline Descriptor kw_name(UnprotKw k) {
  return Descriptor::make(g_res.unprot_kw + 16 * k, 0, TYPE_KEYWORD_NAME);
}
inline int32_t kwi(UnprotKw k) { return kw(k).i(); }
inline int32_t kwi(ProtKw k) { return kw(k).i(); }

// A call descriptor (FLAG_FUNC, v = arguments written) for an internal function block.
inline Descriptor internal_call(InternalFn f, uint32_t nargs) {
  return Descriptor::make(g_res.internal_fn[f], FLAG_FUNC, nargs);
}
inline Descriptor opdef_call(OpDef op, uint32_t nargs) {
  return Descriptor::make(g_res.opdef[op], FLAG_FUNC, nargs);
}

// Fills the resident area.  Called once, before anything else runs.
void init_data();
// Start-up steps that need the dynamic region: turn every resident name into its natural
// variable and create the string constants.  May collect.
void resident_make_variables();
// Registers a resident block whose descriptors are roots of the collector.
void gc_add_root(uint32_t block);
// Registers a stack-like resident block whose live part ends at the offset *top: before each
// collection its title's v is set to the bytes in use, so only the live part is a root.
void gc_add_stack_root(uint32_t block, const uint32_t* top);
// Sets the titles of the stack roots to their live extents (the collector calls it).
void gc_size_stack_roots();
// The offset of a root's last descriptor: its body's end, or a stack root's top.
uint32_t gc_root_last(uint32_t block);
// Fixes the interpreter stack's place (called by init when the regions exist).
void resident_set_stacks(uint32_t stack_at, uint32_t stack_bytes, uint32_t pstack_at,
                         uint32_t pstack_bytes);

// Run settings held outside the resident data (they never point into the region).
struct RunGlobals {
  int rflag = 0;
  uint32_t ndynamic = 65536;   // descriptors
  uint32_t pmstack = 5000;     // descriptors
  uint32_t istack = 1500;      // descriptors
  const char* params = nullptr;
  int nfiles = 0;
  int firstarg = 0;
  int argc = 0;
  char** argv = nullptr;
};
extern RunGlobals g_run;
