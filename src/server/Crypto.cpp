/*
 * Makes random values, SHA-256 digests and HMACs with the kernel and OpenSSL and gives them out as
 * lowercase hex. ToHex spells the results and FromHex reads hex back through HexValue, which lets
 * SecretHash work on the raw bytes rather than on their spelling. A failing kernel or OpenSSL call
 * throws, while malformed hex is told by the return value.
 */
#include "server/Crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/random.h>

#include <cerrno>
#include <stdexcept>

namespace server::crypto {

namespace {
constexpr char kDigits[] = "0123456789abcdef";

std::string ToHex(const unsigned char* data, std::size_t size) {
    std::string hex(size * 2, '0');
    for (std::size_t i = 0; i < size; ++i) {
        // The high half of the byte goes first: 0x2f becomes '2', then 'f'.
        hex[2 * i] = kDigits[data[i] >> 4];
        hex[2 * i + 1] = kDigits[data[i] & 0xf];
    }
    return hex;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

std::string RandomHex(std::size_t bytes) {
    std::string raw(bytes, '\0');
    std::size_t got = 0;
    while (got < bytes) {
        // getrandom may give fewer bytes than asked for, or be interrupted by a signal before
        // giving one, so the loop goes on from `got` until the string is full.
        const ssize_t n = getrandom(raw.data() + got, bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error("getrandom failed");
        }
        got += static_cast<std::size_t>(n);
    }
    return ToHex(reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
}

std::string Sha256Hex(std::string_view data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 failed");
    return ToHex(digest, size);
}

std::string HmacSha256Hex(std::string_view key, std::string_view data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
             reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest,
             &size) == nullptr)
        throw std::runtime_error("HMAC-SHA256 failed");
    return ToHex(digest, size);
}

bool FromHex(std::string_view hex, std::string& bytes) {
    if (hex.size() % 2 != 0) return false;
    bytes.assign(hex.size() / 2, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const int high = HexValue(hex[2 * i]);
        const int low = HexValue(hex[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        // Digits are checked pair by pair while `bytes` fills, so after a bad digit it holds a
        // partial result; use it only when true comes back.
        bytes[i] = static_cast<char>(high * 16 + low);
    }
    return true;
}

bool ConstantTimeEqual(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string SecretHash(std::string_view saltHex, std::string_view secretHex) {
    std::string salt;
    std::string secret;
    // Empty means that the salt or the secret was not hex; a real hash has 64 digits.
    if (!FromHex(saltHex, salt) || !FromHex(secretHex, secret)) return {};
    return Sha256Hex(salt + secret);
}

}  // namespace server::crypto
