/*
 * Shows the feedback form and sends it. The page object holds the category, the images and the
 * busy flag, while the two texts live in their input fields, so the whole widget tree can be
 * thrown away and built again when the language changes. Sending runs from field checks through
 * the captcha to the upload, then leaves the page. Picking images and sending are coroutines
 * started detached, and each checks that the page still exists before touching it after a wait.
 */
#include "vault_ui/feedback/feedback_page.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QSysInfo>
#include <QTimer>
#include <QVBoxLayout>

#include "app_core/services/settings_providers.h"
#include "app_core/services/web/feedback_service.h"
#include "design_system/controls/containers.h"
#include "design_system/controls/status_elements.h"
#include "design_system/controls/toast_manager.h"
#include "design_system/controls/velto_accessibility.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_input.h"
#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_scroll_bar.h"
#include "design_system/controls/velto_tap_target.h"
#include "design_system/theme/velto_environment.h"
#include "design_system/tokens/velto_text.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/settings/settings_blocks.h"
#include "vault_ui/shell/detached.h"
#include "vault_ui/shell/navigation.h"
#include "vault_ui/utils/friendly_error.h"
#include "vault_ui/utils/wrap_layout.h"

namespace tessaro::ui {

namespace {

QString categoryLabel(const AppLocalizations& l10n, FeedbackCategory c) {
    switch (c) {
        case FeedbackCategory::suggestion:
            return l10n.pick("Suggestion", "功能建议");
        case FeedbackCategory::bug:
            return l10n.pick("Something's wrong", "遇到问题");
        case FeedbackCategory::sync:
            return l10n.pick("Sync issue", "同步问题");
        case FeedbackCategory::other:
            return l10n.pick("Other", "其他");
    }
    // Reached only by a value outside the four enumerators.
    return {};
}

// A category chip: the chosen one in the accent colour (soft fill, outline and text).
class CategoryChip final : public QWidget {
public:
    CategoryChip(QString label, QWidget* parent) : QWidget(parent), _label(std::move(label)) {
        // Measured with the same text style that paintEvent draws with, so the two must change
        // together. The extra 28 leaves 14 on each side of the text.
        const QFontMetrics fm(VeltoText::rowSubtitle(velto(this)).font());
        setFixedSize(fm.horizontalAdvance(_label) + 28, 32);
    }
    void setChosen(bool chosen) {
        _chosen = chosen;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const VeltoColorScheme& c = velto(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal w = _chosen ? 1.2 : 1.0;
        p.setPen(QPen(_chosen ? c.accent : c.border, w));
        p.setBrush(_chosen ? c.selection : Qt::transparent);
        // Inset by half the pen width so that the outline stays inside the widget: a 1.2 pen moves
        // each edge in by 0.6. The radius of half the height then gives fully round ends.
        const QRectF r = QRectF(rect()).adjusted(w / 2, w / 2, -w / 2, -w / 2);
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        const VeltoTextStyle s =
            VeltoText::rowSubtitle(c).withColor(_chosen ? c.accent : c.textPrimary);
        p.setFont(s.font());
        p.setPen(s.color);
        p.drawText(rect(), Qt::AlignCenter, _label);
    }

private:
    QString _label;
    bool _chosen = false;
};

// A 72 x 72 thumbnail with a round delete badge at its top-right corner.
class Thumb final : public QWidget {
public:
    Thumb(const QByteArray& bytes, QString deleteLabel, std::function<void()> onDelete,
          QWidget* parent)
        : QWidget(parent) {
        // The 72-pixel square sits at the bottom left, and the remaining 8 pixels above and to the
        // right leave room for the badge to stick out.
        setFixedSize(80, 80);
        QImage image = QImage::fromData(bytes);
        // Bytes that cannot be decoded leave _image null, and only the muted square is painted.
        // Otherwise the picture is scaled in device pixels to cover the square: at a ratio of 2,
        // 1600 x 900 becomes 256 x 144.
        if (!image.isNull())
            _image = image.scaled(QSize(72, 72) * devicePixelRatioF(),
                                  Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        // The tap target wraps an empty widget because paintEvent draws the badge itself. Its
        // 22-pixel area surrounds the painted 18-pixel circle by 2 on each side, so move both
        // together.
        auto* badge = new VeltoTapTarget(new QWidget, deleteLabel, std::move(onDelete), true,
                                         deleteLabel, this);
        badge->setObjectName(QStringLiteral("feedbackThumbDelete"));
        badge->setGeometry(58, 0, 22, 22);
        badge->setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const VeltoColorScheme& c = velto(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF square(0, 8, 72, 72);
        QPainterPath clip;
        clip.addRoundedRect(square, 10, 10);
        p.save();
        p.setClipPath(clip);
        p.fillRect(square, c.surfaceMuted);
        if (!_image.isNull()) {
            // Covers the square, centred.
            const QSizeF size = QSizeF(_image.size()) / devicePixelRatioF();
            // Back in logical pixels, the 256 x 144 example is 128 x 72 and runs from x = -28 to
            // 100. The clip cuts it to the square.
            p.drawImage(
                QRectF(square.center() - QPointF(size.width() / 2, size.height() / 2), size),
                _image);
        }
        // Drops the clip, which would otherwise cut off the part of the badge outside the square.
        p.restore();
        p.setPen(QPen(c.border, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(square.adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        const QRectF badge(60, 2, 18, 18);
        p.setPen(QPen(c.surface, 1.5));
        p.setBrush(c.textSecondary);
        p.drawEllipse(badge);
        paintVeltoIcon(&p, VeltoIcons::close, badge.center(), 10, c.surface);
    }

private:
    QImage _image;
};

VeltoLabel* fieldLabel(const QString& text) {
    return new VeltoLabel(text, &VeltoText::section);
}

}  // namespace

// The dialog blocks, so this never suspends. One unreadable file throws and discards the files
// already read; addImages catches that and shows it as a toast. Size and number are not checked
// here but by the caller.
QCoro::Task<QList<FeedbackImage>> pickFeedbackImagesWithFileSelector() {
    const QStringList paths = QFileDialog::getOpenFileNames(
        nullptr, QString(), QString(), QStringLiteral("images (*.png *.jpg *.jpeg *.webp)"));
    QList<FeedbackImage> images;
    for (const QString& path : paths) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error(QStringLiteral("FileSystemException: %1: %2")
                                         .arg(path, file.errorString())
                                         .toStdString());
        images.append({path.section(QLatin1Char('/'), -1), file.readAll()});
    }
    co_return images;
}

FeedbackPage::FeedbackPage(state::ProviderContainer& ref, CaptchaSolver solveCaptcha,
                           QWidget* parent)
    : QWidget(parent), _ref(ref), _solveCaptcha(std::move(solveCaptcha)) {
    setObjectName(QStringLiteral("page.FeedbackPage"));
    // The layout has to exist before build(), which casts layout() to this type without a check.
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    build();
}

void FeedbackPage::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Every text is the window's language: the page is made again with what was entered, once
    // the change has visited every widget.
    if (event->type() != QEvent::LanguageChange)
        return;
    // The page is the timer's context, so the call is dropped if the page is destroyed first.
    QTimer::singleShot(0, this, [this] { build(); });
}

// Makes all the page's content, both the first time and after a language change. The typed texts
// are read first because the old fields are about to go; both pointers are null on the first call.
void FeedbackPage::build() {
    const QString details = _details ? _details->text() : QString();
    const QString email = _email ? _email->text() : QString();
    auto* page = static_cast<QVBoxLayout*>(layout());
    while (QLayoutItem* item = page->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Taking an item out of the layout leaves its widget a child of the page. It is hidden
            // at once so that it does not show beside its replacement until the deferred deletion
            // runs.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    // These pointers belong to the widgets just scheduled for deletion. The other widget pointers
    // are overwritten further down.
    _chips.clear();
    const AppLocalizations& l10n = AppLocalizations::of(this);
    page->addWidget(new SettingsSubPageBar(_ref, l10n.pick("Send feedback", "反馈问题"), this));
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("feedbackScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    useVeltoScrollBar(scroll);
    scroll->viewport()->setAutoFillBackground(false);
    auto* holder = new QWidget;
    auto* down = new QVBoxLayout(holder);
    down->setContentsMargins(24, 24, 24, 24);
    auto* across = new QHBoxLayout;
    across->setContentsMargins(0, 0, 0, 0);
    down->addLayout(across);
    down->addStretch(1);
    auto* card = new VeltoSurface(&VeltoColorScheme::surface, 14, holder);
    card->setObjectName(QStringLiteral("feedbackCard"));
    card->setMaximumWidth(560);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(10);

    column->addWidget(fieldLabel(l10n.pick("Type", "类型")));
    auto* chips = new WrapLayout(nullptr, 8, 8);
    // refreshChips compares a chip's position in this list with the numeric value of _category, so
    // the order here must match the enum's values, counted from 0.
    for (FeedbackCategory c : {FeedbackCategory::suggestion, FeedbackCategory::bug,
                               FeedbackCategory::sync, FeedbackCategory::other}) {
        const QString label = categoryLabel(l10n, c);
        auto* tap = new VeltoTapTarget(
            new CategoryChip(label, nullptr), label, [this, c] { selectCategory(c); }, true, {},
            card);
        tap->setObjectName(QStringLiteral("feedbackCategory-") + feedbackCategoryName(c));
        tap->setCursor(Qt::PointingHandCursor);
        chips->addWidget(tap);
        _chips << tap;
    }
    column->addLayout(chips);

    column->addSpacing(6);
    column->addWidget(fieldLabel(l10n.pick("Details", "内容")));
    _details = new VeltoInput(
        {.hint = l10n.pick("What happened and what you expected — for problems, include the steps.",
                           "说说发生了什么、你期望的是什么;遇到问题请附上操作步骤。"),
         // An input without a controller takes typing only with a listener.
         .onChanged = [](const QString&) {},
         .textCapitalization = VeltoTextCapitalization::sentences,
         .maxLines = 10,
         .minLines = 5});
    _details->setObjectName(QStringLiteral("feedbackDetails"));
    _details->setAccessibleName(l10n.pick("Details", "内容"));
    column->addWidget(_details);

    column->addSpacing(6);
    column->addWidget(
        fieldLabel(l10n.pick("Screenshots (optional, up to 3)", "截图(可选,最多 3 张)")));
    _thumbRow = new QWidget(card);
    _thumbRow->setObjectName(QStringLiteral("feedbackThumbs"));
    // Given a parent, the layout installs itself on _thumbRow, where refreshImages finds it again
    // through layout().
    new WrapLayout(_thumbRow, 10, 10);
    column->addWidget(_thumbRow);

    column->addSpacing(6);
    column->addWidget(fieldLabel(l10n.pick("Email", "联系邮箱")));
    _email =
        new VeltoInput({.hint = l10n.pick("We'll reply to this address", "处理结果会发到这个邮箱"),
                        .onChanged = [](const QString&) {},
                        .keyboardType = VeltoKeyboardType::emailAddress,
                        .autocorrect = false,
                        .autofillHints = {QStringLiteral("email")}});
    _email->setObjectName(QStringLiteral("feedbackEmail"));
    _email->setAccessibleName(l10n.pick("Email", "联系邮箱"));
    column->addWidget(_email);

    column->addSpacing(4);
    column->addWidget(new HintCard(
        VeltoIcons::info, HintTone::neutral, std::nullopt,
        l10n.pick("App and system versions are attached to help us investigate — nothing from your "
                  "vault.",
                  "会附带 App 版本与系统信息,便于排查;不包含任何密码库内容。")));
    column->addSpacing(4);
    _send = new VeltoButton(
        l10n.pick("Send", "提交反馈"), [this] { runDetached(submit()); }, {.fullWidth = true},
        card);
    _send->setObjectName(QStringLiteral("feedbackSend"));
    column->addWidget(_send);

    across->addStretch(1);
    // The stretch of 100 against 1 gives the card nearly all the width until it reaches its
    // maximum of 560. Beyond that the two side stretches share the rest and keep it centred: 952
    // available leaves 196 on each side.
    across->addWidget(card, 100);
    across->addStretch(1);
    scroll->setWidget(holder);
    page->addWidget(scroll, 1);
    // Puts the saved state onto the new widgets: texts, chosen chip, thumbnails, and the loading
    // look if an upload is still running.
    _details->setText(details);
    _email->setText(email);
    refreshChips();
    refreshImages();
    setBusy(_busy);
}

void FeedbackPage::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), velto(this).background);
}

void FeedbackPage::mousePressEvent(QMouseEvent* event) {
    // A tap outside every field puts the keyboard away.
    if (QWidget* focus = QApplication::focusWidget(); focus && isAncestorOf(focus))
        focus->clearFocus();
    QWidget::mousePressEvent(event);
}

void FeedbackPage::selectCategory(FeedbackCategory category) {
    _category = category;
    refreshChips();
}

void FeedbackPage::refreshChips() {
    for (int i = 0; i < _chips.size(); ++i) {
        // Both casts are unchecked and rely on build() adding nothing but tap targets that wrap a
        // CategoryChip.
        auto* tap = static_cast<VeltoTapTarget*>(_chips[i]);
        const bool chosen = int(_category) == i;
        static_cast<CategoryChip*>(tap->child())->setChosen(chosen);
        veltoSetAccessibleSelected(tap, chosen);
    }
}

// Rebuilds the whole row from _images after each change, so that the index held by each delete
// callback is again the image's position.
void FeedbackPage::refreshImages() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    QLayout* row = _thumbRow->layout();
    // Deletion is deferred because the tap that led here may come from one of these very widgets,
    // which must outlive its own handler.
    while (QLayoutItem* item = row->takeAt(0)) {
        if (QWidget* w = item->widget())
            w->deleteLater();
        delete item;
    }
    for (int i = 0; i < _images.size(); ++i) {
        // The index is captured by value. After image 0 of three is removed, the former 1 and 2
        // get new thumbnails with the indexes 0 and 1.
        auto* thumb = new Thumb(
            _images[i].bytes, l10n.pick("Delete", "删除"), [this, i] { removeImage(i); },
            _thumbRow);
        thumb->setObjectName(QStringLiteral("feedbackThumb%1").arg(i));
        row->addWidget(thumb);
    }
    // With three images the add button is left out. It returns when one is removed.
    if (_images.size() < kFeedbackImageCount) {
        auto* add = new VeltoButton(
            l10n.pick("Add screenshot", "添加截图"), [this] { runDetached(addImages()); },
            {.variant = VeltoButtonVariant::secondary,
             .size = VeltoButtonSize::sm,
             .leadingIcon = VeltoIcons::plus},
            _thumbRow);
        add->setObjectName(QStringLiteral("feedbackAddScreenshot"));
        row->addWidget(add);
    }
    _thumbRow->updateGeometry();
}

void FeedbackPage::removeImage(int index) {
    // An index outside the list is ignored, as the method is public.
    if (index < 0 || index >= _images.size())
        return;
    _images.removeAt(index);
    refreshImages();
}

void FeedbackPage::setBusy(bool busy) {
    _busy = busy;
    _send->setLoading(busy);
}

QCoro::Task<void> FeedbackPage::addImages() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    // The button is gone at the limit, but the method can also be called directly.
    if (_images.size() >= kFeedbackImageCount) {
        ToastManager::show(this, l10n.pick("Up to 3 screenshots", "最多 3 张截图"));
        co_return;
    }
    QPointer<FeedbackPage> self(this);
    QList<FeedbackImage> picked;
    // The error is kept until after the check on self, so that no toast is attempted on a
    // destroyed page.
    std::exception_ptr failure;
    try {
        const FeedbackImagePicker pick = _ref.read(feedbackImagePickerProvider);
        auto picking = pick();
        picked = co_await picking;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        ToastManager::show(
            this, friendlyError(failure, {.context = QStringLiteral("feedback"), .ctx = this}));
        co_return;
    }
    if (picked.isEmpty())
        co_return;
    bool tooLarge = false;
    // Files are taken in order until three are held. With two held and a pick of 6 MB, 1 MB and 1
    // MB, the first is skipped and noted, the second is added, and the third ends the loop. A file
    // of exactly the limit is accepted. The note about size appears once, however many files were
    // skipped.
    for (const FeedbackImage& image : picked) {
        if (_images.size() >= kFeedbackImageCount)
            break;
        if (image.bytes.size() > kFeedbackImageLimitBytes) {
            tooLarge = true;
            continue;
        }
        _images.append(image);
    }
    refreshImages();
    if (tooLarge)
        ToastManager::show(this,
                           l10n.pick("Each screenshot must be under 5 MB", "单张截图不能超过 5MB"));
}

QCoro::Task<void> FeedbackPage::submit() {
    // A call during a running upload does nothing.
    if (_busy)
        co_return;
    const AppLocalizations& l10n = AppLocalizations::of(this);
    // Copied before the captcha, so the texts that were checked are the ones sent, even if a
    // language change replaces the fields meanwhile. The category and the images are read only
    // when the upload starts.
    const QString details = _details->text().trimmed();
    const QString email = _email->text().trimmed();
    if (details.isEmpty()) {
        ToastManager::show(this, l10n.pick("Please describe the issue", "请填写反馈内容"));
        co_return;
    }
    // Only the presence of an @ is checked, not the form of the address.
    if (email.isEmpty() || !email.contains(QLatin1Char('@'))) {
        ToastManager::show(this, l10n.pick("Please enter an email address", "请填写联系邮箱"));
        co_return;
    }
    QPointer<FeedbackPage> self(this);
    std::optional<QString> validate;
    try {
        auto solving = _solveCaptcha(this);
        validate = co_await solving;
    } catch (...) {
        // A captcha that could not even open sends nothing, as a closed one.
    }
    // A missing validate string stands for a closed captcha as well as a failed one, and both end
    // without a message.
    if (!self || !validate)
        co_return;
    setBusy(true);
    const auto version = _ref.read(appVersionProvider);
    // Empty while the version has not loaded or has failed to. The feedback is sent all the same.
    const std::optional<QString> appVersion = version.valueIfData();
    // The coroutine holds its own reference, which keeps the service alive until the upload ends,
    // even if the page is gone by then.
    std::shared_ptr<FeedbackService> service = _ref.read(feedbackServiceProvider);
    std::exception_ptr failure;
    try {
        auto sending = service->submit(appVersion, *validate, _category, details, email, _images,
                                       QSysInfo::prettyProductName());
        co_await sending;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // Cleared on success and on failure alike. After a failure the page stays open with its
    // entries, so the user can send again.
    setBusy(false);
    if (failure) {
        ToastManager::show(
            this, friendlyError(failure, {.context = QStringLiteral("feedback"), .ctx = this}));
        co_return;
    }
    // Shown on the window: the page goes away at once.
    ToastManager::show(
        window(), l10n.pick("Received — we'll reply by email", "已收到,处理结果会发到你的邮箱"));
    _ref.read(navigationProvider)->pop();
}

}  // namespace tessaro::ui

namespace tessaro::ui {

// Reading the picker through a provider lets a container override replace the system dialog, for
// instance in a test.
const state::Provider<FeedbackImagePicker> feedbackImagePickerProvider{
    "feedbackImagePickerProvider",
    [](state::Ref) -> FeedbackImagePicker { return &pickFeedbackImagesWithFileSelector; }};

}  // namespace tessaro::ui
