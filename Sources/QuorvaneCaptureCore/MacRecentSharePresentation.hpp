// The recent shares of the status menu: one row per share, with its title and its age in words.
// Pure values; any thread.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "Platform/Foundation/Date.hpp"

namespace quorvane {

struct MacRecentShare {
  std::string artifactID;
  std::string title;
  Date updatedAt;

  bool operator==(const MacRecentShare&) const = default;
};

struct MacRecentSharesPresentation {
  struct Row {
    std::string artifactID;  // also the row's identity
    std::string title;
    std::string timeText;  // "just now", "5m ago", "3h ago", "2d ago"

    const std::string& id() const { return artifactID; }
    bool operator==(const Row&) const = default;
  };

  std::vector<Row> rows;

  bool isEmpty() const { return rows.empty(); }
  bool operator==(const MacRecentSharesPresentation&) const = default;

  // One row per share in the given order: ordering and trimming are the caller's.
  static MacRecentSharesPresentation resolve(std::span<const MacRecentShare> shares, Date now);
};

}  // namespace quorvane
