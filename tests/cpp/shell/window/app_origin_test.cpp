// What counts as the application's own origin: the local caller of the page bridge and the only
// place navigation may go.
#include <gtest/gtest.h>

#include "shell/window/app_origin.hpp"

TEST(AppOrigin, AcceptsOnlyTheExactOrigin) {
  struct Case {
    const char* uri;
    bool own;
  } cases[] = {
      {"quorvantis-app://localhost/index.html", true},
      {"quorvantis-app://localhost/", true},
      {"quorvantis-app://localhost", true},
      {"quorvantis-app://localhost/research?x=1#top", true},
      {"quorvantis-app://localhost?x", true},
      {"quorvantis-app://localhost.evil.example/", false},
      {"quorvantis-app://localhost:8080/", false},
      {"quorvantis-app://localhost@evil.example/", false},
      {"quorvantis-app://other/", false},
      {"https://localhost/", false},
      {"http://quorvantis-app://localhost/", false},
      {"about:blank", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::is_app_uri(c.uri), c.own) << c.uri;
}
