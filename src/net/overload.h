#pragma once
// One visitor out of several lambdas, for std::visit over the records of the network thread.
namespace tavro {

template <class... F>
struct Overload : F... {
    using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

}  // namespace tavro
