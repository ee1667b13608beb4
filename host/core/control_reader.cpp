#include "control_reader.h"

#include "json_scan.h"
#include "line_reader.h"

namespace murlex::host {

namespace {

constexpr const char* kUnreadable = "Invalid Murlex control response";

// The request number of a reply line that cannot be read otherwise (not UTF-8, not JSON, nested
// too deeply), when the line begins the way the service writes replies: {"id":<number>, or
// {"id":<number>}. Such a reply still ends its request, as a failure, so that no page waits for
// ever on a line the host could not take.
std::optional<std::uint64_t> leading_reply_id(std::string_view line) {
  size_t i = 0;
  auto skip = [&] { while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r' || line[i] == '\n')) ++i; };
  auto take = [&](std::string_view s) {
    skip();
    if (line.substr(i, s.size()) != s) return false;
    i += s.size();
    return true;
  };
  if (!take("{") || !take("\"id\"") || !take(":")) return std::nullopt;
  skip();
  size_t start = i;
  while (i < line.size() && line[i] >= '0' && line[i] <= '9') ++i;
  auto id = unsigned_integer(line.substr(start, i - start));
  if (!id || !(take(",") || take("}"))) return std::nullopt;
  return id;
}

void fail_unreadable(const std::string& line, Control& control) {
  if (auto id = leading_reply_id(line)) control.deliver(*id, Reply{false, json(kUnreadable)});
}

}  // namespace

Route route_control_value(const json& value) {
  Route r;
  if (!value.is_object()) return r;
  auto id = value.find("id");
  // nlohmann keeps non-negative integers written without fraction or exponent as unsigned; "1e2",
  // "1.5", "-1" and numbers above 2^64-1 come out as other number kinds.
  if (id != value.end() && id->is_number_unsigned()) {
    r.kind = RouteKind::Reply;
    r.id = id->get<std::uint64_t>();
    if (auto err = value.find("error"); err != value.end()) {
      r.reply = Reply{false, *err};
    } else if (auto res = value.find("result"); res != value.end()) {
      r.reply = Reply{true, *res};
    } else {
      r.reply = Reply{true, nullptr};
    }
    return r;
  }
  if (value.contains("native")) {
    r.kind = RouteKind::Native;
    return r;
  }
  if (value.contains("event")) r.kind = RouteKind::Event;
  return r;
}

bool handle_control_line(const std::string& line, Control& control, const ReaderHooks& hooks) {
  // One bad line is skipped like bad JSON rather than ending the bridge (and with it the host).
  if (!is_valid_utf8(line)) {
    if (hooks.log) hooks.log(kUnreadable);
    fail_unreadable(line, control);
    return true;
  }
  // Replies, the common line, go to their request as the text the service wrote: the value is
  // checked here but parsed, if at all, only by whoever needs it. A line whose member names carry
  // escapes takes the parser's way below, which decides every other case as well.
  if (auto members = scan_json_object(line, kMaxNesting)) {
    bool plain = true;
    for (const auto& m : *members) plain = plain && m.plain_name;
    const JsonMember* id = plain ? find_member(*members, "id") : nullptr;
    if (auto n = id ? unsigned_integer(id->value) : std::nullopt) {
      Reply reply;
      if (const JsonMember* err = find_member(*members, "error")) {
        reply.text = err->value;
      } else if (const JsonMember* res = find_member(*members, "result")) {
        reply.ok = true;
        reply.text = res->value;
      } else {
        reply.ok = true;
      }
      control.deliver(*n, std::move(reply));
      return true;
    }
  }
  // Nesting deeper than kMaxNesting containers is refused like bad JSON: writing such a value back
  // out (a relayed event, a reply handed to a page) recurses once per level and would overflow the
  // stack. The deep part is dropped while parsing, so it is never built either.
  bool too_deep = false;
  json value = json::parse(
      line,
      [&too_deep](int depth, json::parse_event_t event, json&) {
        if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) &&
            depth >= kMaxNesting) {
          too_deep = true;
          return false;
        }
        return true;
      },
      false);
  if (too_deep || value.is_discarded()) {
    if (hooks.log) hooks.log(kUnreadable);
    fail_unreadable(line, control);
    return true;
  }
  Route r = route_control_value(value);
  switch (r.kind) {
    case RouteKind::Reply:
      control.deliver(r.id, std::move(r.reply));
      return true;
    case RouteKind::Native: {
      auto m = value.find("method");
      if (m != value.end() && m->is_string() && m->get_ref<const std::string&>().rfind("update.", 0) == 0 &&
          hooks.on_update) {
        hooks.on_update(value);
        return true;
      }
      return hooks.on_native ? hooks.on_native(std::move(value)) : true;
    }
    case RouteKind::Event: {
      std::optional<std::string> target;
      auto t = value.find("target");
      if (t != value.end() && t->is_string()) target = t->get<std::string>();
      if (hooks.on_event) hooks.on_event(target, value["event"]);
      return true;
    }
    case RouteKind::Ignore:
      return true;
  }
  return true;
}

void run_control_reader(int fd, Control& control, const ReaderHooks& hooks) {
  LineReader reader(fd);
  std::string line;
  for (;;) {
    auto st = reader.next(line);
    if (st == LineReader::Status::End) return;
    if (st == LineReader::Status::Error) {
      if (hooks.log) hooks.log("Murlex control read failed: " + reader.error_text());
      return;
    }
    if (!handle_control_line(line, control, hooks)) return;
  }
}

}  // namespace murlex::host
