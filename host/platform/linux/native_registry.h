#pragma once
#include "native_table.h"

namespace murlex::platform::gtk {
// Fills the native method table once, at start-up.
void register_native_methods(host::NativeTable& table);
}  // namespace murlex::platform::gtk
