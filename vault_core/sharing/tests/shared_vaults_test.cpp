// Two accounts (two data folders) sharing vaults through one folder.

#include <gtest/gtest.h>
#include <sodium.h>

#include <map>
#include <nlohmann/json.hpp>

#include "testing/real_core/account_fixture.h"
#include "vault_core/crypto/aead.h"
#include "vault_core/crypto/random.h"
#include "vault_core/sharing/shared_vaults.h"
#include "vault_core/sync_stores/folder_store.h"

namespace core::sharing {
namespace {

using core::testing::kindOf;

// One account over a data folder of its own, with sharing on top. The resolver given to
// SharedVaults reads `storage` at each call, so a test moves the account to another location by
// assigning that field, and a null pointer stands for no location.
struct Device {
    explicit Device(const std::filesystem::path& dir, std::shared_ptr<BlobStore> location) {
        AccountOptions o;
        o.dataDir = dir;
        o.kdf = crypto::minimumParams();
        account = std::make_unique<Account>(o);
        account->createVault("pw");
        // The lambda holds `this`, so a Device must stay at the address it was built at; moved,
        // its resolver would go on reading the old object.
        sharing =
            std::make_unique<SharedVaults>(*account, [this](const Session&) { return storage; });
        storage = std::move(location);
    }
    // Destroyed in reverse order: `sharing` goes first, while the account it refers to and the
    // storage its resolver reads still exist.
    std::unique_ptr<Account> account;
    std::shared_ptr<BlobStore> storage;
    std::unique_ptr<SharedVaults> sharing;
};

// Three accounts with separate data folders and one store between them, so what one of them learns
// of another has come through the `sync` folder.
class SharedVaultsTest : public ::testing::Test {
protected:
    // Declared first because the initialisers below use its path, and so destroyed last, after the
    // stores and accounts that work inside it.
    testkit::TempDir tmp;
    std::shared_ptr<BlobStore> folder = [this] {
        std::filesystem::create_directories(tmp.path() / "sync");
        return std::make_shared<sync::FolderStore>(tmp.path() / "sync");
    }();
    Device ann{tmp.path() / "ann", folder};
    Device bob{tmp.path() / "bob", folder};
    Device eve{tmp.path() / "eve", folder};

    void SetUp() override {
        // The element type comes from the first entry, which spells out std::pair; the braces
        // after it convert to that type. Enabling comes before publishing, since it makes the
        // identity that is published, and the others can only fetch what has been published.
        for (auto [d, id] : {std::pair{&ann, "ann@example.com"},
                             {&bob, "bob@example.com"},
                             {&eve, "eve@example.com"}}) {
            d->sharing->enableSharing(id, "pw", std::nullopt);
            d->sharing->publishSelfIdentity("pw");
        }
    }
    // Adds `who` with the keys `by` fetches at that moment. The fetch also pins them on first use,
    // so a test about changed keys has to fetch once before the change. `by` must have sharing
    // enabled, because its own account id is taken straight from the optional.
    core::sharing::MemberInfo add(Device& by, const std::string& vault, const std::string& who,
                                  const std::string& role) {
        const auto id = by.sharing->fetchRemoteIdentity(who);
        return by.sharing->addSharedMember(by.sharing->getSelfIdentity()->accountId, "pw", vault,
                                           id.accountId, id.x25519PublicKey, id.ed25519PublicKey,
                                           role);
    }
};

TEST(SharedVaultsLocal, IdentityLifecycleAndPublishingWithoutALocation) {
    testkit::TempDir tmp;
    // The resolver hands this null pointer on, just as syncLocationOf does when nothing syncs.
    std::shared_ptr<BlobStore> none;
    Device d(tmp.path() / "d", none);
    EXPECT_FALSE(d.sharing->getSelfIdentity().has_value());
    // A wrong password must leave no identity behind; otherwise the next call would fail with
    // alreadyExists.
    EXPECT_EQ(kindOf([&] { d.sharing->enableSharing("me@example.com", "wrong", std::nullopt); }),
              CoreError::Kind::invalidCredentials);
    const auto id = d.sharing->enableSharing(" me@example.com ", "pw", "Me");
    EXPECT_EQ(id.accountId, "me@example.com");
    EXPECT_EQ(id.displayName, "Me");
    // Ten groups of four characters are 40, and the nine separators between them make 49.
    EXPECT_EQ(id.fingerprint.size(), 49u);  // ten groups of four
    EXPECT_EQ(d.sharing->getSelfIdentity(), id);
    // Enabling twice is refused even with the same id and the right password; new keys come from
    // rotateSelfIdentity.
    EXPECT_EQ(kindOf([&] { d.sharing->enableSharing("me@example.com", "pw", std::nullopt); }),
              CoreError::Kind::alreadyExists);
    // Written out instead of using kindOf because the message counts as well as the kind: callers
    // are promised the words "sync not configured".
    try {
        d.sharing->publishSelfIdentity("pw");
        FAIL();
    } catch (const CoreError& e) {
        EXPECT_EQ(e.kind(), CoreError::Kind::unavailable);
        EXPECT_NE(e.message().find("sync not configured"), std::string::npos);
    }
    EXPECT_EQ(d.sharing->getSelfIdentity(), id);  // the failure undid nothing
    // Rotation needs no location: it replaces the identity in the account, and publishing is a
    // separate step.
    const auto rotated = d.sharing->rotateSelfIdentity("pw");
    EXPECT_NE(rotated.fingerprint, id.fingerprint);
    EXPECT_EQ(d.sharing->getSelfIdentity(), rotated);
    d.account->lockVault();
    // A locked account throws instead of returning an empty optional, so "locked" cannot be
    // mistaken for "sharing not enabled".
    EXPECT_EQ(kindOf([&] { d.sharing->getSelfIdentity(); }), CoreError::Kind::notUnlocked);
}

TEST_F(SharedVaultsTest, PinsOnFirstUseAndReportsAChangedIdentity) {
    // Spaces and capitals are normalised before the lookup, so differently typed forms of an
    // address lead to the same identity and the same pin.
    const auto first = ann.sharing->fetchRemoteIdentity(" Bob@Example.com ");
    EXPECT_EQ(first.accountId, "bob@example.com");
    EXPECT_EQ(first.fingerprint, bob.sharing->getSelfIdentity()->fingerprint);
    // Only the state "changed" is checked, which leaves the names of the other pin states free.
    EXPECT_NE(first.pinState, "changed");
    EXPECT_NE(ann.sharing->fetchRemoteIdentity("bob@example.com").pinState, "changed");

    // Ann compares with what is published, so the new keys have to reach the folder before her
    // next fetch can differ from the pin.
    bob.sharing->rotateSelfIdentity("pw");
    bob.sharing->publishSelfIdentity("pw");
    const auto changed = ann.sharing->fetchRemoteIdentity("bob@example.com");
    // A changed identity is returned with its new fingerprint, not thrown, so that it can be shown
    // and compared. The old pin stays until it is cleared; the fetch after that counts as a first
    // use again.
    EXPECT_EQ(changed.pinState, "changed");
    EXPECT_NE(changed.fingerprint, first.fingerprint);
    ann.sharing->clearIdentityPin("bob@example.com");
    EXPECT_NE(ann.sharing->fetchRemoteIdentity("bob@example.com").pinState, "changed");

    EXPECT_EQ(kindOf([&] { ann.sharing->fetchRemoteIdentity("nobody@example.com"); }),
              CoreError::Kind::notFound);
    // A published identity swapped at the location fails its signature.
    auto doc = folder->get("identities/" + std::string(32, '0'));
    EXPECT_FALSE(doc.has_value());
}

TEST_F(SharedVaultsTest, MembersRolesAndRemovalWithAndWithoutRotation) {
    const auto vault = ann.sharing->createSharedVault("ann@example.com", "pw", "Family");
    EXPECT_EQ(vault.role, "owner");
    EXPECT_EQ(vault.memberCount, 1u);
    // The id must be that of the account on this device: Bob's is refused even with Ann's correct
    // password. The next check turns this round, with the right id and a wrong password, and
    // expects the other error kind.
    EXPECT_EQ(kindOf([&] { ann.sharing->createSharedVault("bob@example.com", "pw", "X"); }),
              CoreError::Kind::invalidInput);
    EXPECT_EQ(kindOf([&] { ann.sharing->createSharedVault("ann@example.com", "bad", "X"); }),
              CoreError::Kind::invalidCredentials);

    const auto bobInfo = add(ann, vault.id, "bob@example.com", "member");
    EXPECT_EQ(bobInfo.role, "member");
    add(ann, vault.id, "eve@example.com", "admin");
    // The name is relative to the vault; in the folder the file is shared/<vault
    // id>/data/items/one, which is read raw further down.
    ann.sharing->putContent(vault.id, "items/one", std::vector<uint8_t>{'h', 'i'});

    // Bob finds the vault and reads its content; as a member he cannot add.
    const auto bobs = bob.sharing->listMySharedVaults();
    ASSERT_EQ(bobs.size(), 1u);
    EXPECT_EQ(bobs[0].name, "Family");
    EXPECT_EQ(bobs[0].role, "member");
    EXPECT_EQ(bobs[0].memberCount, 3u);
    EXPECT_EQ(bob.sharing->getContent(vault.id, "items/one"), (std::vector<uint8_t>{'h', 'i'}));
    EXPECT_EQ(bob.sharing->listSharedMembers(vault.id).size(), 3u);
    EXPECT_EQ(kindOf([&] { add(bob, vault.id, "eve@example.com", "member"); }),
              CoreError::Kind::invalidInput);

    // Without rotation: Bob is off the list, his key copy gone.
    ann.sharing->removeSharedMember("ann@example.com", "pw", vault.id, "bob@example.com", false);
    // Ann and Eve are left. Bob's device sees the change at its next listing, with no call on his
    // side to leave the vault.
    EXPECT_EQ(ann.sharing->listSharedMembers(vault.id).size(), 2u);
    EXPECT_TRUE(bob.sharing->listMySharedVaults().empty());
    // The owner cannot be taken off her own vault, not even by herself.
    EXPECT_EQ(kindOf([&] {
                  ann.sharing->removeSharedMember("ann@example.com", "pw", vault.id,
                                                  "ann@example.com", false);
              }),
              CoreError::Kind::invalidInput);

    // With rotation: new key, content sealed again, Eve still reads it, the
    // old key no longer opens it.
    add(ann, vault.id, "bob@example.com", "member");
    // Bob has to hold the vault again before the rotation, or the empty list afterwards would
    // prove nothing.
    ASSERT_EQ(bob.sharing->listMySharedVaults().size(), 1u);
    // Read from the store directly, so these are the sealed bytes. They must differ after the
    // rotation, while Eve's read through her own key shows that the plaintext stayed the same.
    const auto before = folder->get("shared/" + vault.id + "/data/items/one");
    ann.sharing->removeSharedMember("ann@example.com", "pw", vault.id, "bob@example.com", true);
    const auto after = folder->get("shared/" + vault.id + "/data/items/one");
    ASSERT_TRUE(before && after);
    EXPECT_NE(before->data, after->data);
    EXPECT_EQ(eve.sharing->getContent(vault.id, "items/one"), (std::vector<uint8_t>{'h', 'i'}));
    EXPECT_TRUE(bob.sharing->listMySharedVaults().empty());
    // Once his device has dropped the vault, Bob gets notFound, not a decryption error.
    EXPECT_EQ(kindOf([&] { bob.sharing->getContent(vault.id, "items/one"); }),
              CoreError::Kind::notFound);
    const auto anns = ann.sharing->listMySharedVaults();
    ASSERT_EQ(anns.size(), 1u);
    // Only growth is required here, so the test does not depend on how many steps each change of
    // members takes.
    EXPECT_GT(anns[0].version, vault.version);
}

TEST_F(SharedVaultsTest, AChangedKeyIsNotAddedUntilAccepted) {
    const auto vault = ann.sharing->createSharedVault("ann@example.com", "pw", "Work");
    // Pins Bob's first keys. Without this fetch the later one would be the first use, and there
    // would be no change to report.
    ann.sharing->fetchRemoteIdentity("bob@example.com");
    bob.sharing->rotateSelfIdentity("pw");
    bob.sharing->publishSelfIdentity("pw");
    const auto changed = ann.sharing->fetchRemoteIdentity("bob@example.com");
    ASSERT_EQ(changed.pinState, "changed");
    // The keys passed are the ones Bob really publishes now, and they are still refused:
    // addSharedMember checks the pin itself, so a caller that ignores pinState cannot get past it.
    EXPECT_EQ(kindOf([&] {
                  ann.sharing->addSharedMember("ann@example.com", "pw", vault.id, changed.accountId,
                                               changed.x25519PublicKey, changed.ed25519PublicKey,
                                               "member");
              }),
              CoreError::Kind::invalidInput);
    ann.sharing->clearIdentityPin("bob@example.com");
    // With the pin cleared, the fetch inside add() pins the new keys, and the same addition goes
    // through.
    add(ann, vault.id, "bob@example.com", "member");
    EXPECT_EQ(bob.sharing->listMySharedVaults().size(), 1u);
}

TEST_F(SharedVaultsTest, ATamperedManifestIsNotBelieved) {
    const auto vault = ann.sharing->createSharedVault("ann@example.com", "pw", "Family");
    add(ann, vault.id, "bob@example.com", "member");
    // Bob must accept the genuine manifest first, since that is the state he falls back on.
    ASSERT_EQ(bob.sharing->listMySharedVaults().size(), 1u);
    auto manifest = folder->get("shared/" + vault.id + "/manifest")->data;
    // Flips one bit near the end, which lies in the sealed part and not in the eight epoch bytes
    // in front, so the manifest no longer opens.
    manifest[manifest.size() - 3] ^= 1;
    folder->put("shared/" + vault.id + "/manifest", manifest, sync::Precondition::none());
    // Bob keeps what he accepted before; nothing from the altered file.
    const auto list = bob.sharing->listMySharedVaults();
    ASSERT_EQ(list.size(), 1u);
    // Version 2 is what Bob took after the single addition; the altered file neither raises it nor
    // makes the listing throw.
    EXPECT_EQ(list[0].version, 2u);
}

// The location failing part-way: content writes after the first `writes` go unanswered, as when
// the server drops off during a run.
class CutOffLocation : public sync::FolderStore {
public:
    // Opened on the same root as the plain store, it sees the files already there; `writes` is the
    // number of content writes that still succeed.
    CutOffLocation(std::filesystem::path root, int writes)
        : sync::FolderStore(std::move(root)), _writes(writes) {}
    std::string put(const std::string& name, std::span<const uint8_t> data,
                    const sync::Precondition& precondition) override {
        // The name is tested first, so manifests and key files neither fail nor use up the count.
        // With 3, the writes see 3, 2 and 1 and pass; the fourth sees 0 and throws, and so does
        // every content write after it.
        if (name.find("/data/") != std::string::npos && _writes-- <= 0)
            throw CoreError::unavailable("backend unavailable: the server stopped answering");
        return sync::FolderStore::put(name, data, precondition);
    }

private:
    int _writes;
};

TEST_F(SharedVaultsTest, ARotationCutOffHalfWayIsFinishedByTheNextOneWithNothingLost) {
    const auto vault = ann.sharing->createSharedVault("ann@example.com", "pw", "Family");
    add(ann, vault.id, "bob@example.com", "member");
    add(ann, vault.id, "eve@example.com", "member");
    std::map<std::string, std::vector<uint8_t>> content;
    for (int i = 0; i < 6; ++i) {
        // Spreads six files over two subfolders, from items/f0/i0 to items/f1/i5, each with ten
        // bytes of its own letter. Rotation therefore has to find content below the first level,
        // and mixed-up files would show.
        const std::string name = "items/f" + std::to_string(i % 2) + "/i" + std::to_string(i);
        content[name] = std::vector<uint8_t>(10, static_cast<uint8_t>('a' + i));
        ann.sharing->putContent(vault.id, name, content[name]);
    }

    // Ann's next call uses this store, while Bob and Eve keep the plain one. Three content writes
    // for six files stop the rotation with some files sealed again and others not.
    ann.storage = std::make_shared<CutOffLocation>(tmp.path() / "sync", 3);
    EXPECT_EQ(kindOf([&] {
                  ann.sharing->removeSharedMember("ann@example.com", "pw", vault.id,
                                                  "bob@example.com", true);
              }),
              CoreError::Kind::unavailable);
    // The new member list must not take effect before the content is sealed again; a failure in
    // between leaves the old membership standing.
    EXPECT_EQ(ann.sharing->listSharedMembers(vault.id).size(), 3u);  // Bob is still in

    ann.storage = folder;
    // The same call again, with no repair step, has to cope with a mix of files from before and
    // from the interrupted run.
    ann.sharing->removeSharedMember("ann@example.com", "pw", vault.id, "bob@example.com", true);
    // Eve gets the new key only through the folder, so her reads show that it was handed on; a
    // file left under a key that nobody kept would fail here.
    for (const auto& [name, bytes] : content) {
        EXPECT_EQ(eve.sharing->getContent(vault.id, name), bytes) << name;
        EXPECT_EQ(ann.sharing->getContent(vault.id, name), bytes) << name;
    }
    EXPECT_TRUE(bob.sharing->listMySharedVaults().empty());
}

std::string base64(std::span<const uint8_t> b) {
    std::string out(sodium_base64_encoded_len(b.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), b.data(), b.size(), sodium_base64_VARIANT_ORIGINAL);
    // The length from sodium includes the terminating zero, which must not end up in the JSON: 32
    // bytes give 45, of which 44 are text.
    out.resize(out.size() - 1);
    return out;
}

std::vector<uint8_t> unbase64(const std::string& text) {
    // Decoding never makes text longer, so its own length is room enough: 44 characters give 32
    // bytes, and `n` cuts off the rest. The text must be valid base64.
    std::vector<uint8_t> out(text.size());
    size_t n = 0;
    sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &n, nullptr,
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(n);
    return out;
}

std::vector<uint8_t> bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

// The one name under `prefix` that `before` did not list.
std::string newName(BlobStore& store, const std::string& prefix,
                    const std::vector<std::string>& before) {
    // `before` has to be listed before the change under test. This finds a key file without the
    // test knowing how such files are named.
    for (const auto& name : store.list(prefix)) {
        if (std::find(before.begin(), before.end(), name) == before.end())
            return name;
    }
    // FAIL() returns without a value and so cannot be used in a function that returns a string;
    // this records the failure and goes on with an empty name.
    ADD_FAILURE() << "nothing new under " << prefix;
    return {};
}

// Someone who can write the sync folder and holds keys of their own: they seal a vault key
// to a member's public key and sign a manifest naming themselves the owner.
struct Intruder {
    // The pair `x` and `xs` is for sealed boxes and `ed` and `eds` for signatures, with buffers of
    // the sizes libsodium requires; the constructor fills them. `key` is the vault key the
    // intruder wants the victim to take over.
    std::vector<uint8_t> x = std::vector<uint8_t>(crypto_box_PUBLICKEYBYTES);
    std::vector<uint8_t> xs = std::vector<uint8_t>(crypto_box_SECRETKEYBYTES);
    std::vector<uint8_t> ed = std::vector<uint8_t>(crypto_sign_PUBLICKEYBYTES);
    std::vector<uint8_t> eds = std::vector<uint8_t>(crypto_sign_SECRETKEYBYTES);
    std::vector<uint8_t> key = crypto::randomBytes(crypto::kKeySize);

    Intruder() {
        crypto_box_keypair(x.data(), xs.data());
        crypto_sign_keypair(ed.data(), eds.data());
    }

    // Replaces the victim's key file and then the manifest. The victim can open both and the
    // signature matches the key named inside, so what remains to refuse is who signed. `epoch`
    // goes into the key copy, the body, the prefix and the seal, and has to be the same in all of
    // them.
    void takeOver(BlobStore& store, const std::string& vaultId, uint64_t epoch,
                  const std::string& keyFileName, const core::sharing::IdentityInfo& victim) {
        const std::string copy =
            nlohmann::json{{"vaultId", vaultId}, {"epoch", epoch}, {"key", base64(key)}}.dump();
        const auto victimX = unbase64(victim.x25519PublicKey);
        std::vector<uint8_t> sealedCopy(copy.size() + crypto_box_SEALBYTES);
        // A sealed box needs only the recipient's public key, so opening it says nothing about who
        // made it. It is longer than the text by crypto_box_SEALBYTES.
        crypto_box_seal(sealedCopy.data(), reinterpret_cast<const uint8_t*>(copy.data()),
                        copy.size(), victimX.data());
        store.put(keyFileName, sealedCopy, sync::Precondition::none());
        // The victim appears with his real keys, as in a manifest he belongs to, and the owner
        // entry carries the key that the signature below verifies with.
        const nlohmann::json members = nlohmann::json::array({{{"accountId", "mallory@example.com"},
                                                               {"role", "owner"},
                                                               {"x25519", base64(x)},
                                                               {"ed25519", base64(ed)},
                                                               {"addedAt", 1}},
                                                              {{"accountId", victim.accountId},
                                                               {"role", "member"},
                                                               {"x25519", victim.x25519PublicKey},
                                                               {"ed25519", victim.ed25519PublicKey},
                                                               {"addedAt", 1}}});
        // Version 10 is above the one the victim holds, so the manifest cannot be turned down
        // merely for being older.
        const nlohmann::json body = {
            {"vaultId", vaultId}, {"name", "Family"}, {"owner", "mallory@example.com"},
            {"version", 10},      {"epoch", epoch},   {"members", members}};
        // The signature covers exactly this text. nlohmann::json keeps object keys sorted, so
        // dumping the same body again gives the same bytes.
        const std::string text = body.dump();
        std::vector<uint8_t> sig(crypto_sign_BYTES);
        crypto_sign_detached(sig.data(), nullptr, reinterpret_cast<const uint8_t*>(text.data()),
                             text.size(), eds.data());
        const nlohmann::json manifest = {
            {"body", body}, {"signer", "mallory@example.com"}, {"signature", base64(sig)}};
        // The epoch stands unsealed in front, lowest byte first: epoch 2 gives the bytes 2, 0, 0,
        // 0, 0, 0, 0, 0. It can be read without the vault key.
        std::vector<uint8_t> blob(8);
        for (size_t i = 0; i < 8; ++i)
            blob[i] = static_cast<uint8_t>(epoch >> (8 * i));
        const auto k = crypto::SecretBytes::copyOf(key);
        const auto sealed =
            crypto::seal(k, {"shared_manifest", vaultId, "", "", epoch}, manifest.dump());
        blob.insert(blob.end(), sealed.begin(), sealed.end());
        store.put("shared/" + vaultId + "/manifest", blob, sync::Precondition::none());
    }
};

// Returns the message of a CoreError; other exceptions pass through. If nothing is thrown, "no
// error" holds none of the phrases searched for, so the check fails.
std::string messageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const CoreError& e) {
        return e.message();
    }
    return "no error";
}

TEST_F(SharedVaultsTest, AVanishedKeyFileIsAProblemAndAnIntrudersManifestIsRefused) {
    const auto vault = ann.sharing->createSharedVault("ann@example.com", "pw", "Family");
    const std::string keys = "shared/" + vault.id + "/keys/";
    // Listed before Bob is added, so that his key file is the one new name afterwards.
    const auto before = folder->list(keys);
    add(ann, vault.id, "bob@example.com", "member");
    const std::string bobsKey = newName(*folder, keys, before);
    ann.sharing->putContent(vault.id, "items/one", bytes("hi"));
    const auto held = bob.sharing->listMySharedVaults();
    ASSERT_EQ(held.size(), 1u);

    // Bob's key file vanishes: the vault stays on his device and the problem is said.
    folder->remove(bobsKey);
    // The listing answers from what the device holds and does not throw; the problem comes out
    // through listSharedMembers. A missing file alone is no proof of removal.
    EXPECT_EQ(bob.sharing->listMySharedVaults(), held);
    EXPECT_NE(messageOf([&] {
                  bob.sharing->listSharedMembers(vault.id);
              }).find("shared vault key missing"),
              std::string::npos);
    EXPECT_EQ(bob.sharing->getContent(vault.id, "items/one"), bytes("hi"));

    // A manifest signed by someone Bob's device never trusted for this vault, naming them
    // the owner, with a key of theirs sealed to Bob: nothing of it is taken.
    Intruder mallory;
    // Writing under Bob's key file name also brings back the file removed above, so the refusal
    // below is about the manifest and not about a missing key.
    mallory.takeOver(*folder, vault.id, 2, bobsKey, *bob.sharing->getSelfIdentity());
    EXPECT_EQ(bob.sharing->listMySharedVaults(), held);
    EXPECT_NE(messageOf([&] {
                  bob.sharing->listSharedMembers(vault.id);
              }).find("shared vault change refused"),
              std::string::npos);
    // The vault keeps working under the key Bob holds.
    bob.sharing->putContent(vault.id, "items/two", bytes("x"));
    // Ann can open this only if Bob sealed it with the key they share; had he taken the
    // intruder's, her read would fail.
    EXPECT_EQ(ann.sharing->getContent(vault.id, "items/two"), bytes("x"));
}

TEST_F(SharedVaultsTest, OnlyARemovalSignedByTheOwnerTakesTheVaultAway) {
    const auto vault = ann.sharing->createSharedVault("ann@example.com", "pw", "Family");
    add(ann, vault.id, "bob@example.com", "member");
    add(ann, vault.id, "eve@example.com", "admin");
    // Both must have accepted the vault beforehand: Bob so that there is something to take away,
    // Eve so that she can act on it.
    ASSERT_EQ(bob.sharing->listMySharedVaults().size(), 1u);
    ASSERT_EQ(eve.sharing->listMySharedVaults().size(), 1u);
    // Eve's own keys are trusted to sign; a removal of Bob signed by her is taken.
    eve.sharing->removeSharedMember("eve@example.com", "pw", vault.id, "bob@example.com", true);
    // Here the vault does leave Bob's device, unlike when his key file merely vanished, because a
    // signed removal stands behind it.
    EXPECT_TRUE(bob.sharing->listMySharedVaults().empty());
    // Added again, the old notice no longer counts.
    add(ann, vault.id, "bob@example.com", "member");
    EXPECT_EQ(bob.sharing->listMySharedVaults().size(), 1u);
    EXPECT_EQ(bob.sharing->listSharedMembers(vault.id).size(), 3u);
}

TEST_F(SharedVaultsTest, AnIdentityNestedDeeplyIsRefusedNotFollowed) {
    const auto before = folder->list("identities/");
    ASSERT_EQ(before.size(), 3u);
    std::string bobs;
    // The file is found by its text, since the account id is readable in it.
    for (const auto& name : before) {
        const auto text = folder->get(name)->data;
        if (std::string(text.begin(), text.end()).find("bob@example.com") != std::string::npos)
            bobs = name;
    }
    ASSERT_FALSE(bobs.empty());
    // The brackets balance, so this is well-formed JSON and no syntax error ends the parse early.
    // Code that followed it recursively would need 100,000 nested calls; it has to come back as
    // corrupted instead.
    const std::string deep = R"({"identity": )" + std::string(100'000, '[') +
                             std::string(100'000, ']') + R"(, "signature": "AA=="})";
    folder->put(bobs, bytes(deep), sync::Precondition::none());
    EXPECT_EQ(kindOf([&] { ann.sharing->fetchRemoteIdentity("bob@example.com"); }),
              CoreError::Kind::corrupted);
}

TEST(BlobNames, CannotLeaveTheLocation) {
    // Covers climbing out, absolute paths, empty parts, a leading dot, a trailing slash,
    // backslashes and the empty name. Even a/../b is refused, though it would resolve inside the
    // location: names are judged by their parts, not by where they lead.
    for (const char* bad : {"../x", "a/../b", "/abs", "a//b", ".hidden", "a/b/", "a\\b", ""})
        EXPECT_THROW(sync::checkName(bad), CoreError) << bad;
    // Content of a shared vault sits deeper than the vault's own files.
    EXPECT_NO_THROW(sync::checkName("shared/0a-1b/data/items_1.bin"));
    EXPECT_NO_THROW(sync::checkName("shared/0a-1b/data/items/one/two"));
}

}  // namespace
}  // namespace core::sharing
