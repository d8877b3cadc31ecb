#pragma once

// One visitor of a std::variant out of several lambdas, one per alternative.
template <class... Ts> struct Overloaded : Ts...
{
    using Ts::operator()...;
};
