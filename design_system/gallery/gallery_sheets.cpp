/*
 * Fills gallery windows with sample controls, one builder function for each kind of page, and
 * lists the pages in gallerySheets() with a name, an optional hook and a size. A builder lays its
 * widgets out in the given window through Page and takes its texts from t(), so the window's theme
 * and language have to be set before it runs. Hooks run once the window is shown, because
 * hovering, focus and popups depend on final geometry. Builder and hook share no variables: the
 * hook finds its widgets by object name, so the two spellings must match. Several entries reuse
 * one builder or one hook with a different partner.
 */
#include "design_system/gallery/gallery_sheets.h"

#include <QApplication>
#include <QBuffer>
#include <QEnterEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

#include "design_system/controls/confirm_dialog.h"
#include "design_system/controls/containers.h"
#include "design_system/controls/field_cells.h"
#include "design_system/controls/password_display.h"
#include "design_system/controls/secure_field.h"
#include "design_system/controls/selection_controls.h"
#include "design_system/controls/status_elements.h"
#include "design_system/controls/toast_manager.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_icon_button.h"
#include "design_system/controls/velto_input.h"
#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_menu.h"
#include "design_system/controls/velto_tap_target.h"
#include "design_system/icons/brand_favicon.h"
#include "design_system/icons/category_icon.h"
#include "design_system/icons/velto_icons.h"
#include "design_system/icons/velto_mark.h"
#include "design_system/tokens/velto_layout_tokens.h"
#include "design_system/tokens/velto_text.h"

namespace {

// Both literals are decoded as UTF-8 before veltoText picks one with the help of w. The result is
// a plain QString, so a language set later does not reach texts already built; the sheet has to be
// built again.
QString t(QWidget* w, const char* en, const char* zh) {
    return veltoText(w, QString::fromUtf8(en), QString::fromUtf8(zh));
}

// Gives a control a handler that does nothing. Whether a handler is present matters to the
// samples: the buttons labelled "Disabled" and the link labelled "Inert link" differ from their
// neighbours by receiving {} in place of noop.
void noop() {}

// The sheet's column: a page title and sections, each a caption and a row of controls.
struct Page {
    // Belongs to the window, not to Page. A Page is a local variable in each builder, and the
    // layout and its widgets live on after it goes out of scope.
    QVBoxLayout* column;
    QWidget* window;

    // Passing w to the QVBoxLayout constructor installs it as the window's layout, and a widget
    // can have just one, so a builder creates a single Page per window. The caller later asks this
    // same layout for the height of the sheet.
    explicit Page(QWidget* w, const QString& title) : window(w) {
        column = new QVBoxLayout(w);
        column->setContentsMargins(24, 20, 24, 24);
        column->setSpacing(8);
        auto* heading = new VeltoLabel(title, VeltoText::largeTitle);
        column->addWidget(heading);
    }
    // The extra 8 comes on top of the column's own spacing, which sets a caption further from the
    // content above it than from the content below. Upper-casing turns "VeltoCard" into
    // "VELTOCARD" and leaves Chinese captions as they are.
    void section(const QString& caption) {
        column->addSpacing(8);
        auto* label = new VeltoLabel(caption.toUpper(), VeltoText::section);
        column->addWidget(label);
    }
    // The row joins the column at once, while still empty, so rows appear in the order in which
    // they are requested and the caller fills them afterwards. The column owns the returned
    // layout.
    QHBoxLayout* row(int spacing = 12) {
        auto* r = new QHBoxLayout;
        r->setSpacing(spacing);
        column->addLayout(r);
        return r;
    }
    // Call it after the last widget of a row: the stretch then takes the spare width and the
    // widgets stay packed at the left at their natural size. Rows whose widgets carry a stretch
    // factor share out the width themselves and do not need it.
    void finishRow(QHBoxLayout* r) { r->addStretch(1); }
    // Adding to the column also makes the window the widget's parent, so the window deletes it.
    void add(QWidget* widget) { column->addWidget(widget); }
};

// Sends an enter event straight to the widget, aimed at its centre, so no real pointer is needed
// and several widgets can look hovered at once. For a widget of 100 by 32 the local point is (50,
// 16). Size and position must be final, which is why this is called from the hooks and not from
// the builders. sendEvent() delivers before it returns, so the event can live on the stack.
void hover(QWidget* w) {
    const QPointF p(w->width() / 2.0, w->height() / 2.0);
    QEnterEvent e(p, w->mapTo(w->window(), p), w->mapToGlobal(p));
    QApplication::sendEvent(w, &e);
}

// A framed strip of the page background so surface-coloured controls stand out.
QWidget* surfacePanel(QWidget* content) {
    return new VeltoCard(content, QMargins(16, 14, 16, 14));
}

// ---- sheets

void tokensSheet(QWidget* w) {
    Page page(w, t(w, "Colour tokens and text roles", "颜色令牌与文字角色"));
    page.section(t(w, "Tokens", "令牌"));
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(6);
    const VeltoColorScheme& c = velto(w);
    // tokens and names are matched by index alone: entry i of one describes entry i of the other,
    // for each i below kTokenCount.
    const auto tokens = c.tokens();
    const auto& names = VeltoColorScheme::tokenNames();
    for (int i = 0; i < VeltoColorScheme::kTokenCount; ++i) {
        // A local class is enough here because it overrides paintEvent() without adding signals or
        // slots, so it needs no Q_OBJECT. The fill colour is fixed at construction, while the
        // border colour is looked up at each paint.
        struct Swatch : QWidget {
            QColor color;
            explicit Swatch(QColor col) : color(col) { setFixedSize(28, 20); }
            void paintEvent(QPaintEvent*) override {
                QPainter p(this);
                p.setRenderHint(QPainter::Antialiasing);
                p.setPen(QPen(velto(this).border, 1));
                p.setBrush(color);
                // The one-pixel pen is centred on the path, so insetting by half a pixel keeps the
                // whole outline inside the widget. At a width of 28 the path runs from 0.5 to 27.5
                // and the stroke covers 0 to 28.
                p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
            }
        };
        auto* cell = new QHBoxLayout;
        cell->setSpacing(6);
        cell->addWidget(new Swatch(tokens[std::size_t(i)]));
        // HexArgb writes the alpha first, so an opaque colour reads like #FF336699 once
        // upper-cased.
        const QString text =
            QStringLiteral("%1  %2").arg(QLatin1String(names[std::size_t(i)]),
                                         tokens[std::size_t(i)].name(QColor::HexArgb).toUpper());
        auto* label = new VeltoLabel(text, VeltoText::caption);
        // Keeps the caption's font and replaces its colour. It is a function of the scheme and not
        // a finished style, so no colour is fixed at this point.
        label->setStyleFn([](const VeltoColorScheme& s) {
            return VeltoText::caption(s).withColor(s.textSecondary);
        });
        label->setWrap(false);
        cell->addWidget(label, 1);
        // Fills three columns row by row: token 7 lands in row 2, column 1, counting from 0.
        grid->addLayout(cell, i / 3, i % 3);
    }
    page.column->addLayout(grid);
    page.section(t(w, "Text roles", "文字角色"));
    const QString sample = t(w, "Vault items stay encrypted", "保险库项目始终加密");
    // Each role is listed with its style function, not with the style it returns, so the label
    // receives something it can call with a scheme. The name on the left is typed by hand and has
    // to be kept in step with the function.
    const std::pair<const char*, VeltoLabel::StyleFn> roles[] = {
        {"largeTitle", VeltoText::largeTitle},   {"navTitle", VeltoText::navTitle},
        {"cardTitle", VeltoText::cardTitle},     {"rowTitle", VeltoText::rowTitle},
        {"rowSubtitle", VeltoText::rowSubtitle}, {"section", VeltoText::section},
        {"caption", VeltoText::caption}};
    for (const auto& [name, fn] : roles) {
        auto* r = page.row();
        auto* tag = new VeltoLabel(QString::fromLatin1(name), [](const VeltoColorScheme& s) {
            VeltoTextStyle st = VeltoFieldMetrics::valueStyle(s, true).withSize(11);
            return st.withColor(s.textTertiary);
        });
        // Every role has a row layout of its own, and separate layouts do not align with each
        // other. The fixed tag width makes all samples start at the same x.
        tag->setFixedWidth(110);
        r->addWidget(tag);
        r->addWidget(new VeltoLabel(sample, fn), 1);
    }
    page.section(t(w, "Welcome mesh", "欢迎页渐变"));
    // Has a fixed height but no fixed width, so the column stretches it across the page. The
    // scheme is looked up while painting, through the widget itself.
    struct Mesh : QWidget {
        Mesh() { setFixedHeight(90); }
        void paintEvent(QPaintEvent*) override {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            const VeltoColorScheme& c = velto(this);
            p.fillRect(rect(), c.background);
            // The gradients are painted over one another across the full rectangle, on top of the
            // plain background, so the order in which welcomeMesh returns them affects the result.
            for (const auto& g : VeltoGradients::welcomeMesh(
                     c, c.isDark() ? VeltoBrightness::dark : VeltoBrightness::light)) {
                p.fillRect(rect(), g.toGradient(rect()));
            }
            p.setPen(QPen(c.border, 1));
            // Without clearing the brush, drawRoundedRect() could fill the shape and cover the
            // gradients; only the outline is wanted.
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        }
    };
    page.add(new Mesh);
}

void iconsSheet(QWidget* w) {
    Page page(w, t(w, "Icons and brand marks", "图标与品牌标识"));
    page.section(QStringLiteral("VeltoIcons"));
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(4);
    // Casting the index to VeltoIcons relies on the enumerators running from 0 to kVeltoIconCount
    // - 1 without gaps.
    for (int i = 0; i < kVeltoIconCount; ++i) {
        auto* cell = new QHBoxLayout;
        cell->setSpacing(4);
        cell->addWidget(new VeltoIcon(VeltoIcons(i), 18));
        // mid(11) drops the first 11 characters, which is the length of "VeltoIcons."; a name with
        // no more than 11 characters would leave an empty label.
        auto* name = new VeltoLabel(veltoIconName(VeltoIcons(i)).mid(11), VeltoText::caption);
        name->setWrap(false);
        cell->addWidget(name, 1);
        // Six icons to a row: icon 20 goes to row 3, column 2, counting from 0.
        grid->addLayout(cell, i / 6, i % 6);
    }
    page.column->addLayout(grid);
    page.section(QStringLiteral("CategoryIcon"));
    const char* categories[] = {"login",         "password",
                                "secure_note",   "credit_card",
                                "bank_account",  "identity",
                                "membership",    "server",
                                "ssh_key",       "database",
                                "wifi",          "software_license",
                                "passport",      "driver_license",
                                "email_account", "reward_program",
                                "permit",        "social",
                                "api_token",     "custom_item",
                                "project",       "foo"};
    auto* r = page.row(8);
    for (const char* cat : categories)
        r->addWidget(new CategoryIcon(QString::fromLatin1(cat), 28, 8));
    page.finishRow(r);
    page.section(QStringLiteral("BrandFavicon · VeltoMark · TessaroLogo"));
    auto* r2 = page.row(10);
    // The samples differ in what they are given: a domain with a title, no domain but a URL as
    // title, a Chinese title, neither domain nor title, and finally a domain with image bytes.
    r2->addWidget(
        new BrandFavicon(QStringLiteral("github.com"), QStringLiteral("GitHub"), {}, 36, 8));
    r2->addWidget(
        new BrandFavicon(std::nullopt, QStringLiteral("https://www.example.org"), {}, 36, 8));
    r2->addWidget(
        new BrandFavicon(QStringLiteral("bank.cn"), QStringLiteral("招商银行"), {}, 40, 12));
    r2->addWidget(new BrandFavicon(std::nullopt, QString(), {}, 40, 12));
    {
        // Makes a small opaque PNG in memory, so the sample with image data needs no file and no
        // network. The buffer has to be open for writing before save(), and bytes is complete only
        // after it, which is why the favicon is created last.
        QImage png(32, 32, QImage::Format_ARGB32);
        png.fill(QColor(0xFF, 0x66, 0x00));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        png.save(&buffer, "PNG");
        r2->addWidget(new BrandFavicon(QStringLiteral("orange.test"), QStringLiteral("Orange"),
                                       bytes, 48, 12));
    }
    r2->addSpacing(20);
    r2->addWidget(new VeltoMark);
    r2->addWidget(new TessaroLogo(56));
    r2->addWidget(new TessaroLogo(32));
    page.finishRow(r2);
}

void buttonsSheet(QWidget* w) {
    Page page(w, t(w, "Buttons and links", "按钮与链接"));
    const std::pair<VeltoButtonVariant, const char*> variants[] = {
        {VeltoButtonVariant::primary, "primary"},
        {VeltoButtonVariant::secondary, "secondary"},
        {VeltoButtonVariant::ghost, "ghost"},
        {VeltoButtonVariant::soft, "soft"}};
    // Each variant gets one row of nine buttons: three sizes, then leading icon, trailing icon,
    // destructive, hovered, disabled and loading. Every button starts from fresh options, so a
    // flag such as loading cannot leak into the next one.
    for (const auto& [variant, name] : variants) {
        page.section(QString::fromLatin1(name));
        auto* r = page.row(10);
        for (VeltoButtonSize size :
             {VeltoButtonSize::sm, VeltoButtonSize::md, VeltoButtonSize::lg}) {
            VeltoButtonOptions o;
            o.variant = variant;
            o.size = size;
            // With an alignment the layout leaves the button at its own height and centres it, so
            // the three sizes can be compared in one row instead of being given the height of the
            // row.
            r->addWidget(new VeltoButton(t(w, "Save", "保存"), noop, o), 0, Qt::AlignVCenter);
        }
        VeltoButtonOptions icon;
        icon.variant = variant;
        icon.leadingIcon = VeltoIcons::plus;
        r->addWidget(new VeltoButton(t(w, "New item", "新建项目"), noop, icon), 0,
                     Qt::AlignVCenter);
        VeltoButtonOptions trailing;
        trailing.variant = variant;
        trailing.trailingIcon = VeltoIcons::chevronDown;
        r->addWidget(new VeltoButton(t(w, "Sort", "排序"), noop, trailing), 0, Qt::AlignVCenter);
        VeltoButtonOptions danger;
        danger.variant = variant;
        danger.destructive = true;
        r->addWidget(new VeltoButton(t(w, "Delete", "删除"), noop, danger), 0, Qt::AlignVCenter);
        VeltoButtonOptions hovered;
        hovered.variant = variant;
        auto* hov = new VeltoButton(t(w, "Hovered", "悬停"), noop, hovered);
        // The name is deliberately not unique. The loop sets it once for each variant and the edit
        // icon below uses it too, so buttonsAfterShow() finds five widgets and hovers them all.
        hov->setObjectName("hoverMe");
        r->addWidget(hov, 0, Qt::AlignVCenter);
        VeltoButtonOptions disabled;
        disabled.variant = variant;
        // The options are the plain ones for the variant; the empty handler is what sets this
        // sample apart.
        r->addWidget(new VeltoButton(t(w, "Disabled", "不可用"), {}, disabled), 0,
                     Qt::AlignVCenter);
        VeltoButtonOptions loading;
        loading.variant = variant;
        loading.loading = true;
        r->addWidget(new VeltoButton(t(w, "Loading", "加载中"), noop, loading), 0,
                     Qt::AlignVCenter);
        page.finishRow(r);
    }
    page.section(t(w, "Focused (keyboard) and full width", "键盘焦点与整行宽度"));
    auto* r = page.row(10);
    auto* focused = new VeltoButton(t(w, "Focused", "已聚焦"), noop);
    // Just one widget in a window can hold the focus, so the hook looks for this single name.
    focused->setObjectName("focusMe");
    r->addWidget(focused);
    VeltoButtonOptions secondary;
    secondary.variant = VeltoButtonVariant::secondary;
    auto* focused2 = new VeltoButton(t(w, "Focused", "已聚焦"), noop, secondary);
    focused2->setObjectName("focusMe2");
    r->addWidget(focused2);
    // The stretch of 1 gives this button the width left over by the two before it, which keep
    // their natural size.
    VeltoButtonOptions full;
    full.fullWidth = true;
    full.size = VeltoButtonSize::lg;
    r->addWidget(new VeltoButton(t(w, "Unlock", "解锁"), noop, full), 1);
    page.section(t(w, "Icon buttons, tap target, text link", "图标按钮、点击目标、文字链接"));
    auto* r2 = page.row(8);
    // The icon buttons vary in their last number from 22 to 32 and sit in one row, so sizes can be
    // compared as well as states.
    r2->addWidget(new VeltoIconButton(VeltoIcons::copy, noop, t(w, "Copy", "复制"), 28));
    auto* hovIcon = new VeltoIconButton(VeltoIcons::edit, noop, t(w, "Edit", "编辑"), 28);
    hovIcon->setObjectName("hoverMe");
    r2->addWidget(hovIcon);
    auto* active = new VeltoIconButton(VeltoIcons::starFill, noop, t(w, "Favourite", "收藏"), 28);
    // Active and destructive are switched on after construction through setters, unlike the
    // VeltoButton samples, which receive their state in the options.
    active->setActive(true);
    r2->addWidget(active);
    auto* destructive = new VeltoIconButton(VeltoIcons::trash, noop, t(w, "Delete", "删除"), 32);
    destructive->setDestructive(true);
    r2->addWidget(destructive);
    r2->addWidget(new VeltoIconButton(VeltoIcons::refresh, {}, t(w, "Refresh", "刷新"), 24));
    r2->addWidget(new VeltoIconButton(VeltoIcons::close, noop, {}, 22));
    r2->addSpacing(16);
    auto* content = new QWidget;
    auto* contentRow = new QHBoxLayout(content);
    // A layout adds default margins around its content; clearing them lets the tap target enclose
    // the icon and label closely.
    contentRow->setContentsMargins(0, 0, 0, 0);
    contentRow->addWidget(new CategoryIcon(QStringLiteral("wifi"), 28, 8));
    auto* wifiLabel = new VeltoLabel(t(w, "Home Wi-Fi", "家庭 Wi-Fi"), VeltoText::rowTitle);
    wifiLabel->setWrap(false);
    contentRow->addWidget(wifiLabel);
    r2->addWidget(new VeltoTapTarget(content, t(w, "Open Home Wi-Fi", "打开家庭 Wi-Fi"), noop));
    r2->addSpacing(16);
    r2->addWidget(new VeltoTextLink(t(w, "Forgot password?", "忘记密码?"), noop), 0,
                  Qt::AlignVCenter);
    r2->addWidget(new VeltoTextLink(t(w, "Inert link", "不可点击"), {}), 0, Qt::AlignVCenter);
    page.finishRow(r2);
}

// findChildren() searches all levels below the window, so the widgets may sit at any depth of
// nested containers. Hover is sent to every match, but focus goes to one. The Tab reason tells the
// button that focus came from the keyboard, which is the state the section's caption announces.
void buttonsAfterShow(QWidget* w) {
    for (QWidget* h : w->findChildren<QWidget*>("hoverMe"))
        hover(h);
    if (auto* f = w->findChild<QWidget*>("focusMe"))
        f->setFocus(Qt::TabFocusReason);
}

void statusSheet(QWidget* w) {
    Page page(w, t(w, "Status elements", "状态元素"));
    page.section(QStringLiteral("VeltoBadge"));
    auto* r = page.row(6);
    const std::pair<VeltoBadgeTone, const char*> tones[] = {{VeltoBadgeTone::neutral, "neutral"},
                                                            {VeltoBadgeTone::primary, "primary"},
                                                            {VeltoBadgeTone::success, "success"},
                                                            {VeltoBadgeTone::warning, "warning"},
                                                            {VeltoBadgeTone::danger, "danger"}};
    // These five differ in tone alone. The badges after them add an icon, the extra flag or a
    // handler, so a change in tone colours is easiest to judge here.
    for (const auto& [tone, name] : tones)
        r->addWidget(new VeltoBadge(QString::fromLatin1(name), tone), 0, Qt::AlignVCenter);
    r->addWidget(
        new VeltoBadge(QStringLiteral("AI"), VeltoBadgeTone::primary, VeltoIcons::ai, true), 0,
        Qt::AlignVCenter);
    r->addWidget(
        new VeltoBadge(t(w, "work", "工作"), VeltoBadgeTone::neutral, VeltoIcons::tag, false, noop),
        0, Qt::AlignVCenter);
    r->addWidget(
        new VeltoBadge(t(w, "Weak", "弱"), VeltoBadgeTone::danger, std::nullopt, true, noop), 0,
        Qt::AlignVCenter);
    page.finishRow(r);
    page.section(QStringLiteral("HintCard"));
    const std::pair<HintTone, VeltoIcons> hints[] = {{HintTone::neutral, VeltoIcons::info},
                                                     {HintTone::info, VeltoIcons::info},
                                                     {HintTone::warning, VeltoIcons::alert},
                                                     {HintTone::danger, VeltoIcons::breach},
                                                     {HintTone::success, VeltoIcons::shield}};
    auto* grid = new QGridLayout;
    grid->setSpacing(8);
    // Counts grid rows beyond the loop as well. The five tones fill rows 0 to 4, with the card
    // carrying short text and the one carrying long text side by side, and i is then 5, the row of
    // the two extra cards. A tone added to the list moves that last row down by itself.
    int i = 0;
    for (const auto& [tone, icon] : hints) {
        grid->addWidget(
            new HintCard(icon, tone, t(w, "Autofill is off", "自动填充已关闭"),
                         t(w, "Turn it on in Settings to fill passwords in your browser.",
                           "在设置中开启后即可在浏览器中填充密码。")),
            i, 0);
        grid->addWidget(
            new HintCard(
                icon, tone, t(w, "Sync", "同步"),
                t(w, "Last synced two minutes ago on this computer and more text that is cut",
                  "两分钟前在这台电脑上同步,后面还有更多被截断的文字内容"),
                true),
            i, 1);
        ++i;
    }
    // The last row holds the sparse cases: a title with an empty body on the left, and neither
    // title nor body on the right, where just the icon and tone remain.
    grid->addWidget(
        new HintCard(VeltoIcons::info, HintTone::info, t(w, "Title only", "只有标题"), {}, true), i,
        0);
    grid->addWidget(new HintCard(VeltoIcons::info, HintTone::neutral, std::nullopt, {}, false), i,
                    1);
    page.column->addLayout(grid);
    page.section(QStringLiteral("StatCard"));
    auto* r2 = page.row(10);
    // All four cards have a stretch of 1, so they share the row's width even though their texts
    // differ in length.
    r2->addWidget(new StatCard(t(w, "Weak", "弱密码"), QStringLiteral("12"), VeltoIcons::weakKey,
                               StatTone::warning, t(w, "of 240 items", "共 240 项")),
                  1);
    r2->addWidget(new StatCard(t(w, "Breached", "已泄露"), QStringLiteral("0"), VeltoIcons::breach,
                               StatTone::danger),
                  1);
    // QColor() is an invalid colour that merely fills the position before the handler. The "Score"
    // card passes a real colour in the same place.
    auto* tappable =
        new StatCard(t(w, "Reused", "重复使用"), QStringLiteral("3"), VeltoIcons::duplicate,
                     StatTone::primary, t(w, "Hovered", "悬停"), QColor(), noop);
    tappable->setObjectName("hoverMe");
    r2->addWidget(tappable, 1);
    // velto(w).success is read once, here, so the window's theme has to be set before the sheet is
    // built.
    r2->addWidget(new StatCard(t(w, "Score", "评分"), QStringLiteral("86"), VeltoIcons::shield,
                               StatTone::success, t(w, "Good", "良好"), velto(w).success, noop),
                  1);
    page.section(QStringLiteral("SyncStatusBadge"));
    auto* r3 = page.row(16);
    r3->addWidget(new SyncStatusBadge(VeltoSyncState::synced, t(w, "Synced", "已同步"),
                                      t(w, "2 min ago", "2 分钟前")));
    r3->addWidget(new SyncStatusBadge(VeltoSyncState::syncing, t(w, "Syncing", "同步中")));
    r3->addWidget(new SyncStatusBadge(VeltoSyncState::offline, t(w, "Offline", "离线")));
    r3->addWidget(new SyncStatusBadge(VeltoSyncState::error, t(w, "Sync failed", "同步失败")));
    r3->addWidget(
        new SyncStatusBadge(VeltoSyncState::attention, t(w, "Needs attention", "需要处理")));
    // The second text is written for the person viewing the image: if its words can be read beside
    // this badge, the local-only state is showing a detail.
    r3->addWidget(new SyncStatusBadge(VeltoSyncState::localOnly, t(w, "Local only", "仅本地"),
                                      QStringLiteral("never shown")));
    page.finishRow(r3);
}

// Also serves the containers sheet, so giving a widget on either sheet the name "hoverMe" is
// enough to have it drawn hovered. With no match the loop does nothing.
void statusAfterShow(QWidget* w) {
    for (QWidget* h : w->findChildren<QWidget*>("hoverMe"))
        hover(h);
}

void containersSheet(QWidget* w) {
    Page page(w, t(w, "Containers, placeholders, balanced text", "容器、占位与均衡文字"));
    page.section(QStringLiteral("VeltoCard"));
    auto* r = page.row(10);
    // The three cards hold the same kind of label and share the width equally, which leaves
    // padding and hover state as the visible differences.
    r->addWidget(new VeltoCard(new VeltoLabel(t(w, "Default card, 18 inside", "默认卡片,内边距 18"),
                                              VeltoText::rowTitle)),
                 1);
    r->addWidget(new VeltoCard(new VeltoLabel(t(w, "Compact card, 14 inside", "紧凑卡片,内边距 14"),
                                              VeltoText::rowTitle),
                               std::nullopt, true),
                 1);
    // The margins, compact flag and radius are spelled out only to reach the handler, the last
    // argument.
    auto* tapCard = new VeltoCard(
        new VeltoLabel(t(w, "Tappable card, hovered", "可点击卡片,悬停"), VeltoText::rowTitle),
        std::nullopt, false, 12, noop);
    tapCard->setObjectName("hoverMe");
    r->addWidget(tapCard, 1);
    page.section(QStringLiteral("VeltoSurface"));
    auto* rs = page.row(10);
    // The colour is named by a pointer to a member of the scheme, not by a QColor, so the calls
    // below hold no colour of their own. The lambda captures rs by reference and is used only
    // while this function runs.
    const auto surface = [&](VeltoSurface::ColorToken color, qreal radius, const QString& text) {
        auto* box = new VeltoSurface(color, radius);
        auto* inside = new QVBoxLayout(box);
        inside->setContentsMargins(14, 10, 14, 10);
        inside->addWidget(new VeltoLabel(text, VeltoText::rowSubtitle));
        rs->addWidget(box, 1);
    };
    surface(&VeltoColorScheme::surface, 12, t(w, "surface, radius 12", "surface,圆角 12"));
    surface(&VeltoColorScheme::surfaceMuted, 8,
            t(w, "surfaceMuted, radius 8", "surfaceMuted,圆角 8"));
    surface(&VeltoColorScheme::selection, 8, t(w, "selection, radius 8", "selection,圆角 8"));
    page.section(QStringLiteral("VeltoEmptyState"));
    auto* r2 = page.row(10);
    auto* empty1 = new VeltoEmptyState(
        VeltoIcons::search, t(w, "No results", "没有结果"),
        t(w, "Try another search term or clear the filters to see every item in this vault.",
          "换一个搜索词,或清除筛选条件以查看此保险库中的所有项目。"),
        new VeltoButton(t(w, "Clear filters", "清除筛选"), noop,
                        VeltoButtonOptions{VeltoButtonVariant::soft}));
    // Both placeholders get the same height, so their panels line up although the second has
    // neither a message nor a button. It also makes it visible how each centres its content in
    // spare space.
    empty1->setFixedHeight(250);
    r2->addWidget(surfacePanel(empty1), 1);
    auto* empty2 = new VeltoEmptyState(VeltoIcons::trash, t(w, "Trash is empty", "废纸篓是空的"));
    empty2->setFixedHeight(250);
    r2->addWidget(surfacePanel(empty2), 1);
    page.section(QStringLiteral("VeltoSkeletonLines(7) · VeltoSkeletonListTile"));
    auto* r3 = page.row(10);
    r3->addWidget(surfacePanel(new VeltoSkeletonLines(7)), 1);
    // The plain widget exists to hold the three tiles, because a panel takes one content widget.
    // Its margins are cleared so that the panel's padding is the only one.
    auto* tiles = new QWidget;
    auto* tilesColumn = new QVBoxLayout(tiles);
    tilesColumn->setContentsMargins(0, 0, 0, 0);
    for (int k = 0; k < 3; ++k)
        tilesColumn->addWidget(new VeltoSkeletonListTile);
    r3->addWidget(surfacePanel(tiles), 1);
    page.section(t(w, "Balanced text (left: plain, right: balanced)", "均衡文字(左:普通,右:均衡)"));
    auto* r4 = page.row(10);
    // The three labels share this text, the same style and the same width, so they differ only in
    // how lines are broken and aligned.
    const QString paragraph = t(
        w, "Your emergency kit holds the recovery key that opens this vault if you ever forget it.",
        "您的应急套件保存着恢复密钥,如果您忘记了主密码,可以用它打开这个保险库。");
    auto* plain = new VeltoLabel(paragraph, VeltoText::rowTitle);
    auto* balanced = new VeltoBalancedText(paragraph, VeltoText::rowTitle);
    auto* centered = new VeltoBalancedText(paragraph, VeltoText::rowTitle, Qt::AlignHCenter);
    // A braced list in a range-based for needs elements of one type. The labels are of two
    // classes, so each pointer is cast to VeltoLabel* to let the list type be deduced.
    for (VeltoLabel* l : {static_cast<VeltoLabel*>(plain), static_cast<VeltoLabel*>(balanced),
                          static_cast<VeltoLabel*>(centered)}) {
        l->setFixedWidth(196);
        // Aligned to the top, each panel keeps its own height, and a difference in the number of
        // lines stays visible.
        r4->addWidget(surfacePanel(l), 0, Qt::AlignTop);
    }
    page.finishRow(r4);
}

void inputsSheet(QWidget* w) {
    Page page(w, t(w, "Text inputs and search bar", "文本输入与搜索栏"));
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(12);
    // Builds a labelled input and places it in the grid. The options are taken by value, so the
    // handler added below stays out of the caller's copy. The optional name is for inputs that a
    // hook has to find later.
    auto field = [&](int row, int col, const QString& label, VeltoInputOptions o,
                     const char* name = nullptr) {
        // An input with neither a controller nor an onChanged is read-only, as the sample further
        // down is labelled. Supplying an empty handler keeps the other samples editable.
        if (!o.onChanged && o.controller == nullptr)
            o.onChanged = [](const QString&) {};
        auto* input = new VeltoInput(o);
        if (name != nullptr)
            input->setObjectName(QString::fromLatin1(name));
        grid->addWidget(new VeltoField(label, input), row, col);
        return input;
    };
    VeltoInputOptions hint;
    hint.hint = t(w, "name@example.com", "name@example.com");
    hint.leadingIcon = VeltoIcons::mail;
    field(0, 0, t(w, "Placeholder with icon", "带图标的占位文字"), hint);
    VeltoInputOptions focused;
    focused.initialValue = t(w, "Focused input", "已聚焦的输入框");
    field(0, 1, t(w, "Focused", "已聚焦"), focused, "focusInput");
    VeltoInputOptions error;
    error.initialValue = QStringLiteral("not-an-email");
    error.error = true;
    // Built by hand because field() has no way to pass the message under the input. The inner
    // lambda copies the options and adds the handler that field() would have supplied.
    grid->addWidget(
        new VeltoField(t(w, "Error", "错误"), new VeltoInput([&] {
                           auto o = error;
                           o.onChanged = [](const QString&) {};
                           return o;
                       }()),
                       std::nullopt,
                       t(w, "Enter a valid e-mail address", "请输入有效的电子邮件地址")),
        1, 0);
    VeltoInputOptions obscure;
    obscure.initialValue = QStringLiteral("correct horse battery");
    obscure.obscure = true;
    // The options hold a plain pointer to the suffix widget, and copying them copies the pointer
    // alone. A widget can have one parent, so options with a suffix can serve a single input.
    obscure.suffix = new VeltoIconButton(VeltoIcons::eye, noop, t(w, "Show", "显示"), 28);
    field(1, 1, t(w, "Obscured with suffix", "隐藏输入并带后缀"), obscure);
    VeltoInputOptions mono;
    mono.initialValue = QStringLiteral("ssh-ed25519 AAAAC3Nza");
    mono.monospace = true;
    field(2, 0, t(w, "Monospace", "等宽"), mono);
    VeltoInputOptions large;
    large.initialValue = t(w, "Large input", "大号输入框");
    large.large = true;
    field(2, 1, t(w, "Large (44)", "大号 (44)"), large);
    // Must not go through field(), which would add an onChanged and so turn the sample into an
    // editable input.
    VeltoInputOptions readOnly;
    readOnly.initialValue = t(w, "Display only", "仅显示");
    grid->addWidget(
        new VeltoField(t(w, "Read-only (no controller, no onChanged)", "只读(无控制器、无回调)"),
                       new VeltoInput(readOnly)),
        3, 0);
    // The text has two lines while maxLines is 5, so the image shows the height for a multi-line
    // input that is not full.
    VeltoInputOptions multi;
    multi.initialValue = t(w, "Multi-line notes\nsecond line", "多行备注\n第二行");
    multi.maxLines = 5;
    multi.leadingIcon = VeltoIcons::note;
    field(3, 1, t(w, "Multi-line (maxLines 5)", "多行 (最多 5 行)"), multi);
    page.column->addLayout(grid);
    page.section(QStringLiteral("VeltoSearchBar"));
    auto* r = page.row(12);
    r->addWidget(new VeltoSearchBar(t(w, "Search vault", "搜索保险库")), 1);
    // The nullptr takes the position before the change handler. The text is set afterwards through
    // the inner input, so this bar shows its filled state next to the empty one.
    auto* withText =
        new VeltoSearchBar(t(w, "Search vault", "搜索保险库"), nullptr, [](const QString&) {});
    withText->input()->setText(QStringLiteral("github"));
    r->addWidget(withText, 1);
    page.section(t(w, "Bare inputs in a field group", "字段组中的无框输入"));
    // These inputs are created without field(), so each needs its own onChanged to avoid the
    // read-only form.
    VeltoInputOptions title;
    title.bare = true;
    title.large = true;
    title.initialValue = QStringLiteral("GitHub");
    title.onChanged = [](const QString&) {};
    VeltoInputOptions user;
    user.bare = true;
    user.initialValue = QStringLiteral("octocat@example.com");
    user.onChanged = [](const QString&) {};
    user.suffix = new VeltoIconButton(VeltoIcons::copy, noop, t(w, "Copy", "复制"), 28);
    // The nullptr skips the cell's second argument; the input comes third. The group receives both
    // cells in one list, in display order.
    page.add(new VeltoFieldGroup(
        {new VeltoFieldCell({t(w, "Title", "标题"), nullptr, new VeltoInput(title)}),
         new VeltoFieldCell({t(w, "Username", "用户名"), nullptr, new VeltoInput(user)})}));
}

// Shared by the inputs and fields sheets, which each name one input "focusInput". Focus goes to
// the inner editor, the widget that takes the typing. The mouse reason matters: a Qt line edit
// selects all its text when focused by Tab, which would hide the plain focused look.
void inputsAfterShow(QWidget* w) {
    if (auto* input = w->findChild<VeltoInput*>("focusInput"))
        input->editor()->setFocus(Qt::MouseFocusReason);
}

void secureSheet(QWidget* w) {
    Page page(w, t(w, "Secure field, password colouring, strength", "安全字段、密码着色与强度"));
    SecureFieldStrings strings;  // the field's own texts, by the window's language
    auto fieldOf = [&](SecureFieldArgs args) { return new SecureField(std::move(args)); };
    // Cells are collected first and handed to the group together, so the order of the append()
    // calls is the order on the sheet.
    QList<QWidget*> cells;
    cells.append(fieldOf({t(w, "Password (concealed)", "密码(已隐藏)"),
                          QStringLiteral("Tr0ub4dor&3!xyz"), true, SecureFieldMask::none, true}));
    // The value mixes letters, digits, symbols, a space and two characters outside ASCII, which
    // gives the colouring each of these kinds to deal with.
    auto* revealed = fieldOf({t(w, "Password (revealed, coloured)", "密码(已显示,着色)"),
                              QStringLiteral("Tr0ub4dor&3 é✓"), true, SecureFieldMask::none, true});
    // Revealing is a call on the finished field, not part of its arguments, so it has to follow
    // construction.
    revealed->setRevealed(true);
    cells.append(revealed);
    cells.append(
        fieldOf({t(w, "Card number (last four)", "卡号(后四位)"),
                 QStringLiteral("4111111111111111"), true, SecureFieldMask::lastFour, true}));
    cells.append(fieldOf({t(w, "Token (first and last)", "令牌(首尾)"),
                          QStringLiteral("ghp_abcdefgh12345678"), true,
                          SecureFieldMask::firstAndLast, true}));
    auto* hovered = fieldOf(
        {t(w, "Username (hovered)", "用户名(悬停)"), QStringLiteral("octocat@example.com")});
    hovered->setObjectName("hoverMe");
    cells.append(hovered);
    // Seven lines against the limit of six named in the label: one more than fits, so the clamped
    // state is the one drawn.
    SecureFieldArgs note{
        t(w, "Notes (clamped to 6 lines)", "备注(折叠为 6 行)"),
        t(w, "Line one\nLine two\nLine three\nLine four\nLine five\nLine six\nLine seven",
          "第一行\n第二行\n第三行\n第四行\n第五行\n第六行\n第七行")};
    // Set by name because it is not among the leading values given in the braces above; the same
    // goes for the badge below.
    note.footnote = t(w, "Updated yesterday", "昨天更新");
    cells.append(fieldOf(note));
    // An empty value is a case of its own: there is nothing to conceal, colour or copy.
    cells.append(fieldOf({t(w, "Empty value", "空值"), QString()}));
    auto* badge = new VeltoBadge(t(w, "Strong", "强"), VeltoBadgeTone::success, std::nullopt, true);
    SecureFieldArgs withBadge{t(w, "With badge", "带徽章"), QStringLiteral("p4ssw0rd-long-enough"),
                              true, SecureFieldMask::none, true};
    // The badge is passed as a widget pointer, so these arguments can build one field and no more.
    withBadge.badge = badge;
    cells.append(fieldOf(withBadge));
    page.add(new VeltoFieldGroup(cells));
    page.section(QStringLiteral("ColoredPasswordText"));
    auto* r = page.row(16);
    // The flag is one visible character made of two code points, or four UTF-16 units. Splitting
    // the text per QChar would tear it apart, and the letter after it shows whether colouring
    // resumes in the right place.
    r->addWidget(new ColoredPasswordText(QStringLiteral("a1!Bc9 é🇨🇳x"), 13.5, 400, 0.4));
    r->addWidget(new ColoredPasswordText(QStringLiteral("Kx7#mP2$qL"), 24, 500, 1.2));
    page.finishRow(r);
    page.section(QStringLiteral("PasswordStrengthMeter"));
    // Runs one step past both ends of the 0 to 4 range, giving seven rows. The raw score goes to
    // the meters, so their handling of -1 and 5 can be seen.
    for (int score = -1; score <= 5; ++score) {
        auto* row = page.row(12);
        auto* tag = new VeltoLabel(QStringLiteral("score %1").arg(score), VeltoText::caption);
        tag->setFixedWidth(70);
        row->addWidget(tag);
        auto* bar = new PasswordStrengthMeter(score);
        bar->setFixedWidth(200);
        row->addWidget(bar, 0, Qt::AlignVCenter);
        // Both arrays are indexed by the same score and must keep five entries in matching order,
        // weakest first.
        const char* labels[] = {"Very weak", "Weak", "Fair", "Strong", "Very strong"};
        const char* zh[] = {"非常弱", "弱", "一般", "强", "非常强"};
        // Without the clamp, scores -1 and 5 would read outside the five labels. With it, -1
        // becomes 0, "Very weak", and 5 becomes 4, "Very strong".
        const int clamped = std::clamp(score, 0, 4);
        // The first meter in the row has the score alone and a fixed width; this one adds a label
        // and a hint, so both forms appear for every score.
        row->addWidget(new PasswordStrengthMeter(score, t(w, labels[clamped], zh[clamped]),
                                                 QStringLiteral("hint"), true));
        page.finishRow(row);
    }
}

// Hovers the username field, the one widget this sheet names "hoverMe"; the other cells stay in
// their resting state for comparison.
void secureAfterShow(QWidget* w) {
    for (QWidget* h : w->findChildren<QWidget*>("hoverMe"))
        hover(h);
}

void selectionSheet(QWidget* w) {
    Page page(w, t(w, "Selection controls", "选择控件"));
    page.section(QStringLiteral("VeltoToggle"));
    auto* r = page.row(14);
    // The toggles come in on and off pairs: plain, with the extra flag set, and with no handler.
    // The handlers ignore the new value, so each image shows the state passed in here.
    r->addWidget(new VeltoToggle(true, [](bool) {}));
    r->addWidget(new VeltoToggle(false, [](bool) {}));
    r->addWidget(new VeltoToggle(
        true, [](bool) {}, true));
    r->addWidget(new VeltoToggle(
        false, [](bool) {}, true));
    r->addWidget(new VeltoToggle(true, {}));
    r->addWidget(new VeltoToggle(false, {}));
    page.finishRow(r);
    page.section(QStringLiteral("VeltoCheckbox"));
    auto* r2 = page.row(14);
    // The samples combine checked and unchecked with the default and the small size; the last one
    // has no label at all, which leaves the bare box.
    r2->addWidget(new VeltoCheckbox(
        true, [](bool) {}, t(w, "Remember me", "记住我")));
    r2->addWidget(new VeltoCheckbox(
        false, [](bool) {}, t(w, "Include symbols", "包含符号")));
    r2->addWidget(new VeltoCheckbox(
        true, [](bool) {}, t(w, "Small", "小号"), VeltoCheckboxSize::sm));
    r2->addWidget(new VeltoCheckbox(
        false, [](bool) {}, std::nullopt, VeltoCheckboxSize::sm));
    page.finishRow(r2);
    page.section(QStringLiteral("VeltoSlider"));
    auto* r3 = page.row(14);
    // The value 20 lies between 8 and 64, and 56 equals 64 - 8, so taken as a number of steps it
    // makes each step 1. The second slider passes 0 in that place, over a range from 0 to 1.
    r3->addWidget(new VeltoSlider(20, 8, 64, 56, [](qreal) {}), 1);
    r3->addWidget(new VeltoSlider(
                      0.7, 0, 1, 0, [](qreal) {}, 10, 3),
                  1);
    page.section(QStringLiteral("VeltoSegmented"));
    auto* r4 = page.row(14);
    // The template argument is the type of the keys. The selected value is given as a key and not
    // as a position: here key 1 selects "Memorable", and in the next control "a" selects the first
    // segment.
    r4->addWidget(new VeltoSegmented<int>({{0, t(w, "Random", "随机")},
                                           {1, t(w, "Memorable", "易记")},
                                           {2, QStringLiteral("PIN")}},
                                          1, [](int) {}),
                  1);
    r4->addWidget(new VeltoSegmented<QString>(
                      {{QStringLiteral("a"), t(w, "System", "跟随系统")},
                       {QStringLiteral("b"), t(w, "Light", "浅色")},
                       {QStringLiteral("c"), t(w, "A label far too long for its segment",
                                               "一个对分段来说过长的标签文字")}},
                      QStringLiteral("a"), [](QString) {}),
                  1);
    page.section(QStringLiteral("VeltoPickerField"));
    // Covers three kinds of value: none at all, a real text, and an empty string. The last is not
    // the same as std::nullopt, since the field does receive a value, and it comes with a clear
    // handler like the second.
    page.add(new VeltoFieldGroup(
        {new VeltoFieldCell({t(w, "Expires", "到期"), nullptr,
                             new VeltoPickerField(std::nullopt, t(w, "Choose a date", "选择日期"),
                                                  noop, VeltoIcons::clock)}),
         new VeltoFieldCell(
             {t(w, "Vault", "保险库"), nullptr,
              new VeltoPickerField(t(w, "My Vault", "默认保险库"), t(w, "Choose", "选择"), noop,
                                   VeltoIcons::chevronDown, noop)}),
         new VeltoFieldCell({t(w, "Empty text with onClear", "空文本并带清除"), nullptr,
                             new VeltoPickerField(QString(), t(w, "Nothing chosen", "未选择"), noop,
                                                  VeltoIcons::chevronDown, noop)})}));
}

void fieldsSheet(QWidget* w) {
    Page page(w, t(w, "Field cells and groups", "字段单元与分组"));
    page.add(new VeltoFieldSectionHeader(
        t(w, "Login", "登录"),
        new VeltoIconButton(VeltoIcons::plus, noop, t(w, "Add field", "添加字段"), 28)));
    VeltoInputOptions focused;
    focused.bare = true;
    focused.initialValue = QStringLiteral("octocat");
    focused.onChanged = [](const QString&) {};
    // Focus is given by the hook through this object name, not by anything in the options.
    auto* focusedInput = new VeltoInput(focused);
    focusedInput->setObjectName("focusInput");
    // Copying the first options carries over the bare look and the change handler, so only the
    // text has to be replaced here and for the PIN below.
    VeltoInputOptions plain = focused;
    plain.initialValue = QStringLiteral("https://github.com/login");
    VeltoInputOptions bad = focused;
    bad.initialValue = QStringLiteral("12");
    // The cells differ in which optional parts they fill. The first has a note, the second a
    // button after the input, the third both a note and an error, and the last a strength meter
    // beneath a plain label. The PIN cell's note says that it is replaced, so the error should be
    // the text that remains.
    page.add(new VeltoFieldGroup(
        {new VeltoFieldCell({t(w, "Username (focused)", "用户名(已聚焦)"), nullptr, focusedInput,
                             nullptr, nullptr,
                             t(w, "Shown to sites when you fill", "填充时提供给网站")}),
         new VeltoFieldCell(
             {t(w, "Website", "网站"), nullptr, new VeltoInput(plain),
              new VeltoIconButton(VeltoIcons::external, noop, t(w, "Open", "打开"), 28)}),
         new VeltoFieldCell({t(w, "PIN", "PIN 码"), nullptr, new VeltoInput(bad), nullptr, nullptr,
                             t(w, "This note is replaced", "这条说明会被替换"),
                             t(w, "Use at least 4 digits", "至少使用 4 位数字")}),
         new VeltoFieldCell({t(w, "Strength", "强度"), nullptr,
                             new VeltoLabel(t(w, "Strong", "强"), VeltoText::rowTitle), nullptr,
                             new PasswordStrengthMeter(3)})}));
    page.add(new VeltoFieldSectionHeader(t(w, "One cell", "单个单元")));
    // A group with a single cell is the edge case for separators, which belong between cells.
    page.add(new VeltoFieldGroup({new VeltoFieldCell(
        {t(w, "Notes", "备注"), nullptr,
         new VeltoLabel(t(w, "No separator in a group of one", "只有一个单元时没有分隔线"),
                        VeltoText::rowTitle)})}));
    page.add(new VeltoFieldSectionHeader(
        t(w, "Empty group below takes no space", "下面的空分组不占空间")));
    // Nothing should be visible between the header above and the next section, so any gap here
    // beyond normal spacing comes from the empty group.
    page.add(new VeltoFieldGroup({}));
    page.section(QStringLiteral("VeltoField"));
    auto* r = page.row(16);
    VeltoInputOptions name;
    name.hint = t(w, "Vault name", "保险库名称");
    name.onChanged = [](const QString&) {};
    r->addWidget(new VeltoField(t(w, "Name", "名称"), new VeltoInput(name),
                                t(w, "Shown in the sidebar", "显示在侧边栏中")),
                 1);
    // The copy keeps the hint and the handler and adds the error state. The input's flag and the
    // field's message are separate settings, so both have to be given.
    VeltoInputOptions err = name;
    err.error = true;
    r->addWidget(new VeltoField(t(w, "Name", "名称"), new VeltoInput(err), t(w, "note", "说明"),
                                t(w, "A vault with this name exists", "已存在同名保险库")),
                 1);
}

// Serves five entries of gallerySheets(): both toasts, both dialogs and the large view. It is the
// quiet page behind them, and the hook of each entry supplies the actual subject.
void toastSheet(QWidget* w) {
    Page page(w, t(w, "Toasts", "提示"));
    page.add(new VeltoLabel(t(w, "Only one toast is ever visible; this one carries an undo action.",
                              "同一时间只显示一个提示;这一个带有撤销操作。"),
                            VeltoText::rowSubtitle));
    // These windows have a fixed height greater than the text needs; the stretch takes the surplus
    // and keeps the heading and label at the top.
    page.column->addStretch(1);
}

void toastAfterShow(QWidget* w) {
    // A first toast is replaced at once by the second.
    ToastManager::show(w, QStringLiteral("replaced"));
    // Follows the first call with no event handling in between, so the image shows the outcome of
    // a toast arriving while another has just been requested.
    ToastManager::show(w, t(w, "Moved to Trash", "已移到废纸篓"),
                       {QStringLiteral("Undo"), 5000, VeltoIcons::trash, [] {}, ToastTone::danger});
}

// Has no action label and an empty action, so the message has the room to itself. The text is
// built from adjacent literals, which the compiler joins without adding spaces; the English one
// therefore ends its first piece with a space.
void toastLongAfterShow(QWidget* w) {
    ToastManager::show(w,
                       t(w,
                         "A toast message that is long enough to need more than two lines is cut "
                         "with an ellipsis at the end of its second line, whatever follows here",
                         "一条很长的提示信息,长到需要超过两行才能显示完整,"
                         "它会在第二行末尾用省略号截断,后面的内容都不会显示出来,无论还有多少文字"),
                       {std::nullopt, 2000, VeltoIcons::info, {}, ToastTone::info});
}

// Like every hook, it has to return with its popup still open, because the image is taken
// afterwards. The message contains both a single line break and a blank line, so the two kinds of
// spacing can be compared.
void dialogAfterShow(QWidget* w) {
    ConfirmDialog::open(w, t(w, "Delete", "删除"),
                        t(w,
                          "This item will be deleted permanently.\nIt cannot be "
                          "restored.\n\nAttachments and history go with it.",
                          "此项目将被永久删除。\n无法恢复。\n\n附件和历史记录也会一并删除。"),
                        t(w, "Delete permanently?", "永久删除?"),
                        {std::nullopt, true, VeltoIcons::trash, false,
                         t(w, "Move to Trash", "移到废纸篓"), HintToneSeed::danger});
}

// The counterpart to the dialog above: one short line of text and {} for the options, which shows
// the defaults.
void warningDialogAfterShow(QWidget* w) {
    ConfirmDialog::open(w, t(w, "Discard", "放弃"),
                        t(w, "You have unsaved changes.", "您有未保存的更改。"),
                        t(w, "Discard changes?", "放弃更改?"), {});
}

void menuSheet(QWidget* w) {
    Page page(w, t(w, "Popup menu", "弹出菜单"));
    auto* r = page.row();
    // The stretch before the button pushes it to the right edge, and the one after the dots button
    // below keeps that at the left, so the two menus open from opposite sides.
    r->addStretch(1);
    VeltoButtonOptions o;
    o.variant = VeltoButtonVariant::secondary;
    o.trailingIcon = VeltoIcons::chevronDown;
    auto* anchor = new VeltoButton(t(w, "Sort", "排序"), noop, o);
    anchor->setObjectName("menuAnchor");
    r->addWidget(anchor);
    auto* r2 = page.row();
    auto* anchor2 = new VeltoIconButton(VeltoIcons::dots, noop, t(w, "More", "更多"), 28);
    anchor2->setObjectName("menuAnchor2");
    r2->addWidget(anchor2);
    r2->addStretch(1);
    // Holds both rows at the top, which leaves the rest of the fixed-height window free for the
    // menus.
    page.column->addStretch(1);
}

// Relies on menuSheet() having built the window: the anchors are looked up by name and used
// without a check, so renaming one there means renaming it here.
void menuAfterShow(QWidget* w) {
    auto* anchor = w->findChild<QWidget*>("menuAnchor");
    QList<VeltoMenuEntry> entries = {
        {t(w, "Title", "标题"), std::nullopt, false, true},
        {t(w, "Date modified", "修改日期"), std::nullopt, false, false},
        {t(w, "Date created", "创建日期"), std::nullopt, false, false},
        {t(w, "Most used", "最常用"), std::nullopt, true, false}};
    // The menu's return value is not needed here, while the second one is kept in order to
    // highlight an entry.
    openVeltoMenu(anchor, w, entries, true, 140);
    auto* anchor2 = w->findChild<QWidget*>("menuAnchor2");
    QList<VeltoMenuEntry> plain = {
        {t(w, "Copy password", "复制密码"), VeltoIcons::copy, false, false},
        {t(w, "Edit", "编辑"), VeltoIcons::edit, false, false},
        {t(w, "Move to Trash", "移到废纸篓"), VeltoIcons::trash, true, false}};
    auto* menu = openVeltoMenu(anchor2, w, plain, false, 180);
    // No pointer moves over the menu in a rendered image, so the highlighted row has to be set in
    // code.
    menu->menuCard()->setHighlighted(1);
}

// The field is a child of w, so the window deletes it, but it is never added to the layout and is
// hidden. It is needed only as the source of the large view, which is the part meant to be seen.
void largeViewAfterShow(QWidget* w) {
    auto* field =
        new SecureField({t(w, "Wi-Fi password", "Wi-Fi 密码"), QStringLiteral("Kx7#mP2$qLz9w"),
                         true, SecureFieldMask::none, true},
                        w);
    field->hide();
    field->openLargeView();
}

}  // namespace

// The list order is the order in which images are written: 15 entries in two themes and two
// languages make 60. The name starts the file name, so it must be unique or a later sheet
// overwrites an earlier one. An empty hook is skipped. A height of 0, as in {1000, 0}, is measured
// from the page's layout at that width. Popups lie outside that layout and add nothing to the
// measurement, so the entries that open one give both dimensions.
QList<GallerySheet> gallerySheets() {
    return {
        {"tokens", tokensSheet, {}},
        {"icons", iconsSheet, {}},
        {"buttons", buttonsSheet, buttonsAfterShow, {1000, 0}},
        {"status", statusSheet, statusAfterShow, {900, 0}},
        {"containers", containersSheet, statusAfterShow},
        {"inputs", inputsSheet, inputsAfterShow},
        {"secure_field", secureSheet, secureAfterShow},
        {"selection", selectionSheet, {}},
        {"fields", fieldsSheet, inputsAfterShow},
        {"toast", toastSheet, toastAfterShow, {560, 260}},
        {"toast_long", toastSheet, toastLongAfterShow, {560, 260}},
        {"dialog", toastSheet, dialogAfterShow, {640, 480}},
        {"dialog_warning", toastSheet, warningDialogAfterShow, {640, 400}},
        {"menu", menuSheet, menuAfterShow, {560, 360}},
        {"large_type", toastSheet, largeViewAfterShow, {640, 420}},
    };
}
