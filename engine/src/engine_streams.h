// Standard streams of the engine: only the protocol stream writes to the real standard output.
#pragma once

namespace murlex::engine {

// Duplicates standard output into the protocol descriptor (close-on-exec, so children never
// inherit the caller's pipe), then points standard output at standard error so anything the
// process or a library prints there ends up on standard error. Returns the protocol descriptor, or
// -1 when either step fails (the engine then exits with code 1 and writes nothing).
int setup_protocol_stream();

// A closed reader of our output must turn into a failed write (exit code 1), never a signal.
void ignore_broken_pipe_signal();

// Ends this process the moment the service that started it ends, however it ends (a kill
// included), instead of when it next reads its standard input.
void end_with_parent();

}  // namespace murlex::engine
