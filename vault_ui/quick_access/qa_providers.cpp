/*
 * Defines the panel's shared state with empty starting values. QaPanelApp sets the frontmost
 * application, fill origin and wake request on each "shown" call, and clears the wake request on
 * "hidden".
 */
#include "vault_ui/quick_access/qa_providers.h"

namespace tessaro {

const state::StateProvider<std::optional<ForegroundApp>> qaFrontmostAppProvider{
    "qaFrontmostAppProvider", std::optional<ForegroundApp>()};

const state::StateProvider<std::optional<QString>> qaFillOriginProvider{"qaFillOriginProvider",
                                                                        std::optional<QString>()};

const state::StateProvider<std::optional<QString>> qaBrowserOriginProvider{
    "qaBrowserOriginProvider", std::optional<QString>()};

const state::StateProvider<std::optional<QaWakeRequest>> qaWakeRequestProvider{
    "qaWakeRequestProvider", std::optional<QaWakeRequest>()};

// The default is a null pointer, not an empty function: test the pointer before calling through
// it.
const state::Provider<std::shared_ptr<QaSetPinned>> qaSetPinnedProvider{
    "qaSetPinnedProvider", [](state::Ref) { return std::shared_ptr<QaSetPinned>(); }};

const state::Provider<std::shared_ptr<QaOpenMainApp>> qaOpenMainAppProvider{
    "qaOpenMainAppProvider", [](state::Ref) { return std::shared_ptr<QaOpenMainApp>(); }};

}  // namespace tessaro
