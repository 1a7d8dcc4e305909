// One-off sharing between two data folders over the real core, a core for each in one process:
// the sender's dialog seals an item and saves the envelope, the receiver's dialog opens it with
// the key and imports it; the key never reaches the file, and a wrong key, a cut file, an
// expired share or a file that is no share each say why and import nothing.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <atomic>

#include "app_core/services/clipboard/clipboard_security_service.h"
#include "app_core/services/prefs/key_value_store.h"
#include "app_core/services/prefs/preferences_service.h"
#include "app_core/services/prefs/usage_stats_service.h"
#include "app_core/services/providers.h"
#include "apps/tessaro/services/ffi_overrides.h"
#include "design_system/controls/velto_input.h"
#include "design_system/controls/velto_label.h"
#include "testing/fake_host/fake_host.h"
#include "testing/real_core/real_core_fixture.h"
#include "vault_core/crypto/kdf.h"
#include "vault_ui/items/share_item_dialog.h"
#include "vault_ui/items/share_open_dialog.h"
#include "vault_ui/utils/save_file.h"
#include "vault_ui/utils/tests/ui_test_support.h"

using namespace tessaro;
using namespace tessaro::ui;
using namespace tessaro::ui::testing;

namespace {

constexpr const char* kPassword = "correct horse battery staple";

// Saves where the test says, as the user would choose in the dialog.
class ChosenPath final : public FileSaveDialog {
public:
    explicit ChosenPath(QString path) : _path(std::move(path)) {}
    QCoro::Task<std::optional<QString>> ask(QString, QList<FileTypeGroup>) override {
        co_return std::optional<QString>(_path);
    }

private:
    QString _path;
};

class ShareBetweenFolders : public bridge_test::RealCoreTest {
protected:
    // A core of its own over the data folder (a fresh account there, unlocked), which the
    // window's services reach from now on; the folder used before keeps its core running.
    void useFolder(const QString& dir) {
        core::CoreOptions options;
        options.account.dataDir = dir.toStdString();
        options.account.kdf = core::crypto::minimumParams();
        options.account.now = [this] {
            using namespace std::chrono;
            return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count() +
                   clockAheadMs.load();
        };
        startCore(std::move(options)).account().createVault(kPassword);
        auto store = KeyValueStore::open(dir + "-prefs");
        auto prefs = std::make_shared<PreferencesService>(store, [] { return QStringList{"en"}; });
        auto usage = std::make_shared<UsageStatsService>(store, platform::systemClock());
        auto overrides = buildFfiOverrides(true, prefs, usage, {.bridge = bridge});
        overrides.push_back(hostMessengerProvider.overrideWithValue(
            std::static_pointer_cast<platform::HostMessenger>(host)));
        overrides.push_back(clipboardSecurityServiceProvider.overrideWith([this](state::Ref r) {
            return std::make_shared<ClipboardSecurityService>(clipboard, r.read(clockProvider));
        }));
        ref = std::make_unique<state::ProviderContainer>(std::move(overrides));
        awaitList();
    }
    void awaitList() { bridge_test::awaitTask(ref->notifier(vaultServiceProvider)->refresh()); }
    int itemCount() { return int(ref->read(vaultServiceProvider).size()); }

    // A login made in the sender's folder and shared from its dialog: the saved file and the key.
    std::pair<QString, QString> share(UiWindow& w, quint64 ttlChip = 1) {
        VaultItem login;
        login.kind = ItemKind::login;
        login.title = "Bank / web";
        login.username = "ann";
        login.password = "s3cret pass";
        login.urls = {"https://bank.example/login"};
        const QString id =
            bridge_test::awaitTask(ref->notifier(vaultServiceProvider)->createAndWait(login));
        auto* dialog = new ShareItemDialog(*ref, id, login.title, w.get());
        dialog->chooseTtl(ShareTtl(ttlChip));
        bridge_test::awaitTask(dialog->generate());
        EXPECT_TRUE(dialog->envelope() && dialog->key())
            << dialog->errorText().value_or("").toStdString();
        // Where the sender leaves it for the receiver, one name per share.
        const QString file =
            dir.path() + "/" + shareEnvelopeFileName(login.title, 1700000000000 + qint64(ttlChip));
        setFileSaveDialog(std::make_shared<ChosenPath>(file));
        bridge_test::awaitTask(dialog->saveAsFile());
        setFileSaveDialog(nullptr);
        return {file, dialog->key().value_or(QString())};
    }

    ShareOpenDialog* openDialog(UiWindow& w, const QString& file, const QString& key) {
        auto* d = new ShareOpenDialog(*ref, w.get());
        d->resize(480, 600);
        d->QWidget::show();
        setShareFileChooser([file](QWidget*) -> QCoro::Task<std::optional<QString>> {
            co_return std::optional<QString>(file);
        });
        bridge_test::awaitTask(d->pickFile());
        setShareFileChooser(nullptr);
        d->keyInput()->setText(key);
        bridge_test::awaitTask(d->decrypt());
        settle();
        return d;
    }

    QString writeFile(const QString& name, const QByteArray& bytes) {
        QString path = dir.path() + "/" + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    // The shares the sender makes in a folder of its own, on its own core: one for 15 minutes,
    // one for a day; file and key of each, in order. The receiver's folder comes next.
    std::vector<std::pair<QString, QString>> sharedFromTheSender(UiWindow& w) {
        useFolder(dir.path() + "/sender");
        std::vector<std::pair<QString, QString>> out;
        for (quint64 ttl : {0, 1})
            out.push_back(share(w, ttl));
        return out;
    }

    QTemporaryDir dir;
    std::atomic<int64_t> clockAheadMs{0};
    std::shared_ptr<fakes::FakeHost> host = std::make_shared<fakes::FakeHost>();
    std::shared_ptr<MemoryClipboard> clipboard = std::make_shared<MemoryClipboard>();
    std::unique_ptr<state::ProviderContainer> ref;
};

QString text(QWidget* root, const char* name) {
    auto* w = root->findChild<QWidget*>(QString::fromLatin1(name));
    if (auto* label = qobject_cast<VeltoLabel*>(w))
        return label->text();
    return w ? w->property("text").toString() : QString();
}

}  // namespace

TEST_F(ShareBetweenFolders, TheSenderSealsTheItemAndKeepsTheKeyOutOfTheFile) {
    UiWindow w;
    for (const auto& [file, key] : sharedFromTheSender(w)) {
        QFile saved(file);
        ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
        const QByteArray bytes = saved.readAll();
        EXPECT_TRUE(bytes.startsWith("TQSHARE1.")) << bytes.left(20).toStdString();
        EXPECT_FALSE(bytes.contains(key.toUtf8())) << "the key is in the file";
        EXPECT_TRUE(key.startsWith("TQS1-")) << key.toStdString();
    }
}

TEST_F(ShareBetweenFolders, AnEnvelopeSavedInOneFolderOpensAndImportsInAnother) {
    UiWindow w;
    const auto shares = sharedFromTheSender(w);
    ASSERT_EQ(shares.size(), 2u);
    const auto [file, key] = shares[1];
    useFolder(dir.path() + "/receiver");
    ASSERT_EQ(itemCount(), 0);
    // The key as pasted from a message: spaces and a line break around it.
    ShareOpenDialog* d = openDialog(w, file, "  " + key + "\n");
    ASSERT_TRUE(d->opened()) << d->errorText().value_or("").toStdString();
    EXPECT_EQ(text(d, "shareOpenedTitle"), "Bank / web");
    EXPECT_EQ(text(d, "shareOpenedWebsite"), "https://bank.example/login");
    EXPECT_EQ(text(d, "shareOpenedUsername"), "ann");
    EXPECT_EQ(text(d, "shareOpenedPassword"), QString(11, QChar(0x2022)));
    d->toggleShowPassword();
    EXPECT_EQ(text(d, "shareOpenedPassword"), "s3cret pass");
    bridge_test::awaitTask(d->copyPassword());
    ASSERT_FALSE(clipboard->writes.empty());
    EXPECT_EQ(clipboard->writes.back().text, "s3cret pass");
    EXPECT_TRUE(clipboard->writes.back().concealed);

    bool done = false;
    d->setOnDone([&] { done = true; });
    bridge_test::awaitTask(d->importToVault());
    EXPECT_TRUE(done);
    awaitList();
    ASSERT_EQ(itemCount(), 1);
    const VaultItem imported = ref->read(vaultServiceProvider).first();
    EXPECT_EQ(imported.title, "Bank / web");
    const auto full =
        bridge_test::awaitTask(ref->notifier(vaultServiceProvider)->fetchDetail(imported.id));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->password, "s3cret pass");
}

TEST_F(ShareBetweenFolders, RefusedSharesSayWhyAndImportNothing) {
    UiWindow w;
    const auto shares = sharedFromTheSender(w);
    ASSERT_EQ(shares.size(), 2u);
    const auto [file, key] = shares[0];  // valid for 15 minutes
    const QString otherKey = shares[1].second;
    useFolder(dir.path() + "/receiver");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray envelope = f.readAll();

    const QString binary = writeFile("bin.tqshare", QByteArray("\xff\xfe\x00\x01", 4));
    struct Case {
        const char* what;
        QString file;
        QString key;
        int64_t clockAheadMs;
        QString error;
    };
    const Case cases[] = {
        {"another share's key", file, otherKey, 0,
         "Incorrect password, please check and try again"},
        {"a file cut short", writeFile("cut.tqshare", envelope.left(envelope.size() / 2)), key, 0,
         "This share is malformed — it may have been truncated or edited. Ask the sender to "
         "generate a new one"},
        {"an edited file", writeFile("edited.tqshare", envelope.left(envelope.size() - 4) + "AAAA"),
         key, 0,
         "This share is malformed — it may have been truncated or edited. Ask the sender to "
         "generate a new one"},
        {"an expired share", file, key, int64_t{16} * 60 * 1000,
         "This share has expired — ask the sender to generate a new one"},
        {"a file that is no share", writeFile("notes.tqshare", "my shopping list\n"), key, 0,
         "This file is not a Tessaro share — choose the .tqshare file the sender gave you"},
        // Refused when picked (below), so not taken: decrypting then asks for a file.
        {"a file that is not text", binary, key, 0, "Pick a .tqshare file first"},
        {"an empty file", writeFile("empty.tqshare", ""), key, 0, "Pick a .tqshare file first"},
        {"a key of spaces", file, "   ", 0, "Paste the TQS1- key"},
    };
    for (const Case& c : cases) {
        clockAheadMs = c.clockAheadMs;
        ShareOpenDialog* d = openDialog(w, c.file, c.key);
        EXPECT_FALSE(d->opened()) << c.what;
        EXPECT_EQ(d->errorText().value_or(""), c.error) << c.what;
        EXPECT_EQ(text(d, "shareOpenError"), c.error) << c.what;
        // Importing anyway (the button of the second view) stores nothing either.
        bridge_test::awaitTask(d->importToVault());
        awaitList();
        EXPECT_EQ(itemCount(), 0) << c.what;
        delete d;
    }
    // A file that is not text is said to be no share as soon as it is picked.
    auto* d = new ShareOpenDialog(*ref, w.get());
    setShareFileChooser([binary](QWidget*) -> QCoro::Task<std::optional<QString>> {
        co_return std::optional<QString>(binary);
    });
    bridge_test::awaitTask(d->pickFile());
    setShareFileChooser(nullptr);
    EXPECT_EQ(d->errorText().value_or(""),
              "This share is malformed — it may have been truncated or edited. Ask the sender to "
              "generate a new one");
    delete d;
}

TEST(ShareOpenPieces, LoginFieldsAndMasks) {
    const auto json = [](const char* text) {
        return QJsonDocument::fromJson(QByteArray(text)).object();
    };
    EXPECT_EQ(shareLoginFields(json(R"({"body":{"Login":{"urls":[{"url":"https://a"}],
        "username":"u","password":"p"}}})")),
              (ShareLoginFields{"p", "https://a", "u"}));
    EXPECT_EQ(shareLoginFields(json(R"({"body":{"Login":null,"login":{"username":"u"}}})")),
              (ShareLoginFields{std::nullopt, std::nullopt, "u"}));
    EXPECT_EQ(shareLoginFields(json(R"({"body":{"Login":{"urls":[],"username":5}}})")),
              ShareLoginFields{});
    EXPECT_EQ(shareLoginFields(json(R"({"body":{"Login":{"urls":[{"host":"x"}]}}})")),
              ShareLoginFields{});
    EXPECT_EQ(shareLoginFields(json(R"({"body":{"SecureNote":{"text":"t"}}})")),
              ShareLoginFields{});
    EXPECT_EQ(shareLoginFields(json(R"({"body":"text"})")), ShareLoginFields{});
    EXPECT_EQ(sharePasswordMask("12345").size(), 8);
    EXPECT_EQ(sharePasswordMask(QString(12, 'x')).size(), 12);
    EXPECT_EQ(sharePasswordMask(QString(30, 'x')).size(), 24);
    EXPECT_EQ(shareFileBasename("/home/ann/Downloads/My_Bank-1.tqshare"), "My_Bank-1.tqshare");
    EXPECT_EQ(shareFileBasename("plain.tqshare"), "plain.tqshare");
}
