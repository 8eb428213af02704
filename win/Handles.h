#pragma once
// Owners of Windows resources: one small non-copyable, movable type per
// release function. Header-only, so the programs and an in-process DLL use
// the same owners without linking the form layer.
#include <windows.h>

#include <bcrypt.h>
#include <shtypes.h>
#include <wininet.h>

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
        // Without this test a self-move would release the handle it is meant to keep.
        if (this != &other) {
            Reset();
            m_handle = std::exchange(other.m_handle, Handle{});
        }
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;

    Handle Get() const { return m_handle; }
    // Null and the policy's failure value both count as empty: CreateEvent fails with null,
    // CreateFile with INVALID_HANDLE_VALUE.
    explicit operator bool() const { return m_handle != Handle{} && m_handle != Release::Invalid(); }
    // Releases the old handle before storing the new one, so the argument must not be the handle
    // already held.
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
// Search handles share the HANDLE type but need FindClose, not CloseHandle.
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

// Memory the system allocated for the caller with LocalAlloc.
template <typename Memory> struct LocalRelease {
    static Memory Invalid() { return nullptr; }
    void operator()(Memory memory) const { LocalFree(memory); }
};
// Memory the shell allocated with the task allocator.
template <typename Memory> struct TaskMemoryRelease {
    static Memory Invalid() { return nullptr; }
    void operator()(Memory memory) const { CoTaskMemFree(memory); }
};

struct RegistryRelease {
    static HKEY Invalid() { return nullptr; }
    void operator()(HKEY key) const { RegCloseKey(key); }
};
struct MenuRelease {
    static HMENU Invalid() { return nullptr; }
    void operator()(HMENU menu) const { DestroyMenu(menu); }
};
struct SysStringRelease {
    static BSTR Invalid() { return nullptr; }
    void operator()(BSTR text) const { SysFreeString(text); }
};
struct InternetRelease {
    static HINTERNET Invalid() { return nullptr; }
    void operator()(HINTERNET handle) const { InternetCloseHandle(handle); }
};

// The CNG handles are plain pointers, one release function each.
struct AlgorithmRelease {
    static BCRYPT_ALG_HANDLE Invalid() { return nullptr; }
    void operator()(BCRYPT_ALG_HANDLE algorithm) const { BCryptCloseAlgorithmProvider(algorithm, 0); }
};
struct CngKeyRelease {
    static BCRYPT_KEY_HANDLE Invalid() { return nullptr; }
    void operator()(BCRYPT_KEY_HANDLE key) const { BCryptDestroyKey(key); }
};
struct HashRelease {
    static BCRYPT_HASH_HANDLE Invalid() { return nullptr; }
    void operator()(BCRYPT_HASH_HANDLE hash) const { BCryptDestroyHash(hash); }
};

using FontHandle = UniqueHandle<HFONT, GdiRelease>;
using BrushHandle = UniqueHandle<HBRUSH, GdiRelease>;
using KernelHandle = UniqueHandle<HANDLE, KernelRelease>;
using FindHandle = UniqueHandle<HANDLE, FindRelease>;
using LibraryHandle = UniqueHandle<HMODULE, LibraryRelease>;
using MutexOwnership = UniqueHandle<HANDLE, MutexRelease>;
// The argument list CommandLineToArgvW allocates.
using ArgumentList = UniqueHandle<LPWSTR*, LocalRelease<LPWSTR*>>;
// A text FormatMessage allocates.
using SystemText = UniqueHandle<wchar_t*, LocalRelease<wchar_t*>>;
// A path the shell allocates (a known folder's).
using ShellPath = UniqueHandle<wchar_t*, TaskMemoryRelease<wchar_t*>>;
// An item list the shell allocates (the folder dialog's choice).
using ItemList = UniqueHandle<LPITEMIDLIST, TaskMemoryRelease<LPITEMIDLIST>>;
using RegistryHandle = UniqueHandle<HKEY, RegistryRelease>;
using MenuHandle = UniqueHandle<HMENU, MenuRelease>;
using SysString = UniqueHandle<BSTR, SysStringRelease>;
using InternetHandle = UniqueHandle<HINTERNET, InternetRelease>;
using AlgorithmHandle = UniqueHandle<BCRYPT_ALG_HANDLE, AlgorithmRelease>;
using CngKeyHandle = UniqueHandle<BCRYPT_KEY_HANDLE, CngKeyRelease>;
using HashHandle = UniqueHandle<BCRYPT_HASH_HANDLE, HashRelease>;
