#include "DesktopIntegration.h"

namespace shell
{

namespace
{

class NoDesktopIntegration : public DesktopIntegration
{
public:
    bool claimSingleInstance() override { return true; }
    std::optional<QString> setup() override { return std::nullopt; }
};

} // namespace

std::unique_ptr<DesktopIntegration> createDesktopIntegration(Shell &)
{
    return std::make_unique<NoDesktopIntegration>();
}

} // namespace shell
