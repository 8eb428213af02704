#pragma once
// COM ownership for the programs and the shell extension: the apartment of a
// thread, interface pointers, and the boundary where a C++ exception must
// become an HRESULT.
#include <objbase.h>

#include <new>
#include <utility>

// COM for the calling thread, released only after a successful start
// (S_FALSE, "already started", counts: it must be balanced too).
class ComApartment {
public:
    ComApartment()
        : m_started(SUCCEEDED(CoInitialize(nullptr)))
    { }
    ~ComApartment()
    {
        if (m_started)
            CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

private:
    bool m_started;
};

// A COM interface pointer, released when it goes.
template <typename Interface> class ComPtr {
public:
    ComPtr() = default;
    ~ComPtr()
    {
        if (m_pointer)
            m_pointer->Release();
    }
    ComPtr(ComPtr&& other) noexcept
        : m_pointer(std::exchange(other.m_pointer, nullptr))
    { }
    ComPtr& operator=(ComPtr&& other) noexcept
    {
        std::swap(m_pointer, other.m_pointer);
        return *this;
    }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;

    Interface* operator->() const { return m_pointer; }
    Interface* Get() const { return m_pointer; }
    Interface** Out() { return &m_pointer; }
    void** OutVoid() { return reinterpret_cast<void**>(&m_pointer); }

private:
    Interface* m_pointer = nullptr;
};

// Runs the body of a COM method and returns its HRESULT. The caller of a COM
// method may be another module built by another compiler (the shell): an
// exception must not unwind into it, so one that leaves the body becomes
// E_OUTOFMEMORY for a failed allocation and E_FAIL for anything else.
template <typename Body> HRESULT ComBoundary(Body&& body) noexcept
{
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}
