#include "Common/Retainable.h"

#include "Common/MemoryManagement.h"

namespace Corvane::Common::Helpers {

void Retainable::initRetainCount()
{
    mRetainCount.store(0);
    retain();
}

Retainable* Retainable::retain()
{
    mRetainCount.fetch_add(1, std::memory_order_relaxed);
    return this;
}

void Retainable::release()
{
    // Acquire-release: whatever another thread did with the object before
    // its release is visible to the thread that destroys it.
    if (mRetainCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        MemoryManagement::destroyAndDeallocate(this);
}

unsigned Retainable::getRetainCount() const
{
    return mRetainCount.load();
}

} // namespace Corvane::Common::Helpers
