#include "Platform/WebKit/WKWebView.hpp"

#include <gtest/gtest.h>

#include <string>

#include "Support/HeadlessAppKit.hpp"

namespace quorvane::webkit {
namespace {

// A recording runs scripts in the page for hours: the record keeps the newest and counts them all.
TEST(WKWebViewScripts, TheRecordKeepsTheNewestScriptsAndCountsEveryOne) {
  test::HeadlessAppKit desktop;
  const auto web = WKWebView::create({});
  const std::size_t issued = 3 * WKWebView::kKeptScripts + 7;
  for (std::size_t i = 0; i < issued; ++i)
    web->evaluateJavaScript("tick(" + std::to_string(i) + ")");
  EXPECT_EQ(web->issuedScriptCount(), issued);
  const auto& kept = web->issuedScripts();
  ASSERT_EQ(kept.size(), WKWebView::kKeptScripts);
  EXPECT_EQ(kept.front().source, "tick(" + std::to_string(issued - kept.size()) + ")");
  EXPECT_EQ(kept.back().source, "tick(" + std::to_string(issued - 1) + ")");

  // Clearing empties the record; the count goes on.
  web->clearIssuedScripts();
  web->evaluateJavaScript("after()");
  EXPECT_EQ(web->issuedScriptCount(), issued + 1);
  ASSERT_EQ(web->issuedScripts().size(), 1u);
  EXPECT_EQ(web->issuedScripts().front().source, "after()");
}

}  // namespace
}  // namespace quorvane::webkit
