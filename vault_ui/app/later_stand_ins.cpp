// STAND-IN, to be replaced: see later_stand_ins.h.
#include "vault_ui/app/later_stand_ins.h"

namespace tessaro {

QCoro::Task<void> maybeShowWhatsNew(QWidget* context, state::ProviderContainer& container) {
    (void)context;
    (void)container;
    co_return;
}

}  // namespace tessaro
