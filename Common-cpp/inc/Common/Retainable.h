#pragma once
// Reference counting of the transport's shared objects (peers, connections,
// ping listeners). Worker threads release what the owner's thread retained,
// so the count is atomic.

#include <atomic>

namespace Corvane::Common::Helpers {

class Retainable {
public:
    virtual ~Retainable() = default;
    Retainable(const Retainable&) = delete;
    Retainable& operator=(const Retainable&) = delete;

    // Back to one reference: the count becomes 0, then one retain.
    virtual void initRetainCount();
    virtual Retainable* retain();
    // Drops one reference; the last one destroys the object and gives its
    // memory back to the library's allocator (it must come from allocate()).
    virtual void release();
    virtual unsigned getRetainCount() const;

protected:
    Retainable() = default;

private:
    // Wider than a byte: hundreds of region pings in flight each hold two
    // references, and a wrapped count would free a live object.
    std::atomic<unsigned> mRetainCount{1};
};

} // namespace Corvane::Common::Helpers
