// Downloads the web window saves into the Downloads folder: names, collisions and the end.
#include <fstream>

#include <gtest/gtest.h>

#include "Platform/Foundation/FileSystem.hpp"
#include "Platform/Foundation/Log.hpp"
#include "QuorvaneApp/WebShell/WebWindowFixture.hpp"

namespace quorvane {
namespace {

using test::url;

// Each test gets a fresh instance. `f` and `folder` are initialised before the constructor body
// runs, so the body can clear the folder before the main window exists. The helpers below drive a
// download from the page through to its saved file.
class WebWindowDownloadsTest : public ::testing::Test {
 protected:
  // Clearing here only covers the first download of a test; table-driven tests reset the folder
  // again for each row.
  WebWindowDownloadsTest() {
    // The home folder lives as long as the test process: every case starts with no downloads.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    // Downloads come from the web view's policy, so the window must already be signed in with a
    // committed page whose address can serve as the source frame.
    main = f.signedInMain();
  }

  // A download the page's main frame asked for.
  std::shared_ptr<webkit::WKDownload> start() {
    // The last `true` asks for a download. Because the source is the main frame at the app's own
    // page, the policy answers with a download and the web view appends one WKDownload to its
    // list.
    main->web()->simulateNavigationAction({url("https://app.quorvane.test/export"),
                                           {true, main->web()->url()},
                                           webkit::WKFrameInfo{true, {}}, true});
    // Each call adds exactly one download, so the newest is the one just started.
    return main->web()->downloads().back();
  }
  // Returns the file name the window picked, or "" when it refused to pick one. It finishes with
  // "new" so callers can check that files already present still read "old".
  std::string saveAs(const std::string& suggested) {
    const auto download = start();
    download->decideDestination({}, suggested);
    if (!download->destination()) return "";
    const std::string name = download->destination()->filename().string();
    download->finish("new");
    return name;
  }
  void touch(const std::string& name, const std::string& body = "old") {
    std::ofstream(folder / name) << body;
  }
  // A missing file gives an empty string rather than an error, since the stream just yields
  // nothing.
  std::string read(const std::string& name) {
    std::ifstream in(folder / name);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  test::WebWindowFixture f;
  const std::filesystem::path folder = FileSystem::homeDirectory() / "Downloads";
  std::shared_ptr<WebWindowController> main;
};

TEST_F(WebWindowDownloadsTest, NamesNeverReplaceAFile) {
  struct Case {
    std::string suggested;
    std::vector<std::string> present;
    std::string saved;
  };
  // The number goes before the last extension only ("a.tar.gz" becomes "a.tar 2.gz"). Directory
  // parts are dropped. Names that are empty, dot-only, hidden or end in a slash fall back to
  // "download" and are then numbered like any other name.
  const Case cases[] = {
      {"report.pdf", {}, "report.pdf"},
      {"report.pdf", {"report.pdf"}, "report 2.pdf"},
      {"report.pdf", {"report.pdf", "report 2.pdf"}, "report 3.pdf"},
      {"a.tar.gz", {"a.tar.gz"}, "a.tar 2.gz"},
      {"README", {"README"}, "README 2"},
      {"../../etc/passwd", {}, "passwd"},
      {"a/b/c.txt", {}, "c.txt"},
      {"", {}, "download"},
      {".hidden", {"download"}, "download 2"},
      {"..", {"download", "download 2"}, "download 3"},
      {"dir/", {}, "download"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.suggested);
    // The constructor ran once for the whole table, so each row must start from its own folder
    // contents.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    for (const auto& name : c.present) touch(name);
    EXPECT_EQ(saveAs(c.suggested), c.saved);
    // Every file that was there before keeps its old body, so no row may have overwritten one.
    for (const auto& name : c.present) EXPECT_EQ(read(name), "old");
  }
}

// Both names are picked before either download writes anything. The second still gets "notes
// 2.txt", so the window must track names reserved by running downloads, not just files on disk.
TEST_F(WebWindowDownloadsTest, RunningDownloadsOfOneNameGetTheirOwnFiles) {
  const auto first = start();
  const auto second = start();
  first->decideDestination({}, "notes.txt");
  second->decideDestination({}, "notes.txt");
  ASSERT_TRUE(first->destination() && second->destination());
  EXPECT_NE(*first->destination(), *second->destination());
  EXPECT_EQ(second->destination()->filename(), "notes 2.txt");
  EXPECT_EQ(main->downloadDestinations().size(), 2u);

  // Finishing in reverse order shows that each download keeps its own file, and the reveal order
  // below follows finishing order rather than start order.
  second->finish("two");
  first->finish("one");
  EXPECT_EQ(read("notes.txt"), "one");
  EXPECT_EQ(read("notes 2.txt"), "two");
  // Finishing releases each reservation, so names become free again once no download holds them.
  EXPECT_TRUE(main->downloadDestinations().empty());
  EXPECT_EQ(f.desktop.workspace->revealed,
            (std::vector<std::vector<std::filesystem::path>>{{folder / "notes 2.txt"},
                                                             {folder / "notes.txt"}}));
}

TEST_F(WebWindowDownloadsTest, EveryNameTakenFailsInsteadOfOverwriting) {
  touch("full.csv");
  // This fills "full.csv" and every numbered name from 2 to 999, leaving no candidate the
  // numbering will try.
  for (int n = 2; n <= 999; ++n) touch("full " + std::to_string(n) + ".csv");
  // The failure alert is answered by this queued step when `settle` runs the loop.
  f.desktop.responder->thenChoose("OK");
  Log::Capture log;
  const auto download = start();
  download->decideDestination({}, "full.csv");
  f.settle();
  EXPECT_FALSE(download->destination());
  // The last candidate is left untouched; the log line below names it.
  EXPECT_EQ(read("full 999.csv"), "old");
  EXPECT_TRUE(main->downloadDestinations().empty());
  ASSERT_EQ(f.desktop.responder->alertDumps().size(), 1u);
  EXPECT_NE(f.desktop.responder->alertDumps()[0].find("Could not save the download"),
            std::string::npos);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_TRUE(log.lines()[0].starts_with("[quorvane] download failed: The file \xe2\x80\x9c"
                                         "full 999.csv\xe2\x80\x9d"));
  EXPECT_TRUE(f.desktop.workspace->revealed.empty());
}

TEST_F(WebWindowDownloadsTest, AFailedTransferIsReportedAndNotRevealed) {
  const auto download = start();
  download->decideDestination({}, "big.zip");
  // This step both checks the alert's content and dismisses it. `pendingSteps` at the end proves
  // the alert was actually shown.
  f.desktop.responder->then([](appkit::NSAlert& alert) {
    EXPECT_EQ(alert.messageText(), "Could not save the download");
    EXPECT_EQ(alert.informativeText(), "The network connection was lost.");
    EXPECT_EQ(alert.alertStyle(), appkit::NSAlertStyle::warning);
    alert.respond(appkit::NSAlertFirstButtonReturn);
  });
  Log::Capture log;
  // The error's description is what the alert's informative text and the log line carry.
  download->fail({NSURLErrorDomain, -1005, "The network connection was lost.", {}});
  f.settle();
  EXPECT_EQ(log.lines(),
            std::vector<std::string>{"[quorvane] download failed: The network connection was lost."});
  EXPECT_TRUE(main->downloadDestinations().empty());
  EXPECT_TRUE(f.desktop.workspace->revealed.empty());
  EXPECT_EQ(f.desktop.responder->pendingSteps(), 0u);
}

}  // namespace
}  // namespace quorvane
