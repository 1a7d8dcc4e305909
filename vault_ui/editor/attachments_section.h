#pragma once

// An item's attached files: the list with size and type, adding a file (at most 50 MiB),
// previewing images, PDFs and text in an overlay, saving a copy through the save dialog (never
// without the user's choice of path) and deleting one. Failures show under the list.

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_core/models/vault_item.h"
#include "app_core/state/state.h"
#include "vault_ui/editor/attachment_files.h"

class QVBoxLayout;
class VeltoOverlay;

namespace tessaro::ui {

// The open-file dialog for any file; tests replace it. Answers the chosen path or none.
using AnyFileChooser = std::function<QCoro::Task<std::optional<QString>>(QWidget* context)>;
void setAnyFileChooser(AnyFileChooser chooser);

class AttachmentsSection : public QWidget {
    Q_OBJECT
public:
    AttachmentsSection(state::ProviderContainer& ref, VaultItem item, QWidget* parent = nullptr);
    ~AttachmentsSection() override;

    void setItem(VaultItem item);
    bool isBusy() const { return _busy; }
    const std::optional<QString>& error() const { return _error; }

    QCoro::Task<void> addFile();
    QCoro::Task<void> download(AttachmentMeta attachment);
    QCoro::Task<void> remove(AttachmentMeta attachment);
    void preview(const AttachmentMeta& attachment);

private:
    void rebuild();
    // Runs an add, download or delete with every control disabled; a failure goes under the list.
    QCoro::Task<void> runBusy(std::function<QCoro::Task<void>()> action);

    state::ProviderContainer& _ref;
    VaultItem _item;
    bool _busy = false;
    std::optional<QString> _error;
    QVBoxLayout* _layout = nullptr;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

// Opens the preview over the window of `context`; `onDownload` saves the attachment.
VeltoOverlay* openAttachmentPreview(QWidget* context, state::ProviderContainer& ref, QString itemId,
                                    AttachmentMeta attachment, std::function<void()> onDownload);

}  // namespace tessaro::ui
