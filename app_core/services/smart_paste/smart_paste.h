#pragma once

// Smart paste: free text (a paste, a scanned label) turned into prefilled logins, custom items
// of labelled fields, and project variables from a .env text. Pure functions; labels are
// recognised in Chinese and English.

#include <QList>
#include <QString>
#include <optional>

#include "app_core/models/smart_paste_models.h"

namespace tessaro {

// One prefill per recognised account, in text order; several when the text holds several.
QList<SmartPastePrefill> parseSmartPasteGroups(const QString& text);
CustomItemPrefill buildCustomItemPrefill(const QString& text);
QList<LabeledPair> parseLabeledPairs(const QString& text);
std::optional<QString> guessTitleFromPairs(const QList<LabeledPair>& pairs);
// None unless every line is KEY=value (upper-case keys) and there are at least two.
std::optional<SmartPasteProjectPrefill> parseDotEnv(const QString& text);

}  // namespace tessaro
