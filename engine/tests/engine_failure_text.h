// The text a request failure would carry: runs `f` and returns the message of the EngineError it
// throws, or "<no error>" when it returns normally.
#pragma once

#include <string>

#include "engine_error.h"

template <typename F>
std::string failure_of(F&& f) {
  try {
    f();
  } catch (const murlex::engine::EngineError& e) {
    return e.what();
  }
  return "<no error>";
}
