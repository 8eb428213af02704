#include "ShellRegistration.h"

#include "Registry.h"

#include <string>

void RegisterShellExtension(const std::string& library, RegistryView view)
{
    for (const ShellRegistryValue& value : kShellExtensionValues) {
        // A key that cannot be opened shows as the refused write of its value.
        const RegistryKey key
            = RegistryKey::OpenOrCreate(HKEY_CLASSES_ROOT, value.key, KEY_ALL_ACCESS | RegistryViewFlag(view));
        key.WriteString(value.name, value.data != nullptr ? value.data : library);
    }
}
