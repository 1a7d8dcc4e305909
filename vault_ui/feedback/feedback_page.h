#pragma once

// "/settings/feedback": a category, the details, up to three screenshots and an e-mail address
// for the reply. Sending asks for the slider captcha first; its validate string travels with the
// form, which the feedback service uploads as one multipart request. Only the application and
// system versions are added: nothing from the vault.

#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_core/models/feedback_models.h"
#include "app_core/state/state.h"

class VeltoButton;
class VeltoInput;

namespace tessaro::ui {

// Completes with the validate string, or none when the captcha was closed unsolved.
using CaptchaSolver = std::function<QCoro::Task<std::optional<QString>>(QWidget* context)>;
// Completes with the picked images, in the dialog's order; empty when cancelled.
using FeedbackImagePicker = std::function<QCoro::Task<QList<FeedbackImage>>()>;

// The system's open-files dialog for "png", "jpg", "jpeg" and "webp" images.
QCoro::Task<QList<FeedbackImage>> pickFeedbackImagesWithFileSelector();

extern const state::Provider<FeedbackImagePicker> feedbackImagePickerProvider;

inline constexpr qint64 kFeedbackImageLimitBytes = 5'242'880;
inline constexpr int kFeedbackImageCount = 3;

class FeedbackPage : public QWidget {
    Q_OBJECT
public:
    FeedbackPage(state::ProviderContainer& ref, CaptchaSolver solveCaptcha,
                 QWidget* parent = nullptr);

    FeedbackCategory category() const { return _category; }
    void selectCategory(FeedbackCategory category);
    const QList<FeedbackImage>& images() const { return _images; }
    void removeImage(int index);
    bool isBusy() const { return _busy; }
    VeltoInput* detailsField() const { return _details; }
    VeltoInput* emailField() const { return _email; }

    QCoro::Task<void> addImages();
    QCoro::Task<void> submit();

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void build();
    void refreshChips();
    void refreshImages();
    void setBusy(bool busy);

    state::ProviderContainer& _ref;
    CaptchaSolver _solveCaptcha;
    FeedbackCategory _category = FeedbackCategory::suggestion;
    QList<FeedbackImage> _images;
    bool _busy = false;
    QList<QWidget*> _chips;
    QWidget* _thumbRow = nullptr;
    VeltoInput* _details = nullptr;
    VeltoInput* _email = nullptr;
    VeltoButton* _send = nullptr;
};

}  // namespace tessaro::ui
