#pragma once

// What smart paste hands to the editors: prefilled logins (or Wi-Fi networks), custom items made
// of labelled fields, and project variables from a .env text.

#include <QList>
#include <QString>
#include <optional>

namespace tessaro {

struct SmartPastePrefill {
    std::optional<QString> title;
    std::optional<QString> url;
    std::optional<QString> username;
    std::optional<QString> password;
    std::optional<QString> notes;
    std::optional<QString> ssid;  // network name

    bool isWifi() const { return ssid && !ssid->isEmpty(); }
    bool operator==(const SmartPastePrefill&) const = default;
};

struct LabeledPair {
    QString label;  // empty for a line without a label
    QString value;
    bool operator==(const LabeledPair&) const = default;
};

struct CustomItemPrefill {
    std::optional<QString> title;
    QList<LabeledPair> fields;  // all with a label
    std::optional<QString> notes;

    bool isEmpty() const { return fields.isEmpty() && (!notes || notes->isEmpty()); }
    bool operator==(const CustomItemPrefill&) const = default;
};

struct SmartPasteEnvVar {
    QString key;
    QString value;
    bool concealed = false;  // the value looks secret
    bool operator==(const SmartPasteEnvVar&) const = default;
};

struct SmartPasteProjectPrefill {
    QList<SmartPasteEnvVar> vars;  // in text order
    bool operator==(const SmartPasteProjectPrefill&) const = default;
};

}  // namespace tessaro
