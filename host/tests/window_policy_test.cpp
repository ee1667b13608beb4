// The navigation policy and the hand-off of web links to the system browser.
#include <gtest/gtest.h>

#include "window_policy.h"

using namespace murlex::host;

TEST(NavigationPolicy, OnlyTheWindowsOwnPageUnderTheLocalOrigin) {
  struct Case {
    const char* page;
    const char* url;
    bool allowed;
  } cases[] = {
      {"index.html", "murlex-app://localhost/index.html", true},
      {"index.html", "murlex-app://localhost/index.html#x", true},
      {"index.html", "murlex-app://localhost/?resetOnboarding=1", true},
      {"index.html", "murlex-app://localhost", true},
      {"index.html", "MURLEX-APP://LOCALHOST/index.html", true},
      {"index.html", "murlex-app://localhost/floating-caption.html", false},
      {"index.html", "murlex-app://localhost:80/index.html", false},
      {"index.html", "murlex-app://u@localhost/index.html", false},
      {"index.html", "murlex-app://other/index.html", false},
      {"index.html", "https://localhost/index.html", false},
      {"index.html", "about:blank", false},
      {"index.html", "data:text/html,x", false},
      {"index.html", "file:///index.html", false},
      {"floating-caption.html", "murlex-app://localhost/floating-caption.html?x", true},
      {"floating-caption.html", "murlex-app://localhost/", false},
      {"recording-capsule.html", "murlex-app://localhost/index.html", false},
  };
  for (const auto& c : cases) EXPECT_EQ(navigation_allowed(c.page, c.url), c.allowed) << c.page << " " << c.url;
}

// The third argument says whether a user gesture started the navigation. In these cases only http
// and https, in any case, from index.html and with a gesture go to the browser.
TEST(NavigationPolicy, WebLinksOfTheMainPageOpenOutsideOnAGesture) {
  EXPECT_TRUE(opens_externally("index.html", "https://example.org/a?b", true));
  EXPECT_TRUE(opens_externally("index.html", "HTTP://example.org", true));
  EXPECT_FALSE(opens_externally("index.html", "https://example.org", false));
  EXPECT_FALSE(opens_externally("recording-capsule.html", "https://example.org", true));
  EXPECT_FALSE(opens_externally("index.html", "mailto:a@b.c", true));
  EXPECT_FALSE(opens_externally("index.html", "file:///etc/passwd", true));
}
