// The exception type that carries a request failure. Only its message text crosses the pipe, so any
// std::exception works for a handler; this one just says "this is an expected, user-facing failure".
#pragma once

#include <stdexcept>

namespace murlex::engine {

class EngineError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace murlex::engine
