#pragma once
// The stand-in's test certificate (made by scripts/standin for this run)
// into the machine's root store of the Wine prefix, so that WinHTTP trusts
// the "wss" listener like any other server. Windows only.

#include <windows.h>
#include <wincrypt.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// False when the certificate cannot be read or added.
inline bool installStandinCertificate(const std::string& standinDir)
{
    std::ifstream in(standinDir + "/cert.der", std::ios::binary);
    const std::vector<unsigned char> der((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
    if (der.empty())
        return false;
    HCERTSTORE store =
        CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
    if (!store)
        return false;
    const BOOL added =
        CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), DWORD(der.size()),
                                         CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
    CertCloseStore(store, 0);
    return added != FALSE;
}
