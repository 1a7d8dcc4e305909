#pragma once

#include <QByteArray>
#include <QString>

namespace tessaro {

// Sent by name.
enum class FeedbackCategory { suggestion, bug, sync, other };

inline QString feedbackCategoryName(FeedbackCategory c) {
    switch (c) {
        case FeedbackCategory::suggestion:
            return QStringLiteral("suggestion");
        case FeedbackCategory::bug:
            return QStringLiteral("bug");
        case FeedbackCategory::sync:
            return QStringLiteral("sync");
        case FeedbackCategory::other:
            return QStringLiteral("other");
    }
    return {};
}

// A picked screenshot: the last path segment of its file and its bytes.
struct FeedbackImage {
    QString fileName;
    QByteArray bytes;
    bool operator==(const FeedbackImage&) const = default;
};

}  // namespace tessaro
