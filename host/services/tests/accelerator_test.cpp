/*
 * Checks the accelerator helpers by their return values alone. rewrite_accelerator maps
 * cross-platform modifier names to Linux ones, and binding_for_accelerator turns an accelerator
 * into a bracketed binding string or a fixed error text. ShortcutTable refuses a second
 * registration of one key combination however it is spelled. The expected strings pin down the
 * canonical modifier order and the exact error wording that callers see.
 */
#include "accelerator.h"

#include <gtest/gtest.h>

using namespace murlex::services;

TEST(RewriteAccelerator, CrossPlatformNamesInOrder) {
  EXPECT_EQ(rewrite_accelerator("CommandOrControl+R"), "Control+R");
  EXPECT_EQ(rewrite_accelerator("Alt+CommandOrControl+R"), "Alt+Control+R");
  EXPECT_EQ(rewrite_accelerator("CmdOrCtrl+Shift+K"), "Control+Shift+K");
  EXPECT_EQ(rewrite_accelerator("Command+K"), "Super+K");
  EXPECT_EQ(rewrite_accelerator("commandorcontrol+K"), "commandorcontrol+K");  // case-sensitive
}

TEST(ShortcutBinding, KeybinderSyntax) {
  struct Case { const char* accelerator; const char* binding; };
  // Modifiers come out as Control before Shift or Alt whatever the input order, and keys take
  // their binding names, e.g. "Alt+Enter" gives "<Alt>Return" and "Control++" gives the same
  // "plus" as "Control+Plus".
  const Case cases[] = {
      {"Alt+Control+R", "<Control><Alt>r"},
      {"Control+Alt+r", "<Control><Alt>r"},
      {"Control+Shift+K", "<Control><Shift>k"},
      {"Super+K", "<Super>k"},
      {"Ctrl+F12", "<Control>F12"},
      {"Shift+Space", "<Shift>space"},
      {"Alt+Enter", "<Alt>Return"},
      {"Control+Plus", "<Control>plus"},
      {"Control++", "<Control>plus"},
      {"Control+-", "<Control>minus"},
      {"Control+KeyA", "<Control>a"},
      {"Control+Digit1", "<Control>1"},
      {"F5", "F5"},
  };
  for (const auto& c : cases) {
    auto r = binding_for_accelerator(c.accelerator);
    EXPECT_TRUE(r.ok) << c.accelerator << ": " << r.text;
    EXPECT_EQ(r.text, c.binding) << c.accelerator;
  }
  // Rejected forms here are a modifier with no key, two keys, a key before a modifier, an unknown
  // modifier, F25 and a non-ASCII key; each error echoes the input exactly as given.
  for (const char* bad : {"", "Control+", "Control", "Control+R+T", "R+Control", "Hyper+R", "Control+F25", "Control+é"}) {
    auto r = binding_for_accelerator(bad);
    EXPECT_FALSE(r.ok) << bad;
    EXPECT_EQ(r.text, std::string("Invalid accelerator: ") + bad);
  }
}

TEST(ShortcutTable, RefusesTheSameShortcutTwiceHoweverWritten) {
  ShortcutTable table;
  auto first = table.check_new("Alt+CommandOrControl+R");
  ASSERT_TRUE(first.ok);
  table.add(first.text, "Alt+CommandOrControl+R");
  EXPECT_EQ(table.accelerator_for(first.text), "Alt+CommandOrControl+R");

  // Three spellings that differ in modifier names, order and key case all count as taken, while
  // adding Shift makes a distinct combination.
  for (const char* same : {"Alt+CommandOrControl+R", "CmdOrCtrl+Alt+R", "Control+Alt+r"}) {
    auto again = table.check_new(same);
    EXPECT_FALSE(again.ok) << same;
    EXPECT_EQ(again.text, std::string("Shortcut already registered: ") + same);
  }
  EXPECT_TRUE(table.check_new("Alt+Control+Shift+R").ok);

  // binding_of yields the key that add and remove use, so removing by it frees the combination for
  // a fresh check_new.
  auto binding = table.binding_of("Control+Alt+R");
  ASSERT_TRUE(binding.ok);
  table.remove(binding.text);
  EXPECT_TRUE(table.check_new("Alt+CommandOrControl+R").ok);
  EXPECT_FALSE(table.binding_of("Control+").ok);
}
