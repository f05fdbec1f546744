// The program as the updater's end-to-end tests run it: built from the same sources as the release program, but
// with the running version, the update endpoint, the signing key and a CA to trust taken from the environment, and
// with short stall time-outs. Never packaged: the release program has these compiled in.
#include "app/Program.h"
#include "config/AppContext.h"
#include "updater/Updater.h"

#include <QSslCertificate>
#include <QSslConfiguration>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{

// The value of a variable this fixture needs; the fixture refuses to run without it.
std::string required(const char *name)
{
    const char *value = std::getenv(name);
    if (!value || !*value) {
        std::fprintf(stderr, "update fixture: %s is not set\n", name);
        std::exit(2);
    }
    return value;
}

} // namespace

int main(int argc, char *argv[])
{
    static const std::string version = required("SOFTPHONE_TEST_VERSION");
    static const std::string endpoint = required("SOFTPHONE_TEST_UPDATE_ENDPOINT");
    static const std::string publicKey = required("SOFTPHONE_TEST_UPDATE_PUBLIC_KEY");
    static const std::string caFile = required("SOFTPHONE_TEST_UPDATE_CA");
    static const std::chrono::milliseconds stall(std::stoi(required("SOFTPHONE_TEST_UPDATE_STALL_MS")));

    shell::ProgramOptions options;
    options.adjust = [](config::AppContext &context, updater::UpdaterSettings &settings) {
        context.config.version = version;
        context.config.updater.endpoints = { endpoint };
        context.config.updater.publicKey = publicKey;
        settings.currentVersion = QString::fromStdString(version);
        settings.endpoint = QString::fromStdString(endpoint);
        settings.publicKey = QByteArray::fromStdString(publicKey);
        settings.manifestLimits.stallTimeout = stall;
        settings.packageLimits.stallTimeout = stall;

        const QList<QSslCertificate> testCa = QSslCertificate::fromPath(QString::fromStdString(caFile));
        if (testCa.isEmpty()) {
            std::fprintf(stderr, "update fixture: no certificate in %s\n", caFile.c_str());
            std::exit(2);
        }
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.addCaCertificates(testCa);
        QSslConfiguration::setDefaultConfiguration(ssl);
    };
    return shell::runProgram(argc, argv, options);
}
