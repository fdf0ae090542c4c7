// What the web build's C++ library (emscripten's libc++ 13) lacks of C++20
// and the engine uses: std::bit_cast and std::atomic_ref's load and store.
// Force-included in every file of the web build (cmake/web.cmake); the
// other builds never see it.
#pragma once
#include <atomic>
#include <cstring>
#include <type_traits>
#include <version>

#if !defined(__cpp_lib_bit_cast)
namespace std {
template <class To, class From>
constexpr To bit_cast(const From& from) noexcept {
    static_assert(sizeof(To) == sizeof(From) && is_trivially_copyable_v<To> && is_trivially_copyable_v<From>);
    return __builtin_bit_cast(To, from);
}
}  // namespace std
#endif

#if !defined(__cpp_lib_atomic_ref)
namespace std {
template <class T>
class atomic_ref {
    static_assert(is_trivially_copyable_v<T>);

public:
    explicit atomic_ref(T& v) noexcept : p_(&v) {}
    // wasm's atomic instructions are all sequentially consistent, and V8
    // makes every atomic store a locked exchange on x86: a relaxed access
    // (the engine's samples, one by one) is a volatile plain one, which
    // is one untorn move for the aligned scalars atomic_ref holds and is
    // neither reordered nor dropped by the compiler.
    T load(memory_order order = memory_order_seq_cst) const noexcept {
        if constexpr (plain) {
            if (order == memory_order_relaxed) return *static_cast<const volatile T*>(p_);
        }
        T out;
        __atomic_load(p_, &out, int(order));
        return out;
    }
    void store(T v, memory_order order = memory_order_seq_cst) const noexcept {
        if constexpr (plain) {
            if (order == memory_order_relaxed) {
                *static_cast<volatile T*>(p_) = v;
                return;
            }
        }
        __atomic_store(p_, &v, int(order));
    }

private:
    static constexpr bool plain = is_scalar_v<T> && sizeof(T) <= 8 && (sizeof(T) & (sizeof(T) - 1)) == 0;
    T* p_;
};
}  // namespace std
#endif
