// The engine's method table: every protocol method ("asr.load", "llama.generate", ...) is one handler.
//
// How to add a method
//   1. In your own files, write `void register_<area>_handlers(HandlerTable& table)`. It calls
//      `table.add("area.method", handler)` once per method. State that must live between requests
//      (a recognizer, a model) belongs to an object that this function creates and the handlers
//      capture (for example a std::shared_ptr<AreaState>).
//   2. If the area holds library objects, register their release with `table.on_shutdown(fn)` from the
//      same function. At the end of input the loop calls every release function, ONCE, in the order
//      they were registered, and only then closes the protocol stream. Inside one area, release in
//      the order the area needs (the language model: context, then model, then the back end).
//      After a failed reply or event write the process ends at once and no release function runs.
//   3. Add one line calling your function to register_all_handlers() in dispatch.cpp. That list is
//      also the shutdown order (recognizer, voice activity, speaker, language model).
//
// A handler receives the request's payload (always a JSON object) and a RequestContext. It returns
// the result value of the success reply, or throws: the message of any escaping exception (use
// EngineError from engine_error.h for the expected ones) becomes "error" of the failure reply, and
// the engine goes on with the next request. Read parameters only through payload_readers.h.
// A method that is not in the table answers "Unknown inference command".
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "protocol_writer.h"

namespace murlex::engine {

// What a handler knows about the request it serves, and its only way to write before the reply.
class RequestContext {
 public:
  RequestContext(const Json& id, ProtocolWriter& writer) : id_(id), writer_(writer) {}

  // The request's "id" value, echoed unchanged (null, number, string, object or array).
  const Json& id() const { return id_; }

  // Writes {"id": id(), "payload": payload, "type": type} as one line, flushed at once; used for the
  // partial-text events of "llama.generate" (type "llama.partial").
  void emit_event(const std::string& type, Json payload) {
    writer_.write(event_message(id_, type, std::move(payload)));
  }

 private:
  const Json& id_;
  ProtocolWriter& writer_;
};

using Handler = std::function<Json(const Json& payload, RequestContext& request)>;

class HandlerTable {
 public:
  HandlerTable() = default;
  HandlerTable(const HandlerTable&) = delete;
  HandlerTable& operator=(const HandlerTable&) = delete;
  ~HandlerTable();  // runs shutdown() if nobody did

  // Registers a method; a name can be registered once (a second add throws std::logic_error).
  void add(std::string method, Handler handler);

  // Exact, case-sensitive look-up; nullptr for an unknown or empty name.
  const Handler* find(std::string_view method) const;

  // A release function for the end of input (see the top of this file).
  void on_shutdown(std::function<void()> release);

  // Runs the release functions in registration order, once; exceptions from them are swallowed
  // (there is nobody left to tell), so one failing release does not skip the others.
  void shutdown() noexcept;

 private:
  std::map<std::string, Handler, std::less<>> handlers_;
  std::vector<std::function<void()>> releases_;
  bool shut_down_ = false;
};

// Fills the table with every method the engine serves. One line per area, in dispatch.cpp.
void register_all_handlers(HandlerTable& table);

}  // namespace murlex::engine
