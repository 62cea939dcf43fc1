// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <optional>
#include <utility>
#include <variant>

namespace obscurion {

/// A failure as the user sees it: a number and the system's description.
struct EngineError
{
    int number = 0;
    QString description;
};

/// Error numbers the program reports. 75 is the one the job report recognises as an access
/// failure and explains with the read-only hint.
namespace ErrorNumber {
constexpr int OutOfMemory = 7;
constexpr int FileNotFound = 53;
constexpr int DeviceIo = 57;
constexpr int DiskFull = 61;
constexpr int PathFileAccess = 75;
constexpr int PathNotFound = 76;
constexpr int BadFileFormat = 321;
} // namespace ErrorNumber

/// The outcome of an engine call that produces nothing but side effects.
class [[nodiscard]] Status
{
public:
    Status() = default;
    Status(EngineError error) : m_error(std::move(error)) {}
    static Status stopped()
    {
        Status s;
        s.m_stopped = true;
        return s;
    }

    bool ok() const { return !m_error && !m_stopped; }
    bool failed() const { return m_error.has_value(); }
    bool wasStopped() const { return m_stopped; }
    const EngineError &error() const { return *m_error; }

private:
    std::optional<EngineError> m_error;
    bool m_stopped = false;
};

/// A value or the failure that kept it from being made.
template<typename T> class [[nodiscard]] Result
{
public:
    Result(T value) : m_value(std::move(value)) {}
    Result(EngineError error) : m_value(std::move(error)) {}

    bool ok() const { return std::holds_alternative<T>(m_value); }
    T &value() { return std::get<T>(m_value); }
    const T &value() const { return std::get<T>(m_value); }
    const EngineError &error() const { return std::get<EngineError>(m_value); }

private:
    std::variant<T, EngineError> m_value;
};

} // namespace obscurion
