// The timeline's month-calendar cache, kept in the Store under its own mutex.
#pragma once

#include "base/poison_lock.h"

namespace ferncrest::core {

struct CalendarCache {
    base::PoisonableMutex mutex;
};

}  // namespace ferncrest::core
