/*
 * Puts a plain widget on top of a provider container filled with fakes, so that widgets placed in
 * it find their services as they would in the program. The constructor makes the container first,
 * then ties the window to it and sets theme, language and size; the window stays hidden until
 * `show()`. Where a widget navigates, the recording keeps the step and publishes the new location
 * through a provider.
 */
#pragma once

// A shown main-window-like top level for tests of the frame's widgets: its own container with
// preferences in a temporary folder, the fake clock, the fake host, a recording navigation
// (unless the test binds the router), and the design system's environment.

#include <QApplication>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>

#include "app_core/services/platform_providers.h"
#include "app_core/services/prefs/preferences_service.h"
#include "app_core/services/settings_providers.h"
#include "design_system/theme/velto_environment.h"
#include "testing/fake_clock/fake_clock.h"
#include "testing/fake_host/fake_host.h"
#include "testing/ui/settle.h"
#include "vault_ui/shell/navigation.h"
#include "vault_ui/shell/provider_scope.h"

namespace tessaro::fakes {

// Records where the screens asked to go; the location is the last one.
class RecordingNavigation final : public Navigation {
public:
    explicit RecordingNavigation(state::Ref ref) : _ref(std::move(ref)) {}
    // go("/a") adds the step "go /a" and makes "/a" the location.
    void go(const QString& location) override { move(QStringLiteral("go ") + location, location); }
    void push(const QString& location) override {
        move(QStringLiteral("push ") + location, location);
    }
    // Only the step is recorded: no history is kept, so the location stays what the last go or
    // push made it.
    void pop() override { steps << QStringLiteral("pop"); }
    QString location() const override { return _location; }

    QStringList steps;

private:
    void move(const QString& step, const QString& location) {
        steps << step;
        _location = location;
        // Keeps what is read through the provider equal to `location()`.
        _ref.set(matchedLocationProvider, location);
    }
    state::Ref _ref;
    QString _location = QStringLiteral("/");
};

struct FrameTestWindow {
    // Declared before `prefs`, whose store is opened in this folder, and so removed after it.
    QTemporaryDir folder;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();
    std::shared_ptr<PreferencesService> prefs = std::make_shared<PreferencesService>(
        KeyValueStore::open(folder.path()), [] { return QStringList{"en"}; });
    std::unique_ptr<state::ProviderContainer> container;
    std::unique_ptr<QWidget> window;

    // `overrides` come last and win.
    explicit FrameTestWindow(std::vector<state::Override> overrides = {},
                             QSize size = {1100, 720}) {
        std::vector<state::Override> all{
            clockProvider.overrideWithValue(clock),
            hostMessengerProvider.overrideWithValue(host),
            preferencesServiceProvider.overrideWithValue(prefs),
            localeProvider.overrideWithValue(AppLocale::en),
            navigationProvider.overrideWith([](state::Ref ref) -> std::shared_ptr<Navigation> {
                return std::make_shared<RecordingNavigation>(ref);
            }),
        };
        for (auto& o : overrides)
            all.push_back(std::move(o));
        container = std::make_unique<state::ProviderContainer>(std::move(all));
        VeltoMotion::setEnabled(false);
        window = std::make_unique<QWidget>();
        ProviderScope::install(window.get(), *container);
        auto* env = VeltoEnvironment::install(window.get());
        env->setTheme(VeltoTheme::light());
        env->setLanguage(VeltoLanguage::english);
        window->resize(size);
    }
    ~FrameTestWindow() {
        // The window goes first because its scope was given the container by reference.
        window.reset();
        container.reset();
    }

    // The cast is unchecked: call this only when the test has not overridden `navigationProvider`
    // with another kind of navigation.
    RecordingNavigation& navigation() {
        return static_cast<RecordingNavigation&>(*container->read(navigationProvider));
    }
    void show() {
        window->show();
        settle();
    }
};

}  // namespace tessaro::fakes
