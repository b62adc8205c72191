// The Keychain item that keeps the signed-in session across launches: one generic password per
// backend project (the account is AppConfig::projectRef), its data the session's JSON. No
// instances; every call is synchronous and made on the main thread.
#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Security/SecItemStore.hpp"
#include "QuorvaneApp/Service/StoredSession.hpp"

namespace quorvane {

class Keychain {
 public:
  class KeychainError;

  // Frozen: changing it would orphan every stored session.
  static constexpr std::string_view kService = "app.quorvane.mac.session";

  Keychain() = delete;

  // Class, service and account of the item; every call starts from it.
  static security::SecItemQuery query(std::string_view account);

  // The stored session, or absent for any failure (no item, unreadable store, foreign or damaged
  // data). Never deletes or repairs the item.
  static std::optional<StoredSession> load(
      std::string_view account,
      const std::shared_ptr<security::SecItemStore>& store = security::SecItemStore::standard());

  // Updates the item in place, adding it only when it is not there. Throws KeychainError with the
  // status of the failing call, or JSONCodingError when the session cannot be encoded (nothing is
  // stored then).
  static void save(
      const StoredSession& session, std::string_view account,
      const std::shared_ptr<security::SecItemStore>& store = security::SecItemStore::standard());

  // True when the item was deleted or was not there.
  static bool clear(std::string_view account, const std::shared_ptr<security::SecItemStore>& store =
                                                  security::SecItemStore::standard());
};

class Keychain::KeychainError : public std::exception {
 public:
  static KeychainError os(security::OSStatus status);

  security::OSStatus status() const { return status_; }
  const std::string& description() const { return description_; }
  const char* what() const noexcept override { return description_.c_str(); }

  bool operator==(const KeychainError& other) const { return status_ == other.status_; }

 private:
  explicit KeychainError(security::OSStatus status);

  security::OSStatus status_;
  std::string description_;
};

}  // namespace quorvane
