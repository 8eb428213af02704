/*
 * Reads and writes each setting through a key opened for that call alone, so no handle outlives
 * it.
 */
#include "Z6.h"

#include "Registry.h"

std::string TZ6::ReadValue(const std::string& name) const
{
    return RegistryKey::OpenExisting(HKEY_LOCAL_MACHINE, kSettingsKey).ReadString(name);
}

std::string TZ6::WriteValue(const std::string& name, const std::string& value) const
{
    RegistryKey::OpenOrCreate(HKEY_LOCAL_MACHINE, kSettingsKey).WriteString(name, value);
    return value;
}
