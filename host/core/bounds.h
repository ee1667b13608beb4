#pragma once
// Bounds objects {"x","y","width","height"} in logical pixels, and physical rounding.
#include <cstdint>

#include "json_line.h"
#include "platform/platform.h"

namespace murlex::host {

// JSON numbers, unrounded; a value that is not finite becomes null.
json bounds_json(double x, double y, double width, double height);
// Physical geometry divided by its scale factor.
json logical_bounds(const platform::Geometry& g);
json logical_bounds(const platform::Monitor& m);

// round(v * scale), halves away from zero, clamped to int32; not a number gives 0.
std::int32_t physical_bound(double value, double scale);

// Window geometry as the window system can take it. A window larger than every screen together
// cannot be shown, and the X server stalls for seconds to minutes on each surface of 32767 pixels a
// side (and the web view paints one), so sizes are limited to the screens' extent; coordinates to
// the protocol's signed 16-bit range. Rounded to the nearest pixel, halves away from zero.
//   window_extent: 1..max (max below 1 counts as 1); not a number gives 1.
//   window_coordinate: -32768..32767; not a number gives 0.
int window_extent(double value, int max);
int window_coordinate(double value);

}  // namespace murlex::host
