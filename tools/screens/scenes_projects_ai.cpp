// The projects, sharing and AI access scenes: a project's detail and editor, opening a shared
// item, the AI center's three tabs, the phone's approval and summary sheets with the grant
// banner, and the report of AI writes queued while locked.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "app_core/services/providers.h"
#include "design_system/controls/velto_input.h"
#include "tools/screens/screen_kit.h"
#include "vault_ui/ai/ai_center_page.h"
#include "vault_ui/ai/ai_inbox_report.h"
#include "vault_ui/ai/remote_approval_sheet.h"
#include "vault_ui/items/share_open_dialog.h"
#include "vault_ui/shell/detached.h"

namespace tessaro::screens {
namespace {

// Prepares sample projects, shares, requests and grants, and shows the pages, dialogs and sheets
// that present them. The project and the share are made through the vault's own services and then
// reused: ensureProject() looks for this title before it creates anything, and openShare() keeps
// its file and key for the run. Both start a coroutine and let the event loop turn in short waits
// until it reports back. The approval, summary and inbox scenes need no stored data, as they pass
// hand-filled values straight to the sheet or the provider.
const QString kProject = QStringLiteral("Shop web");

// "Shop web": three stages, a shared value, per-stage values, one taken from Figma's password,
// a base URL and two linked accounts; made once per run.
QCoro::Task<void> makeProject(std::shared_ptr<VaultService> service, QString figma, QString bastion,
                              bool* done) {
    // The service and both ids arrive by value, so they live in the coroutine's own frame and stay
    // valid after the caller's temporaries are gone.
    VaultItem p;
    p.kind = ItemKind::project;
    p.title = kProject;
    ProjectData d;
    d.repo = QStringLiteral("github.com/acme/shop-web");
    // The stages differ on purpose: development has no address and no linked account, staging
    // links Figma, and production links Bastion plus "gone-item", a fixed id that was not looked
    // up in the vault like the others.
    d.environments << ProjectEnvironment{"development", std::nullopt, {}, false}
                   << ProjectEnvironment{"staging",
                                         "https://staging.shop.example",
                                         {{figma, "design login"}},
                                         false}
                   << ProjectEnvironment{"production",
                                         "https://shop.example",
                                         {{bastion, "deploy host"}, {"gone-item", "old runbook"}},
                                         false};
    // Makes a value written out as text, leaving the two members that point to another item empty.
    // Without a stage the value is shared by all of them.
    const auto literal = [](std::optional<QString> stage, QString value) {
        return VariableValue{std::move(stage), std::move(value), std::nullopt, std::nullopt};
    };
    // Covers the kinds of value side by side. APP_NAME has one shared value; API_URL has one each
    // for staging and production but none for development; DESIGN_TOKEN has empty text and instead
    // names Figma's id and its password field.
    d.variables << ProjectVariable{"APP_NAME",
                                   false,
                                   "Shown in the page title",
                                   {literal(std::nullopt, "Shop web")}}
                << ProjectVariable{"API_URL",
                                   false,
                                   std::nullopt,
                                   {literal("staging", "https://api.staging.shop.example"),
                                    literal("production", "https://api.shop.example")}}
                << ProjectVariable{"DESIGN_TOKEN",
                                   true,
                                   "Figma's password",
                                   {{"staging", QString(), figma, "password"}}}
                << ProjectVariable{"SENTRY_DSN",
                                   true,
                                   std::nullopt,
                                   {literal(std::nullopt, "https://k3y@o1.ingest.sentry.io/42")}};
    p.project = d;
    p.aiReadable = true;
    // Any failure is swallowed so that done is set either way. The waiting loop then ends at once,
    // and the scene goes on without the project.
    try {
        auto make = service->createAndWait(p);
        co_await make;
    } catch (...) {
    }
    *done = true;
}

// Safe to call from several scenes in any order, since the title decides whether there is work to
// do.
void ensureProject(Screen& s) {
    if (!s.idOf(kProject).isEmpty())
        return;
    bool done = false;
    // An account that is not in the vault gives an empty id here, the same sign the check above
    // relies on.
    runDetached(makeProject(s.container().notifier(vaultServiceProvider), s.idOf("Figma"),
                            s.idOf("Bastion"), &done));
    // Waits in small steps, so it goes on soon after the coroutine is done; the limit is 200 steps
    // of 20, or 4000 in all.
    for (int i = 0; i < 200 && !done; ++i)
        settleFor(20);
    // One more wait after creation, so that what lists the items can take in the new one before it
    // is selected.
    settleFor(200);
}

// Selection goes by title, so the project has to exist first.
void showProject(Screen& s) {
    ensureProject(s);
    s.select(kProject);
    settleFor(500);
}

// A share of Figma saved to a file the open dialog picks.
QCoro::Task<void> makeShare(std::shared_ptr<ItemShareService> share, QString id, QString file,
                            QString* key) {
    try {
        // The task yields two parts that travel separately: the sealed envelope, which goes into
        // the file, and the key, which goes back to the caller.
        auto seal = share->createEnvelope(id, 3600);
        const ShareEnvelopeOutcome out = co_await seal;
        // The key is handed over only after the write, and nothing suspends in between. Once
        // openShare() sees a key, this file has therefore been written and closed.
        QFile f(file);
        if (f.open(QIODevice::WriteOnly))
            f.write(out.envelope.toUtf8());
        *key = out.key;
    } catch (...) {
    }
}

// With decrypt false it stops at the freshly opened dialog; otherwise it goes on to pick the file,
// enter the key and decrypt.
void openShare(Screen& s, bool decrypt) {
    // Static, so the folder and the share in it last for the whole run and serve both share
    // scenes.
    static QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/Figma-1700000000000.tqshare");
    static QString key;
    // An empty key means no share has been made yet, or the last attempt failed, in which case the
    // next scene tries again.
    if (key.isEmpty()) {
        runDetached(
            makeShare(s.container().read(itemShareServiceProvider), s.idOf("Figma"), file, &key));
        // Waits for the key itself instead of a flag, for at most 100 steps of 20, or 2000 in all.
        for (int i = 0; i < 100 && key.isEmpty(); ++i)
            settleFor(20);
    }
    s.go("/");
    runDetached(ui::ShareOpenDialog::show(s.window(), s.container()));
    settleFor(200);
    // show() runs detached and hands back no dialog, so the dialog is looked up among the window's
    // children once it has had time to open.
    auto* dialog = s.window()->findChild<ui::ShareOpenDialog*>();
    if (!dialog || !decrypt)
        return;
    // Answers the one pick below with the prepared file, so no system file dialog opens. The path
    // is captured by value and stays with the chooser.
    ui::setShareFileChooser([file](QWidget*) -> QCoro::Task<std::optional<QString>> {
        co_return std::optional<QString>(file);
    });
    runDetached(dialog->pickFile());
    settleFor(200);
    // Taken back only after the wait, when the pick has had its turn to use it.
    ui::setShareFileChooser(nullptr);
    // Key and file must both be in place before decrypt() is started.
    dialog->keyInput()->setText(key);
    runDetached(dialog->decrypt());
    settleFor(500);
}

// The action decides three other members. "project" gives the target Shop web with field
// production and scope values; any other action, such as "ref", gives Figma with neither field nor
// scope.
RemoteApprovalRequest sampleRequest(const QString& action, bool verified) {
    RemoteApprovalRequest r;
    r.id = QStringLiteral("screens-request");
    r.client = QStringLiteral("Claude Code");
    r.clientVerified = verified;
    r.itemRef = QStringLiteral("~/code/shop-web");
    r.action = action;
    r.target = action == QLatin1String("project") ? kProject : QStringLiteral("Figma");
    r.field =
        action == QLatin1String("project") ? std::optional<QString>("production") : std::nullopt;
    r.scope = action == QLatin1String("project") ? std::optional<QString>("values") : std::nullopt;
    // Counted from the present moment, so the request still has five minutes left whenever the
    // scene runs.
    r.expiresAt = QDateTime::currentDateTime().addSecs(300);
    return r;
}

QList<Scene> projectsAiScenes() {
    return {
        {"project-detail", kAll, [](Screen& s) { showProject(s); }},
        {"project-detail-staging", kDesktop,
         [](Screen& s) {
             showProject(s);
             // Stage chips are numbered from zero in the project's order, development, staging,
             // production, so chip 1 is staging. Hidden widgets of the same name are passed over.
             for (auto* chip : s.window()->findChildren<QWidget*>())
                 if (chip->objectName() == QLatin1String("projectStageChip:1") && chip->isVisible())
                     QTest::mouseClick(chip, Qt::LeftButton, {}, chip->rect().center());
             settleFor(600);
         }},
        {"project-editor", kDesktop,
         [](Screen& s) {
             showProject(s);
             // On the desktop the editor opens through this provider, on top of the selection
             // showProject() made; the phone scene below reaches it by route.
             s.container().set(editingItemIdProvider, std::optional<QString>(s.idOf(kProject)));
             settleFor(600);
         }},
        {"project-editor-phone",
         {390},
         [](Screen& s) {
             ensureProject(s);
             // The route carries the id, so nothing needs to be selected first, but the project
             // must exist for the id to be found.
             s.go("/item/" + s.idOf(kProject) + "/edit");
             settleFor(600);
         }},
        {"share-open", kDesktop, [](Screen& s) { openShare(s, false); }},
        {"share-open-decrypted", kAll, [](Screen& s) { openShare(s, true); }},
        {"ai-center", kAll,
         [](Screen& s) {
             // The project is created as readable by AI, so it is made sure of before the page
             // opens.
             ensureProject(s);
             s.go("/settings/ai-readable");
             settleFor(400);
         }},
        {"ai-center-reads", kDesktop,
         [](Screen& s) {
             s.go("/settings/ai-readable");
             settleFor(300);
             // The tab can be changed only once the route has built the page, hence the wait
             // before the lookup.
             if (auto* page = s.window()->findChild<ui::AiCenterPage*>())
                 page->selectTab(ui::AiTab::reads);
             settleFor(300);
         }},
        {"ai-center-remote", kDesktop,
         [](Screen& s) {
             s.go("/settings/ai-readable");
             settleFor(300);
             if (auto* page = s.window()->findChild<ui::AiCenterPage*>())
                 page->selectTab(ui::AiTab::remote);
             settleFor(300);
         }},
        {"remote-approval-sheet",
         {390},
         [](Screen& s) {
             s.go("/");
             // A verified client asking for a whole project stage; the next scene shows an
             // unverified one asking for a single item.
             runDetached(ui::showRemoteApprovalSheet(s.window(), s.container(),
                                                     sampleRequest("project", true)));
             settleFor(400);
         }},
        {"remote-approval-unverified",
         {390},
         [](Screen& s) {
             s.go("/");
             runDetached(ui::showRemoteApprovalSheet(s.window(), s.container(),
                                                     sampleRequest("ref", false)));
             settleFor(400);
         }},
        {"remote-summary-sheet",
         {390},
         [](Screen& s) {
             s.go("/");
             runDetached(ui::showRemoteSummarySheet(
                 s.window(),
                 {QStringLiteral("Claude Code"),
                  {QStringLiteral("Figma · password"), QStringLiteral("Shop web · production")},
                  QStringLiteral("revoked")}));
             settleFor(400);
         }},
        {"remote-grant-banner",
         {390},
         [](Screen& s) {
             s.go("/");
             // The grant runs for 9 × 60 + 30 = 570 seconds from now, so the banner has nine and a
             // half minutes left to count.
             s.container().set(activeRemoteGrantProvider,
                               std::optional<RemoteGrant>(
                                   RemoteGrant{"screens-request", QStringLiteral("Claude Code"),
                                               QDateTime::currentDateTime().addSecs(9 * 60 + 30)}));
             settleFor(300);
         },
         [](Screen& s) {
             // The grant lives in the container and not in the page, so leaving the route would
             // not end it; an empty optional does.
             s.container().set(activeRemoteGrantProvider, std::optional<RemoteGrant>());
         }},
        {"ai-inbox-report", kDesktop,
         [](Screen& s) {
             s.go("/");
             // Two writes that succeeded and one that was refused, so the report shows both
             // outcomes, each with its reason or result.
             runDetached(ui::showAiInboxReport(
                 s.window(),
                 {{QStringLiteral("OpenAI API key"), true, QStringLiteral("Saved as a new item")},
                  {QStringLiteral("Staging database"), true,
                   QStringLiteral("Linked to Shop web · staging")},
                  {QStringLiteral("Deploy key"), false,
                   QStringLiteral("The private key was not a valid OpenSSH key")}}));
             settleFor(300);
         }},
    };
}

// Numbered between the frame's 10 and the import and export pages' 90.
const SceneArea projectsAiArea(40, projectsAiScenes);

}  // namespace
}  // namespace tessaro::screens
