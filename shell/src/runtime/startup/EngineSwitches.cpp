/*
 * Splits switch strings on whitespace and appends new switches to existing ones, folding a
 * repeated feature list into the first one. The result is written back into the engine's flags
 * variable.
 */
#include "runtime/startup/EngineSwitches.h"

#include <cstdlib>
#include <vector>

namespace shell
{

namespace
{

std::vector<std::string> splitSwitches(std::string_view text)
{
    std::vector<std::string> switches;
    std::size_t start = 0;
    while (start < text.size()) {
        // A missing separator gives npos, which is clamped to the end. Runs of separators produce
        // empty pieces that are skipped, so "a  b" gives two switches.
        const std::size_t end = std::min(text.find_first_of(" \t\n", start), text.size());
        if (end > start)
            switches.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return switches;
}

bool isFeatureList(const std::string &name)
{
    return name == "--enable-features" || name == "--disable-features";
}

} // namespace

std::string joinSwitches(std::string_view existing, std::string_view added)
{
    std::vector<std::string> joined = splitSwitches(existing);
    for (const std::string &addition : splitSwitches(added)) {
        const std::size_t equals = addition.find('=');
        const std::string name = addition.substr(0, equals);
        bool merged = false;
        // Example: existing "--disable-features=A" plus "--disable-features=B --foo" gives
        // "--disable-features=A,B --foo". A bare "--disable-features" without '=' is appended as
        // it is.
        if (equals != std::string::npos && isFeatureList(name)) {
            for (std::string &present : joined) {
                if (present.starts_with(name + "=")) {
                    present += ',' + addition.substr(equals + 1);
                    merged = true;
                    break;
                }
            }
        }
        if (!merged)
            joined.push_back(addition);
    }
    std::string text;
    for (const std::string &item : joined)
        text += (text.empty() ? "" : " ") + item;
    return text;
}

void addEngineSwitches(std::string_view switches)
{
    const char *existing = std::getenv(kEngineFlagsVariable);
    ::setenv(kEngineFlagsVariable, joinSwitches(existing ? existing : "", switches).c_str(), 1);
}

} // namespace shell
