#pragma once

// State for App: top-level provider keys, one ProviderContainer per UI instance.
//
// A provider is a `const` key object named for what it holds, declared `extern` in its module's
// header and defined once in the module's source (defined inline in the header, every source
// including it would compile every factory again); the container keeps its value.
// Kinds: Provider<T> (plain, e.g. a service, or derived: its factory watches others and is
// recomputed when they change), StateProvider<T> (screens set it), NotifierProvider<N> (a
// state-holder class with methods), FutureProvider<T> (an AsyncValue<T>; a superseded load's
// result is dropped), Family<P, Arg> (one provider per argument) and Lifetime::autoDispose
// (dropped when nothing follows it). Observers hear only of real changes (operator==).
//
//     // header
//     extern const StateProvider<std::optional<QString>> selectedItemIdProvider;
//     extern const Provider<std::optional<VaultItem>> selectedItemProvider;
//
//     // source
//     const StateProvider<std::optional<QString>> selectedItemIdProvider{
//         "selectedItemIdProvider", std::optional<QString>()};
//     const Provider<std::optional<VaultItem>> selectedItemProvider{
//         "selectedItemProvider", [](Ref ref) -> std::optional<VaultItem> {
//             const auto id = ref.watch(selectedItemIdProvider);
//             ref.watch(vaultServiceProvider);              // recomputed when the list changes
//             return id ? ref.notifier(vaultServiceProvider)->get(*id) : std::nullopt;
//         }};
//
// A widget listens to what it shows and updates that part; the subscription ends with the
// widget (no call for the current value unless asked):
//
//     container.listen(selectedItemProvider, this,
//                      [this](const auto& previous, const auto& next) { showItem(next); },
//                      {.fireImmediately = true});
//     container.set(selectedItemIdProvider, item.id);
//
// Start-up binds the real services once, before any screen reads them (tests bind fakes the
// same way):
//
//     ProviderContainer container({
//         vaultServiceProvider.overrideWithValue(std::make_shared<FfiVaultService>(...)),
//         syncServiceProvider.overrideWith([](Ref) { return std::make_shared<FfiSyncService>(); }),
//         isUnlockedProvider.overrideWithValue(false),
//     });
//
// A provider with no usable default is declared with mustBeBound<T>("... must be overridden by
// host app"); reading it unbound throws ProviderNotBound with that text. Coroutine factories
// take their Ref (and a family's argument) by value and capture nothing.

#include "app_core/state/provider_container.h"
