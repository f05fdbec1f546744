#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <cstdint>
#include <optional>
#include <stdexcept>

namespace shell
{

// A command argument that is missing or has the wrong type or value. what() is the whole error text the page
// receives: "invalid args `<key>` for command `<command>`: <reason>".
class ArgumentError : public std::runtime_error
{
public:
    explicit ArgumentError(const QString &text);
    QString text() const;
};

// Takes a command's arguments one key at a time; keys that are not asked for are ignored.
class CommandArgs
{
public:
    CommandArgs(QString command, QJsonObject args);

    const QString &command() const { return m_command; }
    const QJsonObject &object() const { return m_args; }

    QString requiredString(const QString &key) const;
    bool requiredBool(const QString &key) const;
    std::uint16_t requiredU16(const QString &key) const;
    double requiredF64(const QString &key) const;
    // A string, or nothing when the key is absent or null.
    std::optional<QString> optionalString(const QString &key) const;
    // Any JSON value; an absent key reads as null.
    QJsonValue anyValue(const QString &key) const;

private:
    QJsonValue required(const QString &key) const;
    [[noreturn]] void fail(const QString &key, const QString &reason) const;
    [[noreturn]] void failType(const QString &key, const QJsonValue &value, const char *expected) const;

    QString m_command;
    QJsonObject m_args;
};

// How a JSON value is named in a type or value error ("integer `5`", "string \"x\"", "map", ...).
QString describeJsonValue(const QJsonValue &value);

} // namespace shell
