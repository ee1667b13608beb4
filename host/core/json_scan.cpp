#include "json_scan.h"

#include "json_line.h"

namespace murlex::host {

namespace {

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

class Scanner {
 public:
  explicit Scanner(std::string_view t) : t_(t) {}

  // A string at pos_ (its opening quote). `plain`: no escapes; `canonical`: only the escapes the
  // framing writes itself.
  bool string(bool& plain, bool& canonical) {
    // Steps past the opening quote; both flags start true and are cleared by the first escape of
    // the kind they track.
    ++pos_;
    plain = canonical = true;
    const std::size_t n = t_.size();
    while (pos_ < n) {
      const auto c = static_cast<unsigned char>(t_[pos_]);
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c < 0x20) return false;
      if (c == '\\') {
        plain = false;
        if (++pos_ >= n) return false;
        switch (t_[pos_]) {
          case '"': case '\\': case 'b': case 'f': case 'n': case 'r': case 't':
            ++pos_;
            break;
          case '/':
            // Valid, but marked non-canonical so the value is serialised again rather than copied.
            canonical = false;
            ++pos_;
            break;
          case 'u': {
            canonical = false;
            int cp = unicode_escape();
            if (cp < 0) return false;
            if (cp >= 0xDC00 && cp <= 0xDFFF) return false;  // a low surrogate alone
            if (cp >= 0xD800 && cp <= 0xDBFF) {               // must be followed by its low half
              if (pos_ + 1 >= n || t_[pos_] != '\\' || t_[pos_ + 1] != 'u') return false;
              ++pos_;
              int low = unicode_escape();
              if (low < 0xDC00 || low > 0xDFFF) return false;
            }
            break;
          }
          default:
            return false;
        }
        continue;
      }
      if (c < 0x80) {
        ++pos_;
        continue;
      }
      if (!utf8_sequence()) return false;
    }
    return false;
  }

  // A number at pos_; `canonical`: an integer of at most 18 digits, not "-0".
  bool number(bool& canonical) {
    const std::size_t start = pos_, n = t_.size();
    if (t_[pos_] == '-') ++pos_;
    if (pos_ >= n || !is_digit(t_[pos_])) return false;
    // A leading zero stands alone, so in "012" the scan stops after "0" and the caller then fails
    // on the "1" as a bad separator.
    if (t_[pos_] == '0') ++pos_;
    else while (pos_ < n && is_digit(t_[pos_])) ++pos_;
    const std::size_t int_end = pos_;
    bool integer = true;
    if (pos_ < n && t_[pos_] == '.') {
      integer = false;
      ++pos_;
      if (pos_ >= n || !is_digit(t_[pos_])) return false;
      while (pos_ < n && is_digit(t_[pos_])) ++pos_;
    }
    if (pos_ < n && (t_[pos_] == 'e' || t_[pos_] == 'E')) {
      integer = false;
      ++pos_;
      if (pos_ < n && (t_[pos_] == '+' || t_[pos_] == '-')) ++pos_;
      if (pos_ >= n || !is_digit(t_[pos_])) return false;
      while (pos_ < n && is_digit(t_[pos_])) ++pos_;
    }
    // Counts digits in the integer part only; e.g. "-1234" counts 4. At most 18 digits always fit
    // in a signed 64-bit integer.
    const std::size_t digits = int_end - start - (t_[start] == '-' ? 1 : 0);
    canonical = integer && digits <= 18 && t_.substr(start, int_end - start) != "-0";
    return true;
  }

  bool literal() {
    // Matches a literal by prefix only; a following letter, as in "nullx", is rejected afterwards
    // as a bad separator.
    for (std::string_view word : {"true", "false", "null"})
      if (t_.substr(pos_, word.size()) == word) {
        pos_ += word.size();
        return true;
      }
    return false;
  }

  // Skips whitespace; true when there was any.
  bool skip_ws() {
    const std::size_t start = pos_;
    while (pos_ < t_.size() && is_ws(t_[pos_])) ++pos_;
    return pos_ != start;
  }

  std::size_t pos_ = 0;

 private:
  // \uXXXX at pos_ (on the 'u'); the code unit, or -1.
  int unicode_escape() {
    // Needs the 'u' plus four hex digits, so pos_+4 must be a valid index.
    if (pos_ + 4 >= t_.size()) return -1;
    int v = 0;
    for (int i = 1; i <= 4; ++i) {
      int h = hex_value(t_[pos_ + i]);
      if (h < 0) return -1;
      v = v * 16 + h;
    }
    pos_ += 5;
    return v;
  }

  // One multi-byte UTF-8 sequence at pos_: no overlongs, no surrogates, nothing above U+10FFFF.
  bool utf8_sequence() {
    const auto* p = reinterpret_cast<const unsigned char*>(t_.data()) + pos_;
    const std::size_t left = t_.size() - pos_;
    unsigned char c = p[0];
    int extra;
    unsigned cp;
    if (c >= 0xC2 && c <= 0xDF) { extra = 1; cp = c & 0x1F; }
    else if (c >= 0xE0 && c <= 0xEF) { extra = 2; cp = c & 0x0F; }
    else if (c >= 0xF0 && c <= 0xF4) { extra = 3; cp = c & 0x07; }
    else return false;
    if (left < static_cast<std::size_t>(extra) + 1) return false;
    for (int i = 1; i <= extra; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    pos_ += static_cast<std::size_t>(extra) + 1;
    return true;
  }

  std::string_view t_;
};

struct Frame {
  bool object;
  // Set once the frame has read a member name, so the first name skips the order check.
  bool have_key = false;
  std::string_view last_key{};  // the previous member's name, for the order check
};

}  // namespace

std::optional<std::vector<JsonMember>> scan_json_object(std::string_view text, int max_depth) {
  Scanner s(text);
  std::vector<JsonMember> members;
  std::vector<Frame> stack;
  s.skip_ws();
  if (s.pos_ >= text.size() || text[s.pos_] != '{') return std::nullopt;
  // Where the value of the current root member began, and whether it is still canonical.
  std::size_t value_start = 0;
  bool canonical = true;

  // Starts by wanting a value, so the opening '{' pushes the root frame through the same code as
  // nested containers.
  enum class Want { KeyOrEnd, Key, Colon, Value, ValueOrEnd, CommaOrEnd } want = Want::Value;
  for (;;) {
    // Whitespace inside a member's value (deeper than the root) makes it non-canonical.
    if (s.skip_ws() && stack.size() > 1) canonical = false;
    if (s.pos_ >= text.size()) return std::nullopt;
    const char c = text[s.pos_];
    switch (want) {
      case Want::KeyOrEnd:
      case Want::ValueOrEnd:
        // On the closing bracket of an empty container this falls through to the close handling;
        // otherwise the same character is dispatched again as a key or value.
        if (c == (want == Want::KeyOrEnd ? '}' : ']')) break;  // closed below
        want = want == Want::KeyOrEnd ? Want::Key : Want::Value;
        continue;
      case Want::Key: {
        if (c != '"') return std::nullopt;
        const std::size_t start = s.pos_;
        bool plain, canon;
        if (!s.string(plain, canon)) return std::nullopt;
        std::string_view name = text.substr(start + 1, s.pos_ - start - 2);
        Frame& f = stack.back();
        // Root names are all recorded, duplicates included; a deeper name that is escaped, or not
        // strictly above the previous one (a duplicate or out of order), makes the value
        // non-canonical.
        if (stack.size() == 1) {
          members.push_back(JsonMember{name, plain, {}, true});
        } else if (!plain || (f.have_key && !(f.last_key < name))) {
          canonical = false;
        }
        f.have_key = true;
        f.last_key = name;
        want = Want::Colon;
        continue;
      }
      case Want::Colon:
        if (c != ':') return std::nullopt;
        ++s.pos_;
        want = Want::Value;
        continue;
      case Want::Value: {
        // A root member's value starts here, so the canonical flag is reset for it.
        if (stack.size() == 1) {
          value_start = s.pos_;
          canonical = true;
        }
        if (c == '{' || c == '[') {
          stack.push_back(Frame{c == '{'});
          // The depth limit counts the root object; a max_depth of 0 or less disables it.
          if (max_depth > 0 && stack.size() > static_cast<std::size_t>(max_depth)) return std::nullopt;
          ++s.pos_;
          want = c == '{' ? Want::KeyOrEnd : Want::ValueOrEnd;
          continue;
        }
        if (stack.empty()) return std::nullopt;  // the root must be an object
        bool ok, plain, canon = true;
        if (c == '"') ok = s.string(plain, canon);
        else if (c == '-' || is_digit(c)) ok = s.number(canon);
        else ok = s.literal();
        if (!ok) return std::nullopt;
        if (!canon) canonical = false;
        break;  // a value is complete
      }
      case Want::CommaOrEnd:
        if (c == ',') {
          ++s.pos_;
          want = stack.back().object ? Want::Key : Want::Value;
          continue;
        }
        if (c != (stack.back().object ? '}' : ']')) return std::nullopt;
        break;  // closed below
    }
    // Here either a scalar value has been read, or `c` closes the innermost container.
    if (want != Want::Value) {
      ++s.pos_;
      stack.pop_back();
      if (stack.empty()) {
        s.skip_ws();
        // Anything but whitespace after the root object rejects the whole text.
        if (s.pos_ != text.size()) return std::nullopt;
        return members;
      }
    }
    // Back at root level, the member's value spans from its start to here; e.g. [1, 2] is recorded
    // whole but marked non-canonical for its space.
    if (stack.size() == 1) {
      members.back().value = text.substr(value_start, s.pos_ - value_start);
      members.back().canonical = canonical;
    }
    want = Want::CommaOrEnd;
  }
}

const JsonMember* find_member(const std::vector<JsonMember>& members, std::string_view name) {
  // Searches from the end so the last of duplicate names wins; escaped names never match.
  for (auto it = members.rbegin(); it != members.rend(); ++it)
    if (it->plain_name && it->name == name) return &*it;
  return nullptr;
}

std::optional<std::string_view> plain_string(std::string_view value) {
  if (value.size() < 2 || value.front() != '"' || value.back() != '"') return std::nullopt;
  std::string_view inner = value.substr(1, value.size() - 2);
  // Any backslash returns nullopt, since the raw bytes would not equal the decoded string.
  if (inner.find('\\') != std::string_view::npos) return std::nullopt;
  return inner;
}

std::optional<std::uint64_t> unsigned_integer(std::string_view value) {
  // Leading zeros, signs, fractions and empty text are refused; e.g. "007" fails and "0" gives 0.
  if (value.empty() || (value.size() > 1 && value[0] == '0')) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : value) {
    if (!is_digit(c)) return std::nullopt;
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    // Rejects before overflow: v*10+d must not exceed UINT64_MAX, so "18446744073709551616" (2^64)
    // fails.
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

void append_json_string(std::string& out, std::string_view s) {
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    // A control character, non-ASCII byte, quote or backslash sends the whole string through the
    // library's serialiser, with invalid UTF-8 replaced; otherwise it is quoted as it stands.
    if (u < 0x20 || u >= 0x80 || c == '"' || c == '\\') {
      out += json(std::string(s)).dump(-1, ' ', false, json::error_handler_t::replace);
      return;
    }
  }
  out.push_back('"');
  out.append(s);
  out.push_back('"');
}

}  // namespace murlex::host
