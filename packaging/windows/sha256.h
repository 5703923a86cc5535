// SHA-256, fed in pieces, so that the installer's helper can record and
// check an installed file's bytes without holding the whole file; NSIS
// itself has no hashing.

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class Sha256 {
  public:
    Sha256();
    void update(const void* data, std::size_t size);
    // The digest in lower-case hex; the object is spent afterwards.
    std::string finish();

  private:
    void block(const unsigned char* data);

    std::uint32_t state_[8];
    unsigned char pending_[64];
    std::size_t pending_size_ = 0;
    std::uint64_t total_ = 0;
};

// The digest of TEXT in one go.
std::string sha256_hex(const std::string& text);
