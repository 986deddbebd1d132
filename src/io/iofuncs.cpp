// The I/O built-ins: INPUT and OUTPUT (associations), DETACH, and SET, REWIND, ENDFILE and
// BACKSPACE on units.  Tested by tests/programs/io/.
#include "core/stack.h"
#include "core/storage.h"
#include "core/symtab.h"
#include "interp/argval.h"
#include "interp/interp.h"
#include "interp/numconv.h"
#include "io/assoc.h"
#include "io/io.h"

namespace {

// An argument converted to a name as unary $ converts it.
int arg_name(Descriptor* out) {
  if (ARGVAL(out) == EXIT_FAIL) return EXIT_FAIL;
  return value_to_name(out);
}

Descriptor io_block_ref(uint32_t index) {
  return Descriptor::make(g_res.io_blocks + 16 * index, FLAG_PTR, TYPE_INTERNAL);
}

// A new IoBlock (unit, second).  May collect.
Descriptor new_io_block(int32_t unit, const Descriptor& second) {
  // Kept on the stack across block_new, which may collect, so that pop gives back a value that is
  // still valid afterwards.
  push(second);
  Descriptor b = block_new(16, TYPE_INTERNAL);
  *D(b.a, 8) = int_descr(unit);
  *D(b.a, 16) = pop();
  return b;
}

// Replaces the IoBlock of the name's pair in the list held in *list, or adds a pair.
void associate(Descriptor* list, const Descriptor& iob, const Descriptor& name) {
  Descriptor at;
  // A name already in the list keeps its pair and only the value at offset 8 changes. The set of
  // names stays the same, so this path skips the filter rebuild.
  if (locapv(&at, *list, name)) {
    *D(at.a, 8) = iob;
    return;
  }
  *list = augatl(*list, iob, name);
  assoc_filters_rebuild();
}

enum Direction { IN, OUT };

// INPUT and OUTPUT: slots 0 name, 1 unit, 2 options, 3 file, 4 record length, 5 IoBlock.
int open_association(Direction dir, Descriptor* result) {
  // Slots are filled in argument order, and a negative unit is refused before the file argument is
  // evaluated.
  StackFrame f(6);
  if (arg_name(&f[0]) == EXIT_FAIL) return EXIT_FAIL;
  if (INTVAL(&f[1]) == EXIT_FAIL) return EXIT_FAIL;
  if (VARVAL(&f[2]) == EXIT_FAIL) return EXIT_FAIL;
  int32_t unit = f[1].i();
  if (unit < 0) return raise_error(ERR_IO_UNIT);
  // Unit 0 stands for the default: 5 for INPUT, 6 for OUTPUT.
  if (unit == 0) unit = dir == IN ? 5 : 6;
  if (VARVAL(&f[3]) == EXIT_FAIL) return EXIT_FAIL;
  // Taken only after the last argument is evaluated, since evaluation may collect. The open calls
  // below do not, so both specs hold until they return.
  const StringSpec file = spec_of(f[3]), options = spec_of(f[2]);
  WorkCells& c = R();
  if (dir == IN) {
    f[4] = int_descr(0);
    if (!io_openi(unit, &file, &options, &f[4])) return EXIT_FAIL;
    const int32_t len = f[4].i();
    if (len < 0) return raise_error(ERR_NEGATIVE);
    // The block's second value is the record length. With no length, unit 5 shares resident block
    // 0, while unit 10, say, gets a new block with 1024.
    if (len > 0) f[5] = new_io_block(unit, int_descr(len));
    else if (unit == 5) f[5] = io_block_ref(0);
    else f[5] = new_io_block(unit, int_descr(1024));
    // Reached only after a successful open, so a failed one leaves the name's earlier association
    // alone.
    associate(&c.input_assoc, f[5], f[0]);
  } else {
    if (!io_openo(unit, &file, &options)) return EXIT_FAIL;
    // For output the second value is the options string itself; without options, units 6 and 7
    // share resident blocks.
    if (!is_null(f[2])) f[5] = new_io_block(unit, f[2]);
    else if (unit == 6) f[5] = io_block_ref(2);
    else if (unit == 7) f[5] = io_block_ref(3);
    else f[5] = new_io_block(unit, NULL_STRING);
    associate(&c.output_assoc, f[5], f[0]);
  }
  *result = NULL_STRING;
  return EXIT_VALUE;
}

// Zeroes both value and name but leaves the emptied pair in the list. An unlisted name is ignored.
// The caller must rebuild the filters.
void detach_from(const Descriptor& list, const Descriptor& name) {
  Descriptor at;
  if (locapv(&at, list, name)) *D(at.a, 8) = *D(at.a, 16) = ZERO_DESCR;
}

enum IoOp { OP_BACKSPACE = 1, OP_ENDFILE, OP_REWIND, OP_SET };

// IOOP: the common body of SET, REWIND, ENDFILE and BACKSPACE.
int IOOP(IoOp op, Descriptor* result) {
  StackFrame f(3);
  if (INTVAL(&f[0]) == EXIT_FAIL) return EXIT_FAIL;
  const int32_t unit = f[0].i();
  // Unlike INPUT and OUTPUT, unit 0 has no default here.
  if (unit <= 0) return raise_error(ERR_IO_UNIT);
  *result = NULL_STRING;
  switch (op) {
    case OP_BACKSPACE:
      return raise_error(ERR_UNDEFINED);
    case OP_ENDFILE:
      if (!io_endfile(unit)) return raise_error(ERR_OUTPUT);
      return EXIT_VALUE;
    case OP_REWIND:
      io_rewind(unit);
      return EXIT_VALUE;
    case OP_SET: {
      if (INTVAL(&f[1]) == EXIT_FAIL || INTVAL(&f[2]) == EXIT_FAIL) return EXIT_FAIL;
      int64_t offset = f[1].i();
      int whence = f[2].i();
      // A whence outside 0 to 2 fails here. The new position comes back cut to 32 bits: 4294967301
      // gives 5.
      if (!io_seek(unit, &offset, &whence)) return EXIT_FAIL;
      *result = int_descr(static_cast<int32_t>(offset));
      return EXIT_VALUE;
    }
  }
  return COMP3();
}

}  // namespace

int READ(Descriptor* result) { return open_association(IN, result); }
int PRINT(Descriptor* result) { return open_association(OUT, result); }

// Drops the name from both lists, then rebuilds the filters once. The unit's files stay open, and
// a name with no association still succeeds.
int DETACH(Descriptor* result) {
  StackFrame f(1);
  if (arg_name(&f[0]) == EXIT_FAIL) return EXIT_FAIL;
  detach_from(R().input_assoc, f[0]);
  detach_from(R().output_assoc, f[0]);
  assoc_filters_rebuild();
  *result = NULL_STRING;
  return EXIT_VALUE;
}

int BKSPCE(Descriptor* result) { return IOOP(OP_BACKSPACE, result); }
int ENDFIL(Descriptor* result) { return IOOP(OP_ENDFILE, result); }
int REWIND(Descriptor* result) { return IOOP(OP_REWIND, result); }
int SET(Descriptor* result) { return IOOP(OP_SET, result); }

namespace {
const ProcRegistration kRegistration{{PROC_READ, READ},     {PROC_PRINT, PRINT},
                                     {PROC_DETACH, DETACH}, {PROC_BKSPCE, BKSPCE},
                                     {PROC_ENDFIL, ENDFIL}, {PROC_REWIND, REWIND},
                                     {PROC_SET, SET}};
}  // namespace
