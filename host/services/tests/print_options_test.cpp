/*
 * Checks the fixed values behind printing to PDF: the default page setup, window labels and file
 * names, file URLs for local paths, which navigations a print view may make, and the content rules
 * that keep it to local files in one folder.
 */
#include "print_options.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace murlex::services;

TEST(PrintOptions, A4AndMargins) {
  PrintPageSetup setup;
  // Paper is kept in millimetres and compared in inches: 210 mm / 25.4 is about 8.2677 and 297 mm
  // / 25.4 about 11.6929.
  EXPECT_NEAR(setup.paper_width_mm / 25.4, 8.2677, 1e-4);
  EXPECT_NEAR(setup.paper_height_mm / 25.4, 11.6929, 1e-4);
  EXPECT_EQ(setup.margin_top_in, 0.45);
  EXPECT_EQ(setup.margin_bottom_in, 0.45);
  EXPECT_EQ(setup.margin_left_in, 0.39);
  EXPECT_EQ(setup.margin_right_in, 0.39);
  EXPECT_TRUE(setup.print_backgrounds);
}

TEST(PrintOptions, NamesAndUrls) {
  EXPECT_EQ(print_window_label(1765432109876543210ull), "print-1765432109876543210");
  EXPECT_EQ(print_pdf_name("print-17"), "murlex-print-17.pdf");
  EXPECT_EQ(file_url_for_path("/tmp/a b/é#?.html"), "file:///tmp/a%20b/%C3%A9%23%3F.html");
  EXPECT_TRUE(print_navigation_allowed("file:///d/x.html", "file:///d/x.html"));
  EXPECT_TRUE(print_navigation_allowed("about:blank", "file:///d/x.html"));
  EXPECT_FALSE(print_navigation_allowed("file:///d/y.html", "file:///d/x.html"));
  EXPECT_FALSE(print_navigation_allowed("https://example.com/", "file:///d/x.html"));
}

TEST(PrintOptions, ContentRulesBlockNetworkAndForeignFiles) {
  auto rules = nlohmann::json::parse(print_content_rules("file:///tmp/exp(1)"));
  ASSERT_EQ(rules.size(), 4u);
  EXPECT_EQ(rules[0]["trigger"]["url-filter"], "^https?:");
  EXPECT_EQ(rules[0]["action"]["type"], "block");
  EXPECT_EQ(rules[2]["trigger"]["url-filter"], "^file:");
  // Regex characters in the folder are escaped and a trailing "/" is added; this rule lets files
  // inside the folder through again after the "^file:" block, so it has to come after it.
  EXPECT_EQ(rules[3]["trigger"]["url-filter"], "^file:///tmp/exp\\(1\\)/");
  EXPECT_EQ(rules[3]["action"]["type"], "ignore-previous-rules");
}
