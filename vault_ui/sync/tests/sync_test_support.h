/*
 * Drives a sync screen the way a user would and answers what the screen asks of its surroundings.
 * A test hands its page to show, then names controls: clickOn and type wait for the control, act
 * on it and let the event loop settle. Lookup begins in the topmost overlay and goes on to the
 * window. Requests for a browser, a picture or a folder end in the fixture's fields, which are
 * read at the moment of the request, so a test sets them before the click that needs them.
 */
#pragma once

// The sync screens over the real core of this test program: a test window whose services are
// the App's own over the core, this computer's iCloud container a folder of the test, the
// browser a stand-in the test scripts, and the helpers that find, click and type into the
// screens' controls.

#include <QTest>
#include <QVBoxLayout>
#include <memory>
#include <optional>

#include "app_core/services/prefs/key_value_store.h"
#include "app_core/services/prefs/preferences_service.h"
#include "app_core/services/prefs/usage_stats_service.h"
#include "app_core/services/providers.h"
#include "app_core/services/settings_providers.h"
#include "apps/tessaro/services/ffi_overrides.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_input.h"
#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_overlay.h"
#include "testing/real_core/core_fixture.h"
#include "testing/ui/frame_test_window.h"
#include "vault_ui/sync/sync_platform.h"

namespace tessaro::ui::sync_test {

using namespace std::chrono_literals;
using fakes::settle;

// Gives the first visible match below root, so a hidden control of the same name is passed over.
// Before the window is shown nothing counts as visible and the result is null. The root itself is
// not searched.
template <class W = QWidget>
W* find(QWidget* root, const QString& name) {
    for (W* w : root->findChildren<W*>(name))
        if (w->isVisible())
            return w;
    return nullptr;
}

// Relies on openOverlays listing the topmost one last.
inline VeltoOverlay* topOverlay(QWidget* window) {
    const auto open = VeltoOverlay::openOverlays(window);
    return open.isEmpty() ? nullptr : open.last();
}

// The control `name`: in the topmost dialog when one is open, else in the window.
template <class W = QWidget>
W* control(QWidget* window, const QString& name) {
    // A dialog without such a control doesn't end the search: the window behind it is tried next.
    if (VeltoOverlay* o = topOverlay(window))
        if (W* w = find<W>(o, name))
            return w;
    return find<W>(window, name);
}

// A null widget fails the test but returns from this helper alone; the caller's next lines still
// run.
inline void click(QWidget* w) {
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    settle();
}

// Clears the old text first, so the typed text replaces it, then sends real key events to the
// inner editor.
inline void typeInto(VeltoInput* input, const QString& text) {
    ASSERT_NE(input, nullptr);
    input->editor()->setFocus();
    input->setText(QString());
    QTest::keyClicks(input->editor(), text);
    settle();
}

inline QString textOf(QWidget* w) {
    if (auto* l = qobject_cast<VeltoLabel*>(w))
        return l->text();
    return w ? w->accessibleName() : QString();
}

// The frame exists from SetUp to TearDown; ref, window and whatever builds on them need it.
class SyncScreensTest : public services_test::CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        prefs = std::make_shared<PreferencesService>(KeyValueStore::open(prefsDir.path()),
                                                     [] { return QStringList{"en"}; });
        // Uses the same temporary folder as prefs, so stored values vanish with the fixture.
        auto usage = std::make_shared<UsageStatsService>(KeyValueStore::open(prefsDir.path()),
                                                         platform::systemClock());
        auto overrides = buildFfiOverrides(true, prefs, usage, {.bridge = &bridge()});
        overrides.push_back(preferencesServiceProvider.overrideWithValue(prefs));
        overrides.push_back(isUnlockedProvider.overrideWithValue(true));
        // The address is recorded before the script runs, so browser can already look at opened.
        // Without a script the screen is still told that opening worked.
        overrides.push_back(syncUrlOpenerProvider.overrideWithValue([this](const QUrl& url) {
            opened << url;
            if (browser)
                browser(url);
            return true;
        }));
        // The coroutine has nothing to wait for and answers with the field's value at the time of
        // the call; unset, it yields nullopt.
        overrides.push_back(syncImageChooserProvider.overrideWithValue(
            [this](QWidget*) -> QCoro::Task<std::optional<QString>> { co_return pickedImage; }));
        overrides.push_back(syncFolderChooserProvider.overrideWithValue(
            [this](QWidget*) -> QCoro::Task<std::optional<QString>> { co_return pickedFolder; }));
        frame = std::make_unique<fakes::FrameTestWindow>(std::move(overrides), QSize(1000, 900));
        frame->prefs = prefs;
        // An invalid QVariant means no container path, which is what a test starts from unless it
        // gives another answer.
        frame->host->answer("local.tessaro.icloud", "containerURL", QVariant());
    }
    // Overlays go first because window() reaches through frame. The condition is never true, so
    // events run for the full 200 ms and late work can finish.
    void TearDown() override {
        for (VeltoOverlay* o : VeltoOverlay::openOverlays(window()))
            o->dismiss();
        frame.reset();
        fakes::runEventsUntil([] { return false; }, 200ms);
    }

    state::ProviderContainer& ref() { return *frame->container; }
    QWidget* window() { return frame->window.get(); }

    // Adds to the window's existing layout, so a second page joins the first instead of replacing
    // it. The window becomes the page's parent.
    template <class P>
    P* show(P* page) {
        auto* layout = window()->layout();
        if (!layout)
            layout = new QVBoxLayout(window());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(page);
        frame->show();
        settle();
        return page;
    }

    template <class W = QWidget>
    W* control(const QString& name) {
        settle();
        return sync_test::control<W>(window(), name);
    }
    // Waits for the control `name` and clicks it.
    void clickOn(const QString& name) {
        // Looks the control up afresh on each try, since a screen may rebuild it meanwhile. A
        // VeltoButton must also be interactive, not just enabled.
        until([&] {
            auto* w = control(name);
            return w != nullptr && w->isEnabled() &&
                   (!qobject_cast<VeltoButton*>(w) ||
                    qobject_cast<VeltoButton*>(w)->isInteractive());
        });
        click(control(name));
    }
    void type(const QString& name, const QString& text) {
        until([&] { return control<VeltoInput>(name) != nullptr; });
        typeInto(control<VeltoInput>(name), text);
    }
    // Empty means no dialog is open; "untitled" means one is open but shows neither title label.
    QString dialogTitle() {
        VeltoOverlay* o = topOverlay(window());
        if (!o)
            return {};
        for (const char* n : {"confirmTitle", "dialogTitle"})
            if (auto* t = find<VeltoLabel>(o, QString::fromLatin1(n)))
                return t->text();
        return QStringLiteral("untitled");
    }
    void until(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s) {
        waitUntil(done, limit);
    }

    // Declared before the services and the frame, so the folder is removed after they are
    // destroyed.
    QTemporaryDir prefsDir;
    std::shared_ptr<PreferencesService> prefs;
    std::unique_ptr<fakes::FrameTestWindow> frame;
    QList<QUrl> opened;
    std::function<void(const QUrl&)> browser;
    std::optional<QString> pickedImage;
    std::optional<QString> pickedFolder;
};

}  // namespace tessaro::ui::sync_test
