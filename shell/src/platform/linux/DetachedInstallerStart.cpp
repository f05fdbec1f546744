#include "platform/InstallerStart.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <vector>

extern char **environ;

namespace platform
{

namespace
{

// The setup program runs in a session of its own and gets none of this process's open files: an inherited
// listening socket or lock would still be held by the new version it starts, long after this process is gone.
class DetachedInstallerStart : public InstallerStart
{
public:
    std::optional<QString> start(const QString &program, const QStringList &arguments) override
    {
        std::vector<QByteArray> encoded { QFile::encodeName(program) };
        for (const QString &argument : arguments)
            encoded.push_back(argument.toLocal8Bit());
        std::vector<char *> argv;
        for (QByteArray &text : encoded)
            argv.push_back(text.data());
        argv.push_back(nullptr);
        const QByteArray home = QFile::encodeName(QDir::homePath());

        posix_spawn_file_actions_t files;
        posix_spawnattr_t attributes;
        posix_spawn_file_actions_init(&files);
        posix_spawnattr_init(&attributes);
        posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addclosefrom_np(&files, 3);
        posix_spawn_file_actions_addchdir_np(&files, home.constData());
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
        pid_t pid = 0;
        const int error = posix_spawn(&pid, argv[0], &files, &attributes, argv.data(), environ);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&files);
        if (error != 0)
            return QString::fromLocal8Bit(std::strerror(error));
        return std::nullopt;
    }
};

} // namespace

std::unique_ptr<InstallerStart> createInstallerStart()
{
    return std::make_unique<DetachedInstallerStart>();
}

} // namespace platform
