/*
 * Holds the part of an item that differs from kind to kind. Each kind is a plain record template
 * over a side S, so sides with different text and list types share one definition of the fields
 * and their order. ItemBodyDto wraps one of these records in a std::variant whose active index is
 * the tag; a body is built by a factory or converted from a record, and read through when, visit
 * or as. WIRE_ITEM_BODY_VARIANTS generates the handlers, factories, dispatch and name tables, but
 * Variant and kVariantCount are written by hand, so all three must change together. A new kind
 * belongs at the end, since inserting one earlier shifts the tags after it.
 */
#pragma once

// The kind-specific body of an item: a closed union of 19 variants, one per
// item kind. The variant decides the item's kind; its tag on the wire is its
// position below. `wireSecrets` names the fields that text forms mask.

#include <string_view>

#include "wire_codec/schema/item_records.h"
#include "wire_codec/schema/project_types.h"

namespace wire::schema {

// Every text field is optional, so a login with only a TOTP secret or only notes is valid. An
// absent value is distinct from a present but empty text.
template <class S>
struct ItemBodyDto_Login {
    std::optional<Text<S>> username;
    std::optional<Text<S>> password;
    // Not optional: an empty list already says that there are no addresses.
    List<S, LoginUrlDto<S>> urls;
    std::optional<Text<S>> totp;
    std::optional<Text<S>> notes;
    // The argument order is the wire order, so reordering fields here changes the encoded form.
    // Names in wireSecrets must be spelled as they are here; a renamed secret field has to be
    // renamed in that string too.
    WIRE_RECORD(ItemBodyDto_Login, username, password, urls, totp, notes)
    static constexpr std::string_view wireSecrets = "password, totp";
};

template <class S>
struct ItemBodyDto_Password {
    // Not optional, since this kind exists for the password; it can still be an empty text.
    Text<S> password;
    std::optional<Text<S>> notes;
    WIRE_RECORD(ItemBodyDto_Password, password, notes)
    static constexpr std::string_view wireSecrets = "password";
};

template <class S>
struct ItemBodyDto_SecureNote {
    // The whole note is the secret, so a text form has nothing of this record left to show in
    // clear.
    Text<S> content;
    WIRE_RECORD(ItemBodyDto_SecureNote, content)
    static constexpr std::string_view wireSecrets = "content";
};

template <class S>
struct ItemBodyDto_CreditCard {
    std::optional<Text<S>> cardholder;
    // Kept as text, so leading zeros and any grouping survive.
    Text<S> number;
    // Month and year are separate optionals; a reader must be ready for one without the other.
    std::optional<uint8_t> expiryMonth;  // 1 to 12
    std::optional<uint16_t> expiryYear;  // the full year
    std::optional<Text<S>> cvv;
    std::optional<Text<S>> brand;
    std::optional<Text<S>> issuer;
    std::optional<Text<S>> pin;
    std::optional<Text<S>> notes;
    WIRE_RECORD(ItemBodyDto_CreditCard, cardholder, number, expiryMonth, expiryYear, cvv, brand,
                issuer, pin, notes)
    static constexpr std::string_view wireSecrets = "number, cvv, pin";
};

// Declares no wireSecrets, so text forms mask none of its fields. A sensitive field added here
// needs that list as well.
template <class S>
struct ItemBodyDto_Identity {
    std::optional<Text<S>> lastName;
    std::optional<Text<S>> firstName;
    std::optional<Text<S>> email;
    std::optional<Text<S>> phone;
    WIRE_RECORD(ItemBodyDto_Identity, lastName, firstName, email, phone)
};

template <class S>
struct ItemBodyDto_Wifi {
    Text<S> ssid;
    std::optional<Text<S>> password;
    std::optional<Text<S>> notes;
    WIRE_RECORD(ItemBodyDto_Wifi, ssid, password, notes)
    static constexpr std::string_view wireSecrets = "password";
};

template <class S>
struct ItemBodyDto_ApiToken {
    std::optional<Text<S>> service;
    Text<S> token;
    std::optional<Text<S>> endpoint;
    std::optional<Text<S>> keyId;
    // An empty list means that no scopes were recorded; there is no separate absent state.
    List<S, Text<S>> scopes;
    std::optional<Text<S>> expiresAt;  // as the user entered it
    std::optional<Text<S>> notes;
    WIRE_RECORD(ItemBodyDto_ApiToken, service, token, endpoint, keyId, scopes, expiresAt, notes)
    static constexpr std::string_view wireSecrets = "token";
};

template <class S>
struct ItemBodyDto_Database {
    Text<S> host;
    // Absent means that no port was given, which is not the same as port 0. The type covers the
    // full range up to 65535.
    std::optional<uint16_t> port;
    std::optional<Text<S>> username;
    std::optional<Text<S>> password;
    std::optional<Text<S>> database;
    std::optional<Text<S>> notes;
    WIRE_RECORD(ItemBodyDto_Database, host, port, username, password, database, notes)
    static constexpr std::string_view wireSecrets = "password";
};

template <class S>
struct ItemBodyDto_Server {
    Text<S> host;
    std::optional<uint16_t> port;
    std::optional<Text<S>> username;
    std::optional<Text<S>> password;
    std::optional<Text<S>> protocol;
    std::optional<Text<S>> notes;
    WIRE_RECORD(ItemBodyDto_Server, host, port, username, password, protocol, notes)
    static constexpr std::string_view wireSecrets = "password";
};

template <class S>
struct ItemBodyDto_SshKey {
    // The only required field; the public key, fingerprint and key type are stored beside it and
    // may be absent, so readers cannot count on them.
    Text<S> privateKey;
    std::optional<Text<S>> passphrase;
    std::optional<Text<S>> publicKey;
    std::optional<Text<S>> fingerprint;
    std::optional<Text<S>> keyType;
    std::optional<Text<S>> notes;
    WIRE_RECORD(ItemBodyDto_SshKey, privateKey, passphrase, publicKey, fingerprint, keyType, notes)
    static constexpr std::string_view wireSecrets = "privateKey, passphrase";
};

template <class S>
struct ItemBodyDto_SoftwareLicense {
    Text<S> product;
    Text<S> licenseKey;
    std::optional<Text<S>> publisher;
    // Text, unlike ShareEnvelopeDto::expiresAt, which counts milliseconds. It has to be parsed
    // before it can be compared with a time.
    std::optional<Text<S>> expiresAt;
    std::optional<Text<S>> notes;
    WIRE_RECORD(ItemBodyDto_SoftwareLicense, product, licenseKey, publisher, expiresAt, notes)
    static constexpr std::string_view wireSecrets = "licenseKey";
};

template <class S>
struct ItemBodyDto_BankAccount {
    Text<S> bank;
    std::optional<Text<S>> accountNumber;
    std::optional<Text<S>> accountType;
    std::optional<Text<S>> routingOrSwift;
    std::optional<Text<S>> iban;
    std::optional<Text<S>> pin;
    std::optional<Text<S>> onlineUsername;
    std::optional<Text<S>> onlinePassword;
    std::optional<Text<S>> expiresAt;
    std::optional<Text<S>> notes;
    // With ten fields, this is the record where a slip in the order is easiest to make; keep the
    // argument order when adding to it.
    WIRE_RECORD(ItemBodyDto_BankAccount, bank, accountNumber, accountType, routingOrSwift, iban,
                pin, onlineUsername, onlinePassword, expiresAt, notes)
    static constexpr std::string_view wireSecrets = "accountNumber, iban, pin, onlinePassword";
};

template <class S>
struct ItemBodyDto_Passport {
    std::optional<Text<S>> lastName;
    std::optional<Text<S>> firstName;
    Text<S> number;
    std::optional<Text<S>> country;
    std::optional<Text<S>> issuedAt;
    std::optional<Text<S>> expiresAt;
    std::optional<Text<S>> dateOfBirth;
    std::optional<Text<S>> notes;
    WIRE_RECORD(ItemBodyDto_Passport, lastName, firstName, number, country, issuedAt, expiresAt,
                dateOfBirth, notes)
    static constexpr std::string_view wireSecrets = "number";
};

template <class S>
struct ItemBodyDto_DriverLicense {
    std::optional<Text<S>> holderName;
    Text<S> number;
    // The underscore is there because class is a C++ keyword.
    std::optional<Text<S>> class_;
    std::optional<Text<S>> country;
    std::optional<Text<S>> issuedAt;
    std::optional<Text<S>> expiresAt;
    std::optional<Text<S>> notes;
    WIRE_RECORD(ItemBodyDto_DriverLicense, holderName, number, class_, country, issuedAt, expiresAt,
                notes)
    static constexpr std::string_view wireSecrets = "number";
};

template <class S>
struct ItemBodyDto_EmailAccount {
    Text<S> address;
    std::optional<Text<S>> password;
    std::optional<Text<S>> imapHost;
    std::optional<uint16_t> imapPort;
    std::optional<Text<S>> smtpHost;
    std::optional<uint16_t> smtpPort;
    std::optional<Text<S>> notes;
    WIRE_RECORD(ItemBodyDto_EmailAccount, address, password, imapHost, imapPort, smtpHost, smtpPort,
                notes)
    static constexpr std::string_view wireSecrets = "password";
};

template <class S>
struct ItemBodyDto_Membership {
    Text<S> organization;
    std::optional<Text<S>> membershipNumber;
    std::optional<Text<S>> tier;
    std::optional<Text<S>> joinedAt;
    std::optional<Text<S>> expiresAt;
    std::optional<Text<S>> notes;
    WIRE_RECORD(ItemBodyDto_Membership, organization, membershipNumber, tier, joinedAt, expiresAt,
                notes)
};

template <class S>
struct ItemBodyDto_RewardProgram {
    Text<S> program;
    std::optional<Text<S>> memberNumber;
    std::optional<Text<S>> tier;
    // A whole, non-negative count; an absent value means unknown or not entered, while 0 is a real
    // balance.
    std::optional<uint64_t> points;
    std::optional<Text<S>> notes;
    WIRE_RECORD(ItemBodyDto_RewardProgram, program, memberNumber, tier, points, notes)
};

// Also the content of a default-constructed ItemBodyDto. Such a placeholder has tag 17 and
// compares equal to a real custom item without notes, so the two cannot be told apart afterwards.
template <class S>
struct ItemBodyDto_CustomItem {
    std::optional<Text<S>> notes;
    WIRE_RECORD(ItemBodyDto_CustomItem, notes)
};

template <class S>
struct ItemBodyDto_Project {
    std::optional<Text<S>> repo;
    // Environments and variables are nested records with their own wire fields, so a change to
    // either type also changes the encoding of this body.
    List<S, ProjectEnvironmentDto<S>> environments;
    List<S, ProjectVariableDto<S>> variables;
    std::optional<Text<S>> notes;
    WIRE_RECORD(ItemBodyDto_Project, repo, environments, variables, notes)
};

// X(tag, variant, VariantType, kind text), in tag order.
#define WIRE_ITEM_BODY_VARIANTS(X)                                          \
    X(0, login, ItemBodyDto_Login, "login")                                 \
    X(1, password, ItemBodyDto_Password, "password")                        \
    X(2, secureNote, ItemBodyDto_SecureNote, "secure_note")                 \
    X(3, creditCard, ItemBodyDto_CreditCard, "credit_card")                 \
    X(4, identity, ItemBodyDto_Identity, "identity")                        \
    X(5, wifi, ItemBodyDto_Wifi, "wifi")                                    \
    X(6, apiToken, ItemBodyDto_ApiToken, "api_token")                       \
    X(7, database, ItemBodyDto_Database, "database")                        \
    X(8, server, ItemBodyDto_Server, "server")                              \
    X(9, sshKey, ItemBodyDto_SshKey, "ssh_key")                             \
    X(10, softwareLicense, ItemBodyDto_SoftwareLicense, "software_license") \
    X(11, bankAccount, ItemBodyDto_BankAccount, "bank_account")             \
    X(12, passport, ItemBodyDto_Passport, "passport")                       \
    X(13, driverLicense, ItemBodyDto_DriverLicense, "driver_license")       \
    X(14, emailAccount, ItemBodyDto_EmailAccount, "email_account")          \
    X(15, membership, ItemBodyDto_Membership, "membership")                 \
    X(16, rewardProgram, ItemBodyDto_RewardProgram, "reward_program")       \
    X(17, customItem, ItemBodyDto_CustomItem, "custom_item")                \
    X(18, project, ItemBodyDto_Project, "project")

// One required handler per variant, named after it; see ItemBodyDto::when.
template <class S, class R>
struct ItemBodyDtoPatterns {
// NOLINTBEGIN(bugprone-macro-parentheses): Type is a type name, never an expression
#define WIRE_BODY_PATTERN(tag, name, Type, kind) Required<std::function<R(const Type<S>&)>> name;
    // Expands to one member per variant in tag order, from login to project, and designated
    // initializers must follow that order. A handler takes the whole record by const reference,
    // unlike the ErrorPatterns handlers, which receive the fields one by one.
    WIRE_ITEM_BODY_VARIANTS(WIRE_BODY_PATTERN)
#undef WIRE_BODY_PATTERN
    // NOLINTEND(bugprone-macro-parentheses)
};

// A value type over the records above. The active alternative is the only record of the kind, so
// kind and fields cannot disagree.
template <class S>
class ItemBodyDto {
public:
    using Variant =
        std::variant<ItemBodyDto_Login<S>, ItemBodyDto_Password<S>, ItemBodyDto_SecureNote<S>,
                     ItemBodyDto_CreditCard<S>, ItemBodyDto_Identity<S>, ItemBodyDto_Wifi<S>,
                     ItemBodyDto_ApiToken<S>, ItemBodyDto_Database<S>, ItemBodyDto_Server<S>,
                     ItemBodyDto_SshKey<S>, ItemBodyDto_SoftwareLicense<S>,
                     ItemBodyDto_BankAccount<S>, ItemBodyDto_Passport<S>,
                     ItemBodyDto_DriverLicense<S>, ItemBodyDto_EmailAccount<S>,
                     ItemBodyDto_Membership<S>, ItemBodyDto_RewardProgram<S>,
                     ItemBodyDto_CustomItem<S>, ItemBodyDto_Project<S>>;
    // Must equal the length of both Variant and the variant list, because the name lookups check a
    // tag against this number and not against the size of their tables.
    static constexpr int32_t kVariantCount = 19;

    // An empty custom item: only a placeholder for a body about to be decoded or assigned.
    ItemBodyDto() : _value(ItemBodyDto_CustomItem<S>{}) {}
    // Explicit, and the template below refuses a Variant, so a bare Variant never turns into a
    // body implicitly. A single record does: an ItemBodyDto_Wifi<S> converts directly and gets tag
    // 5.
    explicit ItemBodyDto(Variant v) : _value(std::move(v)) {}
    // NOLINTBEGIN(bugprone-forwarding-reference-overload): the requires clause keeps
    // ItemBodyDto itself out, so copies and moves still take the copy and move constructors
    template <class V>
    requires std::is_constructible_v<Variant, V> &&
        (!std::is_same_v<std::remove_cvref_t<V>, Variant>)&&(
            !std::is_same_v<std::remove_cvref_t<V>, ItemBodyDto>)ItemBodyDto(V&& v)
        : _value(std::forward<V>(v)) {}  // NOLINT(google-explicit-constructor)
    // NOLINTEND(bugprone-forwarding-reference-overload)

    // NOLINTBEGIN(bugprone-macro-parentheses): Type is a type name, never an expression

#define WIRE_BODY_FACTORY(tag, name, Type, kind)                             \
    static ItemBodyDto name(Type<S> v) {                                     \
        return ItemBodyDto(Variant(std::in_place_index<tag>, std::move(v))); \
    }
    // The alternative is chosen by index and not by type, which ties each factory to its tag in
    // the list: creditCard(v) builds index 3. The record is taken by value and moved in, so a
    // caller can move a large body through without copying it.
    WIRE_ITEM_BODY_VARIANTS(WIRE_BODY_FACTORY)
#undef WIRE_BODY_FACTORY
    // NOLINTEND(bugprone-macro-parentheses)

    // The wire tag, 0 to 18.
    int32_t tag() const {
        // Equals the listed tag only because Variant names its alternatives in list order. A
        // variant left without a value by a throwing assignment would give -1, for which both name
        // lookups return an empty view.
        return static_cast<int32_t>(_value.index());
    }
    // "login", "secureNote", ...
    std::string_view variantName() const {
        return variantNameOf(tag());
    }
    // The item's kind text: "login", "secure_note", ...
    std::string_view kindText() const {
        return kindTextOf(tag());
    }

    // The reference points into this body and ends with it; assigning a new body changes what it
    // refers to.
    const Variant& variant() const {
        return _value;
    }
    template <class V>
    const V* as() const {
        // Null when another variant is active, so the result must be checked. V has to be the
        // exact record type, such as ItemBodyDto_Login<S>, and must occur once in Variant, or the
        // call does not compile.
        return std::get_if<V>(&_value);
    }

    // Calls the handler of this body's variant with that variant's fields.
    template <class R>
    R when(const ItemBodyDtoPatterns<S, R>& p) const {
        // The list expands to one case per tag. With tag 5, the wifi handler receives std::get<5>,
        // so the record type listed at a tag must be the alternative at that index.
        switch (_value.index()) {
#define WIRE_BODY_CASE(tag, name, Type, kind) \
    case tag:                                 \
        return p.name.fn(std::get<tag>(_value));
            WIRE_ITEM_BODY_VARIANTS(WIRE_BODY_CASE)
#undef WIRE_BODY_CASE
        }
        return p.customItem.fn(ItemBodyDto_CustomItem<S>{});  // unreachable: every tag is handled
    }

    // std::visit over the variant alternatives (compile-time exhaustive with an overload set).
    template <class F>
    decltype(auto) visit(F&& f) const {
        // The return type of f is passed on unchanged, references included. std::visit requires
        // the same return type for every alternative.
        return std::visit(std::forward<F>(f), _value);
    }

    // Bodies of different kinds are never equal, even with the same text: a password "x" differs
    // from a secure note "x". Within one kind the records are compared.
    bool operator==(const ItemBodyDto&) const = default;

    // Static, so a bare tag can be named without a body. The views refer to string literals and
    // stay valid after the local table is gone. Tag 18 gives "project"; 19 or -1 gives an empty
    // view.
    static constexpr std::string_view variantNameOf(int32_t tag) {
        constexpr std::string_view names[] = {
#define WIRE_BODY_NAME(tag, name, Type, kind) #name,
            WIRE_ITEM_BODY_VARIANTS(WIRE_BODY_NAME)
#undef WIRE_BODY_NAME
        };
        return tag >= 0 && tag < kVariantCount ? names[tag] : std::string_view{};
    }
    // The kind text is spelled out in the list because it can differ from the variant name: tag 2
    // is "secureNote" there and "secure_note" here. Single words such as "login" are the same in
    // both, so a mix-up shows only with the longer names.
    static constexpr std::string_view kindTextOf(int32_t tag) {
        constexpr std::string_view kinds[] = {
#define WIRE_BODY_KIND(tag, name, Type, kind) kind,
            WIRE_ITEM_BODY_VARIANTS(WIRE_BODY_KIND)
#undef WIRE_BODY_KIND
        };
        return tag >= 0 && tag < kVariantCount ? kinds[tag] : std::string_view{};
    }

private:
    Variant _value;
};

}  // namespace wire::schema
