#include "EngineSwitches.h"

#include <cstdlib>

namespace shell {

std::string joinSwitches(std::string_view existing, std::string_view added)
{
    std::string joined(existing);
    if (!joined.empty() && !added.empty())
        joined += ' ';
    joined += added;
    return joined;
}

void addEngineSwitches(std::string_view switches)
{
    const char *existing = std::getenv(kEngineFlagsVariable);
    ::setenv(kEngineFlagsVariable, joinSwitches(existing ? existing : "", switches).c_str(), 1);
}

} // namespace shell
