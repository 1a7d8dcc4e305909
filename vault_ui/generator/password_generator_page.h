#pragma once

// The password generator page ("/generator", and the phone layout's Generator tab): the
// generator panel with a Copy button, and the passwords copied from this page, newest first. The
// list lives only as long as the page: it is never stored.
//
//   auto* page = new PasswordGeneratorPage(container, parent);

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include "app_core/state/state.h"

class QVBoxLayout;
class VeltoLabel;

namespace tessaro::ui {

class PasswordGeneratorPanel;

inline constexpr int kCopiedHistorySize = 5;

// The history after `value` was copied: `value` at the front once, at most five entries.
QStringList withCopied(QStringList history, const QString& value);

class PasswordGeneratorPage : public QWidget {
    Q_OBJECT
public:
    explicit PasswordGeneratorPage(state::ProviderContainer& ref, QWidget* parent = nullptr);

    // The page's copy action (the panel's Copy button and every history row): nothing for an
    // empty value; the value enters the history once the copy is done.
    QCoro::Task<void> copy(QString value);

    const QStringList& history() const { return _history; }
    PasswordGeneratorPanel* panel() const { return _panel; }
    bool showsPhoneLayout() const { return _phone; }
    QWidget* headerBar() const { return _header; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void chooseLayout();
    void rebuildHistory();

    state::ProviderContainer& _ref;
    QStringList _history;
    PasswordGeneratorPanel* _panel = nullptr;
    QWidget* _column = nullptr;  // the panel card, the history: kept across layouts
    QWidget* _historyBox = nullptr;
    VeltoLabel* _historyTitle = nullptr;
    QPointer<QWidget> _frame;
    QWidget* _header = nullptr;
    VeltoLabel* _title = nullptr;
    bool _phone = false;
    bool _framed = false;
};

}  // namespace tessaro::ui
