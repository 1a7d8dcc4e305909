#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

#include "design_system/tokens/velto_color_scheme.h"
#include "design_system/utils/velto_text_block.h"

// The narrowed width at which `block` has no short last line ("orphan") and no more lines than at
// `maxWidth`, or none when the text should keep the full width. Bounded bisection: at most 14
// more measurements.
std::optional<qreal> veltoBalancedWidth(const VeltoTextBlock& block, qreal maxWidth);

// The user-perceived characters (grapheme clusters) of a text.
QStringList veltoGraphemes(const QString& text);

// The colour of one password character: digits accent, ASCII letters textPrimary, anything else
// danger (judged by the first UTF-16 unit).
QColor coloredPasswordColor(const QString& character, const VeltoColorScheme& colors);
// One coloured run per grapheme cluster.
QList<VeltoTextBlock::Run> coloredPasswordRuns(const QString& text, const VeltoColorScheme& colors);
