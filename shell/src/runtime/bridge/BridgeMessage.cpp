/*
 * Parses a page's bridge request and builds the compact JSON texts sent back: replies keyed by the
 * call's id, and events. parseBridgeRequest checks, in order, that the message is an object, that
 * it has a finite numeric id, that cmd is a string, and that args is absent, null or an object.
 * Every refusal after the id is read carries that id, so the bridge can still answer it. Replies
 * and events write an undefined value as null.
 */
#include "runtime/bridge/BridgeMessage.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>

namespace shell
{

namespace
{

QString toText(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace

std::variant<BridgeRequest, BridgeMessageError> parseBridgeRequest(const QString &message)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(message.toUtf8(), &parseError);
    // A syntax error yields a null document, so malformed text and non-object JSON such as an
    // array both end here; parseError's text is not used.
    if (!document.isObject())
        return BridgeMessageError { std::nullopt, QStringLiteral("bridge message is not a JSON object") };
    const QJsonObject object = document.object();

    const QJsonValue id = object.value(QLatin1String("id"));
    // A missing, string or non-finite id is refused without an id, because no reply could carry it
    // back.
    if (!id.isDouble() || !std::isfinite(id.toDouble()))
        return BridgeMessageError { std::nullopt, QStringLiteral("bridge message has no numeric id") };

    BridgeRequest request;
    request.id = id.toDouble();
    const QJsonValue command = object.value(QLatin1String("cmd"));
    if (!command.isString())
        return BridgeMessageError { request.id, QStringLiteral("bridge message has no command name") };
    request.command = command.toString();

    const QJsonValue args = object.value(QLatin1String("args"));
    // Absent or null args leave request.args an empty object, so every required key then reads as
    // missing.
    if (args.isUndefined() || args.isNull())
        return request;
    if (!args.isObject())
        return BridgeMessageError { request.id,
            QStringLiteral("arguments of command %1 are not a JSON object").arg(request.command) };
    request.args = args.toObject();
    return request;
}

QString okReply(double id, const QJsonValue &result)
{
    // An undefined result becomes null so "result" is always present; for example okReply(3,
    // undefined) gives {"id":3,"ok":true,"result":null}.
    return toText({ { QStringLiteral("id"), id }, { QStringLiteral("ok"), true },
        { QStringLiteral("result"), result.isUndefined() ? QJsonValue(QJsonValue::Null) : result } });
}

QString errorReply(double id, const QString &error)
{
    return toText(
        { { QStringLiteral("id"), id }, { QStringLiteral("ok"), false }, { QStringLiteral("error"), error } });
}

QString eventMessage(const QString &event, const QJsonValue &payload, const QString &sender)
{
    QJsonObject message { { QStringLiteral("event"), event },
        { QStringLiteral("payload"), payload.isUndefined() ? QJsonValue(QJsonValue::Null) : payload } };
    // The key is left out, rather than sent empty, for events with no sender.
    if (!sender.isEmpty())
        message.insert(QStringLiteral("sender"), sender);
    return toText(message);
}

} // namespace shell
