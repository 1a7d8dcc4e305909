/*
 * Separates approval phases that settle a request from the rest; a phase added to the enum counts
 * as unsettled until listed here.
 */
#include "app_core/models/remote_approval.h"

namespace tessaro {

bool isSettled(RemoteApprovalPhase phase) {
    switch (phase) {
        case RemoteApprovalPhase::answered:
        case RemoteApprovalPhase::granted:
        case RemoteApprovalPhase::denied:
        case RemoteApprovalPhase::expired:
        case RemoteApprovalPhase::unlockedHere:
            return true;
        default:
            return false;
    }
}

}  // namespace tessaro
