#pragma once

namespace quillmoor {

// The visitor of several lambdas, for std::visit. Give one lambda per
// alternative and no catch-all, so that a new alternative nobody handles
// does not compile.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

}  // namespace quillmoor
