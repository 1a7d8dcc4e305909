/*
 * Builds the first-run screen once, in the constructor: a single column of logo, title, subtitle
 * and two buttons, passed to fillWithScaffold when complete. The page keeps no fields of its own;
 * after construction the only live behaviour is in the two button callbacks. Each of them reads
 * navigationProvider from the container at the moment of the click and pushes its route.
 */
#include "vault_ui/auth/welcome_page.h"

#include <QVBoxLayout>

#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_label.h"
#include "design_system/icons/velto_mark.h"
#include "vault_ui/auth/auth_frame.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/shell/navigation.h"

namespace tessaro::ui {

WelcomePage::WelcomePage(state::ProviderContainer& ref, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("page.WelcomePage"));
    const AppLocalizations& l10n = AppLocalizations::of(parent ? parent : this);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The first argument of AuthReveal rises by 80 for each block down the column: 0, 80, 160,
    // 240. A block inserted between two others needs a value between theirs to keep that order.
    column->addWidget(new AuthReveal(0, new TessaroLogo(72)), 0, Qt::AlignHCenter);
    column->addSpacing(24);
    auto* title = new VeltoBalancedText(
        l10n.pick(QStringLiteral("Welcome to Tessaro"), QStringLiteral("欢迎使用泰萨罗")),
        authTitleStyle, Qt::AlignHCenter);
    title->setObjectName(QStringLiteral("welcomeTitle"));
    column->addWidget(new AuthReveal(80, title));
    column->addSpacing(10);
    auto* subtitle = new VeltoBalancedText(
        l10n.pick(QStringLiteral("A local vault. Everything is encrypted before it leaves your "
                                 "device."),
                  QStringLiteral("本地保险库。所有内容在离开设备前就已加密。")),
        [](const VeltoColorScheme& c) { return authBodyStyle(c); }, Qt::AlignHCenter);
    column->addLayout(centredBlock(new AuthReveal(160, subtitle), 380));
    column->addSpacing(32);

    auto* buttons = new QWidget;
    buttons->setFixedWidth(300);
    auto* stack = new QVBoxLayout(buttons);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);
    // The callbacks run long after the constructor has returned, so the container must outlive the
    // page. Only the pointer in "to" is copied, not its characters, which is why the routes passed
    // here have to be string literals.
    auto navigation = [&ref](const char* to) {
        return [&ref, to] { ref.read(navigationProvider)->push(QString::fromLatin1(to)); };
    };
    VeltoButtonOptions primary;
    primary.fullWidth = true;
    auto* create = new VeltoButton(
        l10n.pick(QStringLiteral("Create a new vault"), QStringLiteral("创建新的保险库")),
        navigation("/welcome/create"), primary);
    create->setObjectName(QStringLiteral("welcomeCreateButton"));
    VeltoButtonOptions secondary;
    secondary.variant = VeltoButtonVariant::secondary;
    secondary.fullWidth = true;
    auto* join = new VeltoButton(l10n.pick(QStringLiteral("I've used Tessaro on another device"),
                                           QStringLiteral("我在别的设备上用过泰萨罗")),
                                 navigation("/welcome/bootstrap"), secondary);
    join->setObjectName(QStringLiteral("welcomeJoinButton"));
    stack->addWidget(create);
    stack->addWidget(join);
    column->addWidget(new AuthReveal(240, buttons), 0, Qt::AlignHCenter);
    fillWithScaffold(this, content, false);
}

}  // namespace tessaro::ui
