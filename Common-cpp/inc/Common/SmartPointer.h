/*
 * Ties an object's lifetime to the handles that own it: shared handles keep an atomic count
 * between their copies, while a unique handle cannot be copied. Both give access through one
 * virtual interface and free the object through a stored function pointer. Every way of building a
 * shared handle leaves it with a counter; copying and assignment raise the count, and the handle
 * that drops the last reference frees the object first, then the counter.
 */
#pragma once
// Shared and unique owners with a deleter, for library objects made with
// allocate().

#include <atomic>
#include <cstdint>
#include <type_traits>

#include "Common/MemoryManagement.h"

namespace Corvane::Common::Helpers {

class SmartPointerBase {};

template <class T> class SmartPointerInterface : public SmartPointerBase {
public:
    virtual ~SmartPointerInterface() = default;
    virtual T* operator->() = 0;
    virtual const T* operator->() const = 0;
    virtual T& operator*() = 0;
    virtual const T& operator*() const = 0;
    virtual T* get() = 0;
    virtual const T* get() const = 0;
};

template <class T> class SharedPointer : public SmartPointerInterface<T> {
    typedef std::atomic<std::int32_t> Counter;

public:
    typedef void (*Deleter)(T*);

    // Makes a new counter even for a null pointer. Wrap a raw pointer once and copy the owner from
    // then on: two owners built from the same raw pointer count separately and would both delete
    // it.
    explicit SharedPointer(T* pointer = nullptr,
                           Deleter deleter = &MemoryManagement::destroyAndDeallocate<T>)
        : mPointer(pointer), mDeleter(deleter), mCounter(newCounter())
    {
    }

    // A new U (T or a class derived from it) built from args, kept with its
    // counter in room instead of blocks of their own: room holds
    // roomFor(sizeof(U)) bytes and outlives the pointer and all its copies.
    static constexpr unsigned roomFor(unsigned objectBytes)
    {
        return unsigned(MemoryManagement::Internal::embeddedSpan(sizeof(Counter)) +
                        MemoryManagement::Internal::embeddedSpan(objectBytes));
    }
    template <class U, class... Args> static SharedPointer makeIn(void* room, Args&&... args)
    {
        using namespace MemoryManagement::Internal;
        unsigned char* at = static_cast<unsigned char*>(room);
        Counter* counter = new (embedBlock(at, sizeof(Counter))) Counter(1);
        // Must step by the same span that roomFor() adds for the counter, or the object would not
        // fit the room.
        at += embeddedSpan(sizeof(Counter));
        U* object = new (embedBlock(at, sizeof(U))) U(static_cast<Args&&>(args)...);
        return SharedPointer(object, &MemoryManagement::destroyAndDeallocate<T>, counter);
    }

    SharedPointer(const SharedPointer& other)
        : SmartPointerInterface<T>(), mPointer(other.mPointer), mDeleter(other.mDeleter),
          mCounter(other.mCounter)
    {
        mCounter->fetch_add(1);
    }
    ~SharedPointer() override { release(); }

    virtual SharedPointer& operator=(const SharedPointer& other)
    {
        // Equal counters mean both already share one object. This also covers self-assignment,
        // where release() could free the counter that is read next.
        if (mCounter == other.mCounter)
            return *this;
        release();
        mPointer = other.mPointer;
        mDeleter = other.mDeleter;
        mCounter = other.mCounter;
        mCounter->fetch_add(1);
        return *this;
    }

    T* operator->() override { return mPointer; }
    const T* operator->() const override { return mPointer; }
    T& operator*() override { return *mPointer; }
    const T& operator*() const override { return *mPointer; }
    T* get() override { return mPointer; }
    const T* get() const override { return mPointer; }
    std::int32_t useCount() const { return mCounter->load(); }

private:
    SharedPointer(T* pointer, Deleter deleter, Counter* counter)
        : mPointer(pointer), mDeleter(deleter), mCounter(counter)
    {
    }

    // Aborts rather than return null, so the other methods use mCounter without a test.
    static Counter* newCounter()
    {
        void* block = MemoryManagement::allocate(sizeof(Counter));
        if (!block)
            std::abort(); // out of memory
        return new (block) Counter(1);
    }
    void release()
    {
        // fetch_sub returns the count before the decrement, so 1 marks the last owner: 2 becomes 1
        // and nothing is freed, 1 becomes 0 and all is. The deleter also runs for a null mPointer,
        // so a custom one must accept null.
        if (mCounter->fetch_sub(1) == 1) {
            if (mDeleter)
                mDeleter(mPointer);
            mCounter->~Counter();
            MemoryManagement::deallocate(mCounter);
        }
    }

    T* mPointer;
    Deleter mDeleter;
    Counter* mCounter;
};

template <class T> class UniquePointer : public SmartPointerInterface<std::remove_extent_t<T>> {
    typedef std::remove_extent_t<T> E;

public:
    typedef void (*Deleter)(E*);

    static void defaultDelete(E* p)
    {
        // For T = X[] the element type E is X, so the array form is chosen by T, not by E.
        if constexpr (std::is_array_v<T>)
            MemoryManagement::deallocateArray(p);
        else
            MemoryManagement::destroyAndDeallocate(p);
    }

    explicit UniquePointer(E* pointer = nullptr, Deleter deleter = &defaultDelete)
        : mPointer(pointer), mDeleter(deleter)
    {
    }
    UniquePointer(const UniquePointer&) = delete;
    UniquePointer& operator=(const UniquePointer&) = delete;
    ~UniquePointer() override { reset(nullptr); }

    // The old object is deleted before the new pointer is stored, so never pass the pointer
    // already held. The deleter stays the same and must suit the new pointer; null is never passed
    // to it.
    virtual void reset(E* pointer)
    {
        if (mPointer && mDeleter)
            mDeleter(mPointer);
        mPointer = pointer;
    }
    E* operator->() override { return mPointer; }
    const E* operator->() const override { return mPointer; }
    E& operator*() override { return *mPointer; }
    const E& operator*() const override { return *mPointer; }
    E* get() override { return mPointer; }
    const E* get() const override { return mPointer; }

private:
    E* mPointer;
    Deleter mDeleter;
};

} // namespace Corvane::Common::Helpers
