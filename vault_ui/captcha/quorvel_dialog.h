#pragma once

// The captcha's dialog and the one way App asks a user to solve it:
//
//     std::optional<QString> validate = co_await solveWithQuorvel(context);
//
// The dialog hosts the slider view, closes with the view's result 700 ms after an accepted
// answer, and with nothing when it is dismissed (close button, a tap outside, Esc).

#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_core/platform/clock.h"
#include "quorvel_client/quorvel_client.h"
#include "quorvel_client/quorvel_strings.h"

namespace tessaro::ui {

// `lang`: a locale tag or "auto"; `config` none: the build's captcha service.
QCoro::Task<std::optional<QuorvelResult>> showQuorvel(
    QWidget* context, QString lang, QuorvelTheme theme,
    std::optional<QuorvelConfig> config = std::nullopt,
    std::shared_ptr<platform::Clock> clock = nullptr);

// The validate text, or none when the user closed the captcha without solving it. Chinese texts
// when the window is in Chinese, the dark colours when it is dark.
QCoro::Task<std::optional<QString>> solveWithQuorvel(QWidget* context);

}  // namespace tessaro::ui
