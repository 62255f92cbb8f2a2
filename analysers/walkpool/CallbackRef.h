#pragma once
// A callback passed down a call and used only during it: it refers to the
// caller's callable instead of copying it, so that asking it costs no
// allocation however much the callable captures (std::function copies a
// capture of more than two pointers to the heap).

#include <memory>
#include <type_traits>
#include <utility>

template <typename Signature>
class CallbackRef;

template <typename Result, typename... Args>
class CallbackRef<Result(Args...)> {
public:
    // None: it must not be called.
    CallbackRef(std::nullptr_t = nullptr) {}
    // Refers to `callable`, which must outlive every call.
    template <typename Callable>
        requires(!std::is_same_v<std::remove_cvref_t<Callable>, CallbackRef>
                    && std::is_invocable_r_v<Result, Callable&, Args...>)
    CallbackRef(Callable&& callable)
        : m_callable(const_cast<void*>(static_cast<const void*>(std::addressof(callable))))
        , m_call([](void* target, Args... args) -> Result {
            return (*static_cast<std::remove_reference_t<Callable>*>(target))(std::forward<Args>(args)...);
        })
    {
    }

    explicit operator bool() const { return m_call != nullptr; }
    Result operator()(Args... args) const { return m_call(m_callable, std::forward<Args>(args)...); }

private:
    void* m_callable = nullptr;
    Result (*m_call)(void*, Args...) = nullptr;
};
