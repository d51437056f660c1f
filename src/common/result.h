/*
 * Carries the outcome of a call in its return value. Result holds either a T or an Error in one
 * variant, while Status holds just a flag and a text. Both convert implicitly from Error, so
 * `return err(...)` works in a function returning either.
 */
#pragma once
// Errors as values: a value or an error text, never an exception across threads.
#include <string>
#include <utility>
#include <variant>

namespace tavro {

struct Error {
    std::string text;
};

inline Error err(std::string text) { return Error{std::move(text)}; }

template <class T>
class [[nodiscard]] Result {
public:
    // The index picks the alternative, 0 for the value and 1 for the error; ok() tests that index.
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(Error e) : v_(std::in_place_index<1>, std::move(e)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    // Test ok() first: std::get throws std::bad_variant_access when an error is held.
    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T* operator->() { return &std::get<0>(v_); }
    const T* operator->() const { return &std::get<0>(v_); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const std::string& error() const { return std::get<1>(v_).text; }

private:
    std::variant<T, Error> v_;
};

// Result<void>: success or an error text.
class [[nodiscard]] Status {
public:
    Status() = default;
    // The flag marks the failure, so an Error with an empty text still makes ok() false.
    Status(Error e) : err_(std::move(e.text)), failed_(true) {}
    static Status success() { return {}; }
    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const std::string& error() const { return err_; }

private:
    std::string err_;
    bool failed_ = false;
};

}  // namespace tavro
