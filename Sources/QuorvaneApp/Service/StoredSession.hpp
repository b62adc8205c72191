// The signed-in session as the Keychain keeps it: the backend's tokens, when the access token
// expires and the user's e-mail. Its JSON form is the item's data: compact, "expiresAt" as seconds
// since 2001-01-01T00:00:00Z (not 1970), "email" left out when absent. A plain value: any thread.
#pragma once

#include <optional>
#include <string>

#include "Platform/Foundation/Date.hpp"
#include "Platform/Foundation/JSONCoding.hpp"

namespace quorvane {

struct StoredSession {
  // How long before expiry a session is refreshed.
  static constexpr double kRefreshLeadSeconds = 120;

  std::string accessToken;
  std::string refreshToken;
  Date expiresAt;
  std::optional<std::string> email;

  // From 120 seconds before expiresAt on.
  bool needsRefresh(Date now) const {
    return now >= expiresAt.addingTimeInterval(-kRefreshLeadSeconds);
  }
  bool isExpired(Date now) const { return now >= expiresAt; }

  bool operator==(const StoredSession&) const = default;
};

void decodeJSON(const JSONObjectReader& in, StoredSession& value);
// Throws JSONCodingError for an expiry that is not finite.
void encodeJSON(JSONObjectWriter& out, const StoredSession& value);

}  // namespace quorvane
