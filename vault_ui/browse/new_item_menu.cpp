#include "vault_ui/browse/new_item_menu.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_dialog_frame.h"
#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_overlay.h"
#include "design_system/controls/velto_pressable.h"
#include "design_system/controls/velto_tap_target.h"
#include "design_system/icons/category_icon.h"
#include "design_system/theme/velto_environment.h"
#include "design_system/tokens/velto_text.h"
#include "vault_ui/items/item_tile_text.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/utils/labels.h"

namespace tessaro::ui {

const QList<ItemKind>& newItemMenuKinds() {
    static const QList<ItemKind> kinds = {
        ItemKind::login,         ItemKind::password,        ItemKind::secureNote,
        ItemKind::creditCard,    ItemKind::bankAccount,     ItemKind::identity,
        ItemKind::membership,    ItemKind::rewardProgram,   ItemKind::project,
        ItemKind::server,        ItemKind::sshKey,          ItemKind::database,
        ItemKind::wifi,          ItemKind::softwareLicense, ItemKind::passport,
        ItemKind::driverLicense, ItemKind::emailAccount,    ItemKind::apiToken,
        ItemKind::customItem};
    return kinds;
}

QString newItemDescription(const AppLocalizations& l10n, ItemKind kind) {
    const auto p = [&](const char* en, const char* zh) {
        return l10n.pick(QString::fromUtf8(en), QString::fromUtf8(zh));
    };
    switch (kind) {
        case ItemKind::login:
            return p("Site sign-in", "网站账号与密码");
        case ItemKind::password:
            return p("Single password", "仅记录单个密码");
        case ItemKind::secureNote:
            return p("Encrypted plain text", "加密的纯文本");
        case ItemKind::creditCard:
            return p("Number and CVV", "银行卡号与 CVV");
        case ItemKind::bankAccount:
            return p("Account & bank", "账号与开户行信息");
        case ItemKind::identity:
            return p("ID numbers", "身份证 / 社保号码");
        case ItemKind::membership:
            return p("Member cards", "会员卡与编号");
        case ItemKind::rewardProgram:
            return p("Points and miles", "积分与里程账户");
        case ItemKind::project:
            return p("Secrets per env", "密钥与测试账号");
        case ItemKind::server:
            return p("SSH / database host", "SSH / 数据库主机");
        case ItemKind::sshKey:
            return p("SSH & Git keys", "登录与 Git 签名");
        case ItemKind::database:
            return p("Connection info", "连接串与凭据");
        case ItemKind::wifi:
            return p("SSID and key", "SSID 与密钥");
        case ItemKind::softwareLicense:
            return p("Keys & serials", "激活码与序列号");
        case ItemKind::passport:
            return p("Passport details", "证件号与签发信息");
        case ItemKind::driverLicense:
            return p("Driver license info", "驾驶证信息");
        case ItemKind::emailAccount:
            return p("IMAP / SMTP", "IMAP / SMTP 凭据");
        case ItemKind::apiToken:
            return p("API keys and tokens", "API Key / Token");
        case ItemKind::customItem:
            return p("Custom fields", "自定义字段集合");
    }
    return {};
}

namespace {

// One cell of the grid: an icon, a name and a description; a button for screen readers.
class MenuTile final : public VeltoPressable {
public:
    MenuTile(QWidget* icon, QString title, QString subtitle, std::function<void()> onTap,
             QWidget* parent)
        : VeltoPressable(parent), _onTap(std::move(onTap)) {
        setFixedHeight(56);
        setAccessibleName(title);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(10, 8, 10, 8);
        row->setSpacing(10);
        icon->setParent(this);
        row->addWidget(icon);
        auto* col = new QVBoxLayout;
        col->setSpacing(0);
        auto* name = new VeltoLabel(title, [](const VeltoColorScheme& c) {
            return VeltoText::rowTitle(c).withSize(12).withHeight(1.3);
        });
        name->setMaxLines(1);
        auto* desc = new VeltoLabel(subtitle, [](const VeltoColorScheme& c) {
            return VeltoText::rowSubtitle(c).withSize(11).withHeight(1.3);
        });
        desc->setMaxLines(1);
        col->addWidget(name);
        col->addWidget(desc);
        row->addLayout(col, 1);
    }
    bool isInteractive() const override { return true; }

protected:
    void onTap() override {
        if (_onTap)
            _onTap();
    }
    void paintEvent(QPaintEvent*) override {
        if (!isHovered() && !isPressed())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(velto(this).hover);
        p.drawRoundedRect(rect(), 8, 8);
    }

private:
    std::function<void()> _onTap;
};

// The Smart Paste tile's accent square with its paste glyph.
class PasteSquare final : public QWidget {
public:
    explicit PasteSquare(QWidget* parent = nullptr) : QWidget(parent) { setFixedSize(28, 28); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(velto(this).accent);
        p.drawRoundedRect(rect(), 7, 7);
        paintVeltoIcon(&p, VeltoIcons::paste, QRectF(rect()).center(), 16, Qt::white);
    }
};

}  // namespace

NewItemTypeMenu::NewItemTypeMenu(std::function<void(ItemKind)> onPick,
                                 std::function<void()> onSmartPaste, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("newItemMenu"));
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(8, 8, 8, 8);
    col->setSpacing(0);
    auto* title =
        new VeltoLabel(l10n.pick(QStringLiteral("New item"), QStringLiteral("创建新条目")),
                       &VeltoText::section, this);
    title->setContentsMargins(10, 6, 10, 10);
    col->addWidget(title);
    auto* grid = new QGridLayout;
    grid->setSpacing(4);
    int i = 0;
    for (ItemKind kind : newItemMenuKinds()) {
        auto* tile = new MenuTile(
            new CategoryIcon(categoryKeyOf(kind), 28, 7), itemKindLabel(l10n, kind),
            newItemDescription(l10n, kind), [onPick, kind] { onPick(kind); }, this);
        tile->setObjectName(QStringLiteral("newItem:") + itemKindValueName(kind));
        grid->addWidget(tile, i / 2, i % 2);
        ++i;
    }
    auto* paste = new MenuTile(
        new PasteSquare, l10n.pick(QStringLiteral("Smart Paste"), QStringLiteral("智能粘贴")),
        l10n.pick(QStringLiteral("Paste & auto-fill"), QStringLiteral("粘贴后自动识别")),
        std::move(onSmartPaste), this);
    paste->setObjectName(QStringLiteral("newItem:smartPaste"));
    grid->addWidget(paste, i / 2, i % 2);
    col->addLayout(grid);
}

QSize NewItemTypeMenu::sizeHint() const {
    return {380, 10 * 60 + 50};
}

void NewItemTypeMenu::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto& c = velto(this);
    p.setPen(QPen(c.border, 1));
    p.setBrush(c.surface);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
}

namespace {

class CentredOverlay final : public VeltoOverlay {
public:
    using VeltoOverlay::VeltoOverlay;

protected:
    void placeCard() override {
        if (!card())
            return;
        const QSize hint = card()->sizeHint();
        const int w = std::min(hint.width(), width() - 32);
        const int h = std::min(hint.height(), height() - 80);
        card()->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
    }
};

}  // namespace

QCoro::Task<std::optional<NewItemChoice>> showNewItemMenu(QWidget* context) {
    auto* overlay = new CentredOverlay(context, QColor(0, 0, 0, int(255 * 0.38)));
    QPointer<VeltoOverlay> guard(overlay);
    auto* menu = new NewItemTypeMenu(
        [guard](ItemKind kind) {
            if (guard)
                guard->finish(QVariant(int(kind)));
        },
        [guard] {
            if (guard)
                guard->finish(QVariant(-1));
        },
        overlay);
    overlay->setCard(menu);
    auto pending = overlay->result();
    const std::optional<QVariant> chosen = co_await pending;
    if (!chosen)
        co_return std::nullopt;
    const int value = chosen->toInt();
    if (value < 0)
        co_return NewItemChoice{SmartPasteChoice{}};
    co_return NewItemChoice{ItemKind(value)};
}

QCoro::Task<std::optional<SmartPastePrefill>> pickSmartPasteGroup(QWidget* context,
                                                                  QList<SmartPastePrefill> groups) {
    if (groups.isEmpty())
        co_return std::nullopt;
    if (groups.size() == 1)
        co_return groups.first();
    const AppLocalizations& l10n = AppLocalizations::of(context);
    auto* overlay = new CentredOverlay(context, QColor(0, 0, 0, int(255 * 0.38)));
    QPointer<VeltoOverlay> guard(overlay);
    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);
    col->addWidget(new VeltoLabel(
        l10n.pick(QStringLiteral("Multiple accounts detected — fill which one first?"),
                  QStringLiteral("识别到多组账号 — 先填哪一组?")),
        &VeltoText::cardTitle));
    auto* line = new VeltoLabel(
        l10n.pick(QStringLiteral("One at a time — save it, then Smart Paste again for the next."),
                  QStringLiteral("一次填一组;存完再点智能粘贴,继续下一组。")),
        &VeltoText::rowSubtitle);
    col->addWidget(line);
    for (int i = 0; i < groups.size(); ++i) {
        const auto& g = groups[i];
        const QString title = g.title.value_or(QString());
        const QString user = g.username.value_or(QString());
        const QString first = !title.isEmpty() ? title : user;
        auto* text = new QWidget;
        auto* rows = new QVBoxLayout(text);
        rows->setContentsMargins(12, 8, 12, 8);
        auto* l1 = new VeltoLabel(first, &VeltoText::rowTitle);
        l1->setMaxLines(1);
        rows->addWidget(l1);
        if (!title.isEmpty() && !user.isEmpty()) {
            auto* l2 = new VeltoLabel(user, &VeltoText::rowSubtitle);
            l2->setMaxLines(1);
            rows->addWidget(l2);
        }
        auto* tap = new VeltoTapTarget(text, first, [guard, i] {
            if (guard)
                guard->finish(QVariant(i));
        });
        tap->setObjectName(QStringLiteral("smartPasteGroup%1").arg(i));
        col->addWidget(tap);
    }
    auto* cancel = new VeltoButton(l10n.pick(QStringLiteral("Cancel"), QStringLiteral("取消")),
                                   [guard] {
                                       if (guard)
                                           guard->dismiss();
                                   },
                                   {.variant = VeltoButtonVariant::ghost});
    overlay->setCard(new VeltoDialogFrame(body, cancel, 280, 380));
    auto pending = overlay->result();
    const std::optional<QVariant> chosen = co_await pending;
    if (!chosen)
        co_return std::nullopt;
    const int index = chosen->toInt();
    if (index < 0 || index >= groups.size())
        co_return std::nullopt;
    co_return groups[index];
}

}  // namespace tessaro::ui
