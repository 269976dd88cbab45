#pragma once
// A port of 127.0.0.1 on which nothing listens (bound once, then closed): connecting to it is
// refused.

namespace engine::testing {

unsigned short ClosedLoopbackPort();

}  // namespace engine::testing
