#pragma once

// Phone approval: a request made by an AI client or the command-line tool on a locked desktop,
// approved on the paired phone, and the time-limited grants that follow.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

namespace tessaro {

enum class RemoteApprovalPhase {
    sent,
    notDelivered,
    noPeers,
    answered,
    granted,
    denied,
    expired,
    unlockedHere,
    failed
};

// answered, granted, denied, expired and unlockedHere; failed is final but not settled.
bool isSettled(RemoteApprovalPhase phase);

struct RemoteApprovalStatus {
    RemoteApprovalPhase phase = RemoteApprovalPhase::sent;
    std::optional<QString> detail;
    bool operator==(const RemoteApprovalStatus&) const = default;
};

struct RemoteApprovalRequest {
    QString id;
    QString client;
    bool clientVerified = false;
    std::optional<QString> itemRef;  // shown after the requesting program's name
    QString action;  // "search", "list", "projects", "project", "ref", "fill", or a read
    std::optional<QString> scope;  // "values": all variables of a project stage
    QString target;                // item title, search text or project name
    std::optional<QString> field;  // the field to read, or the project stage
    QDateTime expiresAt;

    bool expired(const QDateTime& now = QDateTime::currentDateTime()) const {
        return now > expiresAt;
    }
    bool operator==(const RemoteApprovalRequest&) const = default;
};

struct RemoteApprovalSummary {
    QString client;
    QStringList items;  // what was read while the grant ran
    QString endReason;  // "merged" when folded into the next grant; empty when none
    bool operator==(const RemoteApprovalSummary&) const = default;
};

struct RemoteApprovalRecord {
    QString outcome;  // the core's outcome word, "mine:" first when this device answered as phone
    bool delivered = false;
    bool mine = false;
    QDateTime at;
    RemoteApprovalRequest request;
    std::optional<RemoteApprovalSummary> summary;
    bool operator==(const RemoteApprovalRecord&) const = default;
};

// What granting a request would reveal, shown before the user grants it.
struct RemoteApprovalPreview {
    QString itemTitle;
    bool revealsValue = false;
    bool operator==(const RemoteApprovalPreview&) const = default;
};

struct RemoteGrant {
    QString requestId;  // empty when found on the core rather than made here
    QString client;
    QDateTime expiresAt;

    bool active(const QDateTime& now = QDateTime::currentDateTime()) const {
        return now < expiresAt;
    }
    bool operator==(const RemoteGrant&) const = default;
};

}  // namespace tessaro
