/*
 * Builds small message dialogs on one shared overlay: a title, a single text, the logo if asked
 * for, and a Close button. The dialog coroutines choose their texts in the context's language,
 * hand them to one builder and then wait for the overlay's result, so their tasks finish once that
 * result arrives. The update helpers stand apart from the dialogs: they reduce an update state to
 * the version worth showing, the container overload reading the current state and passing it to
 * the other.
 */
#include "vault_ui/settings/later_dialogs.h"

#include <QPointer>
#include <QVBoxLayout>

#include "app_core/services/settings_providers.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_dialog_frame.h"
#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_overlay.h"
#include "design_system/icons/velto_mark.h"
#include "design_system/theme/velto_environment.h"
#include "design_system/theme/velto_theme.h"
#include "design_system/tokens/velto_text.h"
#include "vault_ui/l10n/app_localizations.h"

namespace tessaro::ui {

namespace {

class SimpleDialog final : public VeltoOverlay {
public:
    // The colour is in ARGB order: black at alpha 0x8A, 138 of 255, so about 54 percent opaque.
    explicit SimpleDialog(QWidget* context) : VeltoOverlay(context, QColor::fromRgba(0x8A000000)) {}
};

// Returns at once with the overlay; waiting for its result is left to the caller. `name` becomes
// the frame's object name and the prefix of two more, so "aboutDialog" also gives
// "aboutDialogText" and "aboutDialogClose".
VeltoOverlay* openSimpleDialog(QWidget* context, const char* name, const QString& title,
                               const QString& text, bool logo) {
    const AppLocalizations& l10n = AppLocalizations::of(context);
    auto* overlay = new SimpleDialog(context);
    // The Close handler holds this guarded pointer, which turns null when the overlay is deleted,
    // so a late press does nothing.
    QPointer<VeltoOverlay> guard(overlay);
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    if (logo)
        column->addWidget(new TessaroLogo(56), 0, Qt::AlignHCenter);
    // The heading's style comes from the overlay's theme and not from the colour scheme passed in,
    // which is why the function captures the overlay and ignores its argument.
    auto* heading = new VeltoLabel(title, [overlay](const VeltoColorScheme&) {
        return veltoTheme(overlay).dialog.titleStyle;
    });
    heading->setAlignment(logo ? Qt::AlignHCenter : Qt::AlignLeft);
    column->addWidget(heading);
    auto* line = new VeltoLabel(
        text, [](const VeltoColorScheme& c) { return VeltoText::rowSubtitle(c).withHeight(1.5); });
    line->setObjectName(QLatin1String(name) + QStringLiteral("Text"));
    line->setAlignment(logo ? Qt::AlignHCenter : Qt::AlignLeft);
    column->addWidget(line);
    auto* close =
        new VeltoButton(l10n.pick("Close", "关闭"),
                        [guard] {
                            if (guard)
                                guard->dismiss();
                        },
                        {.variant = VeltoButtonVariant::ghost, .size = VeltoButtonSize::sm});
    close->setObjectName(QLatin1String(name) + QStringLiteral("Close"));
    auto* frame = new VeltoDialogFrame(body, new VeltoButtonBar({close}), 280, 380);
    frame->setObjectName(QLatin1String(name));
    frame->setAccessibleName(title);
    overlay->setCard(frame);
    return overlay;
}

}  // namespace

// The phase alone is not enough: readyToInstall with a missing or empty version still gives
// nullopt, so a caller that gets a value can show it without testing for an empty string.
std::optional<QString> pendingUpdateVersion(const UpdateState& state) {
    if ((state.phase == UpdatePhase::readyToInstall || state.phase == UpdatePhase::available) &&
        state.availableVersion && !state.availableVersion->isEmpty())
        return state.availableVersion;
    return std::nullopt;
}

std::optional<QString> pendingUpdateVersion(state::ProviderContainer& ref) {
    return pendingUpdateVersion(ref.read(updateStateProvider));
}

// Both texts are put together before the first suspension, so nothing read from the context is
// used after the wait.
QCoro::Task<void> showAboutDialog(QWidget* context, state::ProviderContainer&, QString version) {
    const AppLocalizations& l10n = AppLocalizations::of(context);
    VeltoOverlay* overlay = openSimpleDialog(context, "aboutDialog", l10n.pick("Tessaro", "泰萨罗"),
                                             l10n.pick("Version ", "版本 ") + version, true);
    auto closed = overlay->result();
    co_await closed;
}

QCoro::Task<void> showSharePosterDialog(QWidget* context, state::ProviderContainer&) {
    const AppLocalizations& l10n = AppLocalizations::of(context);
    VeltoOverlay* overlay = openSimpleDialog(
        context, "posterDialog", l10n.pick("Recommend to a friend", "推荐给朋友"),
        l10n.pick("Tell a friend about Tessaro: the password manager that keeps everything "
                  "encrypted on your own devices.",
                  "把泰萨罗推荐给朋友:所有数据都加密保存在自己设备上的密码管理器。"),
        false);
    // The task stays in a local, which keeps it in the coroutine's frame for as long as the wait
    // lasts.
    auto closed = overlay->result();
    co_await closed;
}

}  // namespace tessaro::ui
