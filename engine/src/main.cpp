// murlex-engine: one JSON request per line on standard input, one reply per line on standard output.
#include <unistd.h>

#include "dispatch.h"
#include "engine_streams.h"
#include "protocol_writer.h"
#include "request_loop.h"
#include "thread_policy.h"

int main(int /*argc*/, char** argv) {
  using namespace murlex::engine;
  ensure_bounded_thread_waits(argv);
  ignore_broken_pipe_signal();
  end_with_parent();
  const int protocol_fd = setup_protocol_stream();
  if (protocol_fd < 0) return 1;

  ProtocolWriter writer(protocol_fd);
  int code = 0;
  {
    HandlerTable table;
    register_all_handlers(table);
    code = run_request_loop(STDIN_FILENO, table, writer);
  }  // the table (and every area's state) is gone before the protocol stream closes
  ::close(protocol_fd);
  return code;
}
