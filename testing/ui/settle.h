#pragma once

// Lets a widget tree settle in a test: the events already posted run, and the widgets deleted
// later are deleted.

#include <QCoreApplication>
#include <QEvent>

namespace tessaro::fakes {

inline void settle(int rounds = 4) {
    for (int i = 0; i < rounds; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

}  // namespace tessaro::fakes
