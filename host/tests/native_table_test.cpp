// The native method table with a fake window shell: dispatch, argument rules, window methods and
// bounds rounding.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <unistd.h>

#include "bounds.h"
#include "lifecycle.h"
#include "native_args.h"
#include "native_table.h"
#include "texts.h"
#include "window_policy.h"

using namespace murlex::host;
using namespace murlex::platform;

namespace {

// Stands in for WindowShell. Each action that needs no answer is recorded as a string in `calls`
// and succeeds, so tests assert on the exact sequence of calls. A Status carries error text on
// failure, as create_window's refusal shows.
class FakeShell : public WindowShell {
 public:
  // Only "main" starts open, so every other label counts as closed until a test inserts it.
  std::set<std::string> open{"main"};
  std::vector<std::string> calls;
  // The first field is the scale and the rest are physical pixels: getBounds reports 100/1.5,
  // 50/1.5, 800/1.5 and 600/1.5 = 400.
  Geometry geo{1.5, 100, 50, 800, 600};
  // Both start empty, so screen.workArea has no monitor until a test sets one.
  std::optional<Monitor> window_mon, primary;
  // When set, primary_monitor returns this text instead of a monitor.
  std::optional<std::string> primary_error;
  // Holds the last spec that create_window accepted, for the create tests to inspect.
  std::optional<WindowSpec> created;
  // Stays -1 until exit is called, so a 0 proves app.quit reached the shell.
  int exit_code = -1;

  // Records the action and returns an empty Status, so every logged action succeeds.
  Status log(std::string c) {
    calls.push_back(std::move(c));
    return std::nullopt;
  }
  bool has_window(const std::string& l) override { return open.count(l) > 0; }
  Status create_window(const WindowSpec& s) override {
    // A duplicate label is refused with this exact text, which window.create passes through
    // unchanged.
    if (open.count(s.label)) return "a window with label `" + s.label + "` already exists";
    created = s;
    open.insert(s.label);
    return std::nullopt;
  }
  Status show(const std::string& l) override { return log("show " + l); }
  Status hide(const std::string& l) override { return log("hide " + l); }
  Status close(const std::string& l) override { return log("close " + l); }
  Status focus(const std::string& l) override { return log("focus " + l); }
  Status restore(const std::string& l) override { return log("restore " + l); }
  Status set_zoom(const std::string& l, double f) override { return log("zoom " + l + " " + std::to_string(f)); }
  Status set_title(const std::string& l, const std::string& t) override { return log("title " + l + " " + t); }
  // Ignores the label and returns the same geometry for every window.
  std::variant<Geometry, std::string> geometry(const std::string&) override { return geo; }
  Status set_inner_size(const std::string& l, double w, double h) override {
    // int() truncates, so the log shows whole numbers only. The physical path below is what checks
    // rounding.
    return log("size " + l + " " + std::to_string(int(w)) + "x" + std::to_string(int(h)));
  }
  Status set_position(const std::string& l, double x, double y) override {
    return log("pos " + l + " " + std::to_string(int(x)) + "," + std::to_string(int(y)));
  }
  Status set_outer_physical(const std::string& l, int x, int y, int w, int h) override {
    return log("phys " + l + " " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(w) + "x" +
               std::to_string(h));
  }
  Status set_enabled(const std::string& l, bool e) override { return log("enabled " + l + " " + (e ? "1" : "0")); }
  Status set_always_on_top(const std::string& l, bool on) override { return log("top " + l + " " + (on ? "1" : "0")); }
  Status start_dragging(const std::string& l) override { return log("drag " + l); }
  std::optional<Monitor> window_monitor(const std::string&) override { return window_mon; }
  // The error is checked first, so it wins over any monitor that is set.
  std::variant<std::optional<Monitor>, std::string> primary_monitor() override {
    if (primary_error) return *primary_error;
    return primary;
  }
  // Events and message boxes are swallowed, so no test here can observe them.
  void emit(const std::optional<std::string>&, const json&) override {}
  void message_box(const std::string&, const std::string&, const std::optional<std::string>&) override {}
  void exit(int code) override { exit_code = code; }
  void relaunch() override { calls.push_back("relaunch"); }
};

// gtest builds a fresh table and shell for each test, and SetUp registers only the window methods.
// Other methods, such as app.setLocale, must be registered by the test itself.
struct TableTest : ::testing::Test {
  NativeTable table;
  FakeShell shell;
  void SetUp() override { register_window_methods(table); }
  // Parses `text` and dispatches it against this test's shell. Malformed JSON throws rather than
  // failing the call.
  NativeOutcome run(const char* text) { return table.run(json::parse(text), shell); }
  // Expects a failure and returns its text, so a call that succeeds shows up as a test failure
  // plus an empty string.
  std::string error(const char* text) {
    auto o = run(text);
    EXPECT_FALSE(o.ok) << text;
    return o.error;
  }
};

}  // namespace

// The request must be an object whose "method" is a string; anything else gets
// kMissingNativeMethod.
TEST_F(TableTest, RequestShapeAndUnknownNames) {
  EXPECT_EQ(error(R"({"method":7})"), kMissingNativeMethod);
  EXPECT_EQ(error(R"({"native":1})"), kMissingNativeMethod);
  EXPECT_EQ(table.run(json::array(), shell).error, kMissingNativeMethod);
  // Names are matched exactly: a different case or a trailing space is unsupported.
  EXPECT_EQ(error(R"({"method":"Window.show"})"), "Unsupported native operation: Window.show");
  EXPECT_EQ(error(R"({"method":"window.show "})"), "Unsupported native operation: window.show ");
  EXPECT_EQ(error(R"({"method":"update.check"})"), "Unsupported native operation: update.check");
  // Names routed to the Windows table fail with a different text when nothing is registered there.
  EXPECT_EQ(error(R"({"method":"shell.share"})"), "Unsupported Windows operation: shell.share");
}

// A missing or non-string "label" means "main". A label that is not open fails with kWindowClosed.
TEST_F(TableTest, TargetWindowDefaultsToMainAndMustBeOpen) {
  EXPECT_TRUE(run(R"({"method":"window.show"})").ok);
  EXPECT_TRUE(run(R"({"method":"window.hide","args":{"label":5}})").ok);
  EXPECT_EQ(shell.calls, (std::vector<std::string>{"show main", "hide main"}));
  EXPECT_EQ(error(R"({"method":"window.show","args":{"label":"floating-caption"}})"), kWindowClosed);
  // With no args the label is "main", which is open, so the missing title is what fails.
  EXPECT_EQ(error(R"({"method":"window.setTitle"})"), kMissingArgument);
  EXPECT_EQ(error(R"({"method":"window.setTitle","args":{"label":"x","title":"t"}})"), kWindowClosed);
  EXPECT_TRUE(run(R"({"method":"window.setTitle","args":{"title":"T"}})").ok);
  EXPECT_EQ(shell.calls.back(), "title main T");
}

// A value of the wrong type fails with that method's own text, never a conversion.
TEST_F(TableTest, ArgumentTextsOfTheWindowMethods) {
  EXPECT_EQ(error(R"({"method":"window.setZoom","args":{"factor":"1.2"}})"), "Missing zoom factor");
  EXPECT_TRUE(run(R"({"method":"window.setZoom","args":{"factor":2}})").ok);
  EXPECT_EQ(error(R"({"method":"window.setEnabled","args":{"value":1}})"), "Missing enabled");
  // A non-bool "alwaysOnTop" is refused outright, with no fallback to "value".
  EXPECT_EQ(error(R"({"method":"window.setAlwaysOnTop","args":{"alwaysOnTop":"yes"}})"), "Missing alwaysOnTop");
  EXPECT_TRUE(run(R"({"method":"window.setAlwaysOnTop","args":{"value":false}})").ok);
  EXPECT_EQ(shell.calls.back(), "top main 0");
  // With both keys present, "alwaysOnTop" wins: true is applied even though "value" says false.
  EXPECT_TRUE(run(R"({"method":"window.setAlwaysOnTop","args":{"alwaysOnTop":true,"value":false}})").ok);
  EXPECT_EQ(shell.calls.back(), "top main 1");
}

// Bounds are the physical numbers divided by the scale and not rounded.
TEST_F(TableTest, BoundsAreLogicalUnroundedAndNullWhenNotFinite) {
  auto o = run(R"({"method":"window.getBounds"})");
  ASSERT_TRUE(o.ok);
  EXPECT_DOUBLE_EQ(o.value["x"].get<double>(), 100 / 1.5);
  EXPECT_DOUBLE_EQ(o.value["y"].get<double>(), 50 / 1.5);
  EXPECT_DOUBLE_EQ(o.value["width"].get<double>(), 800 / 1.5);
  EXPECT_EQ(o.value["height"], 400.0);
  // Non-finite values become null. Keys come out in sorted order.
  EXPECT_EQ(bounds_json(NAN, INFINITY, 1, 2).dump(), R"({"height":2.0,"width":1.0,"x":null,"y":null})");
}

TEST_F(TableTest, SetBoundsPairsAndTheCapsulesPhysicalRounding) {
  shell.open.insert("recording-capsule");
  shell.open.insert("floating-caption");
  shell.geo.scale = 1.25;
  EXPECT_TRUE(run(R"({"method":"window.setBounds","args":{"label":"recording-capsule","bounds":{"x":10.5,"y":20,"width":300,"height":64}}})").ok);
  EXPECT_EQ(shell.calls.back(), "phys recording-capsule 13,25 375x80");
  shell.calls.clear();
  // The capsule needs all four values. With one missing, the call fails and nothing reaches the
  // shell.
  EXPECT_EQ(error(R"({"method":"window.setBounds","args":{"label":"recording-capsule","bounds":{"x":1,"y":2,"height":3}}})"),
            "Missing window bounds");
  EXPECT_TRUE(shell.calls.empty());
  // Other windows apply a complete pair: x with y moves the window, while a lone width changes
  // nothing, so only the "pos" call is logged.
  EXPECT_TRUE(run(R"({"method":"window.setBounds","args":{"label":"floating-caption","x":5,"y":6}})").ok);
  EXPECT_TRUE(run(R"({"method":"window.setBounds","args":{"label":"floating-caption","width":5}})").ok);
  EXPECT_EQ(shell.calls, (std::vector<std::string>{"pos floating-caption 5,6"}));
  // With nothing to set, even a closed window succeeds. It fails only once a pair would be
  // applied.
  EXPECT_TRUE(run(R"({"method":"window.setBounds","args":{"label":"meeting-prompt"}})").ok);
  EXPECT_EQ(error(R"({"method":"window.setBounds","args":{"label":"meeting-prompt","width":1,"height":2}})"), kWindowClosed);
  // "bounds" present, even null, is where the values come from.
  EXPECT_TRUE(run(R"({"method":"window.setBounds","args":{"bounds":null,"width":10,"height":10}})").ok);
  // A null "bounds" supplies no values, so the top-level width and height are ignored and the
  // count stays 1.
  EXPECT_EQ(shell.calls.size(), 1u);
  shell.open.erase("recording-capsule");
  // For the capsule, the closed check comes before the bounds check.
  EXPECT_EQ(error(R"({"method":"window.setBounds","args":{"label":"recording-capsule","bounds":{}}})"), kWindowClosed);
}

// Scales and rounds halves away from zero, so 2.5 gives 3, not 2. Results are clamped to the
// 32-bit int range, and NaN gives 0. INFINITY*0 is NaN, hence 0.
TEST(PhysicalBound, RoundsHalvesAwayFromZeroAndClamps) {
  EXPECT_EQ(physical_bound(10.5, 1.25), 13);
  EXPECT_EQ(physical_bound(0.5, 1), 1);
  EXPECT_EQ(physical_bound(-0.5, 1), -1);
  EXPECT_EQ(physical_bound(2.5, 1), 3);
  EXPECT_EQ(physical_bound(1e12, 1), 2147483647);
  EXPECT_EQ(physical_bound(-1e12, 1), -2147483647 - 1);
  EXPECT_EQ(physical_bound(NAN, 1), 0);
  EXPECT_EQ(physical_bound(INFINITY, 0), 0);
}

// An extent is rounded, then kept between 1 and `max`: 0.4 rounds to 0 and is raised to 1. When
// `max` is 0, the floor of 1 wins.
TEST(WindowGeometryLimits, SizesStayOnTheScreensAndCoordinatesInRange) {
  struct Case { double value; int max, extent; };
  for (const Case& c : {Case{800, 1920, 800}, Case{32767, 1920, 1920}, Case{1e300, 1920, 1920},
                        Case{-5, 1920, 1}, Case{0, 1920, 1}, Case{0.4, 1920, 1}, Case{1.5, 1920, 2},
                        Case{NAN, 1920, 1}, Case{500, 0, 1}, Case{-INFINITY, 100, 1}}) {
    EXPECT_EQ(window_extent(c.value, c.max), c.extent) << c.value << " within " << c.max;
  }
  // A coordinate is rounded halves away from zero, then clamped to -32768..32767. So 10.5 gives 11
  // and 1e12 gives 32767.
  for (auto [value, coordinate] : {std::pair{10.5, 11}, {-10.5, -11}, {1e12, 32767}, {-1e12, -32768},
                                   {32767.4, 32767}, {NAN, 0}}) {
    EXPECT_EQ(window_coordinate(value), coordinate) << value;
  }
}

// An unknown or closed label falls back to the primary monitor. Its 2560x1400 at scale 2 becomes
// 1280x700.
TEST_F(TableTest, WorkAreaPrefersTheWindowsMonitor) {
  shell.primary = Monitor{2, 0, 0, 2560, 1400};
  auto o = run(R"({"method":"screen.workArea","args":{"label":"gone"}})");
  ASSERT_TRUE(o.ok);
  EXPECT_EQ(o.value, json::parse(R"({"x":0.0,"y":0.0,"width":1280.0,"height":700.0})"));
  shell.window_mon = Monitor{1, 1920, 0, 1280, 1000};
  // Once the window's own monitor is known, its scale-1 origin of 1920 is used instead.
  EXPECT_EQ(run(R"({"method":"screen.workArea"})").value["x"], 1920.0);
  shell.primary_error = "monitor query failed";
  // The primary monitor is still queried while the window's monitor is set, and its error fails
  // the call.
  EXPECT_EQ(error(R"({"method":"screen.workArea"})"), "monitor query failed");
  shell.primary_error.reset();
  shell.primary.reset();
  shell.window_mon.reset();
  // With no monitor from either source, the call fails with "No display".
  EXPECT_EQ(error(R"({"method":"screen.workArea"})"), "No display");
}

// With nothing open and no args, create builds "main" with its defaults.
TEST_F(TableTest, WindowCreateDefaultsAndRefusals) {
  shell.open.clear();
  EXPECT_TRUE(run(R"({"method":"window.create"})").ok);
  ASSERT_TRUE(shell.created);
  EXPECT_EQ(shell.created->label, "main");
  EXPECT_EQ(shell.created->url, "index.html");
  EXPECT_EQ(shell.created->width, 1200);
  EXPECT_EQ(shell.created->height, 800);
  EXPECT_TRUE(shell.created->visible && shell.created->resizable && !shell.created->overlay);
  // A second create for "main" fails with the shell's duplicate text.
  EXPECT_EQ(error(R"({"method":"window.create"})"), "a window with label `main` already exists");
  // Labels outside the fixed set are refused before the shell is asked.
  EXPECT_EQ(error(R"({"method":"window.create","args":{"label":"settings"}})"), "Unknown window");

  // The caption window is always an overlay, always on top and transparent. Here a lone x and a
  // lone minWidth leave position and min_size unset.
  EXPECT_TRUE(run(R"({"method":"window.create","args":{"label":"floating-caption","x":10,"minWidth":5}})").ok);
  EXPECT_TRUE(shell.created->overlay && shell.created->always_on_top && shell.created->transparent);
  EXPECT_EQ(shell.created->url, "floating-caption.html");
  EXPECT_FALSE(shell.created->position);
  EXPECT_FALSE(shell.created->min_size);
}

// Only the page's last path segment counts, after any "/", "\" or drive colon; a trailing "/" or
// "\." is dropped. It must equal the label's own page, and a query, "..", or empty name is
// refused. A non-string page is ignored, and resetOnboarding is added only for main and only as a
// string.
TEST(WindowSpec, PageAndQueryRules) {
  struct Case {
    const char* label;
    const char* args;
    const char* url_or_error;
  } cases[] = {
      {"main", R"({"page":"index.html"})", "index.html"},
      {"main", R"({"page":"./index.html"})", "index.html"},
      {"main", R"({"page":"C:\\app\\index.html"})", "index.html"},
      {"main", R"({"page":"index.html?x=1"})", "Unknown page"},
      {"main", R"({"page":"main.html"})", "Unknown page"},
      {"main", R"({"page":"floating-caption.html"})", "Unknown page"},
      {"main", R"({"page":"dir/"})", "Unknown page"},
      {"main", R"({"page":"index.html/"})", "index.html"},
      {"main", R"({"page":"app\\index.html\\."})", "index.html"},
      {"main", R"({"page":"C:index.html"})", "index.html"},
      {"main", R"({"page":"index.html/.."})", "Unknown page"},
      {"main", R"({"page":""})", "Unknown page"},
      {"main", R"({"page":5})", "index.html"},
      {"main", R"({"query":{"resetOnboarding":"1"}})", "index.html?resetOnboarding=1"},
      {"main", R"({"query":{"resetOnboarding":true}})", "index.html"},
      {"main", R"({"query":{"resetOnboarding":1}})", "index.html"},
      {"floating-caption", R"({"query":{"resetOnboarding":"1"}})", "floating-caption.html"},
      {"recording-capsule", R"({})", "recording-capsule.html"},
      {"meeting-prompt", R"({})", "meeting-prompt.html"},
      {"print-1", R"({})", "Unknown window"},
  };
  for (const auto& c : cases) {
    auto spec = window_spec_from_args(c.label, json::parse(c.args));
    // Alternative 0 is a spec and alternative 1 is the error text, so one column holds both.
    std::string got = spec.index() == 0 ? std::get<0>(spec).url : std::get<1>(spec);
    EXPECT_EQ(got, c.url_or_error) << c.label << " " << c.args;
  }
  // Main ignores alwaysOnTop and transparent but takes complete x/y and min-size pairs. A non-bool
  // visible keeps the default of true.
  auto main = std::get<0>(window_spec_from_args("main", json::parse(R"({"alwaysOnTop":true,"transparent":true,"x":1,"y":2,"minWidth":3,"minHeight":4,"visible":"no"})")));
  EXPECT_FALSE(main.always_on_top || main.transparent || main.overlay);
  EXPECT_EQ(main.position, std::make_pair(1.0, 2.0));
  EXPECT_EQ(main.min_size, std::make_pair(3.0, 4.0));
  EXPECT_TRUE(main.visible);
}

// The quitting flag lives in the process-wide lifecycle(), so it stays set for later tests.
TEST_F(TableTest, QuitSetsTheFlagAndExitsWithZero) {
  EXPECT_TRUE(run(R"({"method":"app.quit"})").ok);
  EXPECT_TRUE(lifecycle().quitting.load());
  EXPECT_EQ(shell.exit_code, 0);
}

// Handlers in the Windows table receive a NativeCall. Its label still defaults to "main", and
// window_open tells whether that window is open.
TEST_F(TableTest, WindowsTableMethodsAreRegisteredSeparately) {
  EXPECT_EQ(error(R"({"method":"dialog.open"})"), "Unsupported Windows operation: dialog.open");
  table.add_windows("dialog.message", [](const NativeCall& c) {
    return NativeOutcome::success(json{{"owner", c.window_open ? json(c.label) : json(nullptr)}});
  });
  EXPECT_EQ(run(R"({"method":"dialog.message","args":{"label":"gone"}})").value["owner"], nullptr);
  EXPECT_EQ(run(R"({"method":"dialog.message"})").value["owner"], "main");
  // Only the fixed names reach the windows table from the general one.
  table.add_windows("window.show", [](const NativeCall&) { return NativeOutcome::failure("wrong table"); });
  EXPECT_TRUE(run(R"({"method":"window.show"})").ok);
}

// "app.setLocale": the language the host speaks from now on, kept for the next start.
TEST_F(TableTest, SetLocaleSpeaksAndKeepsTheLanguage) {
  // mkdtemp fills in the X's, so each run gets its own folder for the stored locale.
  char tmpl[] = "/tmp/murlex-locale-XXXXXX";
  const std::string dir = ::mkdtemp(tmpl);
  register_locale_method(table, dir);
  auto o = run(R"({"method":"app.setLocale","args":{"locale":"zh"}})");
  ASSERT_TRUE(o.ok) << o.error;
  EXPECT_EQ(o.value, "zh");
  // The interface locale is process-wide, so this change reaches every later ui_text call.
  EXPECT_EQ(interface_locale(), "zh");
  EXPECT_EQ(ui_text("cancel"), "取消");
  EXPECT_EQ(read_stored_locale(dir), "zh");

  EXPECT_EQ(error(R"({"method":"app.setLocale","args":{}})"), "Missing argument");
  EXPECT_EQ(error(R"({"method":"app.setLocale","args":{"locale":"pt"}})"), "Unsupported locale: pt");
  // Only the bare codes are taken; a tag such as zh-CN is refused rather than shortened.
  EXPECT_EQ(error(R"({"method":"app.setLocale","args":{"locale":"zh-CN"}})"), "Unsupported locale: zh-CN");
  EXPECT_EQ(interface_locale(), "zh");  // refused requests change nothing
  EXPECT_EQ(read_stored_locale(dir), "zh");

  // Ends on "en", which also leaves the shared interface locale in English for later tests.
  ASSERT_TRUE(run(R"({"method":"app.setLocale","args":{"locale":"en"}})").ok);
  EXPECT_EQ(read_stored_locale(dir), "en");
  ::unlink((dir + "/" + kLocaleFile).c_str());
  ::rmdir(dir.c_str());
}
