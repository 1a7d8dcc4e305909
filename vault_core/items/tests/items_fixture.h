#pragma once

// An account with its "default" vault unlocked in a temporary folder, the
// items over it, a clock the test sets, and small item builders.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "testing/real_core/account_fixture.h"
#include "vault_core/items/items.h"

namespace core::items::testing {

inline ItemInput loginInput(const std::string& title, const std::string& password = "pw",
                            const std::string& url = "https://example.com") {
    ItemInput in;
    in.title = title;
    in.subtitle = "ann";
    in.tags = {"work"};
    in.body = ItemBodyDto::login({.username = "ann",
                                  .password = password,
                                  .urls = {{url, UrlMatchModeDto::baseDomain}},
                                  .totp = std::nullopt,
                                  .notes = "notes of " + title});
    return in;
}

inline ItemInput noteInput(const std::string& title, const std::string& content) {
    ItemInput in;
    in.title = title;
    in.body = ItemBodyDto::secureNote({.content = content});
    return in;
}

inline const ItemBodyDto_Login& loginOf(const ItemDetail& d) {
    return *d.body.as<ItemBodyDto_Login>();
}

class ItemsTest : public core::testing::AccountTest {
protected:
    void SetUp() override { a().createVault("pw"); }

    Items& items() { return *_items; }
    // A new process over the same folder, unlocked again.
    void restartAndUnlock() {
        _items.reset();
        restart();
        a().unlock("pw");
        _items = std::make_unique<Items>(a());
    }

    std::unique_ptr<Items> _items = std::make_unique<Items>(a());
};

}  // namespace core::items::testing
