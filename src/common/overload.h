#pragma once
// Visitor from lambdas for std::visit.

namespace tavro {

template <class... F>
struct Overload : F... {
    using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

}  // namespace tavro
