// Rates of the transport's ciphers: the table-free payload AES-256-CBC next
// to libcrypto's EVP AES-256-CBC in the same run, and the system provider's
// AES-GCM on full 1,200-byte datagrams.

#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "Nimbra/Internal/Encryptor.h"
#include "Nimbra/Internal/PayloadEncryption.h"

using namespace Corvane::Nimbra::Internal;

namespace {

// The steady clock's epoch is unspecified, so only the difference between two readings means
// anything.
double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Runs step until at least half a second has passed; MB/s of bytesPerStep.
template <class Step> double megabytesPerSecond(size_t bytesPerStep, Step step)
{
    const double start = now();
    size_t steps = 0;
    double elapsed = 0;
    // The clock is read once per 16 steps, which keeps its cost out of short steps. The last batch
    // may run past the half second, but its steps and its time both count, so the rate stays
    // right.
    do {
        for (int i = 0; i < 16; ++i)
            step();
        steps += 16;
        elapsed = now() - start;
    } while (elapsed < 0.5);
    // For example, 1,000 steps of 16,384 bytes in 0.5 s give 16,384,000 / 0.5 / 1e6 = 32.8 MB/s.
    return double(steps * bytesPerStep) / elapsed / 1e6;
}

// Unsigned, so the sum may wrap during long runs without undefined behaviour.
unsigned checksum = 0; // keeps the work from being optimised away

} // namespace

int main()
{
    // The bytes run 1, 8, 15 up to 31 * 7 + 1 = 218, so none wraps.
    std::vector<nByte> key(32);
    for (int i = 0; i < 32; ++i)
        key[size_t(i)] = nByte(i * 7 + 1);

    std::printf("payload AES-256-CBC (MB/s)\n%8s %12s %12s %12s %12s\n", "bytes", "ours enc",
                "EVP enc", "ours dec", "EVP dec");
    for (size_t size : {64, 1024, 16384}) {
        std::vector<nByte> plain(size, 0x5A);
        std::vector<nByte> cipher(
            static_cast<size_t>(encryptedPayloadSize(static_cast<int>(size))));
        // Must run before both decrypt measurements, since they read the ciphertext it leaves in
        // cipher.
        const double oursEnc = megabytesPerSecond(size, [&] {
            encryptPayloadInto(cipher.data(), plain.data(), int(size), key.data());
            checksum += cipher[0];
        });
        const double oursDec = megabytesPerSecond(size, [&] {
            int n = 0;
            // Each call hands back an array that the step must free, so the measured time includes
            // releasing it.
            nByte* out = decryptPayload(cipher.data(), int(cipher.size()), key.data(), n);
            checksum += out ? out[0] : 0;
            Corvane::Common::MemoryManagement::deallocateArray(out);
        });
        const nByte iv[16] = {};
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        // CBC padding adds 1 to 16 bytes, so 64 bytes of plaintext become 80, within the 96
        // allotted.
        std::vector<nByte> evpOut(size + 32);
        const double evpEnc = megabytesPerSecond(size, [&] {
            int n = 0, tail = 0;
            // Final ends the operation, so each step initialises again, and the key setup is part
            // of the EVP time.
            EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key.data(), iv);
            EVP_EncryptUpdate(ctx, evpOut.data(), &n, plain.data(), int(size));
            // Final writes the padding block behind the n bytes that Update produced.
            EVP_EncryptFinal_ex(ctx, evpOut.data() + n, &tail);
            checksum += evpOut[0];
        });
        const double evpDec = megabytesPerSecond(size, [&] {
            int n = 0, tail = 0;
            EVP_DecryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key.data(), iv);
            EVP_DecryptUpdate(ctx, evpOut.data(), &n, cipher.data(), int(cipher.size()));
            EVP_DecryptFinal_ex(ctx, evpOut.data() + n, &tail);
            checksum += evpOut[0];
        });
        EVP_CIPHER_CTX_free(ctx);
        // The percentage compares encryption only; the decrypt columns do not enter it.
        std::printf("%8zu %12.2f %12.2f %12.2f %12.2f   (ours at %.1f%% of EVP)\n", size, oursEnc,
                    evpEnc, oursDec, evpDec, 100.0 * oursEnc / evpEnc);
    }

    // A full datagram: 7 clear header bytes, then nonce, ciphertext and tag.
    const int plainSize = 1200 - 7 - Encryption::Encryptor::kOverhead;
    Encryption::Encryptor gcm(nullptr, key.data(), 32, Encryption::ChainingMode::GCM, 1200);
    if (!gcm.isUsable()) {
        std::printf("datagram AES-GCM: the provider is not usable here\n");
        return 0;
    }
    // Holds only the plaintext; the seven header bytes are passed separately.
    std::vector<nByte> datagram(size_t(plainSize), 0x33);
    const nByte header[7] = {0, 1, 1, 0x12, 0x34, 0x56, 0x78};
    Corvane::Common::JVector<nByte> body, back;
    const double gcmEnc = megabytesPerSecond(size_t(plainSize), [&] {
        gcm.encrypt(body, datagram.data(), plainSize, header, 7);
        checksum += body.getSize();
    });
    // Decrypts the body left by the last encrypt step, with the same header. The rate counts
    // plaintext bytes, as for encryption.
    const double gcmDec = megabytesPerSecond(size_t(plainSize), [&] {
        gcm.decrypt(back, body.getDataPointer(), int(body.getSize()), header, 7);
        checksum += back.getSize();
    });
    // Multiplying by 1e6 and dividing by plainSize turns MB/s back into calls, one datagram each.
    std::printf("datagram AES-GCM through the system provider, %d-byte plaintexts in 1200-byte "
                "datagrams:\n  encrypt %.2f MB/s (%.0f datagrams/s), decrypt %.2f MB/s (%.0f "
                "datagrams/s)\n",
                plainSize, gcmEnc, gcmEnc * 1e6 / plainSize, gcmDec, gcmDec * 1e6 / plainSize);
    std::printf("(checksum %u)\n", checksum);
    return 0;
}
