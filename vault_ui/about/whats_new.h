#pragma once

// What's new: after an update, the first unlock shows the built-in notes of the new feature
// version (major.minor) once; a fresh installation shows nothing.

#include <QList>
#include <QSet>
#include <QString>
#include <QWidget>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_core/state/state.h"

namespace tessaro::ui {

// The platforms a note is about.
enum class NotePlatform { macOS, windows, linuxOS, iOS, android };

// The platform this program runs on.
inline constexpr NotePlatform kThisPlatform = NotePlatform::linuxOS;

struct WhatsNewItem {
    bool isHeader = false;
    bool isNote = false;
    QString zh;
    QString en;
    std::optional<QSet<NotePlatform>> platforms;  // none: every platform
};

struct WhatsNewLine {
    QString text;
    bool isHeader = false;
    bool isNote = false;
    bool operator==(const WhatsNewLine&) const = default;
};

struct WhatsNewEntry {
    QString version;
    QList<WhatsNewItem> items;

    // The lines shown for a language ("zh" or another code) on `platform`: notes of other
    // platforms left out, and no section heading left without lines.
    QList<WhatsNewLine> lines(const QString& languageCode,
                              NotePlatform platform = kThisPlatform) const;
};

// The built-in changelog, newest first.
const QList<WhatsNewEntry>& whatsNewChangelog();
std::optional<WhatsNewEntry> whatsNewFor(const QString& featureVersion);

// Shows the notes of the running feature version if this is its first unlock after an update;
// completes when the dialog (if any) is closed.
QCoro::Task<void> maybeShowWhatsNew(QWidget* context, state::ProviderContainer& ref);
QCoro::Task<void> showWhatsNew(QWidget* context, WhatsNewEntry entry);

}  // namespace tessaro::ui
