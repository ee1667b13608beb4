/*
 * Decides for each library log message, from its level and a fresh environment lookup, whether to
 * copy its text to standard error.
 */
#include "engine_log.h"

#include <cstdio>
#include <cstdlib>

namespace murlex::engine {

bool engine_debug_enabled() { return std::getenv("MURLEX_ENGINE_DEBUG") != nullptr; }

void engine_log_callback(enum ggml_log_level level, const char* text, void* /*user_data*/) {
  if (text == nullptr) return;
  const bool always = level == GGML_LOG_LEVEL_WARN || level == GGML_LOG_LEVEL_ERROR;
  if (!always && !engine_debug_enabled()) return;
  std::fputs(text, stderr);
}

}  // namespace murlex::engine
