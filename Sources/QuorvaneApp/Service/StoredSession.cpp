/*
 * Maps a StoredSession to and from its JSON object, one field per key of the same name.
 */
#include "QuorvaneApp/Service/StoredSession.hpp"

namespace quorvane {

void decodeJSON(const JSONObjectReader& in, StoredSession& value) {
  value.accessToken = in.required<std::string>("accessToken");
  value.refreshToken = in.required<std::string>("refreshToken");
  value.expiresAt = in.required<Date>("expiresAt");
  // A stored item without an e-mail decodes with the e-mail absent rather than failing.
  value.email = in.optional<std::string>("email");
}

void encodeJSON(JSONObjectWriter& out, const StoredSession& value) {
  out.set("accessToken", value.accessToken);
  out.set("refreshToken", value.refreshToken);
  out.set("expiresAt", value.expiresAt);
  out.set("email", value.email);
}

}  // namespace quorvane
