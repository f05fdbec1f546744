#pragma once

#include <QString>

#include <stdexcept>

namespace updater
{

// Any refusal of the updater: a bad address, a failed request, a manifest or signature that does not hold.
// what() is the text the calling page receives.
class UpdateError : public std::runtime_error
{
public:
    explicit UpdateError(const QString &text)
        : std::runtime_error(text.toStdString())
    {
    }
    QString text() const { return QString::fromStdString(what()); }
};

} // namespace updater
