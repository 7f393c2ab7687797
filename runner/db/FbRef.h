#pragma once

#include <utility>

// Owns one Firebird interface: releases a reference-counted one, disposes a disposable one.
// Calls that end an object on success (commit, detach, free, close) release the interface
// themselves; after such a call succeeds, forget() drops it without a second release.
template <class T>
class FbRef {
public:
    FbRef() = default;
    explicit FbRef(T* object) : m_object(object) {}
    ~FbRef() { reset(); }

    FbRef(const FbRef&) = delete;
    FbRef& operator=(const FbRef&) = delete;
    FbRef(FbRef&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    FbRef& operator=(FbRef&& other) noexcept
    {
        if (this != &other)
            reset(std::exchange(other.m_object, nullptr));
        return *this;
    }

    T* get() const { return m_object; }
    T* operator->() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }

    void reset(T* object = nullptr)
    {
        T* old = std::exchange(m_object, object);
        if (!old)
            return;
        if constexpr (requires { old->release(); })
            old->release();
        else
            old->dispose();
    }

    void forget() { m_object = nullptr; }

private:
    T* m_object = nullptr;
};
