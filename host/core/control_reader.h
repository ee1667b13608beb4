#pragma once
// The control reader: reads the service's output and routes each line (reply, native request,
// control event, or nothing).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "control.h"

namespace murlex::host {

enum class RouteKind { Reply, Native, Event, Ignore };

struct Route {
  RouteKind kind = RouteKind::Ignore;
  std::uint64_t id = 0;  // Reply
  Reply reply;           // Reply
};

// Classifies one parsed line, first rule that fits: reply ("id" a non-negative integer written
// without fraction or exponent), native request ("native" present), control event ("event"
// present), anything else.
Route route_control_value(const json& value);

struct ReaderHooks {
  // A native request whose method begins with "update.". Not waited for.
  std::function<void(const json& request)> on_update;
  // Any other native request; false when the native worker is gone (ends the reader).
  std::function<bool(json request)> on_native;
  // A control event: the target label when "target" is a string, and the "event" value.
  std::function<void(const std::optional<std::string>& target, const json& event)> on_event;
  // Diagnostics (standard error in the host).
  std::function<void(const std::string& line)> log;
};

// Reads until the end of the stream or a read failure; returns then (the caller runs the
// control-ended procedure). A line that is not UTF-8 or not JSON is reported and skipped.
void run_control_reader(int fd, Control& control, const ReaderHooks& hooks);

// The deepest nesting of objects and arrays accepted in one line.
inline constexpr int kMaxNesting = 128;

// Handles one line as the reader does; false when the reader must stop.
bool handle_control_line(const std::string& line, Control& control, const ReaderHooks& hooks);

}  // namespace murlex::host
