// Runs the single-instance guard as the program would: `single_instance_client DIR IDENTIFIER SERVE_MS [ARGS...]`.
// Prints "first" or "second"; a first instance then reports each hand-over as "handover|CWD|ARGS" for SERVE_MS.
// HAND_OVER_LIMIT_MS in the environment shortens the hand-over limit.
#include "platform/linux/LocalSocketSingleInstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4)
        return 2;
    bool limitGiven = false;
    const int limitMs = qEnvironmentVariableIntValue("HAND_OVER_LIMIT_MS", &limitGiven);
    platform::LocalSocketSingleInstance guard(
        args.at(2), args.at(1), limitGiven ? std::chrono::milliseconds(limitMs) : platform::kHandOverLimit);
    QObject::connect(&guard, &platform::SingleInstance::secondInstance,
        [](const QStringList &arguments, const QString &workingDirectory) {
            std::printf(
                "handover|%s|%s\n", qPrintable(workingDirectory), qPrintable(arguments.mid(1).join(QLatin1Char(' '))));
            std::fflush(stdout);
        });
    const auto role = guard.claim(QDir::currentPath(), args);
    if (!guard.errorString().isEmpty()) {
        std::printf("error|%s\n", qPrintable(guard.errorString()));
        return 3;
    }
    if (role == platform::SingleInstance::Role::Second) {
        std::printf("second\n");
        return 0;
    }
    std::printf("first\n");
    std::fflush(stdout);
    QTimer::singleShot(args.at(3).toInt(), &app, &QCoreApplication::quit);
    return app.exec();
}
