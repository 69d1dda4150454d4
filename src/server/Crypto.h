#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace server::crypto {

/// `bytes` bytes from the kernel's CSPRNG (getrandom), as lowercase hex. Throws when the kernel
/// will not give them.
std::string RandomHex(std::size_t bytes);
/// SHA-256 of `data`, as lowercase hex.
std::string Sha256Hex(std::string_view data);
/// The bytes that lowercase (or uppercase) hex stands for; false for odd lengths and non-hex.
bool FromHex(std::string_view hex, std::string& bytes);
/// HMAC-SHA256 of `data` under `key`, as lowercase hex.
std::string HmacSha256Hex(std::string_view key, std::string_view data);
/// Equal contents, in time that depends only on the lengths.
bool ConstantTimeEqual(std::string_view a, std::string_view b);

/// What the server keeps of a player's secret: SHA-256 over the salt's bytes, then the
/// secret's.
std::string SecretHash(std::string_view saltHex, std::string_view secretHex);

}  // namespace server::crypto
