#pragma once
// Payload encryption of single messages: AES-256 in CBC mode with a zero
// initialisation vector and PKCS#7 padding, and the SHA-256 that turns an
// exchanged secret into the key. Written out here, with no lookup tables, so
// that the transport needs no cipher library for them.

#include "Common/Object.h"

namespace Corvane::Nimbra::Internal {

typedef unsigned char nByte;

constexpr int kPayloadKeySize = 32;
constexpr int kSha256Size = 32;

// 16 x ceil((n + 1) / 16): padding always adds 1 to 16 bytes.
int encryptedPayloadSize(int plainSize);
// Encrypts into out, which holds encryptedPayloadSize(size) bytes.
void encryptPayloadInto(nByte* out, const nByte* plain, int size, const nByte* key);
// A new counted array (MemoryManagement::allocateArray) with the encrypted
// bytes; null when no memory.
nByte* encryptPayload(const nByte* plain, int size, const nByte* key, int& outSize);
// A new counted array with the decrypted bytes and, in outSize, their count
// without the padding (all of them when the padding is not well-formed).
// Null for 0 bytes or a count that is not a whole number of blocks.
nByte* decryptPayload(const nByte* data, int size, const nByte* key, int& outSize);

void sha256(const nByte* data, unsigned size, nByte digest[kSha256Size]);

} // namespace Corvane::Nimbra::Internal
