// Tracing: the trace points called where traced events happen, the trace handler, and the
// trace lines that defined-function calls print for &FTRACE.
//
// Every function here may run program code (a trace function is an ordinary defined function)
// and so may collect and change any variable.  Callers keep what they need afterwards in roots
// (stack slots, working cells) and re-read it.  The handler restores the interpreter's position
// and statement keywords, but it knows nothing of the pattern scanner's registers: a caller in
// the middle of a match saves the scanner state around the call itself.
// Tested by tests/programs/trace/.
#pragma once

#include "core/descriptor.h"
#include "core/resident.h"

// The trace points.  Callers may test &TRACE > 0 (and &FTRACE > 0 for calls and returns)
// before calling, to keep the untraced path free; each point tests again.  May collect.
//
// A keyword event: STCOUNT at statement start, STFCOUNT at statement failure, FNCLEVEL at
// function call and return, ERRTYPE at a tolerated error.
void trace_keyword_event(ProtKw k);
void trace_keyword_event(UnprotKw k);
// A transfer to the label *var (a natural variable).  *var may be a C++ local: it is held in a
// root during the trace and rewritten with its relocated self afterwards.
void trace_label_event(Descriptor* var);
// An assignment to the name, whose value cell already holds the value.
void trace_value_event(const Descriptor& name, const Descriptor& value);
// Entry to the defined function named fname, after its arguments are bound and before
// &FNCLEVEL is raised: the &FTRACE line (decrementing &FTRACE), then the CALL trace.
void trace_call_event(const Descriptor& fname);
// Return from it, after &RTNTYPE is set to rtntype and before &FNCLEVEL is lowered: the
// &FTRACE line (decrementing &FTRACE), then the RETURN trace.
void trace_return_event(const Descriptor& fname, const Descriptor& rtntype);

// TRPHND: pops a trace-list pair (the descriptor that locapt found) from the SystemStack and
// runs its trace block with &TRACE lowered by one and tracing off, saving and restoring the
// execution position and the statement keywords, so that the traced statement continues
// unaffected whatever the tracer does or returns.  May collect.
void TRPHND();

// The CALL line of function fname ("level L call of F(args)") and the RETURN line ("level L
// R of F = value"), printed directly for &FTRACE.  May collect (values are shown in their
// printable forms).
void FENTR3(const Descriptor& fname);
void FNEXT1(const Descriptor& fname, const Descriptor& rtntype);
