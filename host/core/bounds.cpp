/*
 * Turns physical window and monitor geometry into JSON bounds in logical pixels, and rounds and
 * clamps values going the other way for the window system. Logical bounds divide each field by the
 * scale and pass through bounds_json, where non-finite results become null.
 */
#include "bounds.h"

#include <cmath>
#include <limits>

namespace murlex::host {

namespace {
json number_or_null(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }
}  // namespace

json bounds_json(double x, double y, double width, double height) {
  json b = json::object();
  b["x"] = number_or_null(x);
  b["y"] = number_or_null(y);
  b["width"] = number_or_null(width);
  b["height"] = number_or_null(height);
  return b;
}

json logical_bounds(const platform::Geometry& g) {
  return bounds_json(g.x / g.scale, g.y / g.scale, g.width / g.scale, g.height / g.scale);
}

json logical_bounds(const platform::Monitor& m) {
  return bounds_json(m.x / m.scale, m.y / m.scale, m.width / m.scale, m.height / m.scale);
}

std::int32_t physical_bound(double value, double scale) {
  // Halves round away from zero: 10.5 at scale 1 gives 11, and -10.5 gives -11.
  double v = std::round(value * scale);  // std::round rounds halves away from zero
  if (std::isnan(v)) return 0;
  // Clamping before the cast matters, because converting a double outside int32's range to int32
  // is undefined behaviour.
  if (v <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  if (v >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(v);
}

int window_extent(double value, int max) {
  if (max < 1) max = 1;
  const double v = std::round(value);
  // A value that rounds below 1, such as 0.4 to 0, gives 1, so a window never gets a zero or
  // negative size.
  if (std::isnan(v) || v < 1) return 1;
  if (v > max) return max;
  return static_cast<int>(v);
}

int window_coordinate(double value) {
  const double v = std::round(value);
  if (std::isnan(v)) return 0;
  if (v < -32768) return -32768;
  if (v > 32767) return 32767;
  return static_cast<int>(v);
}

}  // namespace murlex::host
