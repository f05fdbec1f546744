#include "updater/tests/LoopbackHttpsServer.h"

#include <QFile>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>

#include <stdexcept>

LoopbackHttpsServer::LoopbackHttpsServer()
{
    QProcess openssl;
    openssl.start("openssl",
        { "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "1", "-subj",
            "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", m_dir.filePath("key.pem"), "-out",
            m_dir.filePath("cert.pem") });
    // Waits ten seconds at most; a hang or a non-zero exit throws with openssl's error output.
    if (!openssl.waitForFinished(10000) || openssl.exitCode() != 0)
        throw std::runtime_error("openssl failed: " + openssl.readAllStandardError().toStdString());
    QSslConfiguration trusted = QSslConfiguration::defaultConfiguration();
    trusted.addCaCertificates(m_dir.filePath("cert.pem"));
    // Changing the default affects every later TLS connection in this process, so clients made
    // after the server trust its certificate without setup of their own.
    QSslConfiguration::setDefaultConfiguration(trusted);
    // No port is given, so the system picks a free one; url() reads it back with serverPort().
    if (!listen(QHostAddress::LocalHost))
        throw std::runtime_error("cannot listen on 127.0.0.1");
}

void LoopbackHttpsServer::answer(const QByteArray &path, const QByteArray &head, const QByteArray &body)
{
    // E.g. head "HTTP/1.1 200 OK\r\nContent-Length: 2" and body "hi" are stored as that head,
    // "\r\nConnection: close\r\n\r\n", then "hi". A second call for the same path replaces the
    // first.
    m_answers.insert(path, head + "\r\nConnection: close\r\n\r\n" + body);
}

QString LoopbackHttpsServer::url(const QByteArray &path) const
{
    return QStringLiteral("https://127.0.0.1:%1%2").arg(serverPort()).arg(QString::fromLatin1(path));
}

void LoopbackHttpsServer::incomingConnection(qintptr descriptor)
{
    // Parented to the server and deleted once disconnected; the key and certificate are read from
    // their files again for each connection.
    auto *socket = new QSslSocket(this);
    socket->setSocketDescriptor(descriptor);
    QFile key(m_dir.filePath("key.pem"));
    key.open(QIODevice::ReadOnly);
    socket->setPrivateKey(QSslKey(&key, QSsl::Ec));
    socket->setLocalCertificate(m_dir.filePath("cert.pem"));
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QSslSocket::readyRead, socket, [this, socket] {
        // One answer per connection: once answered, any further bytes are read and dropped.
        if (socket->property("answered").toBool() || !socket->canReadLine()) {
            socket->readAll();
            return;
        }
        socket->setProperty("answered", true);
        // "GET /package.sh HTTP/1.1\r\n" splits into three parts whose second is the path; a line
        // with no second part gives an empty path, which falls through to the 404.
        const QList<QByteArray> requestLine = socket->readLine().split(' ');
        socket->readAll();
        const QByteArray path = requestLine.value(1);
        socket->write(
            m_answers.value(path, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"));
        // Closes only after the queued answer has gone out, matching the Connection: close header.
        socket->disconnectFromHost();
    });
    // The handshake comes first; readyRead then delivers only decrypted request bytes.
    socket->startServerEncryption();
}
