#include "control_reader.h"

#include "json_line.h"
#include "json_scan.h"
#include "line_reader.h"

namespace murlex::host {

namespace {

constexpr const char* kUnreadable = "Invalid Murlex control response";
constexpr const char* kUnreadableRequest = "Invalid Murlex control request";

// The raw text of the member `name` of a line's top-level object, when the line still
// carries it whole: the members are read from the beginning up to where the line stops making
// sense (cut short, a bad value). A value counts only when "," or "}" follows it, so that a number
// cut short ("id":12 of "id":123) is never taken. Names are compared as written (no escapes).
std::optional<std::string_view> complete_member(std::string_view line, std::string_view name) {
  size_t i = 0;
  auto skip = [&] { while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r' || line[i] == '\n')) ++i; };
  // Past the closing quote of the string that opens at `at`, or npos.
  auto string_end = [&](size_t at) -> size_t {
    for (size_t k = at + 1; k < line.size(); ++k) {
      if (line[k] == '\\') ++k;
      else if (line[k] == '"') return k + 1;
    }
    return std::string_view::npos;
  };
  skip();
  if (i >= line.size() || line[i] != '{') return std::nullopt;
  ++i;
  for (;;) {
    skip();
    if (i >= line.size() || line[i] != '"') return std::nullopt;
    size_t name_end = string_end(i);
    if (name_end == std::string_view::npos) return std::nullopt;
    std::string_view member = line.substr(i + 1, name_end - i - 2);
    i = name_end;
    skip();
    if (i >= line.size() || line[i] != ':') return std::nullopt;
    ++i;
    skip();
    if (i >= line.size()) return std::nullopt;
    size_t start = i;
    if (line[i] == '"') {
      i = string_end(i);
      if (i == std::string_view::npos) return std::nullopt;
    } else if (line[i] == '{' || line[i] == '[') {
      size_t depth = 0;
      while (i < line.size()) {
        char c = line[i];
        if (c == '"') {
          i = string_end(i);
          if (i == std::string_view::npos) return std::nullopt;
          continue;
        }
        if (c == '{' || c == '[') ++depth;
        else if (c == '}' || c == ']') --depth;
        ++i;
        if (depth == 0) break;
      }
      if (depth != 0) return std::nullopt;
    } else {
      while (i < line.size() && line[i] != ',' && line[i] != '}' && line[i] != ' ' && line[i] != '\t' &&
             line[i] != '\r' && line[i] != '\n')
        ++i;
    }
    std::string_view value = line.substr(start, i - start);
    skip();
    if (i >= line.size() || (line[i] != ',' && line[i] != '}')) return std::nullopt;
    if (member == name) return value;
    if (line[i] == '}') return std::nullopt;
    ++i;
  }
}

bool hex4(std::string_view s, size_t at, unsigned& out) {
  if (at + 4 > s.size()) return false;
  out = 0;
  for (size_t k = at; k < at + 4; ++k) {
    char c = s[k];
    unsigned d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : 16;
    if (d == 16) return false;
    out = out * 16 + d;
  }
  return true;
}

// A copy of the line that the parser takes when all that is wrong with it is its characters: each
// byte that is not part of a UTF-8 character and each surrogate escape without its other half (a
// page's text cut inside a pair, say) becomes U+FFFD.
std::string repaired_text(std::string_view line) {
  std::string out;
  out.reserve(line.size() + 8);
  size_t i = 0;
  while (i < line.size()) {
    unsigned char c = static_cast<unsigned char>(line[i]);
    if (c == '\\' && i + 1 < line.size()) {
      unsigned u = 0, v = 0;
      if (line[i + 1] == 'u' && hex4(line, i + 2, u) && u >= 0xD800 && u <= 0xDFFF) {
        bool pair = u <= 0xDBFF && line.substr(i + 6, 2) == "\\u" && hex4(line, i + 8, v) &&
                    v >= 0xDC00 && v <= 0xDFFF;
        if (pair) {
          out.append(line.substr(i, 12));
          i += 12;
        } else {
          out += "\\ufffd";
          i += 6;
        }
        continue;
      }
      out.append(line.substr(i, 2));  // any other escape, "\\" included, stays as it is
      i += 2;
      continue;
    }
    size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (len && i + len <= line.size() && is_valid_utf8(line.substr(i, len))) {
      out.append(line.substr(i, len));
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      i += 1;
    }
  }
  return out;
}

// A line the host cannot take as it stands still gets its answer when it is a reply or a native
// request: the host's request fails with "Invalid Murlex control response", and the service's
// native call is answered with an error instead of waiting for ever. The numbers come from a
// repaired copy (the part nested too deeply dropped), else from the members the line still carries
// whole, wherever they stand. A line that names neither is only logged.
void fail_unreadable(const std::string& line, Control& control) {
  json value = json::parse(
      repaired_text(line),
      [](int depth, json::parse_event_t event, json&) {
        return !((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) &&
                 depth >= kMaxNesting);
      },
      false);
  if (value.is_object()) {
    Route r = route_control_value(value);
    if (r.kind == RouteKind::Reply) control.deliver(r.id, Reply{false, json(kUnreadable)});
    if (r.kind == RouteKind::Native)
      (void)control.send_line({{"error", kUnreadableRequest}, {"native", value["native"]}});
    return;
  }
  if (!value.is_discarded()) return;
  // Rules of the route, in order: an unsigned "id" makes a reply, else any "native" a native request.
  auto id = complete_member(line, "id");
  if (auto n = id ? unsigned_integer(*id) : std::nullopt) {
    control.deliver(*n, Reply{false, json(kUnreadable)});
    return;
  }
  if (auto native = complete_member(line, "native")) {
    json value = json::parse(repaired_text(*native), nullptr, false);
    if (!value.is_discarded()) (void)control.send_line({{"error", kUnreadableRequest}, {"native", value}});
  }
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
