// The runtime error thrown by the callable wrapper and the reference-counted pointer.
#pragma once
#include <exception>
#include <string>

class QxRuntimeError : public std::exception {
  public:
    explicit QxRuntimeError(const std::string& message) : m_strMessage(message) {}
    explicit QxRuntimeError(const char* const& message)
        : m_strMessage(message != nullptr ? message : "") {}
    ~QxRuntimeError() override = default;
    const char* what() const noexcept override { return m_strMessage.c_str(); }

    std::string m_strMessage;
};
