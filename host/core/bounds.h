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

}  // namespace murlex::host
