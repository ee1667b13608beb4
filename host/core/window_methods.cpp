// Window, screen and application methods of the native method table.
#include <unistd.h>

#include <chrono>
#include <thread>

#include "bounds.h"
#include "lifecycle.h"
#include "native_args.h"
#include "native_table.h"
#include "window_policy.h"

namespace murlex::host {

namespace {

// A set Status carries the error text; an empty one means success with the value true.
NativeOutcome from_status(const platform::Status& s) {
  return s ? NativeOutcome::failure(*s) : NativeOutcome::success();
}

// Wraps a method that needs its target window: "Window closed" without it.
NativeMethod with_window(std::function<NativeOutcome(const NativeCall&)> fn) {
  // Checks window_open as run recorded it, so a window that closes after the request was taken
  // still reaches fn.
  return [fn = std::move(fn)](const NativeCall& c) {
    if (!c.window_open) return NativeOutcome::failure(kWindowClosed);
    return fn(c);
  };
}

NativeOutcome window_create(const NativeCall& c) {
  // Not wrapped in with_window, since the window it creates need not exist yet.
  auto spec = window_spec_from_args(c.label, c.args);
  if (spec.index() == 1) return NativeOutcome::failure(std::get<1>(spec));
  return from_status(c.shell.create_window(std::get<0>(spec)));
}

NativeOutcome get_bounds(const NativeCall& c) {
  auto g = c.shell.geometry(c.label);
  if (g.index() == 1) return NativeOutcome::failure(std::get<1>(g));
  return NativeOutcome::success(logical_bounds(std::get<0>(g)));
}

const json& bound_source(const json& args) {
  const json& b = arg(args, "bounds");
  // "bounds" present with any value (null included) is where the values are read from.
  if (args.is_object() && args.contains("bounds")) return b;
  return args;
}

NativeOutcome set_bounds(const NativeCall& c) {
  const json& src = bound_source(c.args);
  auto w = number_arg(src, "width"), h = number_arg(src, "height");
  // Size and position each apply only when both numbers of their pair are present. With neither
  // pair the call succeeds and changes nothing. The window is checked at the moment of the change,
  // not when the request was taken.
  if (w && h) {
    if (!c.shell.has_window(c.label)) return NativeOutcome::failure(kWindowClosed);
    if (auto e = c.shell.set_inner_size(c.label, *w, *h)) return NativeOutcome::failure(*e);
  }
  auto x = number_arg(src, "x"), y = number_arg(src, "y");
  if (x && y) {
    if (!c.shell.has_window(c.label)) return NativeOutcome::failure(kWindowClosed);
    if (auto e = c.shell.set_position(c.label, *x, *y)) return NativeOutcome::failure(*e);
  }
  return NativeOutcome::success();
}

NativeOutcome set_capsule_bounds(const NativeCall& c) {
  // window_open is false when run_windows got no label because the window was not open.
  if (!c.window_open) return NativeOutcome::failure(kWindowClosed);
  auto g = c.shell.geometry(c.label);
  if (g.index() == 1) return NativeOutcome::failure(std::get<1>(g));
  // The window's current scale turns each logical value into physical pixels through
  // physical_bound.
  const double s = std::get<0>(g).scale;
  const json& src = bound_source(c.args);
  double v[4];
  const char* names[4] = {"x", "y", "width", "height"};
  for (int i = 0; i < 4; ++i) {
    auto n = number_arg(src, names[i]);
    // Unlike set_bounds, all four values are required.
    if (!n) return NativeOutcome::failure("Missing window bounds");
    v[i] = *n;
  }
  return from_status(c.shell.set_outer_physical(c.label, physical_bound(v[0], s), physical_bound(v[1], s),
                                                physical_bound(v[2], s), physical_bound(v[3], s)));
}

NativeOutcome work_area(const NativeCall& c) {
  std::optional<platform::Monitor> mine;
  // The window's monitor is asked for only when the window exists.
  if (c.shell.has_window(c.label)) mine = c.shell.window_monitor(c.label);
  auto primary = c.shell.primary_monitor();
  // An error from the primary monitor fails the call even when the window's own monitor is known.
  if (primary.index() == 1) return NativeOutcome::failure(std::get<1>(primary));
  // The window's monitor when there is one, otherwise the primary; "No display" when neither
  // exists.
  auto chosen = mine ? mine : std::get<0>(primary);
  if (!chosen) return NativeOutcome::failure("No display");
  return NativeOutcome::success(logical_bounds(*chosen));
}

}  // namespace

void register_window_methods(NativeTable& t) {
  t.add("window.create", window_create);
  t.add("window.show", with_window([](const NativeCall& c) { return from_status(c.shell.show(c.label)); }));
  t.add("window.hide", with_window([](const NativeCall& c) { return from_status(c.shell.hide(c.label)); }));
  t.add("window.close", with_window([](const NativeCall& c) { return from_status(c.shell.close(c.label)); }));
  t.add("window.focus", with_window([](const NativeCall& c) { return from_status(c.shell.focus(c.label)); }));
  t.add("window.restore", with_window([](const NativeCall& c) { return from_status(c.shell.restore(c.label)); }));
  t.add("window.setZoom", with_window([](const NativeCall& c) {
          auto f = number_arg(c.args, "factor");
          if (!f) return NativeOutcome::failure("Missing zoom factor");
          return from_status(c.shell.set_zoom(c.label, *f));
        }));
  t.add("window.setTitle", with_window([](const NativeCall& c) {
          auto title = required_arg(c.args, "title");
          if (title.index() == 1) return NativeOutcome::failure(std::get<1>(title));
          return from_status(c.shell.set_title(c.label, std::get<0>(title)));
        }));
  t.add("window.getBounds", with_window(get_bounds));
  // Not wrapped: set_bounds checks the window itself, and only before a real change.
  t.add("window.setBounds", set_bounds);
  t.add("window.setEnabled", with_window([](const NativeCall& c) {
          auto v = boolean_arg(c.args, "value");
          if (!v) return NativeOutcome::failure("Missing enabled");
          return from_status(c.shell.set_enabled(c.label, *v));
        }));
  t.add("window.setAlwaysOnTop", with_window([](const NativeCall& c) {
          auto v = bool_arg(arg(c.args, "alwaysOnTop"), c.args);
          if (!v) return NativeOutcome::failure("Missing alwaysOnTop");
          return from_status(c.shell.set_always_on_top(c.label, *v));
        }));
  t.add("window.startDragging",
        with_window([](const NativeCall& c) { return from_status(c.shell.start_dragging(c.label)); }));
  t.add("screen.workArea", work_area);
  t.add("app.quit", [](const NativeCall& c) {
    // The quitting flag is set before the shell is asked to exit.
    lifecycle().quitting.store(true);
    c.shell.exit(0);
    return NativeOutcome::success();
  });
  t.add("app.relaunch", [](const NativeCall& c) {
    lifecycle().quitting.store(true);
    {
      // lock_mutex guards lock_fd; setting it to -1 keeps any later release from closing it again.
      std::lock_guard lock(lifecycle().lock_mutex);
      if (lifecycle().lock_fd >= 0) {
        ::close(lifecycle().lock_fd);  // releases webkit.lock before the new host looks for it
        lifecycle().lock_fd = -1;
      }
    }
    c.shell.relaunch();
    // The process ends from the event loop; this request is never answered.
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    return NativeOutcome::success();
  });
  // Reached only through run's routing of "recording-capsule", where bounds are in physical
  // pixels.
  t.add_windows("window.setBounds", set_capsule_bounds);
}

}  // namespace murlex::host
