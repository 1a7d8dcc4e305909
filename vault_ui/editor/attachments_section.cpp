/*
 * Shows an item's attachments as rows and carries out adding, downloading, deleting and previewing
 * them. The section rebuilds its widgets from the item, the busy flag and the last error; vault
 * work started from it passes through runBusy(), which sets that state before and after. Its
 * coroutines hold a shared flag that the destructor clears, and test it before touching the widget
 * after a wait. A preview is a page on an overlay: it reads the bytes from the vault itself,
 * decodes them, and shows a text view, a zoomable picture or PDF pages drawn on demand.
 */
#include "vault_ui/editor/attachments_section.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPdfDocument>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "app_core/services/providers.h"
#include "app_core/services/schedulers/auto_lock_service.h"
#include "design_system/controls/confirm_dialog.h"
#include "design_system/controls/field_cells.h"
#include "design_system/controls/toast_manager.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_icon_button.h"
#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_overlay.h"
#include "design_system/controls/velto_scroll_bar.h"
#include "design_system/icons/velto_icons.h"
#include "design_system/theme/velto_environment.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/utils/friendly_error.h"
#include "vault_ui/utils/save_file.h"

namespace tessaro::ui {

namespace {

QCoro::Task<std::optional<QString>> systemAnyChooser(QWidget* context) {
    const QString path = QFileDialog::getOpenFileName(context->window());
    // A cancelled dialog returns an empty path, which becomes nullopt so that callers have a
    // single test for "nothing chosen".
    co_return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
}

AnyFileChooser& anyChooser() {
    // One chooser for the whole process, created on first use. setAnyFileChooser() replaces it
    // through this reference, and addFile() takes a copy, so a later replacement does not affect a
    // call under way.
    static AnyFileChooser c = systemAnyChooser;
    return c;
}

VeltoLabel* label(const QString& text, VeltoLabel::StyleFn style, QWidget* parent) {
    auto* l = new VeltoLabel(text, std::move(style), parent);
    l->setMaxLines(1);
    return l;
}

}  // namespace

void setAnyFileChooser(AnyFileChooser c) {
    // An empty function brings the system dialog back, so the stored chooser can always be called.
    anyChooser() = c ? std::move(c) : systemAnyChooser;
}

AttachmentsSection::AttachmentsSection(state::ProviderContainer& ref, VaultItem item,
                                       QWidget* parent)
    : QWidget(parent), _ref(ref), _item(std::move(item)) {
    setObjectName(QStringLiteral("attachmentsSection"));
    _layout = new QVBoxLayout(this);
    _layout->setContentsMargins(0, 0, 0, 0);
    _layout->setSpacing(6);
    rebuild();
}

// Coroutines may still be suspended when the section goes away. They own copies of this shared
// flag, so they can read it after the members are gone.
AttachmentsSection::~AttachmentsSection() {
    *_alive = false;
}

void AttachmentsSection::setItem(VaultItem item) {
    _item = std::move(item);
    rebuild();
}

// Throws away the contents and builds them again from _item, _busy and _error, so a change to any
// of these shows only after another call.
void AttachmentsSection::rebuild() {
    while (QLayoutItem* it = _layout->takeAt(0)) {
        // A rebuild can start inside the click handler of one of these buttons, so the widget must
        // outlive the current call. The layout item is a separate object that takeAt() hands over,
        // hence the delete below.
        if (it->widget())
            it->widget()->deleteLater();
        delete it;
    }
    const AppLocalizations& l = AppLocalizations::of(parentWidget() ? parentWidget() : this);
    auto* add = new VeltoButton(
        l.pick("Add file", "添加文件"),
        _busy ? std::function<void()>() : [this] { (void)addFile(); },
        {.variant = VeltoButtonVariant::ghost, .size = VeltoButtonSize::sm, .disabled = _busy});
    add->setObjectName(QStringLiteral("attachmentsAdd"));
    _layout->addWidget(new VeltoFieldSectionHeader(l.pick("Attachments", "附件"), add, this));
    QList<QWidget*> rows;
    if (_item.attachments.isEmpty()) {
        auto* empty = new VeltoLabel(
            l.pick("No attachments yet — tap Add file to upload anything; it's stored encrypted.",
                   "暂无附件 — 点「添加文件」上传任意文件,存下来就是加密的。"),
            [](const VeltoColorScheme& c) {
                return VeltoText::caption(c).withSize(12).withColor(c.textSecondary);
            });
        empty->setWrap(true);
        empty->setObjectName(QStringLiteral("attachmentsEmpty"));
        empty->setContentsMargins(16, 12, 16, 12);
        rows << empty;
    }
    for (qsizetype i = 0; i < _item.attachments.size(); ++i) {
        // A copy, because the handlers below capture it and may run after _item has been replaced
        // or its list has changed.
        const AttachmentMeta a = _item.attachments.at(i);
        const bool previewable = attachmentPreviewKind(a).has_value();
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("attachmentRow_%1").arg(i));
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(16, 8, 12, 8);
        h->setSpacing(8);
        h->addWidget(new VeltoIcon(VeltoIcons::attach, 18, {}, row));
        auto* text = new QVBoxLayout;
        text->setSpacing(2);
        text->addWidget(label(
            a.fileName, [](const VeltoColorScheme& c) { return VeltoFieldMetrics::valueStyle(c); },
            row));
        text->addWidget(label(
            humanAttachmentSize(a.size) + " · " + a.mimeType,
            [](const VeltoColorScheme& c) {
                return VeltoText::caption(c).withSize(12).withColor(c.textSecondary);
            },
            row));
        h->addLayout(text, 1);
        const auto button = [&](VeltoIcons icon, const QString& tip, std::function<void()> fn,
                                const QString& name) {
            // While an action runs the row buttons get an empty handler, which keeps a second
            // vault call from starting through them. The rebuild at the end of runBusy() gives the
            // handlers back.
            auto* b = new VeltoIconButton(icon, _busy ? std::function<void()>() : std::move(fn),
                                          tip, 28, row);
            b->setObjectName(name.arg(i));
            h->addWidget(b);
        };
        if (previewable)
            button(
                VeltoIcons::eye, l.pick("Preview", "预览"), [this, a] { preview(a); },
                QStringLiteral("attachmentPreview_%1"));
        button(
            VeltoIcons::exportIcon, l.pick("Download", "下载"), [this, a] { (void)download(a); },
            QStringLiteral("attachmentDownload_%1"));
        button(
            VeltoIcons::trash, l.pick("Delete", "删除"), [this, a] { (void)remove(a); },
            QStringLiteral("attachmentDelete_%1"));
        rows << row;
    }
    _layout->addWidget(new VeltoFieldGroup(rows, this));
    if (_error) {
        auto* err = new VeltoLabel(
            *_error,
            [](const VeltoColorScheme& c) {
                return VeltoText::caption(c).withSize(12).withColor(c.danger);
            },
            this);
        err->setWrap(true);
        err->setObjectName(QStringLiteral("attachmentsError"));
        _layout->addWidget(err);
    }
}

// Runs one action with the buttons disabled. The old error is cleared first, a new one is caught
// and shown under the list, and the closing rebuild shows whatever the action changed in _item.
// Exceptions from the action end here, which is why callers can discard the task.
QCoro::Task<void> AttachmentsSection::runBusy(std::function<QCoro::Task<void>()> action) {
    std::shared_ptr<bool> alive = _alive;
    _busy = true;
    _error.reset();
    rebuild();
    try {
        // The action is a lambda coroutine, and its captures live in the function object, not in
        // its own frame. Taking it by value keeps it in this frame until the await is over; passed
        // by reference, the captures could be gone when the action resumes.
        auto run = action();
        co_await run;
    } catch (...) {
        if (*alive)
            _error = friendlyError(std::current_exception(), {.ctx = this});
    }
    // Past this point members are written, so a section destroyed during the await must stop here.
    if (!*alive)
        co_return;
    _busy = false;
    rebuild();
}

// Asks for a file, then reads, names, types and stores it within runBusy(). The choosing stays
// outside, so the section is not shown as busy while the dialog is open.
QCoro::Task<void> AttachmentsSection::addFile() {
    std::shared_ptr<bool> alive = _alive;
    auto choose = anyChooser();
    auto ask = AutoLockService::holdWhile<std::optional<QString>>(
        [choose, this]() { return choose(this); });
    const std::optional<QString> path = co_await ask;
    // A cancelled choice ends quietly. The flag must be tested before runBusy(), which writes
    // members straight away.
    if (!path || !*alive)
        co_return;
    auto run = runBusy([this, alive, path = *path]() -> QCoro::Task<void> {
        const AppLocalizations& l = AppLocalizations::of(this);
        // A file that is too large or cannot be opened throws here, before the vault is called;
        // runBusy() turns the exception into the error line.
        const QByteArray bytes = readAttachmentFile(path, l);
        const QString name = path.mid(path.lastIndexOf('/') + 1);
        auto vault = _ref.notifier(vaultServiceProvider);
        auto call = vault->addAttachment(_item.id, bytes, name, guessAttachmentMime(name));
        const AttachmentMeta meta = co_await call;
        // The vault call has already finished, so a section that is gone merely skips its own
        // update. Otherwise the new entry goes into the local copy, and the rebuild that ends
        // runBusy() gives it a row.
        if (*alive) {
            _item.attachments.push_back(meta);
            ToastManager::show(this, l.pick("Added: ", "已添加:") + name);
        }
    });
    co_await run;
}

// Not a coroutine itself: it returns the task of runBusy(), which owns the lambda and with it the
// copy of the attachment.
QCoro::Task<void> AttachmentsSection::download(AttachmentMeta attachment) {
    return runBusy([this, alive = _alive, attachment]() -> QCoro::Task<void> {
        auto vault = _ref.notifier(vaultServiceProvider);
        auto read = vault->readAttachment(_item.id, attachment.id);
        const QByteArray bytes = co_await read;
        // Only where the user chose, and never under a name the stored item dictates blindly.
        auto save = saveBytes(bytes, safeAttachmentFileName(attachment.fileName));
        const SaveResult result = co_await save;
        // A save that did not end as saved, or that reports no path, shows no message here. The
        // file may be written even though the section has gone; then the message is skipped too.
        if (*alive && result.kind == SaveResultKind::saved && result.path)
            ToastManager::show(
                this, AppLocalizations::of(this).pick("Saved to: ", "已保存到:") + *result.path);
    });
}

// Asks first and marks the section busy only after a yes. The local entry is removed after the
// vault call succeeds, so a failed delete leaves the row in place beside the error.
QCoro::Task<void> AttachmentsSection::remove(AttachmentMeta attachment) {
    std::shared_ptr<bool> alive = _alive;
    const AppLocalizations& l = AppLocalizations::of(this);
    auto ask = ConfirmDialog::show(
        this, l.pick("Delete attachment", "删除附件"),
        l.pick("Delete \"" + attachment.fileName + "\"?",
               "确定要删除「" + attachment.fileName + "」吗?"),
        l.pick("Delete", "删除"),
        {.dangerConfirm = true, .icon = VeltoIcons::trash, .tone = HintToneSeed::danger});
    const std::optional<bool> answer = co_await ask;
    // The answer has three states: true goes on, while false and no answer at all both leave the
    // attachment alone.
    if (!*alive || answer != std::optional<bool>(true))
        co_return;
    auto run = runBusy([this, alive, attachment]() -> QCoro::Task<void> {
        auto vault = _ref.notifier(vaultServiceProvider);
        auto call = vault->removeAttachment(_item.id, attachment.id);
        co_await call;
        if (*alive) {
            // Matched by id rather than by row number, since the list may have changed while the
            // question or the vault call was pending.
            _item.attachments.removeIf(
                [&](const AttachmentMeta& a) { return a.id == attachment.id; });
            ToastManager::show(this, AppLocalizations::of(this).pick("Deleted", "已删除"));
        }
    });
    co_await run;
}

void AttachmentsSection::preview(const AttachmentMeta& attachment) {
    // The page reads the attachment for itself, so this callback is its one link back to the
    // section. The flag lets the preview's download button do nothing once the section is gone.
    openAttachmentPreview(this, _ref, _item.id, attachment, [this, attachment, alive = _alive] {
        if (*alive)
            (void)download(attachment);
    });
}

// ---- the preview ----

namespace {

// A picture scaled to fit, centred, in a pan-and-zoom view: the wheel (or a pinch, or + and -)
// zooms up to eight times the fitted size about the pointer, a drag pans a zoomed picture, a
// double click goes back and forth between the fitted size and a closer look. A PDF page is
// drawn again at the zoomed size (up to a bound on its pixels), so its text stays sharp. The
// view keeps its zoom and where the picture is drawn in the properties "zoom" and "shownRect".
class FitImage : public QWidget {
public:
    static constexpr qreal kMaxZoom = 8;
    // A page drawn for the view has at most this many pixels (about 100 MB); closer than that
    // it is scaled up.
    static constexpr qreal kMaxRenderPixels = 25e6;

    explicit FitImage(QWidget* parent) : QWidget(parent) {
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_AcceptTouchEvents);
        setCursor(Qt::OpenHandCursor);
    }
    // Called on each paint with the wanted size in device pixels. An image ignores the size and
    // returns the same picture; a PDF page is rendered to fit it. Nothing is painted while this is
    // empty or returns a null image.
    std::function<QImage(QSize)> source;
    bool paper = false;  // a PDF page: white behind it

    qreal zoom() const { return _zoom; }
    QPointF offset() const { return _offset; }
    // Zooms to `zoom` (clamped to 1..8) keeping the point `anchor` of the view where it is.
    void zoomTo(qreal zoom, QPointF anchor) {
        zoom = std::clamp(zoom, 1.0, kMaxZoom);
        const QPointF centre = QRectF(rect()).center();
        const QPointF p = anchor - centre;
        // Offsets are measured from the centre of the view. With p = 100, no offset and a zoom
        // from 1 to 2, the new offset is 100 - 100 * 2 = -100, so the picture point that was under
        // the pointer is still there. The clamp in changed() may then shift it near an edge.
        _offset = p - (p - _offset) * (zoom / _zoom);
        _zoom = zoom;
        changed();
    }
    void panBy(QPointF by) {
        _offset += by;
        changed();
    }
    void reset() {
        _zoom = 1;
        _offset = {};
        changed();
    }
    // Where the picture is drawn now, in the view's coordinates.
    QRectF shownRect() const {
        const QSizeF s = fitted() * _zoom;
        const QPointF c = QRectF(rect()).center() + _offset;
        return QRectF(c.x() - s.width() / 2, c.y() - s.height() / 2, s.width(), s.height());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!source)
            return;
        // The view in device pixels, enlarged by the zoom. A 1000x800 view at ratio 2 and zoom 8
        // asks for 16000x12800, about 205 million pixels; scaling both sides by the square root of
        // 25/204.8 brings that to about 5590x4472 with the same shape.
        QSizeF box = QSizeF(size()) * devicePixelRatioF() * _zoom;
        if (const qreal pixels = box.width() * box.height(); pixels > kMaxRenderPixels)
            box *= std::sqrt(kMaxRenderPixels / pixels);
        const QImage img = source(box.toSize());
        if (img.isNull())
            return;
        // The picture's size is known only once the source has delivered it, and fitted() depends
        // on it. The offset and the properties are therefore brought up to date here, before
        // drawing; changed() is not used because it would ask for another paint.
        if (img.size() != _natural) {
            _natural = img.size();
            clampOffset();
            publish();
        }
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(shownRect(), img);
    }
    void wheelEvent(QWheelEvent* e) override {
        // One notch of a common wheel is 120 units and zooms by 1.25; two give 1.5625, and the
        // small deltas of a touchpad give fractions of a step. A purely sideways scroll has no
        // vertical delta and is left to the base class.
        const qreal steps = e->angleDelta().y() / 120.0;
        if (steps == 0)
            return QWidget::wheelEvent(e);
        zoomTo(_zoom * std::pow(1.25, steps), e->position());
        e->accept();
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton) {
            _dragFrom = e->position();
            setCursor(Qt::ClosedHandCursor);
        }
        QWidget::mousePressEvent(e);
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (_dragFrom && (e->buttons() & Qt::LeftButton)) {
            panBy(e->position() - *_dragFrom);
            // Moving the start along makes each move a small step. Movement beyond the clamped
            // edge is not stored up, so dragging back takes effect at once.
            _dragFrom = e->position();
        }
        QWidget::mouseMoveEvent(e);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        _dragFrom.reset();
        setCursor(Qt::OpenHandCursor);
        QWidget::mouseReleaseEvent(e);
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        if (_zoom > 1)
            reset();
        else
            zoomTo(2.5, e->position());
    }
    void keyPressEvent(QKeyEvent* e) override {
        const QPointF centre = QRectF(rect()).center();
        switch (e->key()) {
            case Qt::Key_Plus:
            // On many layouts plus is the shifted equals key, so the plain key zooms in as well.
            case Qt::Key_Equal:
                return zoomTo(_zoom * 1.25, centre);
            case Qt::Key_Minus:
                return zoomTo(_zoom / 1.25, centre);
            case Qt::Key_0:
                return reset();
            default:
                // Esc and the page keys belong to the preview.
                return QWidget::keyPressEvent(e);
        }
    }
    bool event(QEvent* e) override {
        if (e->type() == QEvent::NativeGesture) {
            auto* g = static_cast<QNativeGestureEvent*>(e);
            if (g->gestureType() == Qt::ZoomNativeGesture) {
                // The value is the change since the last gesture event, so 0.1 enlarges the
                // present zoom by a tenth. zoomTo() clamps the product, including one that falls
                // below 1.
                zoomTo(_zoom * (1 + g->value()), g->position());
                return true;
            }
        }
        return QWidget::event(e);
    }
    void resizeEvent(QResizeEvent* e) override {
        // The fitted size and the offset limits follow from the size of the view, so both have to
        // be worked out again.
        changed();
        QWidget::resizeEvent(e);
    }

private:
    void changed() {
        // The offset has to be clamped before publish(), or "shownRect" would report a place where
        // the picture is not drawn.
        clampOffset();
        publish();
        update();
    }
    void publish() {
        setProperty("zoom", _zoom);
        setProperty("shownRect", shownRect());
    }
    // The picture's size fitted into the view, never cropped, and at most eight times its own
    // size (a PDF page is drawn at whatever size is asked: only its shape counts).
    QSizeF fitted() const {
        // Before the first picture arrives the whole view stands in for it, so the rectangle and
        // the clamp have a size to work with.
        if (_natural.isEmpty())
            return QSizeF(size());
        QSizeF s = QSizeF(_natural);
        s.scale(size(), Qt::KeepAspectRatio);
        // Keeps tiny pictures from filling the view: at ratio 1 a 20x10 icon in a 1000x800 view
        // would fit at 1000x500, but is held to 160x80. The zoom is applied on top of that.
        const QSizeF most = QSizeF(_natural) / devicePixelRatioF() * 8;
        if (s.width() > most.width())
            s = most;
        return s;
    }
    // A zoomed picture never leaves a gap at an edge it covers; a smaller one stays centred.
    void clampOffset() {
        const QSizeF s = fitted() * _zoom;
        // Half the overhang is the furthest the centre may move: 1500 wide in a view of 1000
        // allows -250 to 250. A picture narrower than the view gets 0, which centres it on that
        // axis.
        const qreal maxX = std::max<qreal>(0, (s.width() - width()) / 2);
        const qreal maxY = std::max<qreal>(0, (s.height() - height()) / 2);
        _offset.setX(std::clamp(_offset.x(), -maxX, maxX));
        _offset.setY(std::clamp(_offset.y(), -maxY, maxY));
    }

    qreal _zoom = 1;
    QPointF _offset;
    // Pixel size of the picture last delivered by the source. For a PDF page it changes with the
    // zoom, while its shape stays the same apart from rounding.
    QSize _natural;
    // Last pointer position of a drag with the left button; empty when no drag is under way.
    std::optional<QPointF> _dragFrom;
};

// One attachment on an overlay card: a top bar, a body filled once the bytes have arrived, and a
// page bar for PDFs. build() must run once after construction, since it creates the widgets the
// other methods use and then starts loading.
class PreviewPage : public QWidget {
public:
    PreviewPage(state::ProviderContainer& ref, QString itemId, AttachmentMeta attachment,
                std::function<void()> onDownload, std::function<void()> onClose)
        : _ref(ref),
          _itemId(std::move(itemId)),
          _attachment(std::move(attachment)),
          _onDownload(std::move(onDownload)),
          _onClose(std::move(onClose)) {
        setObjectName(QStringLiteral("attachmentPreviewPage"));
        setFocusPolicy(Qt::StrongFocus);
        setAutoFillBackground(true);
    }
    void build(QWidget* context) {
        const AppLocalizations& l = AppLocalizations::of(context);
        // Has to be set before load() at the end of this method, because load() and loadBytes()
        // take their texts through it.
        _l10n = &l;
        auto* col = new QVBoxLayout(this);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(0);
        auto* top = new QWidget(this);
        top->setFixedHeight(52);
        auto* tr = new QHBoxLayout(top);
        tr->setContentsMargins(8, 0, 8, 0);
        auto* close =
            new VeltoIconButton(VeltoIcons::close, _onClose, l.pick("Close", "关闭"), 32, top);
        close->setObjectName(QStringLiteral("attachmentPreviewClose"));
        tr->addWidget(close);
        auto* name = new VeltoLabel(
            _attachment.fileName, [](const VeltoColorScheme& c) { return VeltoText::navTitle(c); },
            top);
        name->setMaxLines(1);
        tr->addWidget(name, 1, Qt::AlignCenter);
        auto* dl = new VeltoIconButton(VeltoIcons::exportIcon, _onDownload,
                                       l.pick("Download", "下载"), 32, top);
        dl->setObjectName(QStringLiteral("attachmentPreviewDownload"));
        tr->addWidget(dl);
        col->addWidget(top);
        _body = new QVBoxLayout;
        col->addLayout(_body, 1);
        _pageBar = new QWidget(this);
        auto* pb = new QHBoxLayout(_pageBar);
        pb->addStretch(1);
        _prev = new VeltoIconButton(
            VeltoIcons::chevronLeft, [this] { goTo(_page - 1); }, l.pick("Previous page", "上一页"),
            36, _pageBar);
        _pageText = new VeltoLabel(
            {},
            [](const VeltoColorScheme& c) {
                return VeltoText::rowSubtitle(c).withSize(13).withWeight(600);
            },
            _pageBar);
        _pageText->setObjectName(QStringLiteral("attachmentPreviewPageText"));
        _pageText->setFixedWidth(88);
        _next = new VeltoIconButton(
            VeltoIcons::chevronRight, [this] { goTo(_page + 1); }, l.pick("Next page", "下一页"),
            36, _pageBar);
        pb->addWidget(_prev);
        pb->addWidget(_pageText);
        pb->addWidget(_next);
        pb->addStretch(1);
        // Hidden until showPage() finds more than one page; for texts, images and errors it stays
        // that way.
        _pageBar->hide();
        col->addWidget(_pageBar);
        load();
    }
    int page() const { return _page; }
    int pageCount() const { return _content.pageCount; }
    void goTo(int target) {
        // The count is 0 until a PDF has loaded, and for other kinds. Leaving here also keeps
        // std::clamp from being given an upper bound below its lower one.
        if (_content.pageCount == 0)
            return;
        target = std::clamp(target, 1, _content.pageCount);
        if (target == _page)
            return;
        _page = target;
        showPage();
    }

protected:
    // Also receives keys that the focused picture does not handle, since those pass on to its
    // parent. The arrow keys turn pages for PDFs and otherwise go to the base class.
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() == Qt::Key_Escape) {
            _onClose();
            return;
        }
        if (_content.kind == AttachmentPreviewKind::pdf && e->key() == Qt::Key_Left)
            return goTo(_page - 1);
        if (_content.kind == AttachmentPreviewKind::pdf && e->key() == Qt::Key_Right)
            return goTo(_page + 1);
        QWidget::keyPressEvent(e);
    }

private:
    void message(const QString& text) {
        auto* m = new VeltoLabel(
            text, [](const VeltoColorScheme& c) { return VeltoText::rowSubtitle(c); }, this);
        m->setObjectName(QStringLiteral("attachmentPreviewMessage"));
        m->setWrap(true);
        m->setContentsMargins(32, 32, 32, 32);
        _body->addWidget(m, 1, Qt::AlignCenter);
    }
    QCoro::Task<void> loadBytes(std::optional<AttachmentPreviewKind> kind) {
        // Becomes null if the page is destroyed during the read. After the await nothing of this
        // object may be touched until it has been tested.
        QPointer<PreviewPage> self = this;
        const AppLocalizations& l = *_l10n;
        QByteArray bytes;
        // The error is kept rather than handled in the catch block, so that success and failure
        // share the test for a closed page and the removal of the spinner.
        std::exception_ptr failure;
        try {
            auto read =
                _ref.notifier(vaultServiceProvider)->readAttachment(_itemId, _attachment.id);
            bytes = co_await read;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        if (_spinner) {
            _spinner->hide();
            _spinner->deleteLater();
            _spinner = nullptr;
        }
        if (failure) {
            const QString text = friendlyErrorText(failure);
            // A missing attachment is recognised by its error text, in either spelling, and gets
            // advice to sync instead of the general message. Changing how that error is worded
            // would send it to the other branch.
            if (text.contains("notFound") || text.contains("NotFound"))
                message(
                    l.pick("This attachment hasn't reached this device yet. Sync the device that "
                           "added it, then try again.",
                           "这个附件还没同步到这台设备。等上传它的那台设备同步一次,再回来看。"));
            else
                message(friendlyError(failure, {.ctx = this}));
            co_return;
        }
        // The kind is set here because load() returns early without one. Decoding runs after the
        // await on the resumed coroutine, with no further wait before the result is shown.
        _content = decodeAttachmentPreview(*kind, bytes);
        if (_content.failed) {
            message(l.pick("Couldn't open this file. It may be damaged or password-protected.",
                           "打不开这个文件,可能已损坏或设了密码。"));
            co_return;
        }
        if (_content.kind == AttachmentPreviewKind::text) {
            auto* text = new QPlainTextEdit(this);
            text->setObjectName(QStringLiteral("attachmentPreviewText"));
            text->setReadOnly(true);
            useVeltoScrollBar(text);
            text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            QFont mono(
                QStringList{"SF Mono", "JetBrains Mono", "Menlo", "Consolas", "monospace"}.join(
                    ','));
            mono.setFamilies({"SF Mono", "JetBrains Mono", "Menlo", "Consolas", "monospace"});
            mono.setPixelSize(13);
            mono.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
            text->setFont(mono);
            text->setPlainText(_content.text);
            text->setFrameShape(QFrame::NoFrame);
            _body->addWidget(text, 1);
            co_return;
        }
        // Created before showPage(), which returns without doing anything when there is no picture
        // widget.
        _image = new FitImage(this);
        _image->setObjectName(QStringLiteral("attachmentPreviewImage"));
        _body->addWidget(_image, 1);
        if (_content.kind == AttachmentPreviewKind::image) {
            _image->source = [img = _content.image](QSize) { return img; };
        } else {
            showPage();
        }
    }
    // Settles the kind from the name and type before any bytes are read, so a file that cannot be
    // shown costs no vault call.
    void load() {
        const AppLocalizations& l = *_l10n;
        const std::optional<AttachmentPreviewKind> kind = attachmentPreviewKind(_attachment);
        if (!kind) {
            message(l.pick(
                "This file type can't be viewed here. Download it and open it in another app.",
                "这类文件暂时不能直接查看,下载后用其他 App 打开。"));
            return;
        }
        _spinner = new VeltoLabel(
            QStringLiteral("…"),
            [](const VeltoColorScheme& c) { return VeltoText::rowSubtitle(c); }, this);
        _body->addWidget(_spinner, 1, Qt::AlignCenter);
        (void)loadBytes(kind);
    }
    // Points the picture widget at the current page and brings the page bar into line. Zoom and
    // offset are left alone, so they carry over from one page to the next.
    void showPage() {
        if (!_content.pdf || !_image)
            return;
        // The source captures this shared pointer, so the document lives as long as the picture
        // can still ask for a page. Page numbers start at 1 here, but the document counts from 0.
        std::shared_ptr<QPdfDocument> doc = _content.pdf;
        const int index = _page - 1;
        _image->paper = true;
        _image->source = [doc, index](QSize box) { return renderPdfPage(*doc, index, box); };
        _image->update();
        _pageBar->setVisible(_content.pageCount > 1);
        _pageText->setText(QStringLiteral("%1 / %2").arg(_page).arg(_content.pageCount));
        // An empty handler at the first and last page leaves the button with nothing to call;
        // goTo() clamps as well, which covers the arrow keys.
        _prev->setOnPressed(_page > 1 ? std::function<void()>([this] { goTo(_page - 1); })
                                      : std::function<void()>());
        _next->setOnPressed(_page < _content.pageCount
                                ? std::function<void()>([this] { goTo(_page + 1); })
                                : std::function<void()>());
    }

    state::ProviderContainer& _ref;
    QString _itemId;
    AttachmentMeta _attachment;
    std::function<void()> _onDownload;
    std::function<void()> _onClose;
    const AppLocalizations* _l10n = nullptr;
    QVBoxLayout* _body = nullptr;
    QWidget* _pageBar = nullptr;
    VeltoIconButton* _prev = nullptr;
    VeltoIconButton* _next = nullptr;
    VeltoLabel* _pageText = nullptr;
    VeltoLabel* _spinner = nullptr;
    FitImage* _image = nullptr;
    AttachmentPreviewContent _content;
    int _page = 1;
};

class PreviewOverlay : public VeltoOverlay {
public:
    PreviewOverlay(QWidget* context) : VeltoOverlay(context, QColor(0, 0, 0, 110)) {}

protected:
    void placeCard() override {
        // The overlay may be laid out before a card has been set.
        if (!card())
            return;
        const QRect r = rect().adjusted(32, 32, -32, -32);
        // The card keeps 32 pixels of margin and is at most 1000 wide. In an overlay of 1400x900
        // the inner area is 1336x836, so the card is 1000 wide and starts at x = 32 + 168 = 200.
        const int w = std::min(r.width(), 1000);
        card()->setGeometry(r.x() + (r.width() - w) / 2, r.y(), w, r.height());
    }
};

}  // namespace

// Puts the page together in a fixed order: palette, contents, card, focus. Loading starts inside
// build() and may finish long after this returns.
VeltoOverlay* openAttachmentPreview(QWidget* context, state::ProviderContainer& ref, QString itemId,
                                    AttachmentMeta attachment, std::function<void()> onDownload) {
    auto* overlay = new PreviewOverlay(context);
    // The close handler lives in the page and its buttons, so it holds a guarded pointer and does
    // nothing once the overlay is destroyed.
    QPointer<VeltoOverlay> o = overlay;
    auto* page =
        new PreviewPage(ref, std::move(itemId), std::move(attachment), std::move(onDownload), [o] {
            if (o)
                o->dismiss();
        });
    QPalette pal = page->palette();
    // The page fills its own background from the Window colour, so this sets what is seen behind
    // the contents.
    pal.setColor(QPalette::Window, velto(context).background);
    page->setPalette(pal);
    page->build(context);
    overlay->setCard(page);
    // Without the focus, Esc and the arrow keys would not reach the page until the user clicked
    // into it.
    page->setFocus();
    return overlay;
}

}  // namespace tessaro::ui
