// A value or an error, for operations that report failures as values.
#pragma once

#include <type_traits>
#include <utility>
#include <variant>

namespace ferncrest {

template <class E>
struct Unexpected {
    E error;
};

template <class E>
Unexpected<std::decay_t<E>> unexpected(E&& error) {
    return {std::forward<E>(error)};
}

template <class T, class E>
class [[nodiscard]] Expected {
  public:
    using value_type = T;

    Expected(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT
    template <class G>
    Expected(Unexpected<G> failure)  // NOLINT
        : state_(std::in_place_index<1>, std::move(failure.error)) {}

    bool has_value() const { return state_.index() == 0; }
    explicit operator bool() const { return has_value(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    E& error() & { return std::get<1>(state_); }
    const E& error() const& { return std::get<1>(state_); }
    E&& error() && { return std::get<1>(std::move(state_)); }

  private:
    std::variant<T, E> state_;
};

// Expected<void, E>: success carries nothing.
template <class E>
class [[nodiscard]] Expected<void, E> {
  public:
    Expected() = default;
    template <class G>
    Expected(Unexpected<G> failure)  // NOLINT
        : failed_(true), error_(std::move(failure.error)) {}

    bool has_value() const { return !failed_; }
    explicit operator bool() const { return has_value(); }
    E& error() & { return error_; }
    const E& error() const& { return error_; }
    E&& error() && { return std::move(error_); }

  private:
    bool failed_ = false;
    E error_{};
};

}  // namespace ferncrest

// Early return on failure, for functions that return an Expected (or a type it converts to).
//
//   FC_TRY(auto connection, open_connection(store));  // declares `connection` on success
//   FC_TRY_VOID(statement->run());                   // for Expected<void, E>
//
// On failure the enclosing function returns the error, moved out. Inside a coroutine use the
// FC_CO_ forms, which `co_return` instead.
// `ret` is a statement keyword, `decl` a declaration and `tmp` a name: none can stand in
// parentheses.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define FC_TRY_CONCAT_(a, b) a##b
#define FC_TRY_NAME_(line) FC_TRY_CONCAT_(fc_try_outcome_, line)
#define FC_TRY_IMPL_(ret, decl, expr, tmp)                   \
    auto tmp = (expr);                                       \
    if (!tmp) {                                              \
        ret ::ferncrest::unexpected(std::move(tmp).error()); \
    }                                                        \
    decl = std::move(*tmp)
#define FC_TRY_VOID_IMPL_(ret, expr, tmp)                    \
    if (auto tmp = (expr); !tmp) {                           \
        ret ::ferncrest::unexpected(std::move(tmp).error()); \
    }                                                        \
    static_assert(true)
#define FC_TRY(decl, expr) FC_TRY_IMPL_(return, decl, expr, FC_TRY_NAME_(__LINE__))
#define FC_TRY_VOID(expr) FC_TRY_VOID_IMPL_(return, expr, FC_TRY_NAME_(__LINE__))
#define FC_CO_TRY(decl, expr) FC_TRY_IMPL_(co_return, decl, expr, FC_TRY_NAME_(__LINE__))
#define FC_CO_TRY_VOID(expr) FC_TRY_VOID_IMPL_(co_return, expr, FC_TRY_NAME_(__LINE__))
// NOLINTEND(bugprone-macro-parentheses)
