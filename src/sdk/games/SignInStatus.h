#pragma once

namespace sdk::games {

/// How a sign-in to the games service ended.
enum class SignInStatus {
    Success,
    /// The player closed the sign-in screen.
    Canceled,
    /// The service could not be reached.
    NetworkError,
    /// The service failed on its side.
    InternalError,
    /// The build is not set up for the service (no application settings).
    NotConfigured,
};

}  // namespace sdk::games
