#pragma once

// The read-only project part of a project item's detail: the repository, the environments as
// chips, and for the chosen one its variables (resolved by the core, also those taken from other
// items), the accounts linked to it, and the ways to use them without retyping: single copies,
// the whole stage as .env text, the `tessaro run` command line and a sentence for an AI tool.
//
// Each stage is resolved once per item version: switching back to a stage shows the cached
// result at once; a result for a stage no longer selected is only cached. The stage picked last
// is remembered with the item's id (projectViewStageProvider), so the editor of that item opens
// on the same environment.

#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_core/models/project.h"
#include "app_core/models/vault_item.h"
#include "app_core/state/state.h"

class QVBoxLayout;

namespace tessaro::ui {

class ChipFlow;

struct ProjectViewStage {
    QString itemId;
    QString stage;
    bool operator==(const ProjectViewStage&) const = default;
};

// The last stage picked in a project detail of this window, with its item.
extern const state::StateProvider<std::optional<ProjectViewStage>> projectViewStageProvider;

// The stage the editor of `itemId` opens on: the last pick when it was made on that item.
std::optional<QString> projectEditorInitialStage(state::ProviderContainer& ref,
                                                 const QString& itemId);

class ProjectDetailSection : public QWidget {
    Q_OBJECT
public:
    ProjectDetailSection(state::ProviderContainer& ref, VaultItem item, QWidget* parent = nullptr);

    // Another state of the item: a new version or another item resolves again.
    void setItem(const VaultItem& item);
    const VaultItem& item() const { return _item; }

    void selectStage(std::optional<QString> stage, bool refresh = false);
    const std::optional<QString>& selectedStage() const { return _selected; }
    bool showValues() const { return _showValues; }
    void toggleShowValues();
    bool loaded() const { return _loaded; }
    const std::optional<ResolvedStage>& resolved() const { return _resolved; }
    // Stages with a cached resolution (an absent one included).
    QStringList cachedStages() const { return _cache.keys(); }

    QCoro::Task<void> copyDotenv();

signals:
    // A stage's resolution has been shown (for tests and pictures).
    void stageShown();

private:
    QCoro::Task<void> _resolve(QString stage);
    void _rebuild();
    void _rebuildBody();
    QString _bodyKey() const;
    QWidget* _stageBody(QWidget* parent);
    QWidget* _linkedItemCard(const ResolvedLink& link, QWidget* parent);
    QWidget* _usageRows(const QString& stage, QWidget* parent);
    ProjectData _p() const { return _item.project.value_or(ProjectData{}); }
    const ProjectEnvironment* _env() const;

    state::ProviderContainer& _ref;
    VaultItem _item;
    std::optional<QString> _selected;
    bool _showValues = false;
    QHash<QString, std::optional<ResolvedStage>> _cache;
    std::optional<ResolvedStage> _resolved;
    bool _loaded = false;
    QString _bodyBuiltFor;

    QVBoxLayout* _column = nullptr;
    QWidget* _top = nullptr;
    ChipFlow* _chips = nullptr;
    QWidget* _body = nullptr;
    QVBoxLayout* _bodyHolder = nullptr;
};

}  // namespace tessaro::ui
