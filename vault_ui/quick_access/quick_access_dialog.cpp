#include "vault_ui/quick_access/quick_access_dialog.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QStackedLayout>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

#include "app_core/models/auth_state.h"
#include "app_core/platform/debug_log.h"
#include "app_core/platform/error_text.h"
#include "app_core/platform/host_channel.h"
#include "app_core/services/ai_setup/cli_setup_service.h"
#include "app_core/services/core_services.h"
#include "app_core/services/device_services.h"
#include "app_core/services/foreground_app_service.h"
#include "app_core/services/platform_providers.h"
#include "app_core/services/prefs/usage_stats_service.h"
#include "app_core/services/providers.h"
#include "app_core/services/settings_providers.h"
#include "app_core/services/vault_service.h"
#include "design_system/controls/confirm_dialog.h"
#include "design_system/controls/toast_manager.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_icon_button.h"
#include "design_system/controls/velto_input.h"
#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_pressable.h"
#include "design_system/controls/velto_scroll_bar.h"
#include "design_system/icons/category_icon.h"
#include "design_system/icons/velto_icons.h"
#include "design_system/icons/velto_mark.h"
#include "design_system/theme/velto_environment.h"
#include "design_system/tokens/velto_text.h"
#include "vault_ui/items/item_fields_view.h"
#include "vault_ui/items/item_tile_text.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/quick_access/qa_providers.h"
#include "vault_ui/utils/friendly_error.h"
#include "vault_ui/utils/sensitive_copy.h"

namespace tessaro {

using qa::QaCmd;

// The rows of the left pane: items (with an optional suggestion header) or commands.
class QaRowsModel : public QAbstractListModel {
public:
    struct Row {
        QString title;
        QString subtitle;
        VeltoIcons icon = VeltoIcons::login;
        bool header = false;
        bool danger = false;
        QString category;  // an item row's tile; commands draw their icon
    };
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(_rows.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= _rows.size())
            return {};
        const Row& r = _rows.at(index.row());
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return r.subtitle.isEmpty() ? r.title : r.title + QStringLiteral(", ") + r.subtitle;
        return {};
    }
    void setRows(QList<Row> rows, int highlighted) {
        beginResetModel();
        _rows = std::move(rows);
        _highlighted = highlighted;
        endResetModel();
    }
    const Row& row(int i) const { return _rows.at(i); }
    int highlighted() const { return _highlighted; }
    bool hasHeader() const { return !_rows.isEmpty() && _rows.first().header; }

private:
    QList<Row> _rows;
    int _highlighted = -1;
};

namespace {

constexpr int kLeftPane = 300;
constexpr int kRowHeight = 44;

VeltoIcons iconOf(QaCmd cmd) {
    switch (cmd) {
        case QaCmd::copyUser:
        case QaCmd::copyPass:
            return VeltoIcons::copy;
        case QaCmd::copyTotp:
            return VeltoIcons::clock;
        case QaCmd::copyUrl:
            return VeltoIcons::external;
        case QaCmd::edit:
            return VeltoIcons::edit;
        case QaCmd::favorite:
            return VeltoIcons::star;
        case QaCmd::remove:
            return VeltoIcons::trash;
        case QaCmd::share:
            return VeltoIcons::globe;
    }
    return VeltoIcons::copy;
}

class Hairline : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), velto(this).hairline);
    }
};

class WakeStrip : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const VeltoColorScheme& c = velto(this);
        p.setPen(Qt::NoPen);
        p.setBrush(c.accentSoft);
        p.drawRoundedRect(rect(), 12, 12);
        paintVeltoIcon(&p, VeltoIcons::shield, QPointF(22, height() / 2.0), 16, c.accent);
    }
};

// The unlock button inside the password field: an accent square with a white lock, or a white
// ring while an unlock runs.
class UnlockAction : public VeltoPressable {
public:
    UnlockAction(std::function<void()> onTap, std::function<bool()> busy, QWidget* parent)
        : VeltoPressable(parent), _onTapped(std::move(onTap)), _busy(std::move(busy)) {
        setFixedSize(32, 32);
        setObjectName(QStringLiteral("qa.unlock"));
        refreshInteractivity(false);
    }
    bool isInteractive() const override { return true; }

protected:
    void onTap() override {
        if (!_busy())
            _onTapped();
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const VeltoColorScheme& c = velto(this);
        p.setPen(Qt::NoPen);
        p.setBrush(isHovered() ? c.accentHover : c.accent);
        p.drawRoundedRect(rect(), 8, 8);
        if (_busy()) {
            p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
            p.drawArc(QRectF(9, 9, 14, 14), 90 * 16, -270 * 16);
        } else {
            paintVeltoIcon(&p, VeltoIcons::lock, QPointF(16, 16), 14, Qt::white);
        }
    }

private:
    std::function<void()> _onTapped;
    std::function<bool()> _busy;
};

class RowDelegate : public QStyledItemDelegate {
public:
    RowDelegate(QaRowsModel* model, QWidget* view)
        : QStyledItemDelegate(view), _model(model), _view(view) {}
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        return {0, _model->row(index.row()).header ? 28 : kRowHeight};
    }
    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const VeltoColorScheme& c = velto(_view);
        const QaRowsModel::Row& r = _model->row(index.row());
        const QRect box = option.rect.adjusted(6, 1, -6, -1);
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        if (r.header) {
            const VeltoTextStyle s = VeltoText::section(c);
            p->setFont(s.font());
            p->setPen(s.color);
            p->drawText(box.adjusted(8, 0, -8, 0),
                        Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                        p->fontMetrics().elidedText(r.title, Qt::ElideRight, box.width() - 16));
            p->restore();
            return;
        }
        if (index.row() == _model->highlighted()) {
            p->setPen(Qt::NoPen);
            p->setBrush(c.selection);
            p->drawRoundedRect(box, 8, 8);
        }
        const QRect iconBox(box.left() + 8, box.center().y() - 14, 28, 28);
        if (!r.category.isEmpty()) {
            paintCategoryIcon(p, iconBox, 8, resolveCategoryTint(r.category, c));
        } else {
            paintVeltoIcon(p, r.icon, iconBox.center(), 16, r.danger ? c.danger : c.textSecondary);
        }
        const int textLeft = iconBox.right() + 10;
        const int width = box.right() - textLeft - 8;
        VeltoTextStyle title = VeltoText::rowTitle(c);
        if (r.danger)
            title = title.withColor(c.danger);
        p->setFont(title.font());
        p->setPen(title.color);
        const QFontMetrics tm(title.font());
        const QString t = tm.elidedText(r.title, Qt::ElideRight, width);
        if (r.subtitle.isEmpty()) {
            p->drawText(QRect(textLeft, box.top(), width, box.height()),
                        Qt::AlignVCenter | Qt::TextSingleLine, t);
        } else {
            p->drawText(QRect(textLeft, box.top() + 4, width, box.height() / 2),
                        Qt::AlignBottom | Qt::TextSingleLine, t);
            const VeltoTextStyle sub = VeltoText::rowSubtitle(c);
            p->setFont(sub.font());
            p->setPen(sub.color);
            p->drawText(QRect(textLeft, box.center().y() + 1, width, box.height() / 2 - 4),
                        Qt::AlignTop | Qt::TextSingleLine,
                        QFontMetrics(sub.font()).elidedText(r.subtitle, Qt::ElideRight, width));
        }
        p->restore();
    }

private:
    QaRowsModel* _model;
    QWidget* _view;
};

VeltoLabel* label(VeltoLabel::StyleFn style, QWidget* parent) {
    auto* l = new VeltoLabel(QString(), std::move(style), parent);
    return l;
}

}  // namespace

QuickAccessDialog::QuickAccessDialog(state::ProviderContainer& ref, QWidget* parent,
                                     bool listCurrent)
    : QWidget(parent), _ref(ref), _listCurrent(listCurrent) {
    setObjectName(QStringLiteral("qa.dialog"));
    setAttribute(Qt::WA_TranslucentBackground, false);
    _stack = new QStackedLayout(this);
    _detailDebounce = new QTimer(this);
    _detailDebounce->setSingleShot(true);
    _detailDebounce->setInterval(120);
    _totpTimer = new QTimer(this);
    _totpTimer->setSingleShot(true);
    connect(_totpTimer, &QTimer::timeout, this, [this] {
        if (_detail && !_detail->totp.value_or(QString()).isEmpty())
            refreshTotp(*_detail->totp);
    });
    _loadingTimer = new QTimer(this);
    _loadingTimer->setSingleShot(true);
    _loadingTimer->setInterval(200);

    // The locked card is built when first needed: most openings never show it, and it polls
    // for a running phone grant while it exists.
    buildUnlocked();

    _ref.listen(isUnlockedProvider, this, [this](bool, bool) { rebuild(); });
    _ref.listen(vaultServiceProvider, this, [this](const auto&, const auto&) { rebuild(); });
    _ref.listen(qaFrontmostAppProvider, this, [this](const auto&, const auto&) { rebuild(); });
    _ref.listen(qaFillOriginProvider, this, [this](const auto&, const auto&) { rebuild(); });
    _ref.listen(qaBrowserOriginProvider, this, [this](const auto&, const auto&) { rebuild(); });
    _ref.listen(qaWakeRequestProvider, this,
                [this](const auto&, const auto&) { updateLockedTexts(); });
    // A settled phone answer ends a locked opening, 1.6 s after the status has been shown.
    _ref.listen(remoteApprovalStatusProvider, this,
                [this](const auto&, const std::optional<RemoteApprovalStatus>& next) {
                    updateLockedTexts();
                    if (!next || !isSettled(next->phase) ||
                        next->phase == RemoteApprovalPhase::unlockedHere)
                        return;
                    auto bio = _ref.read(biometricServiceProvider);
                    [](std::shared_ptr<BiometricService> b) -> QCoro::Task<void> {
                        try {
                            co_await b->cancelPendingPrompt();
                        } catch (...) {
                        }
                    }(bio);
                    QPointer<QuickAccessDialog> self(this);
                    QTimer::singleShot(1600, this, [self] {
                        if (self && !self->_ref.read(isUnlockedProvider))
                            self->dismiss();
                    });
                });
    rebuild();

    QTimer::singleShot(0, this, [this] {
        if (locked())
            _password->lineEdit()->setFocus();
        else
            _search->lineEdit()->setFocus();
        maybeAutoBiometric();
        maybeCaptureForegroundApp();
    });
}

QuickAccessDialog::~QuickAccessDialog() = default;

const ui::AppLocalizations& QuickAccessDialog::l10n() const {
    if (const auto* l = ui::AppLocalizations::maybeOf(this))
        return *l;
    return ui::appLocalizationsFor(AppLocale::en);
}

void QuickAccessDialog::dismiss() {
    if (_dismissed)
        return;
    _dismissed = true;
    _totpTimer->stop();
    _detailDebounce->stop();
    _loadingTimer->stop();
    _detailCache.clear();
    emit dismissed();
}

void QuickAccessDialog::setListCurrent(bool current) {
    if (current == _listCurrent)
        return;
    _listCurrent = current;
    if (current)
        rebuild();
}

bool QuickAccessDialog::locked() const {
    return !_ref.read(isUnlockedProvider);
}
QString QuickAccessDialog::query() const {
    return _search->text();
}
bool QuickAccessDialog::commandMode() const {
    return query().startsWith(QLatin1Char('/'));
}

qa::SuggestionContext QuickAccessDialog::context() const {
    return {_ref.read(qaFrontmostAppProvider), _ref.read(qaFillOriginProvider),
            _ref.read(qaBrowserOriginProvider)};
}

QString QuickAccessDialog::footerText() const {
    return _footerHint->text();
}

void QuickAccessDialog::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const VeltoColorScheme& c = velto(this);
    p.fillRect(rect(), c.surface);
    p.setPen(QPen(c.hairline, 0.5));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25));
}

void QuickAccessDialog::buildUnlocked() {
    _unlockedPage = new QWidget(this);
    auto* column = new QVBoxLayout(_unlockedPage);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new QWidget(_unlockedPage);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(14, 10, 14, 10);
    const auto& l = l10n();
    _search = new VeltoInput(
        {.hint = l.pick(QStringLiteral("Search items…"), QStringLiteral("搜索条目…")),
         .leadingIcon = VeltoIcons::search,
         .onChanged =
             [this](const QString&) {
                 _active = 0;
                 _cmdIndex = 0;
                 _reveal = false;
                 rebuild();
             },
         .autocorrect = false},
        bar);
    _search->setObjectName(QStringLiteral("qa.search"));
    _search->lineEdit()->setAccessibleName(
        l.pick(QStringLiteral("Search items"), QStringLiteral("搜索条目")));
    _search->lineEdit()->installEventFilter(this);
    barRow->addWidget(_search, 1);
    auto* generate = new VeltoIconButton(
        VeltoIcons::refresh, [this] { generateAndCopy(); },
        l.pick(QStringLiteral("Generate password and copy"), QStringLiteral("生成密码并复制")), 28,
        bar);
    barRow->addWidget(generate);
    if (_ref.read(qaSetPinnedProvider)) {
        _pin = new VeltoIconButton(VeltoIcons::tag, {}, QString(), 28, bar);
        _pin->setObjectName(QStringLiteral("qa.pin"));
        const auto pinTooltip = [this] {
            _pin->setActive(_pinned);
            _pin->setTooltip(_pinned
                                 ? l10n().pick(QStringLiteral("Unpin"), QStringLiteral("取消固定"))
                                 : l10n().pick(QStringLiteral("Keep on screen"),
                                               QStringLiteral("固定到屏幕上")));
        };
        pinTooltip();
        _pin->setOnPressed([this, pinTooltip] {
            _pinned = !_pinned;
            pinTooltip();
            if (auto set = _ref.read(qaSetPinnedProvider))
                (*set)(_pinned);
        });
        barRow->addWidget(_pin);
    }
    barRow->addWidget(new VeltoIconButton(
        VeltoIcons::external, [this] { openFullApp(); },
        l.pick(QStringLiteral("Open main window"), QStringLiteral("打开主窗口")), 28, bar));
    auto* esc = label(VeltoText::caption, bar);
    esc->setText(QStringLiteral("Esc"));
    barRow->addWidget(esc, 0, Qt::AlignVCenter);
    column->addWidget(bar);
    column->addWidget(buildExtensionBanner(_unlockedPage));

    auto* panes = new QWidget(_unlockedPage);
    auto* paneRow = new QHBoxLayout(panes);
    paneRow->setContentsMargins(0, 0, 0, 0);
    paneRow->setSpacing(0);
    auto* left = new QWidget(panes);
    left->setFixedWidth(kLeftPane);
    auto* leftStack = new QStackedLayout(left);
    _rows = new QaRowsModel(this);
    _list = new QListView(left);
    _list->setObjectName(QStringLiteral("qa.results"));
    _list->setAccessibleName(l.pick(QStringLiteral("Results"), QStringLiteral("结果")));
    _list->setModel(_rows);
    _list->setItemDelegate(new RowDelegate(_rows, _list));
    _list->setFrameShape(QFrame::NoFrame);
    _list->setFocusPolicy(Qt::NoFocus);
    _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    useVeltoScrollBar(_list);
    _list->setUniformItemSizes(false);
    _list->viewport()->setAutoFillBackground(false);
    connect(_list, &QListView::clicked, this,
            [this](const QModelIndex& index) { rowClicked(index.row()); });
    auto* emptyBox = new QWidget(left);
    emptyBox->setObjectName(QStringLiteral("qa.emptyBox"));
    auto* emptyColumn = new QVBoxLayout(emptyBox);
    emptyColumn->setContentsMargins(16, 0, 16, 0);
    _empty = label(VeltoText::rowSubtitle, emptyBox);
    _empty->setObjectName(QStringLiteral("qa.empty"));
    _empty->setAlignment(Qt::AlignCenter);
    _empty->setWrap(true);
    emptyColumn->addStretch(1);
    emptyColumn->addWidget(_empty);
    emptyColumn->addStretch(1);
    leftStack->addWidget(_list);
    leftStack->addWidget(emptyBox);
    paneRow->addWidget(left);
    auto* hairline = new Hairline(panes);
    hairline->setFixedWidth(1);
    paneRow->addWidget(hairline);

    _pane = new QaDetailPane(_ref, panes);
    _pane->setOnCard([this](QaCard card) { cardClicked(card); });
    _pane->setOnOpenAndFill([this] { openAndFill(); });
    _pane->setOnToggleReveal([this] {
        _reveal = !_reveal;
        showDetail();
    });
    paneRow->addWidget(_pane, 1);
    column->addWidget(panes, 1);

    auto* footer = new QWidget(_unlockedPage);
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(14, 8, 14, 8);
    _footerLeft = label(VeltoText::caption, footer);
    _footerLeft->setText(l.pick(QStringLiteral("Tessaro"), QStringLiteral("泰萨罗")) +
                         QStringLiteral(" Quick Access"));
    _footerHint = label(VeltoText::caption, footer);
    _footerHint->setObjectName(QStringLiteral("qa.footer"));
    footerRow->addWidget(_footerLeft);
    footerRow->addStretch(1);
    footerRow->addWidget(_footerHint);
    column->addWidget(footer);
    _stack->addWidget(_unlockedPage);
}

void QuickAccessDialog::buildLocked() {
    _lockedPage = new QWidget(this);
    auto* outer = new QVBoxLayout(_lockedPage);
    // The unlock card is 560 wide with 48 of inset inside the 780-wide panel.
    outer->setContentsMargins((780 - 560) / 2 + 48, 32, (780 - 560) / 2 + 48, 24);
    outer->setSpacing(12);
    const auto& l = l10n();
    auto* logo = new TessaroLogo(72, _lockedPage);
    outer->addWidget(logo, 0, Qt::AlignHCenter);
    auto* name = label(
        [](const VeltoColorScheme& c) {
            return VeltoText::rowTitle(c)
                .withSize(17)
                .withWeight(600)
                .withLetterSpacing(-0.3)
                .withColor(c.textPrimary);
        },
        _lockedPage);
    name->setText(l.pick(QStringLiteral("Tessaro"), QStringLiteral("泰萨罗")));
    name->setAlignment(Qt::AlignHCenter);
    outer->addWidget(name);
    outer->addWidget(buildGrantLine(_lockedPage), 0, Qt::AlignHCenter);
    // The request that woke the panel, in a soft strip with a shield.
    _wakeStrip = new WakeStrip(_lockedPage);
    auto* strip = new QHBoxLayout(_wakeStrip);
    strip->setContentsMargins(40, 10, 12, 10);
    _wakeLine = label(
        [](const VeltoColorScheme& c) {
            return VeltoText::rowSubtitle(c).withColor(c.textPrimary);
        },
        _wakeStrip);
    _wakeLine->setObjectName(QStringLiteral("qa.wake"));
    _wakeLine->setWrap(true);
    strip->addWidget(_wakeLine, 1);
    _statusLine = label(VeltoText::rowSubtitle, _lockedPage);
    _statusLine->setObjectName(QStringLiteral("qa.remoteStatus"));
    _statusLine->setWrap(true);
    outer->addWidget(_wakeStrip);
    outer->addWidget(_statusLine);

    auto* unlockButton =
        new UnlockAction([this] { unlock(); }, [this] { return _busy; }, _lockedPage);
    unlockButton->setAccessibleName(l.pick(QStringLiteral("Unlock"), QStringLiteral("解锁")));
    _unlockAction = unlockButton;
    _password =
        new VeltoInput({.hint = l.pick(QStringLiteral("Master password"), QStringLiteral("主密码")),
                        .leadingIcon = VeltoIcons::lock,
                        .suffix = unlockButton,
                        .monospace = true,
                        .obscure = true,
                        .large = true,
                        .onChanged =
                            [this](const QString&) {
                                if (_error) {
                                    _error.reset();
                                    updateLockedTexts();
                                }
                            },
                        .autocorrect = false,
                        .onSubmitted = [this](const QString&) { unlock(); }},
                       _lockedPage);
    _password->setObjectName(QStringLiteral("qa.password"));
    _password->lineEdit()->setAccessibleName(
        l.pick(QStringLiteral("Master password"), QStringLiteral("主密码")));
    _password->lineEdit()->installEventFilter(this);
    outer->addWidget(_password);
    _errorLine = label(
        [](const VeltoColorScheme& c) { return VeltoText::rowSubtitle(c).withColor(c.danger); },
        _lockedPage);
    _errorLine->setObjectName(QStringLiteral("qa.error"));
    _errorLine->setWrap(true);
    outer->addWidget(_errorLine);
    _bioButton = new VeltoIconButton(
        VeltoIcons::fingerprint,
        [this] {
            if (_busy)
                return;
            if (_capability.enabledForVault)
                biometricUnlock();
            else
                toast(l10n().pick(
                    QStringLiteral("This vault hasn't enabled Touch ID yet. Unlock with your "
                                   "master password, then enable it in Settings → Security."),
                    QStringLiteral(
                        "此保险库还没启用 Touch ID,请先用主密码解锁后到 设置 → 安全 里开启。")));
        },
        QStringLiteral("Touch ID"), 44, _lockedPage);
    outer->addWidget(_bioButton, 0, Qt::AlignHCenter);
    _bioCaption = label(VeltoText::caption, _lockedPage);
    _bioCaption->setAlignment(Qt::AlignHCenter);
    _bioCaption->setWrap(true);
    outer->addWidget(_bioCaption);
    outer->addStretch(1);
    _stack->addWidget(_lockedPage);

    // Both flags count as false until the capability is known.
    QPointer<QuickAccessDialog> self(this);
    [](QPointer<QuickAccessDialog> self) -> QCoro::Task<void> {
        try {
            auto service = self->_ref.read(biometricServiceProvider);
            const BiometricCapability cap = co_await service->capability();
            if (self) {
                self->_capability = cap;
                self->updateLockedTexts();
            }
        } catch (...) {
        }
    }(self);
    updateLockedTexts();
}

// Between the search bar and the panes: an invitation to install the browser extension where
// a browser lacks our native-messaging host (only the frontmost one's when a browser is in front).
QWidget* QuickAccessDialog::buildExtensionBanner(QWidget* parent) {
    auto* banner = new WakeStrip(parent);
    banner->setObjectName(QStringLiteral("qa.extensionBanner"));
    auto* row = new QHBoxLayout(banner);
    row->setContentsMargins(40, 6, 12, 6);
    auto* text = label(
        [](const VeltoColorScheme& c) {
            return VeltoText::rowSubtitle(c).withColor(c.textPrimary);
        },
        banner);
    text->setElide(true);
    row->addWidget(text, 1);
    auto* guide =
        new VeltoButton(l10n().pick(QStringLiteral("Setup guide"), QStringLiteral("查看安装指南")),
                        {}, {.size = VeltoButtonSize::sm}, banner);
    guide->setObjectName(QStringLiteral("qa.setupGuide"));
    row->addWidget(guide);
    banner->hide();
    const auto refresh = [this, banner, text, guide] {
        const auto statuses = _ref.read(browserStatusesProvider).valueIfData();
        const auto app = _ref.read(qaFrontmostAppProvider);
        const QList<BrowserKind> browsers =
            statuses ? qa::extensionCandidates(*statuses, app ? qa::browserOf(*app) : std::nullopt)
                     : QList<BrowserKind>();
        banner->setVisible(!browsers.isEmpty());
        text->setText(qa::extensionBannerText(l10n(), browsers));
        guide->setOnPressed([this, browsers] { showInstallGuide(browsers); });
    };
    _ref.listen(browserStatusesProvider, banner,
                [refresh](const auto&, const auto&) { refresh(); });
    _ref.listen(qaFrontmostAppProvider, banner, [refresh](const auto&, const auto&) { refresh(); });
    refresh();
    return banner;
}

QCoro::Task<void> QuickAccessDialog::showInstallGuide(QList<BrowserKind> browsers) {
    QPointer<QuickAccessDialog> self(this);
    const auto& l = l10n();
    // What an awaited call takes is named first: g++ 12 can destroy a temporary made in the
    // awaiting expression a second time once the coroutine resumes (so throughout this file).
    const QString confirm = l.pick(QStringLiteral("Got it"), QStringLiteral("知道了"));
    const QString message = qa::installGuideMessage(l);
    const QString title = qa::installGuideTitle(l, browsers);
    const ConfirmDialogOptions options{
        .cancelLabel = l.pick(QStringLiteral("Later"), QStringLiteral("稍后再说")),
        .icon = VeltoIcons::shield,
        .tone = HintToneSeed::info};
    co_await ConfirmDialog::show(this, confirm, message, title, options);
    // Detected again, so the banner goes once the host manifest exists.
    if (self)
        self->_ref.invalidate(browserStatusesProvider);
}

QCoro::Task<void> QuickAccessDialog::loadGrant(QPointer<QuickAccessDialog> self,
                                               QPointer<QWidget> line, QPointer<VeltoLabel> text) {
    std::optional<RemoteGrant> grant;
    try {
        auto service = self->_ref.read(remoteApprovalServiceProvider);
        grant = co_await service->activeGrantHere();
    } catch (...) {
    }
    if (!self || !line || !text)
        co_return;
    line->setVisible(grant.has_value());
    if (grant)
        text->setText(
            self->l10n()
                .pick(QStringLiteral("%1 allowed · %2 min left"),
                      QStringLiteral("已放行 %1 · 剩 %2 分钟"))
                .arg(grant->client)
                .arg(qa::grantMinutesLeft(grant->expiresAt, QDateTime::currentDateTime())));
}

// A phone grant running on this desktop: who, how long, and "Lock now" (polled every 5 s).
QWidget* QuickAccessDialog::buildGrantLine(QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setObjectName(QStringLiteral("qa.grant"));
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* text = label(VeltoText::rowSubtitle, line);
    text->setObjectName(QStringLiteral("qa.grantText"));
    row->addWidget(text);
    auto* end = new VeltoButton(
        l10n().pick(QStringLiteral("Lock now"), QStringLiteral("立即锁定")), {},
        {.variant = VeltoButtonVariant::secondary, .size = VeltoButtonSize::sm}, line);
    row->addWidget(end);
    line->hide();
    QPointer<QuickAccessDialog> self(this);
    QPointer<QWidget> shownLine(line);
    QPointer<VeltoLabel> shownText(text);
    const auto load = [self, shownLine, shownText] { loadGrant(self, shownLine, shownText); };
    end->setOnPressed([self, shownLine, shownText] {
        if (!self)
            return;
        [](QPointer<QuickAccessDialog> d, QPointer<QWidget> l,
           QPointer<VeltoLabel> t) -> QCoro::Task<void> {
            try {
                auto remote = d->_ref.read(remoteApprovalServiceProvider);
                co_await remote->endGrantHere();
            } catch (...) {
            }
            if (d)
                co_await loadGrant(d, l, t);
        }(self, shownLine, shownText);
    });
    auto* poll = new QTimer(line);
    poll->setInterval(5000);
    connect(poll, &QTimer::timeout, line, load);
    poll->start();
    load();
    return line;
}

void QuickAccessDialog::updateLockedTexts() {
    if (!_lockedPage)
        return;
    const auto& l = l10n();
    const auto wake = _ref.read(qaWakeRequestProvider);
    const auto status = _ref.read(remoteApprovalStatusProvider);
    _wakeStrip->setVisible(wake.has_value());
    if (wake)
        _wakeLine->setText(qa::wakeSentence(l, wake->wakeClient, wake->wakeRequest));
    _statusLine->setVisible(wake.has_value() && status.has_value());
    if (wake && status)
        _statusLine->setText(qa::remoteStatusText(l, *status, _awayFromDesk, this));
    if (_unlockAction)
        _unlockAction->update();
    _errorLine->setVisible(_error.has_value());
    _errorLine->setText(_error.value_or(QString()));
    _password->setError(_error.has_value());
    _bioButton->setVisible(_capability.hardwareAvailable);
    if (!_capability.hardwareAvailable)
        _bioCaption->setText(l.pick(QStringLiteral("Your master password is required to unlock."),
                                    QStringLiteral("需要您的主密码以解锁。")));
    else
        _bioCaption->setText(
            _capability.enabledForVault
                ? QString()
                : l.pick(QStringLiteral(
                             "Your master password is required before Touch ID can be used."),
                         QStringLiteral("需要您的主密码以使用 Touch ID。")));
    _bioCaption->setVisible(!_bioCaption->text().isEmpty());
}

void QuickAccessDialog::rebuild() {
    if (_dismissed)
        return;
    const bool isLocked = locked();
    if (isLocked != _lockedShown || _stack->currentWidget() == nullptr) {
        _lockedShown = isLocked;
        if (isLocked && !_lockedPage)
            buildLocked();
        _stack->setCurrentWidget(isLocked ? _lockedPage : _unlockedPage);
        if (isLocked)
            _password->lineEdit()->setFocus();
    }
    if (isLocked)
        return;
    const auto& l = l10n();
    const QString q = query();
    const qa::SuggestionContext ctx = context();
    if (commandMode()) {
        _results.clear();
        _suggestedCount = 0;
        _commands = qa::filteredCommands(l, q);
        if (_cmdIndex >= _commands.size())
            _cmdIndex = std::max<int>(0, int(_commands.size()) - 1);
        QList<QaRowsModel::Row> rows;
        for (QaCmd cmd : _commands)
            rows << QaRowsModel::Row{qa::commandLabel(l, cmd),
                                     QStringLiteral("/") + qa::commandKeyword(cmd), iconOf(cmd),
                                     false, cmd == QaCmd::remove};
        _rows->setRows(rows, _cmdIndex);
        _empty->setText(
            l.pick(QStringLiteral("No matching command"), QStringLiteral("无匹配命令")));
    } else {
        _commands.clear();
        VaultFilter filter;
        filter.query = q;
        auto vault = _ref.notifier(vaultServiceProvider);
        auto usage = _ref.read(usageStatsServiceProvider);
        const QList<VaultItem> ranked =
            qa::ranked(vault->state(), filter, *usage, QDateTime::currentMSecsSinceEpoch());
        auto [ordered, count] = qa::applySuggestions(ranked, q, ctx);
        _results = std::move(ordered);
        _suggestedCount = count;
        QList<QaRowsModel::Row> rows;
        const bool header = _suggestedCount > 0 && (ctx.frontmost || ctx.fillOrigin);
        if (header)
            rows << QaRowsModel::Row{
                l.pick(QStringLiteral("Suggestions – %1"), QStringLiteral("建议 – %1"))
                    .arg(qa::suggestionSourceLabel(ctx)),
                QString(), VeltoIcons::login, true, false};
        for (const VaultItem& item : _results)
            rows << QaRowsModel::Row{
                item.title, item.username.value_or(QString()), VeltoIcons::login, false,
                false,      ui::categoryKeyOf(item.kind)};
        _rows->setRows(rows, _active < _results.size() ? _active + (header ? 1 : 0) : -1);
        if (_active < _results.size())
            _list->scrollTo(_rows->index(_active + (header ? 1 : 0)),
                            QAbstractItemView::PositionAtCenter);
        _empty->setText(qa::emptyListText(l, q));
        if (_active < _results.size()) {
            _lastItem = _results.at(_active);
            if (_lastItem->id != _detailId)
                scheduleDetail(*_lastItem);
        }
        // Exactly one suggestion for the page to fill: fill it, once per opening.
        if (!_autoFilled && _listCurrent && _suggestedCount == 1 && q.isEmpty() && ctx.fillOrigin) {
            _autoFilled = true;
            QPointer<QuickAccessDialog> self(this);
            const VaultItem first = _results.first();
            QTimer::singleShot(0, this, [self, first] {
                if (self)
                    self->fillIntoPageAndClose(first, QStringLiteral("all"));
            });
        }
    }
    const bool none = _rows->rowCount() == 0;
    static_cast<QStackedLayout*>(_list->parentWidget()->layout())
        ->setCurrentWidget(none ? _empty->parentWidget() : static_cast<QWidget*>(_list));
    _footerHint->setText(qa::footerHint(l, commandMode(), ctx));
    showDetail();
}

void QuickAccessDialog::scheduleDetail(const VaultItem& item) {
    if (_detailId == item.id)
        return;
    _detailId = item.id;
    _detailDebounce->disconnect();
    connect(_detailDebounce, &QTimer::timeout, this, [this, item] {
        if (!_dismissed)
            fetchDetail(item);
    });
    _detailDebounce->start();
}

void QuickAccessDialog::loadDetailNow(const VaultItem& item) {
    if (_detailId == item.id)
        return;
    _detailId = item.id;
    _detailDebounce->stop();
    fetchDetail(item);
}

QCoro::Task<void> QuickAccessDialog::fetchDetail(VaultItem item) {
    if (_dismissed)
        co_return;
    _totpTimer->stop();
    _loadingTimer->stop();
    // One fetch per item version while the panel is open.
    const QString key = item.id + QLatin1Char('#') + QString::number(item.version);
    std::optional<VaultItem> loaded;
    QPointer<QuickAccessDialog> self(this);
    if (auto it = _detailCache.find(key); it != _detailCache.end()) {
        loaded = *it;
    } else {
        _loadingTimer->disconnect();
        connect(_loadingTimer, &QTimer::timeout, this, [this, id = item.id] {
            if (!_dismissed && _detailId == id) {
                _detailLoading = true;
                showDetail();
            }
        });
        _loadingTimer->start();
        try {
            auto vault = _ref.notifier(vaultServiceProvider);
            loaded = co_await vault->fetchDetail(item.id);
        } catch (const std::exception& e) {
            platform::debugLog(QStringLiteral("[Tessaro][qa] detail failed: ") +
                               platform::errorText(e));
        }
        if (!self)
            co_return;
        self->_loadingTimer->stop();
        if (loaded)
            self->_detailCache.insert(key, *loaded);
    }
    if (self->_dismissed || self->_detailId != item.id)
        co_return;  // cached, but no longer wanted
    self->_detail = loaded;
    self->_detailLoading = false;
    self->_totp.reset();
    self->showDetail();
    if (loaded && !loaded->totp.value_or(QString()).isEmpty()) {
        const QString secret = *loaded->totp;
        co_await self->refreshTotp(secret);
    }
}

QCoro::Task<void> QuickAccessDialog::refreshTotp(QString secret) {
    QPointer<QuickAccessDialog> self(this);
    try {
        auto totp = _ref.read(totpServiceProvider);
        const TotpResult code = co_await totp->generate(secret);
        // Only for the secret still shown: a late answer never shows another item's code.
        if (!self || self->_dismissed || !self->_detail || self->_detail->totp != secret)
            co_return;
        self->_totp = code;
        self->showDetail();
        self->_totpTimer->start(qa::codeRefreshDelayMs(code.secondsRemaining));
    } catch (const std::exception& e) {
        // The code shown stays; refreshing ends.
        platform::debugLog(QStringLiteral("[Tessaro][qa] code failed: ") + platform::errorText(e));
    }
}

void QuickAccessDialog::showDetail() {
    const std::optional<VaultItem> item =
        commandMode()
            ? _lastItem
            : (_active < _results.size() ? std::optional(_results.at(_active)) : std::nullopt);
    _pane->show({.item = item,
                 .record = _detail,
                 .loading = _detailLoading,
                 .totp = _totp,
                 .reveal = _reveal});
}

bool QuickAccessDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && !_dismissed) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape) {
            dismiss();
            return true;
        }
        if (_search && watched == _search->lineEdit())
            return handleKey(key->key());
    }
    return QWidget::eventFilter(watched, event);
}

bool QuickAccessDialog::handleKey(int key) {
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    if (commandMode()) {
        if (key == Qt::Key_Down || key == Qt::Key_Up) {
            if (!_commands.isEmpty()) {
                _cmdIndex = std::clamp(_cmdIndex + (key == Qt::Key_Down ? 1 : -1), 0,
                                       int(_commands.size()) - 1);
                rebuild();
            }
            return true;
        }
        if (enter) {
            if (_cmdIndex < _commands.size())
                runCommand(_commands.at(_cmdIndex));
            return true;
        }
        return false;
    }
    if (key == Qt::Key_Down || key == Qt::Key_Up) {
        if (!_results.isEmpty()) {
            _active =
                std::clamp(_active + (key == Qt::Key_Down ? 1 : -1), 0, int(_results.size()) - 1);
            _reveal = false;
            rebuild();
        }
        return true;
    }
    if (enter) {
        if (_results.isEmpty() || _active >= _results.size())
            return false;
        const VaultItem item = _results.at(_active);
        if (_ref.read(qaFillOriginProvider))
            fillIntoPageAndClose(item, QStringLiteral("all"));
        else
            copyPasswordAndClose(item);
        return true;
    }
    return false;
}

void QuickAccessDialog::rowClicked(int row) {
    if (commandMode()) {
        if (row >= 0 && row < _commands.size())
            runCommand(_commands.at(row));
        return;
    }
    const int index = row - (_rows->hasHeader() ? 1 : 0);
    if (index < 0 || index >= _results.size())
        return;
    const VaultItem item = _results.at(index);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const bool twice = _lastTapId == item.id && _lastTapAt > 0 && now - _lastTapAt < 300;
    _lastTapId = item.id;
    _lastTapAt = now;
    if (twice) {
        _lastTapId.reset();
        if (_ref.read(qaFillOriginProvider))
            fillIntoPageAndClose(item, QStringLiteral("all"));
        else
            copyPasswordAndClose(item);
        return;
    }
    _active = index;
    _reveal = false;
    loadDetailNow(item);
    rebuild();
}

void QuickAccessDialog::cardClicked(QaCard card) {
    if (!_detail || _dismissed)
        return;
    const VaultItem record = *_detail;
    const auto& l = l10n();
    const bool fill = _ref.read(qaFillOriginProvider).has_value();
    switch (card) {
        case QaCard::website:
            if (!record.urls.isEmpty())
                copyValueAndClose(record.urls.first(), qa::websiteCardLabel(l, 1), record.id);
            return;
        case QaCard::username:
            if (fill)
                fillIntoPageAndClose(record, QStringLiteral("username"));
            else
                copyValueAndClose(record.username.value_or(QString()),
                                  l.pick(QStringLiteral("Username"), QStringLiteral("用户名")),
                                  record.id);
            return;
        case QaCard::password:
            if (fill)
                fillIntoPageAndClose(record, QStringLiteral("password"));
            else
                copyValueAndClose(record.password.value_or(QString()),
                                  l.pick(QStringLiteral("Password"), QStringLiteral("密码")),
                                  record.id);
            return;
        case QaCard::code:
            if (_totp)
                copyValueAndClose(_totp->code,
                                  l.pick(QStringLiteral("Code"), QStringLiteral("验证码")),
                                  record.id);
            return;
        case QaCard::notes:
            copyValueAndClose(record.notes.value_or(QString()),
                              l.pick(QStringLiteral("Notes"), QStringLiteral("备注")), record.id);
            return;
    }
}

QCoro::Task<void> QuickAccessDialog::openAndFill() {
    const std::optional<VaultItem> shown =
        commandMode()
            ? _lastItem
            : (_active < _results.size() ? std::optional(_results.at(_active)) : std::nullopt);
    // Nothing until the record shown is the item's.
    if (!_detail || !shown || _detail->id != shown->id)
        co_return;
    const VaultItem record = *_detail;
    const auto& l = l10n();
    if (record.urls.isEmpty()) {
        toast(l.pick(QStringLiteral("This item has no website to open"),
                     QStringLiteral("该条目没有网址,无法打开")));
        co_return;
    }
    const QString first = record.urls.first();
    // Only web addresses are opened or filled; the fill is for the page's origin.
    const std::optional<QUrl> target = ui::itemUrlTarget(first);
    if (!target) {
        toast(
            l.pick(QStringLiteral("Invalid website address: %1"), QStringLiteral("网址格式无效:%1"))
                .arg(first));
        co_return;
    }
    QPointer<QuickAccessDialog> self(this);
    try {
        auto bridge = _ref.read(autofillBridgeServiceProvider);
        const QString origin = target
                                   ->adjusted(QUrl::RemovePath | QUrl::RemoveQuery |
                                              QUrl::RemoveFragment | QUrl::RemoveUserInfo)
                                   .toString();
        const std::optional<QString> anyField;
        co_await bridge->enqueueAutofill(record.id, origin, anyField);
    } catch (const std::exception& e) {
        if (self)
            self->toast(ui::friendlyError(e, {.context = QStringLiteral("autofill"), .ctx = self}));
        co_return;
    }
    if (!self)
        co_return;
    bool opened = false;
    try {
        opened = self->_ref.read(ui::itemUrlOpenerProvider)(*target);
    } catch (const std::exception& e) {
        self->toast(ui::friendlyError(e, {.context = QStringLiteral("open url"), .ctx = self}));
        co_return;
    }
    if (!opened) {
        self->toast(l.pick(QStringLiteral("Could not open your default browser"),
                           QStringLiteral("无法打开默认浏览器")));
        co_return;
    }
    self->dismiss();
}

QCoro::Task<void> QuickAccessDialog::moveToTrash(VaultItem item) {
    QPointer<QuickAccessDialog> self(this);
    const auto& l = l10n();
    const QString confirm = l.pick(QStringLiteral("Move to Trash"), QStringLiteral("移到回收站"));
    const QString message =
        l.pick(QStringLiteral("\"%1\" will be moved to Trash. You can restore it under Settings → "
                              "Trash (auto-deleted after 30 days). Continue?"),
               QStringLiteral(
                   "「%1」将移到回收站,可在「设置 → 回收站」恢复(30 天后永久删除)。继续吗?"))
            .arg(item.title);
    const QString title = l.pick(QStringLiteral("Move to Trash"), QStringLiteral("移到回收站"));
    const ConfirmDialogOptions options{
        .dangerConfirm = true, .icon = VeltoIcons::trash, .tone = HintToneSeed::danger};
    const std::optional<bool> confirmed =
        co_await ConfirmDialog::show(this, confirm, message, title, options);
    if (!self || confirmed != true)
        co_return;
    auto vault = self->_ref.notifier(vaultServiceProvider);
    vault->deleteItem(item.id);
    QWidget* root = self->window();
    self->dismiss();
    ToastManager::show(root,
                       l.pick(QStringLiteral("Moved to Trash"), QStringLiteral("已移到回收站")),
                       {.actionLabel = l.pick(QStringLiteral("Undo"), QStringLiteral("撤销")),
                        .durationMs = 5000,
                        .icon = VeltoIcons::trash,
                        .onAction = [vault, id = item.id] { vault->restore(id); }});
}

QCoro::Task<std::optional<VaultItem>> QuickAccessDialog::record(VaultItem item) {
    if (_detail && _detail->id == item.id) {
        // A copy: a Task moves from what co_return names, and the record stays shown.
        std::optional<VaultItem> shown = _detail;
        co_return shown;
    }
    try {
        auto vault = _ref.notifier(vaultServiceProvider);
        std::optional<VaultItem> loaded = co_await vault->fetchDetail(item.id);
        co_return loaded;
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<void> QuickAccessDialog::copyPasswordAndClose(VaultItem item) {
    QPointer<QuickAccessDialog> self(this);
    const std::optional<VaultItem> whole = co_await record(item);
    if (!self)
        co_return;
    QString password = whole ? whole->password.value_or(QString()) : QString();
    if (password.isEmpty())
        password = item.password.value_or(QString());
    if (!password.isEmpty()) {
        try {
            const std::optional<QString> itemId = item.id;
            co_await ui::copySensitiveWithToast(self, self->_ref, item.title, password, itemId);
        } catch (const std::exception& e) {
            platform::debugLog(QStringLiteral("[Tessaro][qa] copy failed: ") +
                               platform::errorText(e));
        }
    }
    if (self)
        self->dismiss();
}

QCoro::Task<void> QuickAccessDialog::fillIntoPageAndClose(VaultItem item, QString field) {
    QPointer<QuickAccessDialog> self(this);
    const auto origin = _ref.read(qaFillOriginProvider);
    const auto host = _ref.read(qaBrowserOriginProvider);
    if (origin) {
        if (host && !host->isEmpty() && qa::sameSite(item, *host)) {
            try {
                auto bridge = _ref.read(autofillBridgeServiceProvider);
                const QString& fillOrigin = *origin;
                const std::optional<QString> fillField = field;
                co_await bridge->enqueueAutofill(item.id, fillOrigin, fillField);
            } catch (const std::exception& e) {
                platform::debugLog(QStringLiteral("[Tessaro][qa] autofill failed: ") +
                                   platform::errorText(e));
                if (self)
                    self->toast(
                        ui::friendlyError(e, {.context = QStringLiteral("autofill"), .ctx = self}));
                co_return;
            }
            if (self)
                self->dismiss();
            co_return;
        }
        toast(l10n().pick(
            QStringLiteral(
                "This login is for a different site, so it can't be filled here. Password copied."),
            QStringLiteral("这个账号的网址和当前网站不一致,不能直接填入,已复制密码")));
    }
    co_await copyPasswordAndClose(item);
}

QCoro::Task<void> QuickAccessDialog::copyValueAndClose(QString value, QString labelText,
                                                       std::optional<QString> id) {
    QPointer<QuickAccessDialog> self(this);
    try {
        co_await ui::copySensitiveWithToast(this, _ref, labelText, value, id);
    } catch (const std::exception& e) {
        platform::debugLog(QStringLiteral("[Tessaro][qa] copy failed: ") + platform::errorText(e));
    }
    if (self)
        self->dismiss();
}

QCoro::Task<void> QuickAccessDialog::runCommand(QaCmd cmd) {
    QPointer<QuickAccessDialog> self(this);
    const auto& l = l10n();
    if (!_lastItem) {
        toast(l.pick(QStringLiteral("Pick an item first, then type a command"),
                     QStringLiteral("请先选择一个条目,再输入命令")));
        co_return;
    }
    const VaultItem item = *_lastItem;
    switch (cmd) {
        case QaCmd::copyUser: {
            const auto whole = co_await record(item);
            if (!self)
                co_return;
            QString user = whole ? whole->username.value_or(QString()) : QString();
            if (user.isEmpty())
                user = item.username.value_or(QString());
            if (user.isEmpty()) {
                self->toast(l.pick(QStringLiteral("This item has no username"),
                                   QStringLiteral("该条目没有用户名")));
            } else {
                const QString what = l.pick(QStringLiteral("Username"), QStringLiteral("用户名"));
                const std::optional<QString> itemId = item.id;
                co_await self->copyValueAndClose(user, what, itemId);
            }
            co_return;
        }
        case QaCmd::copyPass:
            co_await copyPasswordAndClose(item);
            co_return;
        case QaCmd::copyTotp: {
            QString code = _totp && _totp->secondsRemaining > 2 && _detail && _detail->id == item.id
                               ? _totp->code
                               : QString();
            if (code.isEmpty()) {
                const auto whole = co_await record(item);
                if (!self)
                    co_return;
                QString secret = whole ? whole->totp.value_or(QString()) : QString();
                if (secret.isEmpty())
                    secret = item.totp.value_or(QString());
                if (!secret.isEmpty()) {
                    try {
                        auto totp = self->_ref.read(totpServiceProvider);
                        code = (co_await totp->generate(secret)).code;
                    } catch (...) {
                        if (self && self->_totp)
                            code = self->_totp->code;
                    }
                }
            }
            if (!self)
                co_return;
            if (code.isEmpty()) {
                self->toast(l.pick(QStringLiteral("This item has no code (TOTP)"),
                                   QStringLiteral("该条目没有验证码 (TOTP)")));
            } else {
                const QString what = l.pick(QStringLiteral("Code"), QStringLiteral("验证码"));
                const std::optional<QString> itemId = item.id;
                co_await self->copyValueAndClose(code, what, itemId);
            }
            co_return;
        }
        case QaCmd::copyUrl: {
            const auto whole = co_await record(item);
            if (!self)
                co_return;
            const QStringList urls = whole && !whole->urls.isEmpty() ? whole->urls : item.urls;
            if (urls.isEmpty()) {
                self->toast(l.pick(QStringLiteral("This item has no website"),
                                   QStringLiteral("该条目没有网址")));
            } else {
                const QString& url = urls.first();
                const QString what = l.pick(QStringLiteral("Website"), QStringLiteral("网址"));
                const std::optional<QString> itemId = item.id;
                co_await self->copyValueAndClose(url, what, itemId);
            }
            co_return;
        }
        case QaCmd::edit: {
            auto open = _ref.read(qaOpenMainAppProvider);
            dismiss();
            if (open) {
                const std::optional<QString> itemId = item.id;
                co_await (*open)(itemId);
            } else {
                _ref.set(selectedItemIdProvider, std::optional<QString>(item.id));
                _ref.set(editingItemIdProvider, std::optional<QString>(item.id));
            }
            co_return;
        }
        case QaCmd::favorite: {
            _ref.notifier(vaultServiceProvider)->toggleFavorite(item.id);
            toast(item.favorite ? l.pick(QStringLiteral("Removed from favorites"),
                                         QStringLiteral("已取消收藏"))
                                : l.pick(QStringLiteral("Favorited"), QStringLiteral("已收藏")));
            dismiss();
            co_return;
        }
        case QaCmd::remove:
            co_await moveToTrash(item);
            co_return;
        case QaCmd::share:
            // Sharing is a dialog of the main window; the panel hands the item over to it.
            {
                auto open = _ref.read(qaOpenMainAppProvider);
                dismiss();
                if (open) {
                    const std::optional<QString> itemId = item.id;
                    co_await (*open)(itemId);
                }
            }
            co_return;
    }
}

QCoro::Task<void> QuickAccessDialog::generateAndCopy() {
    QPointer<QuickAccessDialog> self(this);
    try {
        auto generator = _ref.read(passwordGeneratorServiceProvider);
        const PasswordGenOptions defaults{};
        const GeneratedPassword generated = co_await generator->generate(defaults);
        const QString password = generated.value;
        if (!self)
            co_return;
        const QString what =
            self->l10n().pick(QStringLiteral("Generated password"), QStringLiteral("生成的密码"));
        const std::optional<QString> noItem;
        co_await ui::copySensitiveWithToast(self, self->_ref, what, password, noItem);
    } catch (const std::exception& e) {
        if (self)
            self->toast(ui::friendlyError(e, {.context = QStringLiteral("generate"), .ctx = self}));
    }
}

void QuickAccessDialog::openFullApp() {
    auto open = _ref.read(qaOpenMainAppProvider);
    dismiss();
    if (open)
        (*open)(std::nullopt);
}

void QuickAccessDialog::toast(const QString& message) {
    ToastManager::show(this, message);
}

QCoro::Task<void> QuickAccessDialog::unlock() {
    if (_password->text().isEmpty() || _busy)
        co_return;
    QPointer<QuickAccessDialog> self(this);
    _error.reset();
    _busy = true;
    updateLockedTexts();
    const QString password = _password->text();
    auto auth = _ref.notifier(authServiceProvider);
    bool ok = false;
    try {
        co_await auth->unlock(password);
        ok = true;
    } catch (...) {
    }
    if (!self)
        co_return;
    if (ok) {
        self->_ref.set(isUnlockedProvider, true);
        self->_password->setText(QString());
        self->afterUnlock();
    } else {
        const AuthState state = auth->state();
        if (const auto* e = std::get_if<AuthError>(&state))
            self->_error = self->l10n().isChinese()
                               ? friendlyMessage(e->kind, e->message)
                               : self->l10n().pick(
                                     QStringLiteral("Unlock failed. Please try again."), QString());
        else
            self->_error = self->l10n().pick(QStringLiteral("Unlock failed. Please try again."),
                                             QStringLiteral("解锁失败,请重试。"));
        self->_password->lineEdit()->setFocus();
    }
    self->_busy = false;
    self->updateLockedTexts();
}

QCoro::Task<void> QuickAccessDialog::biometricUnlock() {
    QPointer<QuickAccessDialog> self(this);
    _error.reset();
    _busy = true;
    updateLockedTexts();
    const auto wake = _ref.read(qaWakeRequestProvider);
    std::optional<QString> reason;
    if (wake)
        reason = qa::wakeSentence(l10n(), wake->wakeClient, wake->wakeRequest);
    const QString failedText =
        l10n().pick(QStringLiteral("Biometric unlock failed — please use your master password"),
                    QStringLiteral("生物识别解锁失败,请使用主密码"));
    std::optional<BiometricUnlockResult> result;
    try {
        auto bio = _ref.read(biometricServiceProvider);
        result = co_await bio->unlockDetailed(reason);
    } catch (...) {
    }
    if (!self)
        co_return;
    if (result == BiometricUnlockResult::success) {
        self->_ref.set(isUnlockedProvider, true);
        self->_password->setText(QString());
        self->afterUnlock();
    } else {
        if (result == BiometricUnlockResult::invalidated)
            self->_error = self->l10n().pick(
                QStringLiteral("Touch ID was reset (due to a system or app update) — unlock with "
                               "your master password, then re-enable it in Settings."),
                QStringLiteral("Touch ID 已重置(系统或应用更新导致)— 请用主密码解锁,然后到 设置 → "
                               "Touch ID 解锁 重新开启"));
        else if (result != BiometricUnlockResult::canceled)
            self->_error = failedText;
        self->_password->lineEdit()->setFocus();
    }
    self->_busy = false;
    self->updateLockedTexts();
}

void QuickAccessDialog::afterUnlock() {
    QPointer<QuickAccessDialog> self(this);
    // The list was dropped with the lock; the search view needs it again.
    [](std::shared_ptr<VaultService> vault) -> QCoro::Task<void> {
        try {
            co_await vault->refresh();
        } catch (const std::exception& e) {
            platform::debugLog(QStringLiteral("[Tessaro][qa] reload failed: ") +
                               platform::errorText(e));
        }
    }(_ref.notifier(vaultServiceProvider));
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->_search->lineEdit()->setFocus();
    });
}

QCoro::Task<double> QuickAccessDialog::systemIdleSeconds() {
    try {
        auto host = _ref.read(hostMessengerProvider);
        const platform::HostChannel channel(host, QStringLiteral("local.tessaro.qa_idle"));
        const QString method = QStringLiteral("idleSeconds");
        const QVariant noArgs;
        const QVariant seconds = co_await channel.invokeMethod(method, noArgs);
        co_return seconds.isNull() ? 0.0 : seconds.toDouble();
    } catch (...) {
        co_return 0.0;
    }
}

QCoro::Task<void> QuickAccessDialog::maybeAutoBiometric() {
    QPointer<QuickAccessDialog> self(this);
    if (!locked())
        co_return;
    if (_ref.read(qaWakeRequestProvider)) {
        const double idle = co_await systemIdleSeconds();
        if (!self)
            co_return;
        if (self->_ref.read(qaWakeRequestProvider) && idle > 120) {
            self->_awayFromDesk = true;
            self->updateLockedTexts();
            co_return;
        }
    }
    try {
        auto remote = self->_ref.read(remoteApprovalServiceProvider);
        const auto grant = co_await remote->activeGrantHere();
        if (grant || !self || !self->locked())
            co_return;
        auto bio = self->_ref.read(biometricServiceProvider);
        const BiometricCapability cap = co_await bio->capability();
        if (!self || !self->locked())
            co_return;
        if (cap.hardwareAvailable && cap.enabledForVault)
            co_await self->biometricUnlock();
    } catch (...) {
    }
}

QCoro::Task<void> QuickAccessDialog::maybeCaptureForegroundApp() {
    QPointer<QuickAccessDialog> self(this);
    if (!_ref.read(qaFrontmostAppProvider)) {
        try {
            auto service = _ref.read(foregroundAppServiceProvider);
            const std::optional<ForegroundApp> app = co_await service->capture();
            if (!self)
                co_return;
            if (app)
                self->_ref.set(qaFrontmostAppProvider, app);
        } catch (...) {
        }
        if (!self)
            co_return;
    }
    co_await self->maybeAskBrowserForOrigin();
}

QCoro::Task<void> QuickAccessDialog::maybeAskBrowserForOrigin() {
    QPointer<QuickAccessDialog> self(this);
    if (const auto origin = _ref.read(qaFillOriginProvider)) {
        const QString host = qa::hostOf(*origin);
        if (!host.isEmpty())
            _ref.set(qaBrowserOriginProvider, std::optional<QString>(host));
        co_return;
    }
    const auto app = _ref.read(qaFrontmostAppProvider);
    const auto browser = app ? qa::browserOf(*app) : std::nullopt;
    if (_ref.read(qaBrowserOriginProvider))
        _ref.set(qaBrowserOriginProvider, std::optional<QString>());
    if (!browser)
        co_return;
    try {
        auto bridge = _ref.read(autofillBridgeServiceProvider);
        const std::optional<QString> name = browserIdentityName(*browser);
        const std::optional<QString> origin = co_await bridge->activeTabOrigin(name);
        if (!self || !origin)
            co_return;
        const QString host = qa::hostOf(*origin);
        if (!host.isEmpty())
            self->_ref.set(qaBrowserOriginProvider, std::optional<QString>(host));
    } catch (...) {
    }
}

}  // namespace tessaro
