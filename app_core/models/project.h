#pragma once

// A developer project: its stages (environments) with their linked accounts, and variables
// with a value per stage or one shared by all stages, each literal or a reference to a field of
// another item. The fields follow what the core stores and resolves for a project.

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace tessaro {

// A vault item that a stage uses, in the role the user named.
struct ProjectLink {
    QString itemId;
    QString label;
    bool operator==(const ProjectLink&) const = default;
};

struct ProjectEnvironment {
    QString name;  // the stage's name, by which values and resolution refer to it
    std::optional<QString> baseUrl;
    QList<ProjectLink> links;
    bool isProtected = false;  // reading it through a client needs a time-limited grant
    bool operator==(const ProjectEnvironment&) const = default;
};

// Literal (`value`, no reference) or a reference (`refItemId` and `refField`; a stored reference
// without a field name has the empty field). `stage` absent: shared by all stages.
struct VariableValue {
    std::optional<QString> stage;
    std::optional<QString> value;
    std::optional<QString> refItemId;
    std::optional<QString> refField;

    bool isReference() const { return refItemId.has_value(); }
    bool operator==(const VariableValue&) const = default;
};

struct ProjectVariable {
    QString key;
    bool secret = false;
    std::optional<QString> description;
    QList<VariableValue> values;
    bool operator==(const ProjectVariable&) const = default;
};

struct ProjectData {
    std::optional<QString> repo;
    QList<ProjectEnvironment> environments;
    QList<ProjectVariable> variables;
    bool operator==(const ProjectData&) const = default;
};

// One stage resolved by the core for use: values looked up, links named. Display only.
struct ResolvedVariable {
    QString key;
    bool secret = false;
    std::optional<QString> description;
    std::optional<QString> value;
    std::optional<QString> error;  // "unset", "broken_ref" or "field_empty"
    QStringList alsoSetIn;         // other stages that hold a value
    bool operator==(const ResolvedVariable&) const = default;
};

struct ResolvedLink {
    QString itemId;
    QString label;
    std::optional<QString> title;  // absent: the linked item no longer exists
    std::optional<QString> kind;   // the linked item's kind name ("secure_note")
    bool operator==(const ResolvedLink&) const = default;
};

struct ResolvedStage {
    QString stage;
    QList<ResolvedVariable> variables;
    QList<ResolvedLink> links;
    bool operator==(const ResolvedStage&) const = default;
};

// Value hashes over the same fields as equality, lists element by element in order.
size_t qHash(const ProjectLink& l, size_t seed = 0) noexcept;
size_t qHash(const ProjectEnvironment& e, size_t seed = 0) noexcept;
size_t qHash(const VariableValue& v, size_t seed = 0) noexcept;
size_t qHash(const ProjectVariable& v, size_t seed = 0) noexcept;
size_t qHash(const ProjectData& p, size_t seed = 0) noexcept;

}  // namespace tessaro
