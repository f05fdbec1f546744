#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>
#include <variant>

namespace shell
{

// One call from a page: {"id": <number>, "cmd": "<name>", "args": {...}}.
struct BridgeRequest {
    double id = 0;
    QString command;
    QJsonObject args;
};

// A message that could not be taken as a request. When it carried a usable id the page still gets an answer.
struct BridgeMessageError {
    std::optional<double> id;
    QString error;
};

// Parses a request; returns the request or why it was refused.
std::variant<BridgeRequest, BridgeMessageError> parseBridgeRequest(const QString &message);

QString okReply(double id, const QJsonValue &result);
QString errorReply(double id, const QString &error);
// An event for a page: {"event", "payload"}, plus "sender" (the label of the window whose page emitted it) when
// there is one; events the shell raises itself carry none.
QString eventMessage(const QString &event, const QJsonValue &payload, const QString &sender = {});

} // namespace shell
