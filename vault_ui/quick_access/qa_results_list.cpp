/*
 * Turns vault items or commands into rows and shows them as a painted list, or a centred text when
 * there are none. The two row builders produce QaRow values, QaResultsList::setRows() hands them
 * to the model, and the delegate reads them straight from there to measure and paint. The
 * highlight is a row number kept in the model, apart from Qt's own selection. Clicks leave as
 * rowClicked() with a row number that counts the heading too.
 */
#include "vault_ui/quick_access/qa_results_list.h"

#include <QAbstractListModel>
#include <QListView>
#include <QPainter>
#include <QStackedLayout>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_scroll_bar.h"
#include "design_system/icons/category_icon.h"
#include "design_system/theme/velto_environment.h"
#include "design_system/tokens/velto_text.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/utils/item_kinds.h"

namespace tessaro {

using qa::QaCmd;

// Through data() the model gives out text only; icon, colour and heading flags reach the delegate
// through row(), which takes a row number that must exist.
class QaRowsModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override {
        // A flat list: a valid parent is a row, and rows have no children.
        return parent.isValid() ? 0 : int(_rows.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= _rows.size())
            return {};
        const QaRow& r = _rows.at(index.row());
        // Title "Mail" with subtitle "anna" reads as "Mail, anna"; without a subtitle there is no
        // trailing comma.
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return r.subtitle.isEmpty() ? r.title : r.title + QStringLiteral(", ") + r.subtitle;
        return {};
    }
    void setRows(QList<QaRow> rows, int highlighted) {
        // Rows and highlight change inside one reset, so the view never pairs the old highlight
        // with new rows.
        beginResetModel();
        _rows = std::move(rows);
        _highlighted = highlighted;
        endResetModel();
    }
    const QaRow& row(int i) const { return _rows.at(i); }
    int highlighted() const { return _highlighted; }
    bool hasHeader() const { return !_rows.isEmpty() && _rows.first().header; }

private:
    QList<QaRow> _rows;
    // -1 highlights nothing, since row numbers start at 0.
    int _highlighted = -1;
};

namespace {

constexpr int kRowHeight = 44;

VeltoIcons iconOf(QaCmd cmd) {
    // There is no default case, so compilers can warn when a new QaCmd lacks an icon; the return
    // below covers values outside the enum.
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

class RowDelegate : public QStyledItemDelegate {
public:
    RowDelegate(QaRowsModel* model, QWidget* view)
        : QStyledItemDelegate(view), _model(model), _view(view) {}
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        // The width can stay 0 because a top-to-bottom QListView stretches its rows to the
        // viewport; only the height counts here.
        return {0, _model->row(index.row()).header ? 28 : kRowHeight};
    }
    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const VeltoColorScheme& c = velto(_view);
        const QaRow& r = _model->row(index.row());
        // The inset leaves a 42 px box in a 44 px row, and so a 2 px gap between the boxes of
        // neighbouring rows.
        const QRect box = option.rect.adjusted(6, 1, -6, -1);
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        // Headings return before the highlight test, so they are never painted as highlighted.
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
        // Item rows carry a category key and get its tinted icon; command rows leave it empty and
        // get their own icon, in the danger colour for remove.
        if (!r.category.isEmpty()) {
            paintCategoryIcon(p, iconBox, 8, resolveCategoryTint(r.category, c));
        } else {
            paintVeltoIcon(p, r.icon, iconBox.center(), 16, r.danger ? c.danger : c.textSecondary);
        }
        // In a row 400 px wide starting at 0, the box spans 6 to 393 and the icon 14 to 41, so the
        // text starts at 51 and has 334 px before it is elided.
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
            // The title sits at the bottom of its area and the subtitle at the top of the one
            // below, which keeps the two lines together around the middle of the row.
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

}  // namespace

// A heading takes row 0 and moves the first item to row 1; hasHeader() tells whether that shift
// applies. It counts as a row even above no items, and the empty text appears only at zero rows.
QList<QaRow> qaItemRows(const QList<VaultItem>& items, const QString& heading) {
    QList<QaRow> rows;
    if (!heading.isEmpty())
        rows << QaRow{heading, QString(), VeltoIcons::login, true, false};
    for (const VaultItem& item : items)
        rows << QaRow{item.title, item.username.value_or(QString()), VeltoIcons::login, false,
                      false,      ui::categoryKeyOf(item.kind)};
    return rows;
}

QList<QaRow> qaCommandRows(const ui::AppLocalizations& l, const QList<QaCmd>& commands) {
    QList<QaRow> rows;
    for (QaCmd cmd : commands)
        rows << QaRow{qa::commandLabel(l, cmd), QStringLiteral("/") + qa::commandKeyword(cmd),
                      iconOf(cmd), false, cmd == QaCmd::remove};
    return rows;
}

QaResultsList::QaResultsList(QWidget* parent) : QWidget(parent) {
    auto* stack = new QStackedLayout(this);
    _rows = new QaRowsModel(this);
    _list = new QListView(this);
    _list->setObjectName(QStringLiteral("qa.results"));
    const auto* l = ui::AppLocalizations::maybeOf(parent);
    _list->setAccessibleName(l ? l->pick(QStringLiteral("Results"), QStringLiteral("结果"))
                               : QStringLiteral("Results"));
    _list->setModel(_rows);
    _list->setItemDelegate(new RowDelegate(_rows, _list));
    _list->setFrameShape(QFrame::NoFrame);
    // A click on a row leaves the keyboard focus where it was.
    _list->setFocusPolicy(Qt::NoFocus);
    _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    useVeltoScrollBar(_list);
    // Heading rows are 28 px high and others 44; with uniform sizes the first row's height would
    // be used for them all.
    _list->setUniformItemSizes(false);
    _list->viewport()->setAutoFillBackground(false);
    connect(_list, &QListView::clicked, this,
            [this](const QModelIndex& index) { emit rowClicked(index.row()); });
    _emptyBox = new QWidget(this);
    _emptyBox->setObjectName(QStringLiteral("qa.emptyBox"));
    auto* emptyColumn = new QVBoxLayout(_emptyBox);
    emptyColumn->setContentsMargins(16, 0, 16, 0);
    _empty = new VeltoLabel(QString(), VeltoText::rowSubtitle, _emptyBox);
    _empty->setObjectName(QStringLiteral("qa.empty"));
    _empty->setAlignment(Qt::AlignCenter);
    _empty->setWrap(true);
    emptyColumn->addStretch(1);
    emptyColumn->addWidget(_empty);
    emptyColumn->addStretch(1);
    stack->addWidget(_list);
    stack->addWidget(_emptyBox);
}

// The model is filled first, because the scroll target and the row count are both read from it. A
// highlight outside the rows, such as -1, skips the scrolling.
void QaResultsList::setRows(QList<QaRow> rows, int highlighted, const QString& emptyText) {
    _rows->setRows(std::move(rows), highlighted);
    if (highlighted >= 0 && highlighted < _rows->rowCount())
        _list->scrollTo(_rows->index(highlighted), QAbstractItemView::PositionAtCenter);
    _empty->setText(emptyText);
    // The unchecked cast holds because the constructor installs a QStackedLayout; replace both
    // together.
    static_cast<QStackedLayout*>(layout())->setCurrentWidget(
        _rows->rowCount() == 0 ? _emptyBox : static_cast<QWidget*>(_list));
}

bool QaResultsList::hasHeader() const {
    return _rows->hasHeader();
}

}  // namespace tessaro
