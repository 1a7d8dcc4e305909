#pragma once

// The three-step checklist of a new vault (add or import passwords, turn on sync, turn on
// Touch ID) with a dismiss button. Each open step leads to the settings page where it is done;
// the card draws nothing once dismissed or once every step is done.

#include <QWidget>

#include "app_core/state/state.h"

class QVBoxLayout;

namespace tessaro::ui {

class AppLocalizations;

struct GetStartedStep {
    bool done = false;
    QString title;
    QString subtitle;
    QString route;
    bool operator==(const GetStartedStep&) const = default;
};

// The steps in order; a step whose state is loading or failed counts as not done.
QList<GetStartedStep> getStartedSteps(const AppLocalizations& l10n, bool hasItems,
                                      bool syncConfigured, bool touchIdEnabled);
// "2 steps done" / "已完成 2 项".
QString getStartedProgress(const AppLocalizations& l10n, int done);

class GetStartedCard : public QWidget {
    Q_OBJECT
public:
    explicit GetStartedCard(state::ProviderContainer& ref, QWidget* parent = nullptr);
    // Whether the card draws anything now.
    bool isShown() const { return _shown; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent* event) override;

private:
    void rebuild();
    state::ProviderContainer& _ref;
    QWidget* _content = nullptr;
    QList<GetStartedStep> _steps;
    bool _shown = false;
};

}  // namespace tessaro::ui
