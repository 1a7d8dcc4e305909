#include "vault_core/sharing/sync_location.h"

#include "vault_core/common/core_error.h"

namespace core::sharing {
namespace {

// The back-end as shared vaults use it: its own answers, with what to do added to a failure to
// reach it (the screens show the message as it is).
class SharedLocation : public sync::BlobStore {
public:
    explicit SharedLocation(std::unique_ptr<sync::BlobStore> inner) : _inner(std::move(inner)) {}

    std::optional<sync::Blob> get(const std::string& name) override {
        return guarded([&] { return _inner->get(name); });
    }
    std::vector<std::optional<sync::Blob>> getMany(const std::vector<std::string>& names) override {
        return guarded([&] { return _inner->getMany(names); });
    }
    std::string put(const std::string& name, std::span<const uint8_t> data,
                    const sync::Precondition& precondition) override {
        return guarded([&] { return _inner->put(name, data, precondition); });
    }
    void putMany(const std::vector<sync::NamedData>& files) override {
        guarded([&] { _inner->putMany(files); });
    }
    std::vector<std::string> list(const std::string& prefix) override {
        return guarded([&] { return _inner->list(prefix); });
    }
    std::vector<std::string> listTree(const std::string& prefix) override {
        return guarded([&] { return _inner->listTree(prefix); });
    }
    void remove(const std::string& name) override {
        guarded([&] { _inner->remove(name); });
    }
    void flush() override {
        guarded([&] { _inner->flush(); });
    }
    std::string describe() const override { return _inner->describe(); }

private:
    template <class F>
    auto guarded(F&& f) -> decltype(f()) {
        try {
            return f();
        } catch (const CoreError& e) {
            // Only the location out of reach; a refusal (an unpaired device) says its own fix.
            if (e.kind() != CoreError::Kind::unavailable ||
                e.message().rfind("backend unavailable", 0) != 0)
                throw;
            throw CoreError::unavailable(e.message() +
                                         "; nothing was changed on this device: check that " +
                                         _inner->describe() + " can be reached, then try again");
        }
    }

    std::unique_ptr<sync::BlobStore> _inner;
};

}  // namespace

StorageResolver syncLocationOf(sync::SyncService& sync) {
    return [&sync](const Session& session) -> std::shared_ptr<BlobStore> {
        std::unique_ptr<sync::BlobStore> store;
        try {
            // The active vault's location; a vault that does not sync of its own (a shared
            // vault's items, say) shares where the account's synced vault does.
            const auto vault = sync.sharingVault();
            if (!vault)
                return nullptr;
            store = sync.openLocation(session, vault);
        } catch (const CoreError& e) {
            // No active vault: nothing syncs.
            if (e.kind() != CoreError::Kind::notFound)
                throw;
        }
        if (!store)
            return nullptr;
        return std::make_shared<SharedLocation>(std::move(store));
    };
}

}  // namespace core::sharing
