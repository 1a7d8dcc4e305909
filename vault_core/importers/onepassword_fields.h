#pragma once

// What 1Password's two export formats share: item categories and the
// section fields of an item, mapped onto our kinds and custom fields.

#include <string>

#include "vault_core/importers/import_batch.h"
#include "vault_core/importers/json_input.h"

namespace core::importers::onepassword {

// Our kind for a 1Password category: the .1pif type name
// ("webforms.WebForm") or the .1pux category id ("001").
enum class Kind {
    login,
    password,
    note,
    card,
    identity,
    wifi,
    server,
    database,
    license,
    bank,
    passport,
    driverLicense,
    email,
    membership,
    reward,
    sshKey,
    apiToken,
    document,
    other
};
Kind kindOf1Pif(std::string_view typeName);
Kind kindOf1Pux(std::string_view categoryUuid);

// The fields of one item as both formats give them: a name (section field
// "n" / "id"), the title shown, the value as text, and whether it is secret.
struct Field {
    std::string name;
    std::string title;
    std::string value;
    std::string type;  // our custom field type
};

// Reads the form fields of a login ("fields" of .1pif, "loginFields" of
// .1pux): the ones designated username and password go to `login`, the
// others become fields.
void readLoginFields(const Json& fields, LoginParts& login, std::vector<Field>& out);

// Builds the item of `kind` from the named fields, taking the ones the kind
// has a place for and keeping the rest as custom fields.
items::NewItem buildItem(Kind kind, const std::string& title, std::vector<Field> fields,
                         const LoginParts& login, const std::string& notes);

}  // namespace core::importers::onepassword
