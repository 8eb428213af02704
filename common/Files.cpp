#include "Files.h"

std::string Join(const std::string& folder, const std::string& name)
{
    return folder + "\\" + name;
}
