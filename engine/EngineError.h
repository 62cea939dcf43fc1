// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <optional>
#include <type_traits>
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
constexpr int InvalidArgument = 5;
constexpr int OutOfMemory = 7;
constexpr int FileNotFound = 53;
constexpr int FileInUse = 55;
constexpr int FileExists = 58;
constexpr int DeviceIo = 57;
/// A journal says an earlier run on the file was cut off; it must be finished or undone.
constexpr int InterruptedRun = 59;
constexpr int DiskFull = 61;
constexpr int PermissionDenied = 70;
constexpr int PathFileAccess = 75;
constexpr int PathNotFound = 76;
constexpr int BadFileFormat = 321;
} // namespace ErrorNumber

/// How an engine call ended.
enum class OutcomeKind { Done, Stopped, Failed };

/// The value of an outcome that carries none.
struct NoValue
{};

/// The outcome of an engine call: done, stopped by the caller, or failed with its error. A
/// call that yields a value carries it when done, and when stopped as far as it got.
template<typename T = NoValue> class [[nodiscard]] Outcome
{
public:
    Outcome() requires std::is_same_v<T, NoValue>
    = default;
    Outcome(T value) : m_value(std::move(value)) {}
    Outcome(EngineError error) : m_kind(OutcomeKind::Failed), m_error(std::move(error)) {}
    static Outcome stopped(T value = T{})
    {
        Outcome o(std::move(value));
        o.m_kind = OutcomeKind::Stopped;
        return o;
    }

    OutcomeKind kind() const { return m_kind; }
    bool ok() const { return m_kind == OutcomeKind::Done; }
    bool wasStopped() const { return m_kind == OutcomeKind::Stopped; }
    bool failed() const { return m_kind == OutcomeKind::Failed; }
    const EngineError &error() const { return *m_error; }
    /// The value, when done or stopped.
    const T &value() const { return m_value; }

private:
    OutcomeKind m_kind = OutcomeKind::Done;
    T m_value{};
    std::optional<EngineError> m_error;
};

/// The outcome of a call that produces nothing but side effects.
using Status = Outcome<>;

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
