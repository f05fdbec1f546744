/*
 * Reads a command's arguments by key with typed accessors. A missing key or a wrong type or value
 * throws ArgumentError, whose text names the key, the command and the reason, and which runHandler
 * turns into the error reply. describeJsonValue names the offending value inside that text.
 * Required readers go through required(), which throws only when the key is absent, so an explicit
 * null reaches the type check and is reported as "null".
 */
#include "runtime/bridge/CommandArgs.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace shell
{

namespace
{

// JSON from a page has only doubles; a whole number within the 64-bit range counts as an integer.
bool isInteger(double number)
{
    // The bound keeps the later qint64 cast in range, as 2^63 is about 9.22e18; for example 5.0
    // counts as an integer, while 5.5 and 1e19 do not.
    return std::isfinite(number) && std::trunc(number) == number && std::fabs(number) < 9.2e18;
}

QString quotedString(const QString &text)
{
    // A JSON string literal carries the usual escapes.
    const QByteArray array = QJsonDocument(QJsonArray { text }).toJson(QJsonDocument::Compact);
    // Cutting the brackets off ["x"] leaves "x", quotes included.
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

} // namespace

ArgumentError::ArgumentError(const QString &text)
    : std::runtime_error(text.toStdString())
{
}

QString ArgumentError::text() const
{
    return QString::fromStdString(what());
}

QString describeJsonValue(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return QStringLiteral("boolean `%1`").arg(QLatin1String(value.toBool() ? "true" : "false"));
    case QJsonValue::Double: {
        const double number = value.toDouble();
        // For example 5.0 reads "integer `5`", while 0.1 reads "floating point
        // `0.10000000000000001`" at 17 significant digits.
        if (isInteger(number))
            return QStringLiteral("integer `%1`").arg(static_cast<qint64>(number));
        return QStringLiteral("floating point `%1`").arg(QString::number(number, 'g', 17));
    }
    case QJsonValue::String:
        return QStringLiteral("string %1").arg(quotedString(value.toString()));
    case QJsonValue::Array:
        return QStringLiteral("sequence");
    case QJsonValue::Object:
        return QStringLiteral("map");
    }
    // Reached only when type() returns a value outside the enumerators handled above.
    return QStringLiteral("value");
}

CommandArgs::CommandArgs(QString command, QJsonObject args)
    : m_command(std::move(command))
    , m_args(std::move(args))
{
}

QString CommandArgs::requiredString(const QString &key) const
{
    const QJsonValue value = required(key);
    if (!value.isString())
        failType(key, value, "a string");
    return value.toString();
}

bool CommandArgs::requiredBool(const QString &key) const
{
    const QJsonValue value = required(key);
    if (!value.isBool())
        failType(key, value, "a boolean");
    return value.toBool();
}

std::uint16_t CommandArgs::requiredU16(const QString &key) const
{
    const QJsonValue value = required(key);
    // A non-integral number such as 3.5 fails as a type error ("invalid type: floating point
    // `3.5`, expected u16"); the range check comes only after this.
    if (!value.isDouble() || !isInteger(value.toDouble()))
        failType(key, value, "u16");
    const double number = value.toDouble();
    // For example 70000 gives "invalid value: integer `70000`, expected u16".
    if (number < 0 || number > 65535)
        fail(key, QStringLiteral("invalid value: %1, expected u16").arg(describeJsonValue(value)));
    return static_cast<std::uint16_t>(number);
}

double CommandArgs::requiredF64(const QString &key) const
{
    const QJsonValue value = required(key);
    if (!value.isDouble())
        failType(key, value, "f64");
    return value.toDouble();
}

std::optional<QString> CommandArgs::optionalString(const QString &key) const
{
    const QJsonValue value = m_args.value(key);
    // Unlike the required readers, where null is a type error, this reader treats null as absent.
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        failType(key, value, "a string");
    return value.toString();
}

QJsonValue CommandArgs::anyValue(const QString &key) const
{
    const QJsonValue value = m_args.value(key);
    return value.isUndefined() ? QJsonValue(QJsonValue::Null) : value;
}

QJsonValue CommandArgs::required(const QString &key) const
{
    const QJsonValue value = m_args.value(key);
    // Only an absent key counts as missing; null is returned here and left to the caller's type
    // check.
    if (value.isUndefined())
        fail(key, QStringLiteral("command %1 missing required key %2").arg(m_command, key));
    return value;
}

void CommandArgs::fail(const QString &key, const QString &reason) const
{
    // For example: invalid args `port` for command `dial`: invalid type: string "x", expected u16.
    throw ArgumentError(QStringLiteral("invalid args `%1` for command `%2`: %3").arg(key, m_command, reason));
}

void CommandArgs::failType(const QString &key, const QJsonValue &value, const char *expected) const
{
    fail(key, QStringLiteral("invalid type: %1, expected %2").arg(describeJsonValue(value), QLatin1String(expected)));
}

} // namespace shell
