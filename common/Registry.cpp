#include "Registry.h"

#include "OzError.h"
#include "Text.h"

#include <vector>

RegistryKey RegistryKey::OpenExisting(HKEY root, const std::string& path, REGSAM access)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, Widen(path).c_str(), 0, access, &key) != ERROR_SUCCESS)
        return RegistryKey();
    return RegistryKey(key);
}

RegistryKey RegistryKey::OpenOrCreate(HKEY root, const std::string& path, REGSAM access)
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(root, Widen(path).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &key, nullptr)
        != ERROR_SUCCESS)
        return RegistryKey();
    return RegistryKey(key);
}

std::string RegistryKey::ReadString(const std::string& name) const
{
    if (!m_key)
        return {};
    const std::wstring wideName = Widen(name);
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(m_key.Get(), wideName.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS || size == 0)
        return {};
    // One spare character, so a value stored without its terminator still ends in a zero.
    std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 2, L'\0');
    DWORD readSize = size;
    if (RegQueryValueExW(
            m_key.Get(), wideName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &readSize)
        != ERROR_SUCCESS)
        throw OzError::Format("Failed to get data for '%s'", name);
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        throw OzError::Format("Invalid data type for '%s'", name);
    return Narrow(buffer.data());
}

void RegistryKey::WriteString(const std::string& name, const std::string& value) const
{
    const std::wstring text = Widen(value);
    const DWORD bytes = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
    if (!m_key
        || RegSetValueExW(
               m_key.Get(), Widen(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), bytes)
            != ERROR_SUCCESS)
        throw OzError::Format("Failed to set data for '%s'", name);
}

void RegistryKey::WriteDword(const std::string& name, DWORD value) const
{
    if (!m_key
        || RegSetValueExW(
               m_key.Get(), Widen(name).c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value))
            != ERROR_SUCCESS)
        throw OzError::Format("Failed to set data for '%s'", name);
}

bool RegistryKey::DeleteTree(HKEY root, const std::string& path, REGSAM view)
{
    {
        const RegistryKey key = OpenExisting(root, path, KEY_ALL_ACCESS | view);
        // Full access may fail because the key is missing or because it is refused. A key that
        // still opens for reading exists, so the answer is then false.
        if (!key.IsOpen())
            return !OpenExisting(root, path, KEY_READ | view).IsOpen();
        // Sub-keys first: a key with sub-keys cannot be deleted on every Windows.
        for (;;) {
            wchar_t child[256];
            DWORD length = 256;
            // The index stays 0 because each deleted child moves the next one to the front. A
            // child that cannot be deleted ends the whole run, otherwise this loop would meet it
            // forever.
            if (RegEnumKeyExW(key.Handle(), 0, child, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                break;
            if (!DeleteTree(root, path + "\\" + Narrow(std::wstring(child, length)), view))
                return false;
        }
    }
    // The inner block has closed the key by now; a key deleted while a handle is open lingers
    // until that handle goes.
    return RegDeleteKeyExW(root, Widen(path).c_str(), view, 0) == ERROR_SUCCESS;
}
