// `move` and `swap` without <utility>, which costs every translation unit of
// the core about 40 ms of compiling (g++ 12) for these two functions alone.
#ifndef TOOLGATE_MOVE_HPP
#define TOOLGATE_MOVE_HPP

namespace toolgate {

namespace detail {
template <class T>
struct remove_reference {
    using type = T;
};
template <class T>
struct remove_reference<T&> {
    using type = T;
};
template <class T>
struct remove_reference<T&&> {
    using type = T;
};
}  // namespace detail

// What std::move does: `value` as an rvalue.
template <class T>
constexpr typename detail::remove_reference<T>::type&& move(T&& value) noexcept {
    return static_cast<typename detail::remove_reference<T>::type&&>(value);
}

template <class T>
void swap(T& a, T& b) noexcept {
    T held = toolgate::move(a);
    a = toolgate::move(b);
    b = toolgate::move(held);
}

}  // namespace toolgate

#endif
