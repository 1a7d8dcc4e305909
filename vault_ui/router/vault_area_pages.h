#pragma once

// The vault area's pages as the route table builds them: the vault home, one item, and the
// editor for a new item or an existing one. Each finds its UI instance's state through the
// provider scope of `parent`.

#include <QHash>
#include <QString>
#include <QWidget>

namespace tessaro {

QWidget* buildVaultHomePage(QWidget* parent);
QWidget* buildItemDetailPage(const QString& id, QWidget* parent);
// `kind` is the kind's value name ("secureNote"); a login when it names none.
QWidget* buildNewItemEditPage(const QString& kind, QWidget* parent);
QWidget* buildItemEditPage(const QString& id, QWidget* parent);

}  // namespace tessaro
