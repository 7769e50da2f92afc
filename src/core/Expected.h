#pragma once

#include <QString>

#include <optional>
#include <utility>
#include <variant>

namespace zel {

// A failure carried as a value: the core never shows or throws; the edge
// decides how the operator learns of it.
struct Error
{
    QString message;
    // The cause alone (the operating system's reason), where one is known:
    // failures that differ only in a file name share it.
    QString reason = {};
};

template <typename T> class Expected
{
public:
    Expected(T value) : m_state(std::move(value)) {}
    Expected(Error error) : m_state(std::move(error)) {}

    bool ok() const { return std::holds_alternative<T>(m_state); }
    explicit operator bool() const { return ok(); }
    const T& value() const { return std::get<T>(m_state); }
    // Moves the value out, for values that cannot be copied.
    T takeValue() { return std::move(std::get<T>(m_state)); }
    const T& operator*() const { return value(); }
    const T* operator->() const { return &value(); }
    const Error& error() const { return std::get<Error>(m_state); }

private:
    std::variant<T, Error> m_state;
};

template <> class Expected<void>
{
public:
    Expected() = default;
    Expected(Error error) : m_error(std::move(error)) {}

    bool ok() const { return !m_error.has_value(); }
    explicit operator bool() const { return ok(); }
    const Error& error() const { return *m_error; }

private:
    std::optional<Error> m_error;
};

} // namespace zel
