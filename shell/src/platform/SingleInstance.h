#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>

namespace platform
{

// How long a second launch tries to reach the first before it ends anyway, and how long the first waits for a
// hand-over that has begun.
inline constexpr std::chrono::milliseconds kHandOverLimit { 10'000 };

// Keeps the program to one instance per user session. The first process claims the instance and is told about
// later launches; a later process hands its working directory and arguments to the first and then must end.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    enum class Role { First, Second };

    using QObject::QObject;
    ~SingleInstance() override = default;

    // Decides this process's role before anything is visible. For Role::Second the hand-over has been attempted
    // (successfully or not, bounded in time) by the time this returns.
    virtual Role claim(const QString &workingDirectory, const QStringList &arguments) = 0;

    // Non-empty when the guard could not be set up (the caller treats that as a start-up failure).
    virtual QString errorString() const = 0;

signals:
    // In the first process, on the main thread, once per later launch.
    void secondInstance(const QStringList &arguments, const QString &workingDirectory);
};

std::unique_ptr<SingleInstance> createSingleInstance(const QString &identifier, QObject *parent = nullptr);

} // namespace platform
