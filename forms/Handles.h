/*
 * Ties each resource to the scope of one owner: the destructor gives it back, and a move empties
 * the source so that one owner remains. UniqueHandle takes its release function and its failure
 * value from a policy type, while ComPtr calls Release on the interface itself. A ComApartment has
 * to outlive the ComPtr objects used under it, so declare it before them.
 */
#pragma once
// Owners of the Windows resources the window code holds: one small
// non-copyable, movable type per release function.
#include <windows.h>

#include <utility>

template <typename Handle, typename Release> class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(Handle handle)
        : m_handle(handle)
    { }
    ~UniqueHandle() { Reset(); }
    UniqueHandle(UniqueHandle&& other) noexcept
        : m_handle(std::exchange(other.m_handle, Handle{}))
    { }
    UniqueHandle& operator=(UniqueHandle&& other) noexcept
    {
        if (this != &other) {
            Reset();
            m_handle = std::exchange(other.m_handle, Handle{});
        }
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;

    Handle Get() const { return m_handle; }
    // Both the zero handle and the policy's failure value count as empty. For KernelHandle that
    // covers CreateEvent, which fails with null, and CreateFile, which fails with
    // INVALID_HANDLE_VALUE.
    explicit operator bool() const { return m_handle != Handle{} && m_handle != Release::Invalid(); }
    // Releases the old handle before storing the new one, so passing the handle already held would
    // leave a closed one here.
    void Reset(Handle handle = Handle{})
    {
        if (*this)
            Release{}(m_handle);
        m_handle = handle;
    }

private:
    Handle m_handle{};
};

struct GdiRelease {
    static HGDIOBJ Invalid() { return nullptr; }
    void operator()(HGDIOBJ object) const { DeleteObject(object); }
};
struct KernelRelease {
    static HANDLE Invalid() { return INVALID_HANDLE_VALUE; }
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
struct FindRelease {
    static HANDLE Invalid() { return INVALID_HANDLE_VALUE; }
    void operator()(HANDLE handle) const { FindClose(handle); }
};
struct LibraryRelease {
    static HMODULE Invalid() { return nullptr; }
    void operator()(HMODULE module) const { FreeLibrary(module); }
};

using FontHandle = UniqueHandle<HFONT, GdiRelease>;
using BrushHandle = UniqueHandle<HBRUSH, GdiRelease>;
using KernelHandle = UniqueHandle<HANDLE, KernelRelease>;
using FindHandle = UniqueHandle<HANDLE, FindRelease>;
using LibraryHandle = UniqueHandle<HMODULE, LibraryRelease>;

// COM for the calling thread, released only after a successful start.
class ComApartment {
public:
    // S_FALSE, COM already initialized on this thread, also counts as success and needs its own
    // CoUninitialize; RPC_E_CHANGED_MODE does not.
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
        // The swap hands the old pointer to the source, which releases it when destroyed;
        // self-assignment changes nothing.
        std::swap(m_pointer, other.m_pointer);
        return *this;
    }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;

    Interface* operator->() const { return m_pointer; }
    Interface* Get() const { return m_pointer; }
    // For calls that return an interface through a parameter; use it only while empty, since
    // overwriting skips Release.
    Interface** Out() { return &m_pointer; }
    void** OutVoid() { return reinterpret_cast<void**>(&m_pointer); }

private:
    Interface* m_pointer = nullptr;
};
