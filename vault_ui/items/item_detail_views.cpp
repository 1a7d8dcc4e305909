#include "vault_ui/items/item_detail_views.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include "design_system/controls/field_cells.h"
#include "design_system/controls/toast_manager.h"
#include "design_system/controls/velto_icon_button.h"
#include "design_system/controls/velto_label.h"
#include "design_system/icons/velto_icons.h"
#include "design_system/theme/velto_environment.h"
#include "design_system/tokens/velto_text.h"
#include "vault_ui/editor/reminder_actions.h"
#include "vault_ui/items/item_fields_view.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/utils/labels.h"
#include "vault_ui/utils/reminder_labels.h"

namespace tessaro::ui {

namespace {

// A box on the surface colour with rounded corners, around one child.
class Surface final : public QWidget {
public:
    Surface(QWidget* child, QMargins margins, QWidget* parent) : QWidget(parent) {
        auto* l = new QVBoxLayout(this);
        l->setContentsMargins(margins);
        l->addWidget(child);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(velto(this).surface);
        p.drawRoundedRect(QRectF(rect()), 12, 12);
    }
};

// The notes' body: the rendered document at the height it needs, nothing loaded from anywhere.
class NotesBrowser final : public QTextBrowser {
public:
    explicit NotesBrowser(QWidget* parent) : QTextBrowser(parent) {
        setFrameShape(QFrame::NoFrame);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setOpenLinks(false);
        setOpenExternalLinks(false);
        setTextInteractionFlags(Qt::TextBrowserInteraction);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        viewport()->setAutoFillBackground(false);
        setAutoFillBackground(false);
        document()->setDocumentMargin(0);
        connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged,
                this, [this] { updateGeometry(); });
    }
    QVariant loadResource(int, const QUrl&) override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        QTextDocument* doc = document();
        const qreal old = doc->textWidth();
        doc->setTextWidth(width);
        const int h = int(std::ceil(doc->size().height()));
        doc->setTextWidth(old);
        return h;
    }
    QSize sizeHint() const override {
        const int w = width() > 0 ? width() : 400;
        return {w, heightForWidth(w)};
    }

protected:
    void resizeEvent(QResizeEvent* e) override {
        QTextBrowser::resizeEvent(e);
        setFixedHeight(heightForWidth(width()));
    }
};

// The notes' look: body text, headings, links, quotes and code as the design asks.
void styleNotes(QTextDocument* doc, const VeltoColorScheme& c) {
    QFont base = VeltoText::rowTitle(c).font();
    base.setPixelSize(14);
    base.setWeight(QFont::Normal);
    doc->setDefaultFont(base);
    QFont mono(QStringLiteral("Menlo"));
    mono.setStyleHint(QFont::Monospace);
    mono.setFamilies(
        {QStringLiteral("Menlo"), QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace")});
    mono.setPixelSize(12);
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        QTextCursor cursor(block);
        QTextBlockFormat bf = block.blockFormat();
        bf.setLineHeight(150, QTextBlockFormat::ProportionalHeight);
        const int level = bf.headingLevel();
        const bool quote = bf.property(QTextFormat::BlockQuoteLevel).toInt() > 0;
        const bool codeBlock = bf.nonBreakableLines();
        if (quote) {
            bf.setLeftMargin(12);
        }
        if (codeBlock) {
            bf.setBackground(c.surfaceMuted);
            bf.setLeftMargin(10);
            bf.setRightMargin(10);
        }
        cursor.setBlockFormat(bf);
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            QTextCharFormat cf = fragment.charFormat();
            if (cf.isImageFormat())
                continue;
            QTextCharFormat f;
            if (level > 0) {
                static constexpr int sizes[] = {22, 17, 14, 13, 13, 13};
                f.setFontPointSize(0);
                QFont h = base;
                h.setPixelSize(sizes[std::clamp(level, 1, 6) - 1]);
                h.setWeight(QFont::DemiBold);
                f.setFont(h, QTextCharFormat::FontPropertiesSpecifiedOnly);
            }
            if (cf.fontFixedPitch() || codeBlock) {
                f.setFont(mono, QTextCharFormat::FontPropertiesSpecifiedOnly);
                if (!codeBlock)
                    f.setBackground(c.surfaceMuted);
            }
            if (cf.isAnchor()) {
                f.setForeground(c.accent);
                f.setUnderlineStyle(QTextCharFormat::NoUnderline);
            } else {
                f.setForeground(quote ? c.textTertiary : c.textPrimary);
            }
            QTextCursor range(doc);
            range.setPosition(fragment.position());
            range.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            range.mergeCharFormat(f);
        }
    }
}

// An image is never loaded: its alt text, or its address, stands in its place in small type.
void replaceImages(QTextDocument* doc, const VeltoColorScheme& c) {
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        QList<std::pair<int, QString>> images;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid() || !fragment.charFormat().isImageFormat())
                continue;
            const QTextImageFormat image = fragment.charFormat().toImageFormat();
            QString text = image.property(QTextFormat::ImageAltText).toString();
            if (text.isEmpty())
                text = image.name();
            images.append({fragment.position(), text});
        }
        // From the end, so the earlier positions stay right.
        for (auto it = images.crbegin(); it != images.crend(); ++it) {
            QTextCursor cursor(doc);
            cursor.setPosition(it->first);
            cursor.setPosition(it->first + 1, QTextCursor::KeepAnchor);
            QTextCharFormat f;
            f.setForeground(c.textTertiary);
            QFont small = doc->defaultFont();
            small.setPixelSize(12);
            f.setFont(small);
            cursor.insertText(it->second, f);
        }
    }
}

}  // namespace

QString notesMarkdownSource(const QString& notes) {
    const QStringList lines = notes.split(QLatin1Char('\n'));
    QStringList out;
    bool fenced = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines.at(i);
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(QLatin1String("```")) || trimmed.startsWith(QLatin1String("~~~"))) {
            fenced = !fenced;
            out << line;
            continue;
        }
        const bool next = i + 1 < lines.size() && !lines.at(i + 1).trimmed().isEmpty();
        if (!fenced && !trimmed.isEmpty() && next && !line.endsWith(QLatin1String("  ")))
            line += QStringLiteral("  ");
        out << line;
    }
    return out.join(QLatin1Char('\n'));
}

ItemNotesView::ItemNotesView(state::ProviderContainer& ref, QString notes, QWidget* parent)
    : QWidget(parent), _ref(ref), _notes(std::move(notes)) {
    setObjectName(QStringLiteral("detailNotesView"));
    const AppLocalizations& l10n = AppLocalizations::of(parent ? parent : this);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    const QString notesText = _notes;
    auto* copy = new VeltoIconButton(
        VeltoIcons::copy,
        [this, notesText] {
            // Notes go to the clipboard as plain text, without the clearing timer.
            QApplication::clipboard()->setText(notesText);
            ToastManager::show(this, AppLocalizations::of(this).pick(QStringLiteral("Copied"),
                                                                     QStringLiteral("已复制")));
        },
        l10n.pick(QStringLiteral("Copy"), QStringLiteral("复制")), 24);
    copy->setObjectName(QStringLiteral("notesCopy"));
    col->addWidget(new VeltoFieldSectionHeader(
        l10n.pick(QStringLiteral("Notes"), QStringLiteral("备注")), copy, this));

    _body = new NotesBrowser(this);
    _body->setObjectName(QStringLiteral("detailNotes"));
    _body->setAccessibleName(l10n.pick(QStringLiteral("Notes"), QStringLiteral("备注")));
    _body->document()->setMarkdown(
        notesMarkdownSource(_notes),
        QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub |
                                        QTextDocument::MarkdownNoHTML));
    const VeltoColorScheme& c = velto(parent ? parent : this);
    replaceImages(_body->document(), c);
    styleNotes(_body->document(), c);
    connect(_body, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
        // A link without a target does nothing; the opener refuses anything but http(s).
        if (!url.isEmpty() && !url.toString().isEmpty())
            openItemUrl(this, _ref, url.toString());
    });
    col->addWidget(new Surface(_body, {14, 12, 14, 12}, this));
}

ReminderRowFacts reminderRowFacts(const QWidget* ctx, const VaultItem& item, const QDateTime& now) {
    ReminderRowFacts facts;
    if (!item.reminder && !item.reminderDueAt)
        return facts;
    facts.shown = true;
    const AppLocalizations& l = AppLocalizations::of(ctx);
    const std::optional<QDateTime> due = item.reminder && item.reminder->nextDueAt()
                                             ? item.reminder->nextDueAt()
                                             : item.reminderDueAt;
    facts.due = item.reminderDue(now);
    const bool overdue = item.reminderOverdue(now);
    const qint64 days =
        due ? now.toLocalTime().date().daysTo(due->toLocalTime().date()) : qint64(0);
    facts.pastDue = overdue && days < 0;
    facts.action = facts.due && item.reminder.has_value();

    QStringList parts;
    if (item.reminder) {
        if (item.reminder->kind == ReminderKind::expiry) {
            parts << l.pick(QStringLiteral("Before it expires"), QStringLiteral("到期提醒"));
        } else if (item.reminder->anchor) {
            parts << reminderRuleLabel(ctx, *item.reminder->anchor);
        } else {
            const QString n = QString::number(item.reminder->intervalDays.value_or(0));
            parts << l.pick(QStringLiteral("Every ") + n + QStringLiteral(" days"),
                            QStringLiteral("每 ") + n + QStringLiteral(" 天"));
        }
    }
    if (!due) {
        parts << l.pick(QStringLiteral("Not started yet"), QStringLiteral("还没开始计时"));
    } else {
        QString when = formatLocalDate(ctx, *due);
        if (facts.due) {
            const QString n = QString::number(days < 0 ? -days : days);
            when += QStringLiteral(" · ");
            if (days == 0)
                when += l.pick(QStringLiteral("Due today"), QStringLiteral("今天到期"));
            else if (facts.pastDue)
                when += l.pick(n + QStringLiteral(" days overdue"),
                               QStringLiteral("已逾期 ") + n + QStringLiteral(" 天"));
            else
                when += l.pick(QStringLiteral("In ") + n + QStringLiteral(" days"),
                               QStringLiteral("还有 ") + n + QStringLiteral(" 天"));
        }
        parts << when;
    }
    if (item.reminder && item.reminder->note && !item.reminder->note->trimmed().isEmpty())
        parts << *item.reminder->note;
    facts.text = parts.join(QStringLiteral(" · "));
    return facts;
}

ItemReminderRow::ItemReminderRow(state::ProviderContainer& ref, VaultItem item, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("detailReminderRow"));
    const ReminderRowFacts facts =
        reminderRowFacts(parent ? parent : this, item, QDateTime::currentDateTime());
    const AppLocalizations& l10n = AppLocalizations::of(parent ? parent : this);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(8);
    const bool due = facts.due;
    const bool pastDue = facts.pastDue;
    auto* icon = new VeltoIcon(VeltoIcons::clock, 15, {}, this);
    icon->setColorFn([due, pastDue](const VeltoColorScheme& c) {
        return due && pastDue ? c.danger : due ? c.warning : c.textSecondary;
    });
    icon->setObjectName(QStringLiteral("detailReminderIcon"));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* word = new VeltoLabel(
        l10n.pick(QStringLiteral("Reminder"), QStringLiteral("提醒")),
        [](const VeltoColorScheme& c) { return VeltoText::rowSubtitle(c); }, this);
    row->addWidget(word, 0, Qt::AlignTop);
    auto* text = new VeltoBalancedText(
        facts.text,
        [](const VeltoColorScheme& c) {
            return VeltoTextStyle{.size = 12, .color = c.textPrimary};
        },
        Qt::AlignLeft, 2, this);
    text->setObjectName(QStringLiteral("detailReminder"));
    text->setAccessibleName(facts.text);
    row->addWidget(text, 1);
    if (facts.action)
        row->addWidget(new ReminderActionButton(ref, item, false, {}, this), 0, Qt::AlignVCenter);
}

void ItemReminderRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(velto(this).surface);
    p.drawRoundedRect(QRectF(rect()), 12, 12);
}

ItemTagPill::ItemTagPill(QString label, std::optional<VeltoIcons> icon, QWidget* parent)
    : VeltoBadge(label, VeltoBadgeTone::neutral, icon, false, {}, parent),
      _text(std::move(label)),
      _icon(icon) {}

void ItemTagPill::paintEvent(QPaintEvent*) {
    const VeltoColorScheme& c = velto(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    p.setPen(Qt::NoPen);
    p.setBrush(c.fill);
    p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    qreal x = 8;
    if (_icon) {
        paintVeltoIcon(&p, *_icon, {x + 6, box.center().y()}, 12, c.textSecondary);
        x += 16;
    }
    VeltoTextStyle s{.size = 11, .weight = 600, .letterSpacing = 0.1, .color = c.textSecondary};
    p.setFont(s.font());
    p.setPen(s.color);
    p.drawText(QRectF(x, 0, width() - x - 8, height()), Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetricsF(s.font()).elidedText(_text, Qt::ElideRight, width() - x - 8));
}

}  // namespace tessaro::ui
