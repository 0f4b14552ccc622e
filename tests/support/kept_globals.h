#pragma once
// Engine globals a test changes come back when the test ends: the test says
// what it changes through keep or set instead of resetting it by hand, so a
// failing assertion cannot leave a changed global to the tests after it.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

class KeptGlobals {
public:
    KeptGlobals() = default;
    ~KeptGlobals() { restore(); }
    KeptGlobals(const KeptGlobals&) = delete;
    KeptGlobals& operator=(const KeptGlobals&) = delete;

    // The value the global has now comes back at the end.
    template <typename T> T& keep(T& global)
    {
        if constexpr (std::is_array_v<T>) {
            static_assert(std::is_trivially_copyable_v<T>);
            auto saved = std::make_shared<std::vector<unsigned char>>(sizeof(T));
            std::memcpy(saved->data(), &global, sizeof(T));
            undo_.push_back([&global, saved] { std::memcpy(&global, saved->data(), sizeof(T)); });
        } else {
            undo_.push_back([&global, saved = global]() mutable { global = std::move(saved); });
        }
        return global;
    }
    // The same, and the global takes the value for the test.
    template <typename T, typename U> T& set(T& global, U&& value)
    {
        keep(global) = std::forward<U>(value);
        return global;
    }
    // For state set through a function: `undo` runs at the end, in turn with
    // the kept globals.
    void atEnd(std::function<void()> undo) { undo_.push_back(std::move(undo)); }
    // Puts everything back, the latest change first.
    void restore()
    {
        while (!undo_.empty()) {
            undo_.back()();
            undo_.pop_back();
        }
    }

private:
    std::vector<std::function<void()>> undo_;
};

// A test whose changed engine globals come back after it (after TearDown).
class GlobalsTest : public ::testing::Test {
protected:
    KeptGlobals globals;
};
