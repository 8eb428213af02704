#pragma once
// Owners of Windows resources: one small non-copyable, movable type per
// release function. Header-only, so the programs and an in-process DLL use
// the same owners without linking the form layer.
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
    explicit operator bool() const { return m_handle != Handle{} && m_handle != Release::Invalid(); }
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

// The ownership of a mutex the thread has taken (the handle stays open; its
// own KernelHandle closes it).
struct MutexRelease {
    static HANDLE Invalid() { return nullptr; }
    void operator()(HANDLE mutex) const { ReleaseMutex(mutex); }
};

struct LocalRelease {
    static LPWSTR* Invalid() { return nullptr; }
    void operator()(LPWSTR* memory) const { LocalFree(memory); }
};

using FontHandle = UniqueHandle<HFONT, GdiRelease>;
using BrushHandle = UniqueHandle<HBRUSH, GdiRelease>;
using KernelHandle = UniqueHandle<HANDLE, KernelRelease>;
using FindHandle = UniqueHandle<HANDLE, FindRelease>;
using LibraryHandle = UniqueHandle<HMODULE, LibraryRelease>;
using MutexOwnership = UniqueHandle<HANDLE, MutexRelease>;
// The argument list CommandLineToArgvW allocates.
using ArgumentList = UniqueHandle<LPWSTR*, LocalRelease>;
