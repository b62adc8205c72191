#include "QuorvaneCaptureKit/AppIconRenderer.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "Platform/AppKit/NSBitmapImageRep.hpp"
#include "Platform/CoreGraphics/CGBitmapContext.hpp"
#include "Platform/Foundation/FileSystem.hpp"
#include "Support/TestEnvironment.hpp"

namespace quorvane {
namespace {

cg::CGImage readPNG(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> data{std::istreambuf_iterator<char>(in), {}};
  auto rep = appkit::NSBitmapImageRep::fromData(data);
  if (!rep) throw std::runtime_error("not a PNG: " + path.string());
  return rep->cgImage();
}

TEST(AppIconRenderer, WritesTenFilesOfTheirPixelSizes) {
  const std::filesystem::path folder =
      std::filesystem::path(QUORVANE_ARTIFACTS_DIR) / "Quorvane.iconset";
  std::filesystem::remove_all(folder);
  AppIconRenderer::writeIconset(folder);

  const std::pair<const char*, std::size_t> expected[] = {
      {"icon_16x16.png", 16},       {"icon_16x16@2x.png", 32},    {"icon_32x32.png", 32},
      {"icon_32x32@2x.png", 64},    {"icon_128x128.png", 128},    {"icon_128x128@2x.png", 256},
      {"icon_256x256.png", 256},    {"icon_256x256@2x.png", 512}, {"icon_512x512.png", 512},
      {"icon_512x512@2x.png", 1024}};
  EXPECT_EQ(FileSystem::standard()->contentsOfDirectory(folder).size(), 10u);
  for (const auto& [name, pixels] : expected) {
    SCOPED_TRACE(name);
    const cg::CGImage image = readPNG(folder / name);
    EXPECT_EQ(image.width(), pixels);
    EXPECT_EQ(image.height(), pixels);
  }
}

TEST(AppIconRenderer, TileAndTallestBarColours) {
  auto ctx = cg::CGBitmapContext::create(1024, 1024);
  AppIconRenderer::draw(*ctx, 1024);
  const cg::CGImage image = *ctx->makeImage();
  // Corner outside the tile (inset 56.32) is empty; left of the bars is the accent.
  EXPECT_EQ(image.pixel(20, 20).alpha, 0);
  EXPECT_EQ(image.pixel(102, 512), (cg::RGBA8{198, 242, 78, 255}));
  // The third bar is centred at 0.42 of the inner width and spans the whole inner height.
  const double innerMinX = 56.32 + 0.22 * 911.36;
  const auto barX = static_cast<std::size_t>(innerMinX + 0.42 * (911.36 * 0.56));
  EXPECT_EQ(image.pixel(barX, 512), (cg::RGBA8{27, 30, 25, 255}));
  const double innerTop = 56.32 + 0.26 * 911.36;
  EXPECT_EQ(image.pixel(barX, static_cast<std::size_t>(innerTop + 8)), image.pixel(barX, 512));
  EXPECT_NE(image.pixel(barX, static_cast<std::size_t>(innerTop - 8)), image.pixel(barX, 512));
}

TEST(AppIconRenderer, FirstFailureEndsTheRun) {
  const auto dir = test::makeTemporaryDirectory("iconset");
  {
    cg::CGFaultInjection inject({.failPNGEncoding = true});
    try {
      AppIconRenderer::writeIconset(dir / "a" / "b.iconset");
      ADD_FAILURE() << "no error";
    } catch (const AppIconRenderer::IconError& e) {
      EXPECT_EQ(e.kind(), AppIconRenderer::IconError::Kind::encode);
    }
  }
  // The folder was made, with intermediate folders, and nothing was written into it.
  EXPECT_TRUE(FileSystem::standard()->contentsOfDirectory(dir / "a" / "b.iconset").empty());

  // A folder in the place of the third file: the two before it stay, none after it is written.
  const auto partial = dir / "partial.iconset";
  std::filesystem::create_directories(partial / "icon_32x32.png");
  EXPECT_THROW(AppIconRenderer::writeIconset(partial), FileSystemError);
  std::set<std::string> entries;
  for (const auto& entry : std::filesystem::directory_iterator(partial))
    entries.insert(entry.path().filename());
  EXPECT_EQ(entries,
            (std::set<std::string>{"icon_16x16.png", "icon_16x16@2x.png", "icon_32x32.png"}));

  // A file where the folder should be: the file system's error passes through.
  FileSystem::standard()->writeAtomically(dir / "taken", "x", 0600);
  EXPECT_THROW(AppIconRenderer::writeIconset(dir / "taken"), FileSystemError);
}

}  // namespace
}  // namespace quorvane
