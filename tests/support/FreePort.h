#pragma once

namespace testing_support {

/// A port of 127.0.0.1 nobody listens on just now, for a server the test starts a moment later;
/// 0 when none could be had.
int FreeLoopbackPort();

}  // namespace testing_support
