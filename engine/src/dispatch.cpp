#include "dispatch.h"

#include <stdexcept>

#include "audio_decode.h"
#include "llama_handlers.h"
#include "sherpa_methods.h"

namespace murlex::engine {

// Every area of the engine, one line each. The order is the shutdown order of their state:
// speech recognizer, voice activity, speaker, and the language model last (its back end goes after
// every other library object). Audio conversion keeps no state, so its place does not matter.
void register_all_handlers(HandlerTable& table) {
  register_sherpa_methods(table);  // recognizer, voice activity, speaker
  register_audio_decode_handlers(table);
  register_llama_handlers(table);
}

HandlerTable::~HandlerTable() { shutdown(); }

void HandlerTable::add(std::string method, Handler handler) {
  if (method.empty() || !handler) throw std::logic_error("handler needs a method name and a function");
  auto [it, inserted] = handlers_.emplace(std::move(method), std::move(handler));
  if (!inserted) throw std::logic_error("method registered twice: " + it->first);
}

const Handler* HandlerTable::find(std::string_view method) const {
  auto it = handlers_.find(method);
  return it == handlers_.end() ? nullptr : &it->second;
}

void HandlerTable::on_shutdown(std::function<void()> release) {
  if (release) releases_.push_back(std::move(release));
}

void HandlerTable::shutdown() noexcept {
  if (shut_down_) return;
  shut_down_ = true;
  for (auto& release : releases_) {
    try {
      release();
    } catch (...) {
    }
  }
}

}  // namespace murlex::engine
