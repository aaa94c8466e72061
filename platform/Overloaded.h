#pragma once

namespace zovovazi {

// One visitor made of several handlers, as for std::visit: Overloaded{[](const A&) {...}, [](const B&) {...}}.
template <typename... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};
// Compilers without deduction for aggregates need the guide.
template <typename... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

}  // namespace zovovazi
