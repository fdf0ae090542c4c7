// A value held on the heap: copied, assigned and destroyed as the value it
// holds, through functions taken where the type is complete. So a struct can
// own the state of a subsystem it only declares (the engine owns the music
// and the renderer without including them) and still be copied as a whole.
#pragma once
#include <cstdlib>
#include <type_traits>
#include <utility>

template <class T>
class Owned {
public:
    Owned() = default;
    ~Owned() { reset(); }

    // Makes the value; the type must be complete here.
    template <class... Args>
    static Owned make(Args&&... args) {
        Owned o;
        o.value_ = new T(std::forward<Args>(args)...);
        o.ops_ = &kOps<>;
        return o;
    }

    Owned(const Owned& other) : value_(other.value_ ? other.ops_->clone(other.value_) : nullptr), ops_(other.ops_) {}
    Owned(Owned&& other) noexcept : value_(std::exchange(other.value_, nullptr)), ops_(other.ops_) {}

    // Assigned in place when both hold a value: a snapshot put back costs a
    // copy, not an allocation.
    Owned& operator=(const Owned& other) {
        if (this == &other) return *this;
        if (value_ && other.value_) {
            ops_->assign(value_, other.value_);
        } else {
            reset();
            if (other.value_) value_ = other.ops_->clone(other.value_);
            ops_ = other.ops_;
        }
        return *this;
    }
    Owned& operator=(Owned&& other) noexcept {
        if (this != &other) {
            reset();
            value_ = std::exchange(other.value_, nullptr);
            ops_ = other.ops_;
        }
        return *this;
    }

    T* get() const { return value_; }
    T& operator*() const { return *value_; }
    T* operator->() const { return value_; }
    explicit operator bool() const { return value_ != nullptr; }

    void reset() {
        if (value_) ops_->destroy(value_);
        value_ = nullptr;
    }

private:
    struct Ops {
        T* (*clone)(const T*);
        void (*assign)(T*, const T*);
        void (*destroy)(T*);
    };
    // A type that cannot be copied (one holding device objects) is owned
    // all the same, by an owner that is itself never copied.
    template <class U = T>
    static constexpr Ops kOps = {
        [](const U* v) -> U* {
            if constexpr (std::is_copy_constructible_v<U>) return new U(*v);
            else return (void)v, std::abort(), nullptr;
        },
        [](U* to, const U* from) {
            if constexpr (std::is_copy_assignable_v<U>) *to = *from;
            else (void)to, (void)from, std::abort();
        },
        [](U* v) { delete v; },
    };

    T* value_ = nullptr;
    const Ops* ops_ = nullptr;
};
