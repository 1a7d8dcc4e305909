#pragma once

// The left pane of the quick access panel: the rows the search found (items, under a heading
// when some are suggested for the application or page in front) or the commands that match a
// slash, one highlighted, and a sentence in their place when there are none.
//
//     list->setRows(qaItemRows(items, heading), highlighted, emptyText);
//     connect(list, &QaResultsList::rowClicked, ...);

#include <QList>
#include <QString>
#include <QWidget>

#include "app_core/models/vault_item.h"
#include "design_system/icons/velto_icons.h"
#include "vault_ui/quick_access/qa_search.h"

class QListView;
class VeltoLabel;

namespace tessaro {

namespace ui {
class AppLocalizations;
}

struct QaRow {
    QString title;
    QString subtitle;
    VeltoIcons icon = VeltoIcons::login;
    bool header = false;
    bool danger = false;
    QString category;  // an item row's tile; commands draw their icon
};

// The rows of `items`, under `heading` when it is not empty.
QList<QaRow> qaItemRows(const QList<VaultItem>& items, const QString& heading);
// The rows of the commands, each with its keyword.
QList<QaRow> qaCommandRows(const ui::AppLocalizations& l, const QList<qa::QaCmd>& commands);

class QaRowsModel;

class QaResultsList : public QWidget {
    Q_OBJECT
public:
    explicit QaResultsList(QWidget* parent = nullptr);

    // Shows `rows` with `highlighted` (an index into them, -1 for none) in view, or
    // `emptyText` when there are no rows.
    void setRows(QList<QaRow> rows, int highlighted, const QString& emptyText);
    bool hasHeader() const;

signals:
    void rowClicked(int row);

private:
    QaRowsModel* _rows = nullptr;
    QListView* _list = nullptr;
    QWidget* _emptyBox = nullptr;
    VeltoLabel* _empty = nullptr;
};

}  // namespace tessaro
