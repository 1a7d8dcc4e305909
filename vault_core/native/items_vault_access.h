#pragma once

// The socket server's item layer over the vault's items.
//
// Who sees what: a person at a terminal (already confirmed by the server
// where needed) sees every item that is not in the trash. An AI client sees
// the items opened to AI and the items linked to a stage of a project opened
// to AI (those with `ai_readable` false); everything else answers
// "not_found" as if absent. Use-only items show their secrets masked, except
// to a read for a program (`for_run`). AI clients change only items opened
// to AI themselves, and every item an AI client reads or uses is written to
// the AI access log.
//
// Selectors are an item id, else the one title equal to it ignoring case,
// else the one title containing it; projects the same among projects. Stage
// names match exactly, then ignoring case, then by alias (prod, 线上, 正式:
// production; stg, 预发, 灰度: staging; local, 本地: development).

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "vault_core/account/account.h"
#include "vault_core/items/ai_access_log.h"
#include "vault_core/items/items.h"
#include "vault_core/vault_access/vault_access.h"

namespace core::native {

class ItemsVaultAccess final : public vault_access::VaultAccess {
public:
    ItemsVaultAccess(Account& account, items::Items& items, items::AiAccessLog& log);
    ~ItemsVaultAccess() override;
    ItemsVaultAccess(const ItemsVaultAccess&) = delete;
    ItemsVaultAccess& operator=(const ItemsVaultAccess&) = delete;

    ipc::CliListReply list(const vault_access::Caller& caller,
                           const ipc::kinds::CliList& request) override;
    std::string listText(const vault_access::Caller& caller,
                         const ipc::kinds::CliList& request) override;
    ipc::CliListReply search(const vault_access::Caller& caller,
                             const ipc::kinds::CliSearch& request) override;
    ipc::CliItemDetail get(const vault_access::Caller& caller,
                           const ipc::kinds::CliGet& request) override;
    ipc::ResolveReply resolveRef(const vault_access::Caller& caller,
                                 const ipc::kinds::CliResolveRef& request) override;
    ipc::ProjectListReply projectList(const vault_access::Caller& caller,
                                      const ipc::kinds::ProjectList& request) override;
    ipc::ProjectGetReply projectGet(const vault_access::Caller& caller,
                                    const ipc::kinds::ProjectGet& request) override;
    ipc::ProjectGrantReply projectGrant(const vault_access::Caller& caller,
                                        const ipc::kinds::ProjectGrant& request) override;

    ipc::CliWriteReply create(const vault_access::Caller& caller,
                              const ipc::kinds::CliCreate& request) override;
    ipc::CliWriteReply update(const vault_access::Caller& caller,
                              const ipc::kinds::CliUpdate& request) override;
    ipc::CliWriteReply remove(const vault_access::Caller& caller,
                              const ipc::kinds::CliDelete& request) override;
    ipc::CliWriteReply projectSetVar(const vault_access::Caller& caller,
                                     const ipc::kinds::ProjectSetVar& request) override;
    ipc::CliWriteReply projectRemoveVar(const vault_access::Caller& caller,
                                        const ipc::kinds::ProjectRemoveVar& request) override;
    ipc::CliWriteReply projectSetEnv(const vault_access::Caller& caller,
                                     const ipc::kinds::ProjectSetEnv& request) override;
    ipc::CliWriteReply projectLink(const vault_access::Caller& caller,
                                   const ipc::kinds::ProjectLink& request) override;
    ipc::CliWriteReply projectUnlink(const vault_access::Caller& caller,
                                     const ipc::kinds::ProjectUnlink& request) override;
    ipc::CliWriteReply projectCapture(const vault_access::Caller& caller,
                                      const ipc::kinds::ProjectCapture& request) override;

    vault_access::FillTarget fillTarget(const vault_access::Caller& caller,
                                        const ipc::kinds::AiFillLogin& request) override;
    std::vector<vault_access::LoginOffer> loginsForSite(
        const vault_access::SiteMatcher& site) override;
    vault_access::FillCredentials fillCredentials(const std::string& itemId) override;

private:
    void logRead(const vault_access::Caller& caller, const std::string& itemId,
                 const std::string& action, const std::optional<std::string>& field,
                 const std::optional<std::string>& detail);
    std::optional<int64_t> grantedUntil(const std::string& projectId, const std::string& stage);

    Account& _account;
    items::Items& _items;
    items::AiAccessLog& _log;
    int _lockListener = 0;
    // Temporary stage openings (a retired feature the tools still name): (project, stage) -> until.
    std::mutex _grantMutex;
    // The rows of the last whole list: room for the next one's text at once.
    std::atomic<size_t> _listedRows{0};
    std::map<std::pair<std::string, std::string>, int64_t> _grants;
};

}  // namespace core::native
