#pragma once

// A navigation for the browse screens' tests: it stays at "/" and records every step asked of
// it ("go …", "push …", "pop").

#include <QString>
#include <QStringList>

#include "vault_ui/shell/navigation.h"

namespace tessaro::ui::testing {

class RecordingNav final : public Navigation {
public:
    void go(const QString& l) override { steps << "go " + l; }
    void push(const QString& l) override { steps << "push " + l; }
    void pop() override { steps << "pop"; }
    QString location() const override { return "/"; }
    QStringList steps;
};

}  // namespace tessaro::ui::testing
